/*
 * Draws several channels of one process as a set on one plot, each series on the left or the right
 * value axis, with a time cursor whose readings go into the legend names. FillGraphUniversParam
 * comes first: it reads the process's start, period and active channels and takes a snapshot of
 * their units. build then makes one graph per valid series and points the columns and reductions
 * at those channels. GraphicFill reads new readings into the column stores, refits every axis end
 * the user has not set and replots. readRequest and takeColumns let a full read run elsewhere and
 * be adopted only when it still matches the current set.
 */
#include "setchart.h"

#include "axistickers.h"
#include "chartplot.h"
#include "pointstyles.h"
#include "archive/archivelock.h"
#include "archive/procfile.h"
#include "base/failuretexts.h"
#include "base/datetime.h"
#include "base/guarded.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/prompter.h"
#include "charts/axisrules.h"
#include "charts/columnparams.h"
#include "measure/sensortypes.h"
#include "measure/units.h"

#include <QFontMetrics>

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace charts {

namespace {

// Room between labels of the time axis: 60 % of the widest label.
constexpr double kTimeLabelSeparation = 0.6;
// Between a legend title and the cursor's value.
const QString kValueGap = QStringLiteral("   ");

// Rgb keeps red in bits 16–23, green in 8–15 and blue in 0–7: 0x336699 gives (0x33, 0x66, 0x99).
QColor qcolor(Rgb c) { return QColor(int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF)); }
// The inverse of qcolor; the alpha channel is dropped.
Rgb rgbOf(const QColor &c) { return Rgb(c.red()) << 16 | Rgb(c.green()) << 8 | Rgb(c.blue()); }

} // namespace

SetChart::SetChart(ChartPlot *plot) : QObject(plot), m_plot(plot), m_timeWord(tr2("Время", "Time"))
{
    m_reduced = new ReducedLines(plot);
    // The axis owns the ticker through the shared pointer; m_ticker is a plain pointer kept for
    // reading the label step, and it stays valid only while the axis keeps this ticker.
    auto ticker = QSharedPointer<TimeTicker>::create(plot->xAxis, kTimeLabelSeparation);
    m_ticker = ticker.data();
    plot->xAxis->setTicker(ticker);
    plot->yAxis->setTicker(QSharedPointer<ValueTicker>::create());
    plot->yAxis2->setTicker(QSharedPointer<ValueTicker>::create());
    // The right axis gets tick labels now but stays hidden until build gives it a series.
    plot->yAxis2->setTickLabels(true);
    plot->yAxis2->setVisible(false);

    plot->legend->setFillOrder(QCPLayoutGrid::foRowsFirst);
    plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignRight);

    // The cursor line and its date label live on the hover layer; the label is placed by axis-rect
    // ratio, so (0, 0) is the top-left corner of the plot area.
    m_cursorLine = new QCPItemStraightLine(plot);
    m_cursorLine->setVisible(false);
    m_cursorLabel = new QCPItemText(plot);
    m_cursorLabel->position->setType(QCPItemPosition::ptAxisRectRatio);
    m_cursorLabel->position->setCoords(0, 0);
    m_cursorLabel->setPositionAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_cursorLabel->setPadding(QMargins(4, 2, 4, 2));
    m_cursorLabel->setVisible(false);
    m_cursorLine->setLayer(plot->hoverLayer());
    m_cursorLabel->setLayer(plot->hoverLayer());
    // applyColours sets the cursor items' pen and colour, so it can only run once they exist.
    applyColours();
    // Paper comes and goes with the colours: the legend's values at the cursor go with it.
    connect(plot, &ChartPlot::coloursChanged, this, [this] {
        applyColours();
        updateLegendNames();
    });

    // Resizes and drags change the label step as much as fills and zooms do; the legend
    // wraps into as many columns as the plot's height needs.
    connect(plot, &QCustomPlot::beforeReplot, this, [this] {
        SetTimeMinorTickCount();
        QCPLegend *l = m_plot->legend;
        // One legend row is the taller of text and icon plus the spacing: a 14 px font, a 10 px
        // icon and 2 px spacing give 16 px.
        const int row = std::max(QFontMetrics(l->font()).height(), l->iconSize().height()) + l->rowSpacing();
        // With that 16 px row and a 200 px axis rect, (200 − 20) / 16 gives 11 rows; both max
        // calls keep a zero row height from dividing and the wrap at least 1.
        const int rows = std::max(1, (m_plot->axisRect()->height() - 20) / std::max(1, row));
        // The wrap is set only when it changes.
        if (l->wrap() != rows)
            l->setWrap(rows);
    });
}

