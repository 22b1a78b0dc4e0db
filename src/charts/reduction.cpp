#include "reduction.h"

#include "measure/sensortypes.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace charts {

namespace {

// Emits runs of readings in order, with a break wherever an error reading lies between two
// emitted runs.
class LineWriter
{
public:
    LineWriter(const LineView &view, const std::function<double(float)> &toDisplay, std::vector<LinePoint> &out)
        : m_view(view), m_toDisplay(toDisplay), m_out(out)
    {
    }

    void run(const RunSummary &s)
    {
        if (s.empty())
            return;
        if (m_last >= 0 && s.firstIndex - m_last > 1)
            m_out.push_back({key(m_last + 1), kBreak});
        std::pair<qint64, float> pts[4] = {
            {s.firstIndex, s.first}, {s.loIndex, s.lo}, {s.hiIndex, s.hi}, {s.lastIndex, s.last}};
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

    void reading(qint64 index, float value)
    {
        RunSummary s;
        s.add(index, value);
        run(s);
    }

private:
    double key(qint64 i) const { return m_view.start + double(i) * m_view.period; }

    const LineView &m_view;
    const std::function<double(float)> &m_toDisplay;
    std::vector<LinePoint> &m_out;
    qint64 m_last = -1;
};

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
    return qint64(std::floor((key - view.keyLo) * view.columns / (view.keyHi - view.keyLo)));
}

std::vector<LinePoint> reduceLine(const ColumnStore &store, RawBlocks &raw, const LineView &view,
                                  const std::function<double(float)> &toDisplay)
{
    std::vector<LinePoint> out;
    const qint64 n = store.count();
    if (n == 0 || view.columns <= 0 || !(view.keyHi > view.keyLo))
        return out;
    LineWriter line(view, toDisplay, out);

    if (!(view.period > 0)) {
        // Every reading lies on the start: one column.
        if (view.start >= view.keyLo && view.start <= view.keyHi)
            line.run(store.total());
        return out;
    }

    const double i0 = (view.keyLo - view.start) / view.period;
    const double i1 = (view.keyHi - view.start) / view.period;
    const qint64 a = toIndex(std::ceil(i0), 0, n);
    const qint64 b = toIndex(std::floor(i1), -1, n - 1);

    if (a > 0)
        line.run(store.lastGoodBefore(std::min(a, n), raw));
    if (a <= b) {
        const int w = view.columns;
        if ((i1 - i0) / w < 2) {
            for (qint64 i = a; i <= b; ++i) {
                int got = 0;
                const uint32_t *p = raw.block(i / kBlockReadings, got);
                const qint64 at = i % kBlockReadings;
                if (at < got && !measure::isErrorReading(p[at]))
                    line.reading(i, std::bit_cast<float>(p[at]));
            }
        } else {
            // First reading of each pixel column, consistent with pixelColumn.
            qint64 from = a;
            for (int p = 1; p <= w; ++p) {
                qint64 to = b + 1;
                if (p < w) {
                    to = std::clamp<qint64>(toIndex(std::ceil(i0 + p * (i1 - i0) / w), a, b + 1), from, b + 1);
                    while (to > from && pixelColumn(view, to - 1) >= p)
                        --to;
                    while (to <= b && pixelColumn(view, to) < p)
                        ++to;
                }
                if (to > from)
                    line.run(store.summarize(from, to, raw));
                from = to;
            }
        }
    }
    if (b + 1 < n)
        line.run(store.firstGoodFrom(std::max<qint64>(b + 1, 0), raw));
    return out;
}

} // namespace charts
