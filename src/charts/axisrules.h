// The rules by which graphs set their axes: the candidate range of a value axis (limits,
// minimum range, margin), the order in which an axis end is set, the ends of the time axis,
// the value-axis labels, the drag modes of a press beside the plot and the moves that stretch
// an axis end, and the width at which a chart is laid out for printing. Plain functions.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>

namespace charts {

struct Range
{
    double lower = 0;
    double upper = 0;
    double span() const { return upper - lower; }
    bool operator==(const Range &) const = default;
};

// Limits of a column graph's value axis, in the display unit.
struct ValueLimits
{
    double lower = 0;
    double upper = 0;
    double minRange = 0;
};

// Candidate range of a value axis from the extreme values lo and hi of the series shown:
// clamped into the limits (when given), widened symmetrically to the minimum range, then
// a margin of `margin` × span on each side. A zero span opens to ± 1 % of the value (± 1 at 0),
// which a chart can show.
Range valueCandidate(double lo, double hi, const std::optional<ValueLimits> &limits, double margin = 0.02);
// Candidate range of the time axis from the earliest and latest time shown; a zero span
// opens to ± 30 s.
Range timeCandidate(double earliest, double latest);

// Setting the top end (or the right end of the time axis) to candidate.upper, the minimum
// going to candidate.lower first when it would not stay below; and the bottom end (the
// left end) likewise. The axis never has its minimum at or above its maximum on the way.
Range withUpperEnd(Range axis, Range candidate);
Range withLowerEnd(Range axis, Range candidate);

// Value-axis labels: decimal comma, as many decimals as the tick step needs, no grouping, and
// no exponent below 10^9.
QString valueTickLabel(double value, double step);

enum class DragMode { None, TimeStart, TimeEnd, ValueTop, ValueBottom, RightTop, RightBottom };

// Drag mode of a left press at pos (chart pixels) beside the plot rectangle of a chart with
// one value axis: left of the plot the value axis' top or bottom half, below it the time
// axis' start or end half; elsewhere none. Inside the plot the mode stays `current`.
DragMode pressDragMode(QPointF pos, const QRectF &plot, DragMode current);
// The same in a graph set with a left and a right value axis: left of the plot the left
// axis' top or bottom half when a series uses that axis, right of the plot the right axis'
// likewise, below the plot the time axis' start or end half; otherwise `current`.
DragMode setPressDragMode(QPointF pos, const QRectF &plot, DragMode current, bool leftSeries, bool rightSeries);
bool isTimeDrag(DragMode mode);

// The axis range after a mouse move by (dx, dy) pixels in a chart of w × h pixels: the
// dragged end moves by the range's span in the proportion of the move.
Range dragged(DragMode mode, Range before, double dx, double dy, double w, double h);

// Width at which a chart is laid out before it is scaled onto a page: the page width in
// printer pixels at resolution 0 and above, the on-screen width at -100 and below, linear
// between.
double printLogicalWidth(int resolution, double pageWidth, double screenWidth);

} // namespace charts
