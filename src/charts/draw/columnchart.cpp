/*
 * Draws one column of a process file as a line, with lower and upper bound lines, a hover marker
 * with an arrow and a text box, and time and value tickers. FillGraphParam reads the process
 * description and sets the column. Each GraphicFill then reads new or appended readings and
 * follows unit and bound changes. It hands the column to ReducedLines through updateSource,
 * redraws the bound lines, sets every axis end the user has not set, and replots. Every step runs
 * inside guarded with its own failure text. placeMark positions the marker's box after each
 * layout, and applyColours follows the plot's colour changes.
 */
#include "columnchart.h"

#include "axistickers.h"
#include "chartplot.h"
#include "archive/archivelock.h"
#include "archive/procfile.h"
#include "base/failuretexts.h"
#include "base/guarded.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/paths.h"
#include "base/prompter.h"
#include "measure/sensortypes.h"
#include "measure/units.h"

#include <QFileInfo>

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace charts {

namespace {

// The line's squares of half-size 1 without outline.
constexpr int kPointHalfSize = 1;
// The marker's arrow from its mark box down to the point.
constexpr int kArrowLength = 15;

} // namespace

QString columnGraphTitle() { return tr2("График", "Graphic"); }

QString columnGraphHeader(const QString &name, const QString &type)
{
    // For example, name "T1" and type "Temp" give the title followed by " T1, Temp".
    return columnGraphTitle() + QLatin1Char(' ') + name + QStringLiteral(", ") + type;
}

ColumnChart::ColumnChart(ChartPlot *plot) : QObject(plot), m_plot(plot), m_timeWord(tr2("Время", "Time"))
{
    // Graphs draw in the order they are added, so the bound lines added later draw over the
    // reading line on the same layer.
    m_line = plot->addGraph();
    m_line->setName(QStringLiteral("Series1"));
    // m_line gets its data only through this reducer, at each layout.
    m_reduced = new ReducedLines(plot);

    m_marker = plot->addGraph();
    m_marker->setName(QStringLiteral("Series2"));
    m_marker->setLineStyle(QCPGraph::lsNone);

    m_minAlarm = plot->addGraph();
    m_minAlarm->setName(QStringLiteral("MinAlarm"));
    m_maxAlarm = plot->addGraph();
    m_maxAlarm->setName(QStringLiteral("MaxAlarm"));

    m_arrow = new QCPItemLine(plot);
    m_arrow->setHead(QCPLineEnding::esSpikeArrow);
    // The arrow's start is anchored to its end and placed kArrowLength above it. placeMark flips
    // it below when the box goes under the point.
    m_arrow->start->setParentAnchor(m_arrow->end);
    m_arrow->start->setCoords(0, -kArrowLength);
    m_mark = new QCPItemText(plot);
    m_mark->setPadding(QMargins(3, 2, 3, 2));
    m_mark->setPositionAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_mark->setTextAlignment(Qt::AlignLeft);
    // The box is positioned in absolute pixels by placeMark, not in plot coordinates.
    m_mark->position->setType(QCPItemPosition::ptAbsolute);
    m_arrow->setVisible(false);
    m_mark->setVisible(false);
    // On the hover layer, so pictures drawn on paper leave out the marker, its arrow and its box.
    for (QCPLayerable *hover : std::initializer_list<QCPLayerable *>{m_marker, m_arrow, m_mark})
        hover->setLayer(plot->hoverLayer());
    // The box is placed in pixels once the layout of each drawing is known.
    connect(plot, &QCustomPlot::afterLayout, this, &ColumnChart::placeMark);

    auto ticker = QSharedPointer<TimeTicker>::create(plot->xAxis, 0.10);
    m_ticker = ticker.data();
    plot->xAxis->setTicker(ticker);
    plot->yAxis->setTicker(QSharedPointer<ValueTicker>::create());
    // Resizes and drags change the label step as much as fills and zooms do.
    connect(plot, &QCustomPlot::beforeReplot, this, &ColumnChart::SetTimeMinorTickCount);
    setPointsShown(true);
    applyColours();
    connect(plot, &ChartPlot::coloursChanged, this, &ColumnChart::applyColours);
}

ColumnChart::~ColumnChart() = default;

void ColumnChart::applyColours()
{
    const ChartColours &c = m_plot->colours();
    m_line->setPen(QPen(c.line));
    // Recreates the point squares so that they take the new line colour.
    setPointsShown(m_pointsShown);
    m_marker->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(Qt::NoPen), QBrush(c.alert), 7));
    m_minAlarm->setPen(QPen(c.low));
    m_maxAlarm->setPen(QPen(c.alert));
    m_arrow->setPen(QPen(c.alert));
    m_mark->setPen(QPen(c.alert));
    m_mark->setBrush(QBrush(c.background));
    m_mark->setColor(c.foreground);
}