SetChart::~SetChart() = default;

void SetChart::applyColours()
{
    // The series keep the colours of their set; the frame around them follows the look.
    const ChartColours &c = m_plot->colours();
    QCPLegend *legend = m_plot->legend;
    legend->setBrush(QBrush(c.background));
    legend->setBorderPen(QPen(c.foreground));
    legend->setTextColor(c.foreground);
    // Each legend item carries its own text colour, so the legend's colour alone does not reach
    // the items already in it.
    for (int i = 0; i < legend->itemCount(); ++i)
        legend->item(i)->setTextColor(c.foreground);
    m_cursorLine->setPen(QPen(c.cursor, 1, Qt::DashLine));
    m_cursorLabel->setColor(c.foreground);
}

void SetChart::FillGraphUniversParam(const QString &iniPath)
{
    // The paths are set and the channel list cleared before the guarded read, so a failed read
    // leaves no channels behind.
    m_iniPath = iniPath;
    m_binPath = archive::readingsPath(iniPath);
    m_channels.clear();
    guarded(failureText("frmGraphUnivers::FillGraphUniversParam"), [&] {
        const archive::HeldPair pair(iniPath);
        const IniFile ini(pair.iniPath());
        const std::optional<double> start = archive::GetTDT(ini);
        m_startValid = start.has_value();
        m_start = start.value_or(0);
        m_period = archive::readPeriod(ini);
        archive::AdapterTable table;
        archive::GaugeTypeFill(ini, table);
        const std::vector<archive::Channel> all = archive::activeChannels(table);
        // The column file and record width are set for all active channels before the start check,
        // so they follow the file even when nothing will be drawn.
        m_columns.setFile(m_binPath, int(all.size()));
        // Throwing here skips the channel assignment, so the channel list stays empty and build
        // accepts no series.
        if (!m_startValid)
            throw std::runtime_error("start is not a calendar date"); // nothing is drawn at a made-up time
        // At most kSetColumns channels are kept; later active channels cannot be chosen.
        m_channels.assign(all.begin(), all.begin() + std::min<qsizetype>(qsizetype(all.size()), kSetColumns));
        SaveGaugeDimension();
    });
}

void SetChart::SaveGaugeDimension()
{
    guarded(failureText("frmGraphUnivers::SaveGaugeDimension"), [&] {
        // One unit per channel index, the one currently selected for the channel type's group.
        m_units.resize(m_channels.size());
        for (size_t c = 0; c < m_channels.size(); ++c)
            m_units[c] = units::current(units::groupOf(m_channels[c].type));
    });
}

bool SetChart::CheckChangeGaugeDimension()
{
    // Every channel is compared and every snapshot updated in one go: one redraw for a unit
    // change however many channels it concerns.
    bool changed = false;
    guarded(failureText("frmGraphUnivers::CheckChangeGaugeDimension"), [&] {
        // Bounded by both vectors, so a snapshot shorter than the channel list is never read past
        // its end; channels with no unit group are skipped.
        for (size_t c = 0; c < m_channels.size() && c < m_units.size(); ++c) {
            const units::Group g = units::groupOf(m_channels[c].type);
            if (g == units::None)
                continue;
            const int now = units::current(g);
            if (now != m_units[c]) {
                m_units[c] = now;
                changed = true;
            }
        }
    });
    return changed;
}

std::vector<Rgb> SetChart::backgrounds() const
{
    // Two colours: the axis rect's brush and the look's background.
    return {rgbOf(m_plot->axisRect()->backgroundBrush().color()), rgbOf(m_plot->colours().background)};
}

void SetChart::build(const std::vector<SetSeries> &series)
{
    // The reductions let go of the old graphs before they go.
    m_reduced->setSources(m_start, m_period, {});
    for (QCPGraph *g : m_graphs)
        m_plot->removeGraph(g);
    m_graphs.clear();
    m_series.clear();
    std::vector<int> positions;
    bool right = false;
    for (const SetSeries &s : series) {
        // A series naming a channel outside the list is skipped, so m_series, m_graphs and the
        // column positions stay parallel by index k.
        if (s.channel < 0 || s.channel >= int(m_channels.size()))
            continue;
        QCPGraph *g = m_plot->addGraph(m_plot->xAxis, s.right ? m_plot->yAxis2 : m_plot->yAxis);
        g->setName(s.title);
        g->setPen(QPen(qcolor(s.color)));
        m_series.push_back(s);
        m_graphs.push_back(g);
        positions.push_back(s.channel);
        right |= s.right;
    }
    m_plot->yAxis2->setVisible(right);
    // Column k reads the channel of series k.
    m_columns.setColumns(positions);
    m_lastLeft = m_lastRight = -1;
    // The next fill redraws everything, even when no new readings arrive.
    m_redraw = true;
    // The new graphs take the point styles as currently shown or hidden.
    setPointsShown(m_pointsShown);
    updateSources();
    updateLegendNames();
}

