// Reading values for files that other programs read (comma-separated exports): the same
// value, rounding and display unit as the table shows, written with a decimal point.
#pragma once

#include <QString>
#include <cstdint>

namespace measure {

// GaugeValueToStr with a decimal point. Degrees-minutes-seconds is not a number a
// spreadsheet reads, so that display unit is written as decimal degrees (four decimals,
// as the degrees unit shows them). Not for error readings.
QString GaugeValueToPlainStr(uint8_t code, float value);
// The unit that goes with GaugeValueToPlainStr: GetGaugeDimension, "°" for
// degrees-minutes-seconds.
QString plainDimension(uint8_t code);

} // namespace measure
