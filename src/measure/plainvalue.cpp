#include "plainvalue.h"

#include "measure/sensortypes.h"
#include "measure/units.h"
#include "base/numfmt.h"

namespace measure {
namespace {

bool degMinSec(uint8_t code)
{
    return units::groupOf(code) == units::Inclination && units::current(units::Inclination) == units::DegMinSec;
}

// numfmt writes digits, a sign and the one decimal comma, so swapping that comma keeps
// the table's rounding exactly.
QString withPoint(QString text) { return text.replace(QLatin1Char(','), QLatin1Char('.')); }

} // namespace

QString GaugeValueToPlainStr(uint8_t code, float value)
{
    // Inclination is stored in minutes of arc.
    if (degMinSec(code))
        return withPoint(numfmt::fixed(double(value) / 60.0, 4));
    return withPoint(GaugeValueToStr(code, value));
}

QString plainDimension(uint8_t code) { return degMinSec(code) ? QStringLiteral("°") : GetGaugeDimension(code); }

} // namespace measure
