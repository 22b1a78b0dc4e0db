// The cursor readout of a column graph: which reading lies under a time and the value shown
// for it, read from the file rather than from the plotted points. Reading i is the one at
// or before the time, counted from the process start; between two good readings the value is
// interpolated; at an error reading there is no value.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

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

// "0,000", or degrees, minutes and seconds for an inclination shown in them.
QString readoutText(uint8_t type, int unit, double value);
// A time difference as "d hh:mm:ss" (days only when there are any).
QString durationText(double days);

} // namespace charts
