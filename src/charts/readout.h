// The cursor readout of a column graph: which reading lies under a time and the value shown
// for it, read from the file rather than from the plotted points. Reading i is the one at
// or before the time, counted from the process start; between two good readings the value is
// interpolated; at an error reading there is no value.
#pragma once

#include <QRectF>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace charts {

struct Readout
{
    enum Kind { Outside, Error, Value };
    Kind kind = Outside;
    double value = 0;
    qint64 index = -1;
};

// x: the time under the mouse; earliest … latest: the times plotted (readings and bound
// lines); value(i): reading i in the display unit, nothing for an error reading.
Readout readoutAt(double x, double start, double period, qint64 count, double earliest, double latest,
                  const std::function<std::optional<double>(qint64)> &value);

// The readings [first, end) whose time lies within lo … hi (inclusive), of count readings from
// start, period days apart.
std::pair<qint64, qint64> readingsBetween(double lo, double hi, double start, double period, qint64 count);

// The span a chart shows in a time window: the window, an end of it left open (infinite)
// being the plotted span's; nothing when an open end has no plotted span to take it from.
using Span = std::pair<double, double>;
std::optional<Span> windowSpan(const Span &window, const std::optional<Span> &plotted);

// Where the readout's box of size box goes for the reading drawn at point of a plot whose
// inside is plot: centred over the point at the end of an arrow `arrow` pixels long; below
// the point when it does not fit above; moved sideways as far as it must to stay inside the
// plot (and, taller than the room either side, against the plot's top).
struct ReadoutPlace
{
    QRectF box;
    bool below = false;
};
ReadoutPlace placeReadout(QPointF point, QSizeF box, const QRectF &plot, double arrow);

// "0,000", or degrees, minutes and seconds for an inclination shown in them.
QString readoutText(uint8_t type, int unit, double value);
// A time difference as "d hh:mm:ss" (days only when there are any).
QString durationText(double days);

} // namespace charts