void ColumnChart::FillGraphParam(const QString &iniPath, int position)
{
    // The paths are stored before anything can fail, so later calls see the file that was asked
    // for.
    guarded(failureText("frmGraph::FillGraphParam"), [&] {
        m_iniPath = iniPath;
        m_binPath = archive::readingsPath(iniPath);
        const archive::HeldPair pair(iniPath);
        const IniFile ini(pair.iniPath());
        m_process = readColumnProcess(ini, position);
        if (!m_process.startValid) {
            // With no channel, every later fill, bound and value lookup returns early.
            m_process.channel.reset(); // nothing is drawn at a made-up time
            throw std::runtime_error("start is not a calendar date");
        }
        m_columns.setFile(m_binPath, m_process.recordWidth);
        // Without a channel the column list is empty, so store() gives the empty static store.
        m_columns.setColumns(m_process.channel ? std::vector<int>{position} : std::vector<int>{});
        if (!m_process.channel)
            return;
        const archive::Channel &c = *m_process.channel;
        m_scale = resolveColumnScale(c, IniFile(paths::scaleIni()), bounds::usableBounds().forCode(c.adapterCode, c.sensor));
        SaveGaugeDimension();
    });
}

void ColumnChart::SaveGaugeDimension()
{
    // Sets the shown unit to the one currently chosen for the channel type's group.
    guarded(failureText("frmGraph::SaveGaugeDimension"), [&] {
        if (m_process.channel)
            m_scale.unit = units::current(units::groupOf(m_process.channel->type));
    });
}

bool ColumnChart::CheckChangeGaugeDimension()
{
    bool changed = false;
    guarded(failureText("frmGraph::CheckChangeGaugeDimension"), [&] {
        if (m_process.channel)
            changed = followUnitChange(m_process.channel->type, m_scale);
    });
    // Stays false when there is no channel or the check fails.
    return changed;
}

// Reads the bounds again, converts them into the unit shown now, and replaces the shown bounds
// only when either differs. The return tells whether anything changed.
bool ColumnChart::followBounds()
{
    if (!m_process.channel)
        return false;
    // Bounds set while the graph is open show at its next fill, in the unit it shows.
    const archive::Channel &c = *m_process.channel;
    const ColumnScale now = resolveColumnScale(c, IniFile(paths::scaleIni()), bounds::usableBounds().forCode(c.adapterCode, c.sensor));
    const auto inShownUnit = [&](std::optional<double> v) -> std::optional<double> {
        const units::Group g = units::groupOf(c.type);
        // Missing bounds, unitless types and an unchanged unit pass through unconverted.
        if (!v || g == units::None || now.unit == m_scale.unit)
            return v;
        return units::convertBetween(g, now.unit, m_scale.unit, *v);
    };
    const std::optional<double> lower = inShownUnit(now.lowerBound), upper = inShownUnit(now.upperBound);
    if (lower == m_scale.lowerBound && upper == m_scale.upperBound)
        return false;
    m_scale.lowerBound = lower;
    m_scale.upperBound = upper;
    return true;
}

double ColumnChart::toDisplay(float stored) const
{
    // Without a channel the stored float is only widened.
    return m_process.channel ? storedToUnit(m_process.channel->type, m_scale.unit, stored) : stored;
}

const ColumnStore &ColumnChart::store() const
{
    // A static empty store stands in when no column is set, so callers always get a valid
    // reference.
    static const ColumnStore none;
    return m_columns.size() ? m_columns.store(0) : none;
}

