// The graph set window: several columns of the process the table shows, on a left and a
// right value axis with a legend, as one of the 40 graph sets says (the set list above the
// chart; "Settings" opens the set's configuration). Axis stretching, zoom, pan, printing,
// copying and export as in the column graph; a cursor that shows each series' value in the
// legend and may follow the other graph windows of the process; the visible range exported
// as CSV. It polls a refresh signal of its own and follows readings a download appends and
// unit changes. Any number may be open; each deletes itself when closed. UI thread only.
#pragma once

#include "charts/axisrules.h"

#include <QList>
#include <QTimer>
#include <QWidget>
#include <optional>

class QAction;
class QComboBox;
class QMenu;
class QPushButton;
class QToolButton;
class RefreshSignal;

namespace charts {
class ChartPlot;
class SetChart;
} // namespace charts

class TfrmGraphUnivers : public QWidget
{
    Q_OBJECT
public:
    // A new window on the process iniPath, showing the set last chosen.
    static TfrmGraphUnivers *open(QWidget *mainWindow, const QString &iniPath);
    static QList<TfrmGraphUnivers *> openWindows();
    ~TfrmGraphUnivers() override;

    // Builds the set of the list's current entry; a user's choice also stores it as the last.
    void ASetExecute(bool userChoice);
    void ASetConfigExecute();
    void AShowLegendExecute();
    void APointsExecute();
    void APrintExecute();
    void AClipboardExecute();
    void ASaveToFileExecute();
    void AExportCsvExecute();
    void ACursorExecute();
    void ALinkCursorsExecute();

    // Read by tests and benchmarks.
    charts::SetChart *chart() const { return m_chart; }
    charts::ChartPlot *plot() const { return Chart1; }
    QComboBox *setList() const { return ComboBoxProcList; }
    QPushButton *configButton() const { return btnConfig; }
    QToolButton *printButton() const { return BitBtnPrint; }
    QToolButton *copyButton() const { return BitBtnCopy; }
    QAction *action(const QString &name) const;
    QMenu *popupMenu() const { return PopupMenu1; }
    RefreshSignal *refreshSignal() const { return m_signal; }
    QString iniPath() const { return m_iniPath; }
    int setNumber() const;
    int fillCount() const { return m_fills; }

Q_SIGNALS:
    void filled(); // after every fill of the refresh poll

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    TfrmGraphUnivers(QWidget *mainWindow, const QString &iniPath);
    void FormCreate();
    void setTexts();
    void createActions();
    void layoutWindow();
    void TimerRedrawTimer();
    void TimerSizeSaveTimer();
    void FormClose();
    void saveGeometry();
    void Chart1MouseMove(const QPoint &pos);
    void showCursorAt(std::optional<double> x);
    void linkedCursor(QObject *source, const QString &process, std::optional<double> x);
    void endReset(charts::DragMode end);
    void viewReset();
    void setChosen(int index);

    QString m_iniPath;
    QString m_processKey;
    charts::ChartPlot *Chart1 = nullptr;
    charts::SetChart *m_chart = nullptr;
    QComboBox *ComboBoxProcList = nullptr;
    QPushButton *btnConfig = nullptr;
    QToolButton *BitBtnPrint = nullptr;
    QToolButton *BitBtnCopy = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QTimer TimerRedraw;
    QTimer TimerSizeSave;
    RefreshSignal *m_signal = nullptr;
    bool m_filling = false;
    std::optional<bool> m_pendingSet; // a set chosen during a fill: built after it
    bool m_created = false;
    int m_fills = 0;
};
