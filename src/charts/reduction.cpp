/*
 * Reduces one column to the points a chart draws for a view, one step at a time. The LineReducer
 * constructor finds the fractional reading positions of the view's edges and the first and last
 * whole readings inside it. next() then moves through the phases: Before emits the nearest good
 * reading left of the view; Raw or Columns covers the view; After emits the nearest good reading
 * right of it. Each step hands a RunSummary to run(), which emits its first, smallest, largest and
 * last readings in index order and puts a break where indices were skipped. Raw reads blocks from
 * RawBlocks itself, while Columns asks the store to summarize one pixel column.
 */
#include "reduction.h"

#include "measure/sensortypes.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace charts {

namespace {

// Clamps x to [lo, hi] and truncates it. A NaN fails the first test and gives lo.
qint64 toIndex(double x, qint64 lo, qint64 hi)
{
    if (!(x > double(lo)))
        return lo;
    if (!(x < double(hi)))
        return hi;
    return qint64(x);
}

} // namespace

qint64 pixelColumn(const LineView &view, qint64 index)
{
    const double key = view.start + double(index) * view.period;
    // For example, start 0, period 1, keys 0 to 100 and 50 columns put index 7 in column floor(7 ×
    // 50 / 100) = 3.
    return qint64(std::floor((key - view.keyLo) * view.columns / (view.keyHi - view.keyLo)));
}

LineReducer::LineReducer(const ColumnStore &store, RawBlocks &raw, const LineView &view,
                         std::function<double(float)> toDisplay)
    : m_store(&store), m_raw(&raw), m_view(view), m_toDisplay(std::move(toDisplay))
{
    m_n = store.count();
    // An empty store, no columns or an empty or NaN key range leave the phase at Done, so next()
    // returns false at once and take() is empty.
    if (m_n == 0 || view.columns <= 0 || !(view.keyHi > view.keyLo))
        return;
    m_phase = Phase::Before;
    if (!(view.period > 0))
        return;
    // For example, start 0, period 2 and keys 3 to 9 give m_i0 1.5 and m_i1 4.5, so a = 2 and b =
    // 4.
    m_i0 = (view.keyLo - view.start) / view.period;
    m_i1 = (view.keyHi - view.start) / view.period;
    m_a = toIndex(std::ceil(m_i0), 0, m_n);
    // A view lying wholly before reading 0 gives b = −1, so a > b and the view phase is skipped.
    m_b = toIndex(std::floor(m_i1), -1, m_n - 1);
    m_from = m_a;
}

void LineReducer::run(const RunSummary &s)
{
    if (s.empty())
        return;
    // When indices were skipped between this run and the last one emitted, a break goes in at the
    // first skipped index.
    if (m_last >= 0 && s.firstIndex - m_last > 1)
        m_out.push_back({key(m_last + 1), kBreak});
    std::pair<qint64, float> pts[4] = {{s.firstIndex, s.first}, {s.loIndex, s.lo}, {s.hiIndex, s.hi}, {s.lastIndex, s.last}};
    // The four points are sorted by index. An index that repeats, as it does for a run of one
    // reading, is emitted once.
    std::sort(std::begin(pts), std::end(pts), [](const auto &x, const auto &y) { return x.first < y.first; });
    qint64 prev = -1;
    for (const auto &[index, value] : pts) {
        if (index == prev)
            continue;
        m_out.push_back({key(index), m_toDisplay(value)});
        prev = index;
    }
    m_last = s.lastIndex;
}

bool LineReducer::next()
{
    switch (m_phase) {
    case Phase::Done: return false;
    case Phase::Before:
        if (!(m_view.period > 0)) {
            // Every reading lies on the start: one column.
            if (m_view.start >= m_view.keyLo && m_view.start <= m_view.keyHi)
                run(m_store->total());
            m_phase = Phase::Done;
            return false;
        }
        // Capping at m_n lets a view that starts past the last reading still find the last good
        // reading.
        if (m_a > 0)
            run(m_store->lastGoodBefore(std::min(m_a, m_n), *m_raw));
        // With no reading inside the view, only the reading after it is left. Fewer than two
        // readings per pixel column go raw; for example, 300 readings over 200 columns is 1.5 per
        // column, so Raw.
        m_phase = m_a > m_b ? Phase::After : (m_i1 - m_i0) / m_view.columns < 2 ? Phase::Raw : Phase::Columns;
        return true;
    case Phase::Raw: {
        // One block of readings per step.
        const qint64 end = std::min(m_b + 1, (m_from / kBlockReadings + 1) * kBlockReadings);
        int got = 0;
        const uint32_t *p = m_raw->block(m_from / kBlockReadings, got);
        for (qint64 i = m_from; i < end; ++i) {
            const qint64 at = i % kBlockReadings;
            // Readings past the valid part of the block, and error readings, are skipped. The gap
            // in indices they leave makes run() put in a break.
            if (at < got && !measure::isErrorReading(p[at])) {
                RunSummary s;
                s.add(i, std::bit_cast<float>(p[at]));
                run(s);
            }
        }
        m_from = end;
        if (m_from > m_b)
            m_phase = Phase::After;
        return true;
    }
    case Phase::Columns: {
        // The readings of pixel column m_column − 1: up to the first reading of the next.
        const int w = m_view.columns;
        // m_column starts at 1, so the first step takes column 0's readings up to the first
        // reading of column 1. The step with p == w takes the rest up to b.
        const int p = m_column++;
        qint64 to = m_b + 1;
        if (p < w) {
            // Estimates the first reading of column p from the fractional edges, then corrects it
            // with pixelColumn so the split follows that formula exactly. With the example above
            // and w = 3, p = 1 estimates ceil(2.5) = 3.
            to = std::clamp<qint64>(toIndex(std::ceil(m_i0 + p * (m_i1 - m_i0) / w), m_a, m_b + 1), m_from, m_b + 1);
            while (to > m_from && pixelColumn(m_view, to - 1) >= p)
                --to;
            while (to <= m_b && pixelColumn(m_view, to) < p)
                ++to;
        }
        if (to > m_from)
            run(m_store->summarize(m_from, to, *m_raw));
        m_from = to;
        if (p >= w)
            m_phase = Phase::After;
        return true;
    }
    case Phase::After:
        if (m_b + 1 < m_n)
            run(m_store->firstGoodFrom(std::max<qint64>(m_b + 1, 0), *m_raw));
        m_phase = Phase::Done;
        return false;
    }
    return false;
}

std::vector<LinePoint> reduceLine(const ColumnStore &store, RawBlocks &raw, const LineView &view,
                                  const std::function<double(float)> &toDisplay)
{
    LineReducer reducer(store, raw, view, toDisplay);
    // Runs every step; the result is then the whole line.
    while (reducer.next()) {
    }
    return reducer.take();
}

} // namespace charts