void ColumnChart::updateSource()
{
    ReducedLines::Series line;
    line.graph = m_line;
    // Without a column or an open file the store stays null, and the reducer empties the line at
    // its next rebuild.
    if (m_columns.size() && m_columns.file()) {
        line.store = &m_columns.store(0);
        line.raw = m_columns.rawReader(0);
        // Captures this, so the reduction converts with the unit in force at rebuild time.
        line.toDisplay = [this](float v) { return toDisplay(v); };
    }
    m_reduced->setSources(m_process.start, m_process.period, {line});
}

std::optional<ColumnsRequest> ColumnChart::readRequest() const
{
    // Nothing to read without a channel or a column.
    if (!m_process.channel || m_columns.size() == 0)
        return std::nullopt;
    return ColumnsRequest{m_iniPath, m_binPath, m_columns.recordWidth(), {m_columns.position(0)}};
}

void ColumnChart::takeColumns(ProcessColumns &&columns)
{
    // Columns read elsewhere are taken only for the same file, record width and single position;
    // anything else is dropped.
    if (columns.binPath() != m_columns.binPath() || columns.recordWidth() != m_columns.recordWidth()
        || columns.size() != 1 || m_columns.size() != 1 || columns.position(0) != m_columns.position(0))
        return;
    m_columns = std::move(columns);
    updateSource(); // the reduction drops the store that went
    // Makes the next GraphicFill redraw even if its read finds nothing new.
    m_redraw = true;
}

ColumnChart::FillResult ColumnChart::GraphicFill(std::optional<qint64> rowsEnd)
{
    FillResult result = FillResult::Unchanged;
    guarded(failureText("frmGraph::GraphicFill"), [&] {
        const bool unitChanged = CheckChangeGaugeDimension();
        if (!m_process.channel)
            return;
        // Given a row end, only rows appended up to that end are read; otherwise the pair is
        // checked for new readings.
        const ProcessColumns::Read read =
            rowsEnd ? m_columns.readAppended(m_iniPath, *rowsEnd) : m_columns.readNewOfPair(m_iniPath);
        if (read == ProcessColumns::Read::Failed) {
            prompter().ask(Prompter::Exclamation, archive::cantReadDataText() + m_binPath,
                           Prompter::Ok, Prompter::Ok);
            result = FillResult::NoReadings;
            return;
        }
        const bool boundsChanged = followBounds();
        // std::exchange reads and clears the pending redraw in one step. A first fill always
        // draws.
        const bool redraw = std::exchange(m_redraw, false) || unitChanged || boundsChanged || !m_everDrawn;
        if (read == ProcessColumns::Read::Unchanged && !redraw)
            return;
        m_everDrawn = true;
        updateSource();
        // Must come before the margins: valueExtent and dataSpan include the bound lines' data.
        AddAlarmBounds();
        // Only the ends the user has not set follow the data. Each call below changes just one
        // end.
        if (!m_plot->userSet(DragMode::ValueTop))
            SetOptimalTopMarginToLeftAxis();
        if (!m_plot->userSet(DragMode::ValueBottom))
            SetOptimalBottomMarginToLeftAxis();
        if (!m_plot->userSet(DragMode::TimeStart))
            SetOptimalLeftMarginToBottomAxis();
        if (!m_plot->userSet(DragMode::TimeEnd))
            SetOptimalRightMarginToBottomAxis();
        m_plot->replot();
        result = FillResult::Drawn;
    });
    return result;
}

void ColumnChart::AddAlarmBounds()
{
    guarded(failureText("frmGraph::AddAlarmBounds"), [&] {
        // With fewer than 2 drawn readings the bound lines are left as they are.
        const qint64 drawn = drawnCount();
        if (drawn < 2)
            return;
        const double t0 = m_process.start;
        // The lines run from the first to the last drawn reading. Start 100, period 0.5 and 5
        // readings give 100 to 102.
        const double t1 = m_process.start + double(drawn - 1) * m_process.period;
        const auto line = [&](QCPGraph *g, const std::optional<double> &bound) {
            g->data()->clear();
            // A missing bound, or bounds switched off, leaves that line empty.
            if (bound && m_boundsShown)
                g->setData({t0, t1}, {*bound, *bound}, true);
        };
        line(m_minAlarm, m_scale.lowerBound);
        line(m_maxAlarm, m_scale.upperBound);
    });
}