void SetChart::updateSources()
{
    std::vector<ReducedLines::Series> lines;
    // Without an open readings file the series get their graphs only, with no store, raw reader or
    // conversion.
    const bool read = m_columns.file() != nullptr;
    for (int k = 0; k < seriesCount(); ++k) {
        ReducedLines::Series line;
        line.graph = m_graphs[size_t(k)];
        if (read) {
            line.store = &m_columns.store(k);
            line.raw = m_columns.rawReader(k);
            line.toDisplay = storedToUnitOf(m_channels[size_t(m_series[size_t(k)].channel)].type, unitOf(k));
        }
        lines.push_back(std::move(line));
    }
    m_reduced->setSources(m_start, m_period, std::move(lines));
}

int SetChart::unitOf(int k) const
{
    const int c = m_series[size_t(k)].channel;
    // A channel beyond the unit snapshot gets unit 0.
    return c < int(m_units.size()) ? m_units[size_t(c)] : 0;
}

double SetChart::toDisplay(int k, float stored) const
{
    return storedToUnit(m_channels[size_t(m_series[size_t(k)].channel)].type, unitOf(k), stored);
}

std::optional<ColumnsRequest> SetChart::readRequest() const
{
    // Without series or a valid start there is nothing to read.
    if (m_series.empty() || !m_startValid)
        return std::nullopt;
    std::vector<int> positions;
    for (int k = 0; k < m_columns.size(); ++k)
        positions.push_back(m_columns.position(k));
    return ColumnsRequest{m_iniPath, m_binPath, m_columns.recordWidth(), positions};
}

void SetChart::takeColumns(ProcessColumns &&columns)
{
    // A read made for another file, record width or column count is dropped without a word.
    if (columns.binPath() != m_columns.binPath() || columns.recordWidth() != m_columns.recordWidth()
        || columns.size() != m_columns.size())
        return;
    // Every column must read the same channel in the same order, or the read belongs to an earlier
    // build and is dropped.
    for (int k = 0; k < columns.size(); ++k)
        if (columns.position(k) != m_columns.position(k))
            return;
    m_columns = std::move(columns);
    // The reductions drop the stores that went.
    updateSources();
    // The adopted stores are drawn in full at the next fill.
    m_redraw = true;
}

SetChart::FillResult SetChart::GraphicFill(std::optional<qint64> rowsEnd)
{
    FillResult result = FillResult::Unchanged;
    guarded(failureText("frmGraphUnivers::GraphicFill"), [&] {
        // The unit check runs first, so a unit change alone forces a redraw even when no readings
        // are new.
        const bool unitChanged = CheckChangeGaugeDimension();
        if (m_series.empty()) {
            // With no series a pending redraw still replots, which clears the plot after a build
            // left it empty.
            if (std::exchange(m_redraw, false))
                m_plot->replot();
            return;
        }
        const ProcessColumns::Read read =
            rowsEnd ? m_columns.readAppended(m_iniPath, *rowsEnd) : m_columns.readNewOfPair(m_iniPath);
        if (read == ProcessColumns::Read::Failed) {
            prompter().ask(Prompter::Exclamation, archive::cantReadDataText() + m_binPath,
                           Prompter::Ok, Prompter::Ok);
            result = FillResult::NoReadings;
            // A failed read returns before m_redraw is cleared, so a pending redraw waits for the
            // next fill.
            return;
        }
        const bool redraw = std::exchange(m_redraw, false) || unitChanged;
        if (read == ProcessColumns::Read::Unchanged && !redraw)
            return;
        m_lastLeft = m_lastRight = -1;
        // Each side ends with the index of its last series, or -1 when it has none: right flags
        // (false, true, false) give m_lastLeft 2 and m_lastRight 1.
        for (int k = 0; k < seriesCount(); ++k)
            (m_series[size_t(k)].right ? m_lastRight : m_lastLeft) = k;
        // Sources are rebuilt so that a unit change reaches each series' conversion before the
        // axes are refit.
        updateSources();
        // A value axis the user stretched or zoomed keeps its ends until a click or a double
        // click hands it back.
        if (!m_plot->userSet(DragMode::ValueTop))
            SetOptimalTopMarginToLeftAxis();
        if (!m_plot->userSet(DragMode::ValueBottom))
            SetOptimalBottomMarginToLeftAxis();
        if (!m_plot->userSet(DragMode::RightTop))
            SetOptimalTopMarginToRightAxis();
        if (!m_plot->userSet(DragMode::RightBottom))
            SetOptimalBottomMarginToRightAxis();
        if (!m_plot->userSet(DragMode::TimeStart))
            SetOptimalLeftMarginToBottomAxis();
        if (!m_plot->userSet(DragMode::TimeEnd))
            SetOptimalRightMarginToBottomAxis();
        SetTimeMinorTickCount();
        // Legend values change with the readings only while a cursor is shown.
        if (m_cursorX)
            updateLegendNames();
        m_plot->replot();
        result = FillResult::Drawn;
    });
    return result;
}

