// Export values: the table's value and rounding in the chosen unit, with a decimal point.
#include "measure/plainvalue.h"
#include "measure/sensortypes.h"
#include "measure/units.h"
#include "base/lang.h"

#include <gtest/gtest.h>

namespace {
// Puts back Celsius, degrees and pascal when a test ends, so the units a case sets do not carry
// into later tests.
struct UnitsGuard
{
    ~UnitsGuard()
    {
        units::setCurrent(units::Temperature, units::Celsius);
        units::setCurrent(units::Inclination, units::Degrees);
        units::setCurrent(units::Pressure, units::Pascal);
    }
};
} // namespace

TEST(PlainValue, SameDigitsAsTheTableWithAPoint)
{
    UnitsGuard guard;
    lang::set(lang::English);
    // Each row sets the current unit of its group, then converts a stored value for the gauge
    // code. In Fahrenheit, 100 becomes 212.00. In kilopascal, 101325 becomes 101.325. With arc
    // minutes shown, 90.5 stays 90.50. With degrees, minutes and seconds, 90 becomes 90 / 60 =
    // 1.5000. A tiny negative value, -0.004, rounds to "0.00" with no sign.
    const struct
    {
        units::Group group;
        int unit;
        uint8_t code;
        float value;
        const char *text;
    } cases[] = {
        {units::Temperature, units::Celsius, 1, 21.456f, "21.46"},
        {units::Temperature, units::Celsius, 1, -0.004f, "0.00"},
        {units::Temperature, units::Fahrenheit, 1, 100.0f, "212.00"},
        {units::Pressure, units::Kilopascal, 128, 101325.0f, "101.325"},
        {units::Inclination, units::ArcMinutes, 57, 90.5f, "90.50"},
        // Degrees, minutes and seconds are no number a spreadsheet reads: decimal degrees.
        {units::Inclination, units::DegMinSec, 57, 90.0f, "1.5000"},
        {units::Inclination, units::DegMinSec, 57, -45.0f, "-0.7500"},
    };
    for (const auto &c : cases) {
        units::setCurrent(c.group, c.unit);
        EXPECT_EQ(measure::GaugeValueToPlainStr(c.code, c.value), c.text) << int(c.code) << " " << c.value;
        // Degrees, minutes and seconds are left out because the table text is not one number
        // there. Other units must match the table text once any decimal comma becomes a point.
        if (c.unit != units::DegMinSec) {
            QString table = measure::GaugeValueToStr(c.code, c.value);
            EXPECT_EQ(measure::GaugeValueToPlainStr(c.code, c.value), table.replace(',', '.'));
        }
    }
}

TEST(PlainValue, UnitFollowsTheWrittenForm)
{
    UnitsGuard guard;
    lang::set(lang::English);
    units::setCurrent(units::Inclination, units::DegMinSec);
    // The plain value is in decimal degrees, so its unit is a bare degree sign, whatever the table
    // writes.
    EXPECT_EQ(measure::plainDimension(57), QStringLiteral("°"));
    units::setCurrent(units::Inclination, units::ArcMinutes);
    EXPECT_EQ(measure::plainDimension(57), measure::GetGaugeDimension(57));
    units::setCurrent(units::Temperature, units::Fahrenheit);
    EXPECT_EQ(measure::plainDimension(1), QStringLiteral("°F"));
}
