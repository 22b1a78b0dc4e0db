/*
 * Helpers for chart axes, with no state of their own. They compute candidate value and time ranges
 * and merge a candidate into an axis from one end. They also format value tick labels, map a mouse
 * press to a drag mode and turn a drag into a new range. printLogicalWidth blends page and screen
 * widths for printing.
 */
#include "axisrules.h"

#include "base/numfmt.h"

#include <algorithm>
#include <cmath>

namespace charts {

namespace {

// An empty or inverted range is rebuilt around its lower end: by halfSpanAtZero at zero, else by
// relative × |v|. For example, 50 with 0.01 gives 49.5 to 50.5.
Range openZeroSpan(Range r, double halfSpanAtZero, double relative)
{
    if (r.upper > r.lower)
        return r;
    const double v = r.lower;
    const double d = v == 0 ? halfSpanAtZero : std::fabs(v) * relative;
    return {v - d, v + d};
}

} // namespace

Range valueCandidate(double lo, double hi, const std::optional<ValueLimits> &limits, double margin)
{
    if (limits) {
        // The max keeps std::clamp's upper argument at or above its lower one when the limits are
        // inverted.
        lo = std::clamp(lo, limits->lower, std::max(limits->lower, limits->upper));
        hi = std::clamp(hi, limits->lower, std::max(limits->lower, limits->upper));
        // Widens both ends evenly. For example, 10 to 11 with minRange 4 gives a half of 1.5 and a
        // range of 8.5 to 12.5, which may pass the limits.
        if (hi - lo < limits->minRange) {
            const double half = (limits->minRange - (hi - lo)) / 2;
            hi += half;
            lo -= half;
        }
    }
    // margin is a fraction of the span added at each end: 8.5 to 12.5 with 0.05 gives g = 0.2, so
    // 8.3 to 12.7.
    const double g = (hi - lo) * margin;
    return openZeroSpan({lo - g, hi + g}, 1, 0.01);
}

Range timeCandidate(double earliest, double latest)
{
    // Thirty seconds as a fraction of a day, since times are counted in days.
    constexpr double k30s = 30.0 / 86400;
    if (latest > earliest)
        return {earliest, latest};
    return {earliest - k30s, earliest + k30s};
}

Range withUpperEnd(Range axis, Range candidate)
{
    // When the axis's lower end would reach the new upper end, the candidate's lower end is taken
    // too, so the axis stays ordered.
    if (axis.lower >= candidate.upper)
        axis.lower = candidate.lower;
    axis.upper = candidate.upper;
    return axis;
}

Range withLowerEnd(Range axis, Range candidate)
{
    // The negated test also takes the candidate's upper end when a value is NaN.
    if (!(axis.upper > candidate.lower))
        axis.upper = candidate.upper;
    axis.lower = candidate.lower;
    return axis;
}

QString valueTickLabel(double value, double step)
{
    if (std::fabs(value) >= 1e9)
        return QString::number(value, 'g', 6).replace(QLatin1Char('.'), QLatin1Char(','));
    int decimals = 0;
    const double s = std::fabs(step);
    // Uses the fewest decimals at which step × 10^d is whole, within 1e-6 relative, at most 12.
    // For example, step 0.25 gives 0.25, 2.5, then 25, so 2 decimals.
    if (s > 0 && std::isfinite(s))
        while (decimals < 12) {
            const double scaled = s * std::pow(10.0, decimals);
            if (std::fabs(scaled - std::round(scaled)) <= 1e-6 * std::max(1.0, scaled))
                break;
            ++decimals;
        }
    return numfmt::fixed(value, decimals);
}

DragMode pressDragMode(QPointF pos, const QRectF &plot, DragMode current)
{
    const double midY = (plot.top() + plot.bottom()) / 2;
    const double midX = (plot.left() + plot.right()) / 2;
    // Left of the plot, the upper half drags the top, the lower half the bottom, and above or
    // below the plot nothing.
    if (pos.x() < plot.left()) {
        if (pos.y() < plot.top())
            return DragMode::None;
        if (pos.y() < midY)
            return DragMode::ValueTop;
        if (pos.y() < plot.bottom())
            return DragMode::ValueBottom;
        return DragMode::None;
    }
    if (pos.x() > plot.right())
        return DragMode::None;
    // Below the plot, the left half moves the start and the right half the end.
    if (pos.y() > plot.bottom())
        return pos.x() < midX ? DragMode::TimeStart : DragMode::TimeEnd;
    if (pos.y() < plot.top())
        return DragMode::None;
    return current;
}

DragMode setPressDragMode(QPointF pos, const QRectF &plot, DragMode current, bool leftSeries, bool rightSeries)
{
    const bool upper = pos.y() < (plot.top() + plot.bottom()) / 2;
    // A side axis is dragged only when a series uses it; otherwise the current mode stays.
    if (pos.x() < plot.left())
        return leftSeries ? (upper ? DragMode::ValueTop : DragMode::ValueBottom) : current;
    if (pos.x() > plot.right())
        return rightSeries ? (upper ? DragMode::RightTop : DragMode::RightBottom) : current;
    if (pos.y() > plot.bottom())
        return pos.x() < (plot.left() + plot.right()) / 2 ? DragMode::TimeStart : DragMode::TimeEnd;
    return current;
}

bool isTimeDrag(DragMode mode) { return mode == DragMode::TimeStart || mode == DragMode::TimeEnd; }

Range dragged(DragMode mode, Range before, double dx, double dy, double w, double h)
{
    Range r = before;
    const double span = r.span();
    switch (mode) {
    case DragMode::TimeStart:
        if (w > 0)
            r.lower -= span * dx / w;
        break;
    case DragMode::TimeEnd:
        if (w > 0)
            r.upper -= span * dx / w;
        break;
    case DragMode::ValueTop:
    case DragMode::RightTop:
        // A positive dy (downward on screen) raises the upper end by span × dy / h.
        if (h > 0)
            r.upper += span * dy / h;
        break;
    case DragMode::ValueBottom:
    case DragMode::RightBottom:
        if (h > 0)
            r.lower += span * dy / h;
        break;
    case DragMode::None: break;
    }
    // An end dragged past the other would turn the axis over.
    return r.upper > r.lower ? r : before;
}

double printLogicalWidth(int resolution, double pageWidth, double screenWidth)
{
    // resolution is clamped to −100…0: −100 gives the screen width, 0 the page width. For example,
    // −50 with screen 800 and page 2000 gives 800 + 1200 × 0.5 = 1400.
    const int r = std::clamp(resolution, -100, 0);
    return screenWidth + (pageWidth - screenWidth) * (r + 100) / 100.0;
}

} // namespace charts
