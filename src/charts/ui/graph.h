// The column graph window: one column of the data table (one active channel of the process
// the table shows) against time, with its bound lines, a cursor readout, two measurement
// cursors, axis stretching, zoom, pan, printing, copying and export. It polls a refresh
// signal of its own and follows readings a download appends and unit changes. Any number
// may be open; each deletes itself when closed. UI thread only.
#pragma once

#include "charts/axisrules.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QStatusBar;
class QToolButton;
class QCPItemStraightLine;
class QCPItemText;
class RefreshSignal;

namespace charts {
class ChartPlot;
class ColumnChart;
} // namespace charts

class TfrmGraph : public QWidget
{
    Q_OBJECT
public:
    // A new window for channel `position` of the process iniPath; head0 and head1 are the
    // table column's two heading cells. Placed 30 pixels right and down of the last graph
    // still open (the first centred on mainWindow), pulled onto the screen.
    static TfrmGraph *open(QWidget *mainWindow, const QString &iniPath, int position, const QString &head0,
                           const QString &head1);
    static QList<TfrmGraph *> openWindows();
    ~TfrmGraph() override;

    void APointsExecute();
    void AMarksExecute();
    void AShowAlarmBoundsExecute();
    void AClipboardExecute();
    void APrintExecute();
    void ASaveToFileExecute();
    // Measurement cursors: 0 is A, 1 is B; at the time x.
    void setMeasureCursor(int cursor, double x);
    void clearMeasureCursors();

    // Read by tests and benchmarks.
    charts::ColumnChart *chart() const { return m_chart; }
    charts::ChartPlot *plot() const { return Chart1; }
    QLineEdit *header() const { return EditHeader1; }
    QString panelText(int panel) const; // 0 date, 1 time, 2 value, 3 the cursors' measurement
    QAction *action(const QString &name) const;
    QMenu *popupMenu() const { return PopupMenu1; }
    RefreshSignal *refreshSignal() const { return m_signal; }
    QToolButton *printButton() const { return BitBtnPrint; }
    QToolButton *copyButton() const { return BitBtnCopy; }
    int fillCount() const { return m_fills; }

Q_SIGNALS:
    void filled(); // after every fill of the refresh poll

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    TfrmGraph(QWidget *mainWindow, const QString &iniPath, int position, const QString &head0, const QString &head1);
    void FormCreate(QWidget *mainWindow, const QString &head0, const QString &head1);
    void setTexts();
    void createActions();
    void layoutWindow();
    void TimerRedrawTimer();
    void TimerSizeSaveTimer();
    void FormClose();
    void Chart1MouseMove(const QPoint &pos);
    // The readout at time x (nothing: the mouse is off the plot).
    void showReadout(std::optional<double> x);
    // The instant another graph window of the same process shows.
    void linkedCursor(QObject *source, const QString &process, std::optional<double> x);
    void endReset(charts::DragMode end);
    void viewReset();
    void updateCursors();
    void writeSwitch(const char *key, bool on);

    QString m_iniPath;
    int m_position = 0;
    charts::ChartPlot *Chart1 = nullptr;
    charts::ColumnChart *m_chart = nullptr;
    QLineEdit *EditHeader1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    std::array<QLabel *, 4> m_panels{};
    QToolButton *BitBtnPrint = nullptr;
    QToolButton *BitBtnCopy = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QTimer TimerRedraw;
    QTimer TimerSizeSave;
    RefreshSignal *m_signal = nullptr;
    QPoint m_menuPos;
    bool m_shown = false;
    int m_fills = 0;
    struct MeasureCursor
    {
        std::optional<double> x;
        QCPItemStraightLine *line = nullptr;
        QCPItemText *label = nullptr;
    };
    std::array<MeasureCursor, 2> m_cursors;
};
