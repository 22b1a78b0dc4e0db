// What the registrar's sensor type codes mean: names, unit texts, ranges, minimum axis spans,
// error markers, period codes, and the one formatter of reading values.
// Texts follow the current language and the current display units. Any thread.
#pragma once

#include "measure/units.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace measure {

bool IsGaugeTypeKnown(uint8_t code);
QString GetGaugeTypeName(uint8_t code);  // "Unknown type" for an unknown code
QString GetGaugeDimension(uint8_t code); // empty for an unknown code

struct GaugeRange
{
    float min = 0;
    float max = 0;
    QString text; // "-40...+125": full stop and "..." whatever the decimal separator
};
GaugeRange GetGaugeRange(uint8_t code);  // in the display unit
double GetGaugeMinRange(uint8_t code);   // smallest axis span, display unit

// Heat flow density sensors, and temperature sensors (a dew point is not a temperature here).
bool isHeatFlowType(uint8_t code);
bool isTemperatureType(uint8_t code);

// 0 for a reading, 2 for all bits set, 1 for the other error markers.
int IsGaugeError(uint32_t pattern);
// A stored value is an error reading when its pattern or its negation's is a marker: an
// infinity or not-a-number of either sign, or the family 0x7E9676xx of either sign. Inline:
// the whole-process bounds scan asks it for every value of a readings file.
inline bool isErrorReading(uint32_t pattern)
{
    return (pattern & 0x7FFFFFFFu) >= 0x7F800000u || (pattern & 0x7FFFFF00u) == 0x7E967600u;
}
bool isErrorReading(float value);

// Text of one reading that is not an error reading, in the display unit, decimal comma.
QString GaugeValueToStr(uint8_t code, float value);
// The same in the units of a choice taken earlier (reports keep the units they were built with).
QString GaugeValueToStr(uint8_t code, float value, const units::Choice &choice);

// The number a reading shows in a choice's display unit and its decimals; nothing for
// degrees-minutes-seconds, which is no decimal number. GaugeValueToStr writes it.
struct ShownNumber
{
    double value = 0;
    int decimals = 0;
};
std::optional<ShownNumber> shownNumber(uint8_t code, float value, const units::Choice &choice);
// GaugeValueToStr's text appended as UTF-8, without a QString for the numbers.
void appendGaugeValue(QByteArray &out, uint8_t code, float value, const units::Choice &choice);

// An inclination in arc minutes as degrees, minutes and seconds with tenths: 90.5 gives
// 1° 30' 30.0". Every step in single precision, as the registrar's own display rounds.
QString degMinSec(float arcMinutes);

QString PeriodToStr(uint8_t periodCode);  // "10 sec", "5 min", "10 hour"
double PeriodToDays(uint8_t periodCode);

} // namespace measure
