// The column graph window: one column of the data table (one active channel of the process
// the table shows) against time, with its bound lines, a cursor readout, two measurement
// cursors, axis stretching, zoom, pan, printing, copying and export. It polls a refresh
// signal of its own and follows readings a download appends and unit changes. Any number
// may be open; each deletes itself when closed. UI thread only.
#pragma once

#include "chartwindow.h"

#include <QList>
#include <array>
#include <optional>

class QLabel;
class QLineEdit;
class QStatusBar;
class QCPItemStraightLine;
class QCPItemText;

namespace charts {
class ColumnChart;
} // namespace charts

class TfrmGraph : public charts::ChartWindow
{
    Q_OBJECT
public:
    // A new window for channel `position` of the process iniPath; head0 and head1 are the
    // table column's two heading cells. Placed 30 pixels right and down of the last graph
    // still open (the first centred on mainWindow), pulled onto the screen.
    static TfrmGraph *open(QWidget *mainWindow, const QString &iniPath, int position, const QString &head0,
                           const QString &head1);
    static QList<TfrmGraph *> openWindows();

    void APointsExecute();
    void AMarksExecute();
    void AShowAlarmBoundsExecute();
    // Measurement cursors: 0 is A, 1 is B; at the time x.
    void setMeasureCursor(int cursor, double x);
    void clearMeasureCursors();

    // Read by tests and benchmarks.
    charts::ColumnChart *chart() const { return m_chart; }
    QLineEdit *header() const { return EditHeader1; }
    QString panelText(int panel) const; // 0 date, 1 time, 2 value, 3 the cursors' measurement

protected:
    void fill(std::optional<qint64> rowsEnd) override;
    std::optional<charts::ColumnsRequest> readRequest() const override;
    void takeColumns(charts::ProcessColumns &&columns) override;
    const charts::ProcessColumns &columnsShown() const override;
    void layoutWindow() override;
    QString chartTitle() const override;
    bool resetAxisEnd(charts::DragMode end) override;
    void followCursor(std::optional<double> x) override;

private:
    TfrmGraph(QWidget *mainWindow, const QString &iniPath, int position, const QString &head0, const QString &head1);
    void FormCreate(QWidget *mainWindow, const QString &head0, const QString &head1);
    void setTexts();
    void createActions();
    void Chart1MouseMove(const QPoint &pos);
    // The readout at time x (nothing: the mouse is off the plot).
    void showReadout(std::optional<double> x);
    void updateCursors();

    int m_position = 0;
    charts::ColumnChart *m_chart = nullptr;
    QLineEdit *EditHeader1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    std::array<QLabel *, 4> m_panels{};
    QPoint m_menuPos;
    bool m_shown = false;
    struct MeasureCursor
    {
        std::optional<double> x;
        QCPItemStraightLine *line = nullptr;
        QCPItemText *label = nullptr;
    };
    std::array<MeasureCursor, 2> m_cursors;
};