// Gives the lowest and highest value to show. Inside a time window it uses the readings in that
// window; otherwise it uses the whole store's summary, converted. The marker and bound values
// widen it. It is empty when there is nothing at all.
std::optional<std::pair<double, double>> ColumnChart::valueExtent() const
{
    std::optional<std::pair<double, double>> e;
    const auto take = [&](double lo, double hi) {
        e = e ? std::pair{std::min(e->first, lo), std::max(e->second, hi)} : std::pair{lo, hi};
    };
    if (m_window) {
        const auto [first, end] = readingsBetween(m_window->first, m_window->second, m_process.start, m_process.period, drawnCount());
        if (const auto inWindow = extremes(first, end))
            take(inWindow->first, inWindow->second);
    } else if (const RunSummary all = store().total(); !all.empty()) {
        take(toDisplay(all.lo), toDisplay(all.hi));
    }
    for (QCPGraph *g : {m_marker, m_minAlarm, m_maxAlarm})
        for (const QCPGraphData &d : *g->data())
            take(d.value, d.value);
    return e;
}

std::optional<std::pair<double, double>> ColumnChart::plottedSpan() const
{
    return m_window ? windowSpan(*m_window, dataSpan()) : dataSpan();
}

std::optional<std::pair<double, double>> ColumnChart::dataSpan() const
{
    std::optional<std::pair<double, double>> e;
    // Widens the span to include time t; the first value sets both ends.
    const auto take = [&](double t) { e = e ? std::pair{std::min(e->first, t), std::max(e->second, t)} : std::pair{t, t}; };
    const RunSummary all = store().total();
    if (!all.empty()) {
        // A reading's time is start + index · period. Start 10, period 0.25 and indices 0 to 8
        // give 10 to 12.
        take(m_process.start + double(all.firstIndex) * m_process.period);
        take(m_process.start + double(all.lastIndex) * m_process.period);
    }
    for (QCPGraph *g : {m_marker, m_minAlarm, m_maxAlarm})
        for (const QCPGraphData &d : *g->data())
            take(d.key);
    return e;
}

void ColumnChart::SetOptimalTopMarginToLeftAxis()
{
    guarded(failureText("frmGraph::SetOptimalTopMarginToLeftAxis"), [&] {
        if (const auto e = valueExtent()) {
            const QCPRange r = m_plot->yAxis->range();
            // Only the upper end changes; the lower end is kept from the current range.
            const Range next = withUpperEnd({r.lower, r.upper}, valueCandidate(e->first, e->second, m_scale.limits));
            m_plot->yAxis->setRange(next.lower, next.upper);
        }
    });
}

void ColumnChart::SetOptimalBottomMarginToLeftAxis()
{
    guarded(failureText("frmGraph::SetOptimalBottomMarginToLeftAxis"), [&] {
        if (const auto e = valueExtent()) {
            const QCPRange r = m_plot->yAxis->range();
            // Only the lower end changes; the upper end is kept from the current range.
            const Range next = withLowerEnd({r.lower, r.upper}, valueCandidate(e->first, e->second, m_scale.limits));
            m_plot->yAxis->setRange(next.lower, next.upper);
        }
    });
}

void ColumnChart::SetOptimalLeftMarginToBottomAxis()
{
    guarded(failureText("frmGraph::SetOptimalLeftMarginToBottomAxis"), [&] {
        if (const auto span = plottedSpan()) {
            const QCPRange r = m_plot->xAxis->range();
            // Only the start of the time axis changes; the end is kept.
            const Range next = withLowerEnd({r.lower, r.upper}, timeCandidate(span->first, span->second));
            m_plot->xAxis->setRange(next.lower, next.upper);
        }
    });
}

void ColumnChart::SetOptimalRightMarginToBottomAxis()
{
    guarded(failureText("frmGraph::SetOptimalRightMarginToBottomAxis"), [&] {
        if (const auto span = plottedSpan()) {
            const QCPRange r = m_plot->xAxis->range();
            // Only the end of the time axis changes; the start is kept.
            const Range next = withUpperEnd({r.lower, r.upper}, timeCandidate(span->first, span->second));
            m_plot->xAxis->setRange(next.lower, next.upper);
        }
    });
}

