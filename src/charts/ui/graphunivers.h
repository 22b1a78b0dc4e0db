// The graph set window: several columns of the process the table shows, on a left and a
// right value axis with a legend, as one of the 40 graph sets says (the set list above the
// chart; "Settings" opens the set's configuration). Axis stretching, zoom, pan, printing,
// copying and export as in the column graph; a cursor that shows each series' value in the
// legend and may follow the other graph windows of the process; the visible range exported
// as CSV. It is woken by a refresh signal of its own and follows the readings commits append
// and unit changes. Any number may be open; each deletes itself when closed. UI thread only.
#pragma once

#include "chartwindow.h"

#include <QList>
#include <optional>

class QComboBox;
class QPushButton;

namespace charts {
class SetChart;
} // namespace charts

class TfrmGraphUnivers : public charts::ChartWindow
{
    Q_OBJECT
public:
    // A new window on the process iniPath, showing the set last chosen.
    static TfrmGraphUnivers *open(QWidget *mainWindow, const QString &iniPath);
    static QList<TfrmGraphUnivers *> openWindows();

    // Builds the set of the list's current entry; a user's choice also stores it as the last.
    void ASetExecute(bool userChoice);
    void ASetConfigExecute();
    void AShowLegendExecute();
    void APointsExecute();
    void AExportCsvExecute();
    void ACursorExecute();
    void ALinkCursorsExecute();

    // Read by tests and benchmarks.
    charts::SetChart *chart() const { return m_chart; }
    QComboBox *setList() const { return ComboBoxProcList; }
    QPushButton *configButton() const { return btnConfig; }
    int setNumber() const;

protected:
    void fill(std::optional<qint64> rowsEnd) override;
    std::optional<charts::ColumnsRequest> readRequest() const override;
    void takeColumns(charts::ProcessColumns &&columns) override;
    const charts::ProcessColumns &columnsShown() const override;
    void layoutWindow() override;
    void layoutOnResize() override;
    QString chartTitle() const override;
    bool resetAxisEnd(charts::DragMode end) override;
    void afterReset() override;
    void followCursor(std::optional<double> x) override;
    void closing() override;

private:
    TfrmGraphUnivers(QWidget *mainWindow, const QString &iniPath);
    void FormCreate();
    void setTexts();
    void createActions();
    void Chart1MouseMove(const QPoint &pos);
    void showCursorAt(std::optional<double> x);

    charts::SetChart *m_chart = nullptr;
    QComboBox *ComboBoxProcList = nullptr;
    QPushButton *btnConfig = nullptr;
};