bool SetChart::hasSeries(bool right) const
{
    return std::any_of(m_series.begin(), m_series.end(), [&](const SetSeries &s) { return s.right == right; });
}

std::optional<std::pair<double, double>> SetChart::valueExtent(bool right) const
{
    std::optional<std::pair<double, double>> e;
    // Only series on the asked side count; the result is nothing when none of them has a good
    // reading.
    for (int k = 0; k < seriesCount() && k < m_columns.size(); ++k) {
        if (m_series[size_t(k)].right != right)
            continue;
        RunSummary all = m_columns.store(k).total();
        // With a time window and an open file, only the readings inside the window are summarized
        // instead of each store's total.
        if (m_window && m_columns.file()) {
            const auto [first, end] = readingsBetween(m_window->first, m_window->second, m_start, m_period, drawnCount());
            RawBlocks raw(m_columns.rawReader(k));
            all = m_columns.store(k).summarize(first, end, raw);
        }
        if (all.empty())
            continue;
        const double lo = toDisplay(k, all.lo), hi = toDisplay(k, all.hi);
        // Ranges merge to their hull: 1…5 and −2…3 give −2…5.
        e = e ? std::pair{std::min(e->first, lo), std::max(e->second, hi)} : std::pair{lo, hi};
    }
    return e;
}

void SetChart::setValueEnd(bool right, bool top, failures::Handler handler)
{
    guarded(failureText(handler), [&] {
        const auto e = valueExtent(right);
        if (!e)
            return; // no good reading on this axis: it keeps its range
        Range candidate = valueCandidate(e->first, e->second, std::nullopt);
        // The right axis candidate is rounded to float precision at both ends.
        if (right) // the right axis is computed in single precision
            candidate = {double(float(candidate.lower)), double(float(candidate.upper))};
        QCPAxis *axis = right ? m_plot->yAxis2 : m_plot->yAxis;
        const Range now{axis->range().lower, axis->range().upper};
        // Only the asked end is replaced and the other end is kept, so top and bottom are refit
        // independently.
        const Range next = top ? withUpperEnd(now, candidate) : withLowerEnd(now, candidate);
        axis->setRange(next.lower, next.upper);
    });
}

void SetChart::SetOptimalTopMarginToLeftAxis() { setValueEnd(false, true, "frmGraphUnivers::SetOptimalTopMarginToLeftAxis"); }
void SetChart::SetOptimalBottomMarginToLeftAxis() { setValueEnd(false, false, "frmGraphUnivers::SetOptimalBottomMarginToLeftAxis"); }
void SetChart::SetOptimalTopMarginToRightAxis() { setValueEnd(true, true, "frmGraphUnivers::SetOptimalTopMarginToRightAxis"); }
void SetChart::SetOptimalBottomMarginToRightAxis() { setValueEnd(true, false, "frmGraphUnivers::SetOptimalBottomMarginToRightAxis"); }

std::optional<std::pair<double, double>> SetChart::plottedSpan() const
{
    return m_window ? windowSpan(*m_window, dataSpan()) : dataSpan();
}

std::optional<std::pair<double, double>> SetChart::dataSpan() const
{
    std::optional<std::pair<qint64, qint64>> span;
    for (int k = 0; k < seriesCount() && k < m_columns.size(); ++k) {
        const RunSummary all = m_columns.store(k).total();
        if (all.empty())
            continue;
        // The span is the union of each store's first and last reading index.
        span = span ? std::pair{std::min(span->first, all.firstIndex), std::max(span->second, all.lastIndex)}
                    : std::pair{all.firstIndex, all.lastIndex};
    }
    if (!span)
        return std::nullopt;
    // Indices become times as start + index × period: start 1000, period 10 and indices 3…7 give
    // 1030…1070.
    return std::pair{m_start + double(span->first) * m_period, m_start + double(span->second) * m_period};
}

