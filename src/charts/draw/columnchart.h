// The content of a column graph on a chart: the reading line of one channel (Series1), the
// cursor marker (Series2, with its mark box, on the plot's hover layer) and the lower and
// upper bound lines (Series3 "MinAlarm", Series4 "MaxAlarm"), with the operations that
// resolve, fill, bound and range them. The window adds its header, readout, menus and timers;
// a chart drawn without a window uses it alone.
//
// The readings live in a column store (summaries only) read from the readings file in one
// sequential pass over the new records; the reading line is the store's reduction for the
// view. The drawn count is the number of readings read: it advances only over readings the
// file holds, and a process that got shorter or a readings file that was replaced is read
// again from the start. Each operation reports its own failure ("Исключение в frmGraph::"
// and its name) and the chart goes on. UI thread.
#pragma once

#include "charts/columnparams.h"
#include "charts/columnstore.h"
#include "charts/processcolumns.h"
#include "charts/readout.h"

#include <QObject>
#include <QString>
#include <optional>

class QCPGraph;
class QCPItemLine;
class QCPItemText;

namespace charts {

class ChartPlot;
class ReducedLines;
class TimeTicker;

// "Graphic" / "График" in the current language: the column graph window's title.
QString columnGraphTitle();
// The header of a column graph of the table column headed name and type (the heading
// rows): "Graphic Ad1D3, Temperature, °C".
QString columnGraphHeader(const QString &name, const QString &type);

class ColumnChart : public QObject
{
    Q_OBJECT
public:
    explicit ColumnChart(ChartPlot *plot);
    ~ColumnChart() override;

    // Channel, limits and bounds of channel `position` of the process iniPath.
    void FillGraphParam(const QString &iniPath, int position);

    enum class FillResult { Unchanged, Drawn, NoReadings };
    // Plots what is new (or everything after a unit change or a redraw request); on a
    // readings file that cannot be opened shows the warning and draws nothing.
    // New are the readings up to rowsEnd when a commit said so, else whatever the process
    // counts now.
    FillResult GraphicFill(std::optional<qint64> rowsEnd = std::nullopt);
    // What a read of the channel from the start needs, for a window that reads a long
    // process off its thread; nothing when there is nothing to read.
    std::optional<ColumnsRequest> readRequest() const;
    // The column such a read gave, taken when it is still the chart's own; the next fill
    // reads on from it and draws.
    void takeColumns(ProcessColumns &&columns);
    // The next fill redraws everything from the summaries (Show Alarm Bounds toggled).
    void requestRedraw() { m_redraw = true; }

    void AddAlarmBounds();
    void SetOptimalTopMarginToLeftAxis();
    void SetOptimalBottomMarginToLeftAxis();
    void SetOptimalLeftMarginToBottomAxis();
    void SetOptimalRightMarginToBottomAxis();
    void SetTimeMinorTickCount();
    bool CheckChangeGaugeDimension();
    // Takes the bounds as the bounds window now has them; true when they changed.
    bool followBounds();
    void SaveGaugeDimension();

    void setPointsShown(bool shown);
    // The line, bounds and marker in the chart's colours (again at every change of look).
    void applyColours();
    void setBoundsShown(bool shown) { m_boundsShown = shown; }
    bool boundsShown() const { return m_boundsShown; }
    // Either bound is on: the Show Alarm Bounds action is offered.
    bool boundsAvailable() const { return m_scale.lowerBound || m_scale.upperBound; }

    // The marker: a red point at (x, value) with its mark box (when marks are shown).
    void showMarker(double x, double value, const QString &markText);
    void hideMarker();
    bool markerShown() const;
    void setMarksShown(bool shown);
    // The marker's box with the readout's text.
    const QCPItemText *markBox() const { return m_mark; }

    // Readings as the readout and the cursors take them: from the file, in the chart's unit.
    std::optional<double> displayValue(qint64 index) const;
    Readout readoutAt(double x) const;
    // Smallest and largest good reading of [first, end) in the chart's unit.
    std::optional<std::pair<double, double>> extremes(qint64 first, qint64 end) const;
    double toDisplay(float stored) const;
    // Earliest and latest time of the data and bound lines shown (the time window when one is
    // set); nothing when empty.
    std::optional<std::pair<double, double>> plottedSpan() const;
    // The time axis set to from … to and the value axis to the readings within it (a chart
    // of one day of a long process) at the next fill, an infinite end meaning the plotted
    // span's; nothing: the whole process.
    void setTimeWindow(std::optional<std::pair<double, double>> window) { m_window = window; }

    const ColumnProcess &process() const { return m_process; }
    const ColumnScale &scale() const { return m_scale; }
    qint64 drawnCount() const { return m_columns.count(); }
    const ColumnStore &store() const;
    const ProcessColumns &columns() const { return m_columns; }
    QString iniPath() const { return m_iniPath; }
    QString readingsPath() const { return m_binPath; }
    ChartPlot *plot() const { return m_plot; }
    QCPGraph *series1() const { return m_line; }
    QCPGraph *series2() const { return m_marker; }
    QCPGraph *series3() const { return m_minAlarm; }
    QCPGraph *series4() const { return m_maxAlarm; }
    ReducedLines *reducedLines() const { return m_reduced; }

private:
    std::optional<std::pair<double, double>> dataSpan() const; // without the time window
    std::optional<std::pair<double, double>> valueExtent() const;
    void updateSource();
    // The mark box inside the plot, above the marker or, with no room there, below it.
    void placeMark();

    ChartPlot *m_plot;
    QCPGraph *m_line, *m_marker, *m_minAlarm, *m_maxAlarm;
    QCPItemText *m_mark;
    QCPItemLine *m_arrow;
    ReducedLines *m_reduced;
    TimeTicker *m_ticker;

    QString m_iniPath, m_binPath;
    const QString m_timeWord; // in the language the window opened in
    ColumnProcess m_process;
    ColumnScale m_scale;
    ProcessColumns m_columns;
    std::optional<std::pair<double, double>> m_window;
    bool m_redraw = false;
    bool m_everDrawn = false;
    bool m_boundsShown = true;
    bool m_pointsShown = true;
    bool m_marksShown = true;
};

} // namespace charts