void ColumnChart::SetTimeMinorTickCount()
{
    guarded(failureText("frmGraph::SetTimeMinorTickCount"), [&] {
        // Sets the time axis title from the date format of the ticker's step for the current
        // range.
        m_plot->xAxis->setLabel(timeAxisTitle(m_ticker->stepFor(m_plot->xAxis->range()).format, m_timeWord));
    });
}

void ColumnChart::setPointsShown(bool shown)
{
    m_pointsShown = shown;
    // Squares 2·1+1 = 3 pixels wide, without outline, in the line colour.
    m_line->setScatterStyle(shown ? QCPScatterStyle(QCPScatterStyle::ssSquare, QPen(Qt::NoPen), QBrush(m_plot->colours().line),
                                                    2 * kPointHalfSize + 1)
                                  : QCPScatterStyle(QCPScatterStyle::ssNone));
}

void ColumnChart::showMarker(double x, double value, const QString &markText)
{
    // The marker holds exactly one point. The box's pixel position waits for placeMark at the next
    // layout.
    m_marker->setData({x}, {value}, true);
    m_arrow->end->setCoords(x, value);
    m_mark->setText(markText);
    m_arrow->setVisible(m_marksShown);
    m_mark->setVisible(m_marksShown);
}

void ColumnChart::hideMarker()
{
    m_marker->data()->clear();
    m_arrow->setVisible(false);
    m_mark->setVisible(false);
}

void ColumnChart::placeMark()
{
    // A hidden box is not placed.
    if (!m_mark->visible())
        return;
    // As QCPItemText measures the text it draws; the box's pen lies on its edge, so the plot
    // counts one pixel smaller all round.
    const QRect text = QFontMetrics(m_mark->font()).boundingRect(QRect(), Qt::TextDontClip | m_mark->textAlignment(), m_mark->text());
    const QRect box = text.marginsAdded(m_mark->padding());
    // The box is measured as its text plus padding and placed inside the plot shrunk by one pixel.
    // placeReadout chooses the box and whether it goes below the point.
    const QRectF plot = QRectF(m_plot->axisRect()->rect()).adjusted(1, 1, -1, -1);
    const ReadoutPlace at = placeReadout(m_arrow->end->pixelPosition(), QSizeF(box.size()), plot, kArrowLength);
    m_arrow->start->setCoords(0, at.below ? kArrowLength : -kArrowLength);
    m_mark->position->setCoords(at.box.topLeft());
}

bool ColumnChart::markerShown() const { return !m_marker->data()->isEmpty(); }

void ColumnChart::setMarksShown(bool shown)
{
    m_marksShown = shown;
    // The arrow and box show only when a marker point exists.
    m_arrow->setVisible(shown && markerShown());
    m_mark->setVisible(shown && markerShown());
}

std::optional<double> ColumnChart::displayValue(qint64 index) const
{
    if (!m_process.channel)
        return std::nullopt;
    const std::optional<uint32_t> p = m_columns.pattern(index, 0);
    // Nothing for a missing reading or an error pattern; otherwise the bits are read as a float
    // and converted.
    if (!p || measure::isErrorReading(*p))
        return std::nullopt;
    return toDisplay(std::bit_cast<float>(*p));
}

Readout ColumnChart::readoutAt(double x) const
{
    const auto span = plottedSpan();
    // Without a plotted span there is nothing to read out.
    if (!span)
        return {};
    return charts::readoutAt(x, m_process.start, m_process.period, drawnCount(), span->first, span->second,
                             [this](qint64 i) { return displayValue(i); });
}

std::optional<std::pair<double, double>> ColumnChart::extremes(qint64 first, qint64 end) const
{
    if (!m_columns.size() || !m_columns.file())
        return std::nullopt;
    // A fresh block reader for each call, so this lookup shares no cache with the reductions.
    RawBlocks raw(m_columns.rawReader(0));
    const RunSummary s = m_columns.store(0).summarize(first, end, raw);
    if (s.empty())
        return std::nullopt;
    return std::pair{toDisplay(s.lo), toDisplay(s.hi)};
}

} // namespace charts