void SetChart::setTimeEnd(bool end, failures::Handler handler)
{
    guarded(failureText(handler), [&] {
        // With nothing plotted the time axis keeps its range.
        if (const auto span = plottedSpan()) {
            const QCPRange r = m_plot->xAxis->range();
            const Range candidate = timeCandidate(span->first, span->second);
            // As with the value axes, only the asked end of the time range moves.
            const Range next = end ? withUpperEnd({r.lower, r.upper}, candidate) : withLowerEnd({r.lower, r.upper}, candidate);
            m_plot->xAxis->setRange(next.lower, next.upper);
        }
    });
}

void SetChart::SetOptimalLeftMarginToBottomAxis() { setTimeEnd(false, "frmGraphUnivers::SetOptimalLeftMarginToBottomAxis"); }

void SetChart::SetOptimalRightMarginToBottomAxis()
{
    setTimeEnd(true, "frmGraphUnivers::SetOptimalRightMarginToBottomAxis");
}

void SetChart::SetTimeMinorTickCount()
{
    // The time axis title follows the label format of the step the ticker picks for the current
    // range.
    guarded(failureText("frmGraphUnivers::SetTimeMinorTickCount"), [&] { m_plot->xAxis->setLabel(timeAxisTitle(m_ticker->stepFor(m_plot->xAxis->range()).format, m_timeWord)); });
}

void SetChart::setPointsShown(bool shown)
{
    m_pointsShown = shown;
    for (int k = 0; k < seriesCount(); ++k) {
        const SetSeries &s = m_series[size_t(k)];
        // Hidden points use ssNone; each series keeps its own shape, colour, outline and size for
        // when points come back.
        m_graphs[size_t(k)]->setScatterStyle(shown ? scatterStyleOf(s.style, qcolor(s.color), s.outlined, s.halfSize)
                                                   : QCPScatterStyle(QCPScatterStyle::ssNone));
    }
}

void SetChart::setLegendShown(bool shown) { m_plot->legend->setVisible(shown); }

std::optional<double> SetChart::displayValue(int k, qint64 index) const
{
    // A series index out of range, or one without a column, reads as nothing.
    if (k < 0 || k >= seriesCount() || k >= m_columns.size())
        return std::nullopt;
    const std::optional<uint32_t> p = m_columns.pattern(index, k);
    // A missing reading and a reading marked as an error both read as nothing.
    if (!p || measure::isErrorReading(*p))
        return std::nullopt;
    // The stored 32-bit pattern is reinterpreted as a float, then converted to the series' unit.
    return toDisplay(k, std::bit_cast<float>(*p));
}

Readout SetChart::readoutAt(int k, double x) const
{
    if (k < 0 || k >= m_columns.size())
        return {};
    // A series with no reading at all gives an empty readout; otherwise the readout is bounded by
    // the store's first and last reading times.
    const RunSummary all = m_columns.store(k).total();
    if (all.empty())
        return {};
    return charts::readoutAt(x, m_start, m_period, drawnCount(), m_start + double(all.firstIndex) * m_period,
                             m_start + double(all.lastIndex) * m_period, [&](qint64 i) { return displayValue(k, i); });
}

QString SetChart::cursorText() const
{
    // Date and time of the cursor, or an empty text when no cursor is shown.
    return m_cursorX ? dt::dateDMY(*m_cursorX) + QLatin1Char(' ') + dt::timeHMS(*m_cursorX) : QString();
}

void SetChart::showCursor(std::optional<double> x)
{
    m_cursorX = x;
    m_cursorLine->setVisible(x.has_value());
    m_cursorLabel->setVisible(x.has_value());
    if (x) {
        // A straight line through (x, 0) and (x, 1) is vertical at x and, being unbounded, crosses
        // the whole plot.
        m_cursorLine->point1->setCoords(*x, 0);
        m_cursorLine->point2->setCoords(*x, 1);
        m_cursorLabel->setText(cursorText());
    }
    updateLegendNames();
}

void SetChart::updateLegendNames()
{
    for (int k = 0; k < seriesCount(); ++k) {
        QString name = m_series[size_t(k)].title;
        // Values go into the names only with a cursor and not on paper; an error reading shows
        // "...", and any other readout leaves the bare title.
        if (m_cursorX && !m_plot->paper()) {
            const Readout r = readoutAt(k, *m_cursorX);
            if (r.kind == Readout::Value)
                name += kValueGap + readoutText(m_channels[size_t(m_series[size_t(k)].channel)].type, unitOf(k), r.value);
            else if (r.kind == Readout::Error)
                name += kValueGap + QStringLiteral("...");
        }
        m_graphs[size_t(k)]->setName(name);
    }
}

} // namespace charts
