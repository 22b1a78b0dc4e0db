// The content of a graph set on a chart: one series per plotted column of a process, each on
// the left or the right value axis in its colour and point style, titled in the legend, with
// the operations that resolve the channels, fill, range and label. The window adds the set
// list, menus, timers and the cursor; a chart drawn without a window uses it alone.
//
// All columns live in one ProcessColumns: a fill passes once over the new records and feeds
// every series' store; each series is the reduction of its store for the view, converted by
// its own channel's sensor type into the unit of that channel's snapshot. The drawn count is
// the number of readings read. Each operation reports its own failure
// ("Исключение в frmGraphUnivers::" and its name) and the chart goes on. UI thread.
#pragma once

#include "base/failuretexts.h"
#include "charts/grset.h"
#include "charts/processcolumns.h"
#include "charts/readout.h"

#include <QObject>
#include <QString>
#include <optional>
#include <vector>

class QCPGraph;
class QCPItemStraightLine;
class QCPItemText;

namespace charts {

class ChartPlot;
class ReducedLines;
class TimeTicker;

class SetChart : public QObject
{
    Q_OBJECT
public:
    explicit SetChart(ChartPlot *plot);
    ~SetChart() override;

    // Start, period and the channel list of the process iniPath, each channel with its unit
    // snapshot.
    void FillGraphUniversParam(const QString &iniPath);
    // Empties the chart and creates the series (in set order); the next fill reads them all.
    void build(const std::vector<SetSeries> &series);

    enum class FillResult { Unchanged, Drawn, NoReadings };
    // Plots what is new in every series (everything after a unit change or a rebuild); on
    // a readings file that cannot be opened shows the warning and draws nothing. New are the
    // readings up to rowsEnd when a commit said so, else whatever the process counts now.
    FillResult GraphicFill(std::optional<qint64> rowsEnd = std::nullopt);
    // What a read of the series from the start needs, for a window that reads a long
    // process off its thread; nothing when there is nothing to read.
    std::optional<ColumnsRequest> readRequest() const;
    // The columns such a read gave, taken when they are still the series' own; the next
    // fill reads on from them and draws.
    void takeColumns(ProcessColumns &&columns);

    void SetOptimalTopMarginToLeftAxis();
    void SetOptimalBottomMarginToLeftAxis();
    void SetOptimalTopMarginToRightAxis();
    void SetOptimalBottomMarginToRightAxis();
    void SetOptimalLeftMarginToBottomAxis();
    void SetOptimalRightMarginToBottomAxis();
    void SetTimeMinorTickCount();
    bool CheckChangeGaugeDimension();
    void SaveGaugeDimension();

    void setPointsShown(bool shown);
    void setLegendShown(bool shown);
    // The colours the automatic colour differs from: the plot area and the chart around it.
    std::vector<Rgb> backgrounds() const;

    // The cursor at time x: a dashed vertical line, the date and time at the plot's top left
    // and each series' value beside its legend title; nothing hides it. None of it is on paper.
    void showCursor(std::optional<double> x);
    std::optional<double> cursor() const { return m_cursorX; }
    QString cursorText() const;

    // Reading `index` of series k in its display unit; nothing at an error reading.
    std::optional<double> displayValue(int k, qint64 index) const;
    Readout readoutAt(int k, double x) const;
    // Earliest and latest time of a good reading of any series (the time window when one is
    // set); nothing when none.
    std::optional<std::pair<double, double>> plottedSpan() const;
    // The time axis set to from … to and the value axes to the readings within it at the
    // next fill, an infinite end meaning the plotted span's; nothing: the whole process.
    void setTimeWindow(std::optional<std::pair<double, double>> window) { m_window = window; }
    double toDisplay(int k, float stored) const;
    // The display unit of series k (its channel's snapshot).
    int unitOf(int k) const;

    const std::vector<archive::Channel> &channels() const { return m_channels; }
    double start() const { return m_start; }
    double period() const { return m_period; }
    bool startValid() const { return m_startValid; }
    QString iniPath() const { return m_iniPath; }
    QString readingsPath() const { return m_binPath; }
    qint64 drawnCount() const { return m_columns.count(); }
    const ProcessColumns &columns() const { return m_columns; }
    int seriesCount() const { return int(m_series.size()); }
    const SetSeries &seriesInfo(int k) const { return m_series[size_t(k)]; }
    QCPGraph *series(int k) const { return m_graphs[size_t(k)]; }
    // The last series on each axis after the latest fill (−1: none); the reference series of
    // the mouse is the left one, else the right one.
    int lastLeft() const { return m_lastLeft; }
    int lastRight() const { return m_lastRight; }
    bool hasSeries(bool right) const;
    ChartPlot *plot() const { return m_plot; }
    ReducedLines *reducedLines() const { return m_reduced; }

private:
    std::optional<std::pair<double, double>> dataSpan() const; // without the time window
    void applyColours();
    std::optional<std::pair<double, double>> valueExtent(bool right) const;
    void setValueEnd(bool right, bool top, failures::Handler handler);
    void setTimeEnd(bool end, failures::Handler handler);
    void updateSources();
    void updateLegendNames();

    ChartPlot *m_plot;
    ReducedLines *m_reduced;
    TimeTicker *m_ticker;
    QCPItemStraightLine *m_cursorLine;
    QCPItemText *m_cursorLabel;

    QString m_iniPath, m_binPath;
    const QString m_timeWord; // in the language the window opened in
    double m_start = 0, m_period = 0;
    bool m_startValid = true;
    std::vector<archive::Channel> m_channels;
    std::vector<int> m_units; // per channel: the unit its values are shown in
    std::vector<SetSeries> m_series;
    std::vector<QCPGraph *> m_graphs;
    ProcessColumns m_columns;
    int m_lastLeft = -1, m_lastRight = -1;
    bool m_pointsShown = true;
    bool m_redraw = true;
    std::optional<double> m_cursorX;
    std::optional<std::pair<double, double>> m_window;
};

} // namespace charts
