#include "bounds/boundtext.h"
#include "measure/units.h"
#include "unitsguard.h"
#include "base/numfmt.h"

#include <gtest/gtest.h>

using namespace bounds;

TEST(BoundText, StoredBoundsShowInTheDisplayUnitAndTypedOnesStoreInTheBaseUnit)
{
    UnitsGuard guard;
    lang::set(lang::English);
    struct Case
    {
        const char *what;
        int t, l, a, p; // units of the four groups
        uint8_t type;
        const char *stored, *shown; // a stored text and how it shows
        const char *typed, *storedTyped; // a typed text and what is stored for it
    };
    using namespace units;
    const Case cases[] = {
        {"Celsius keeps the text", Celsius, Millimetre, ArcMinutes, Pascal, 1, "25,7", "25,7", "12,5", "12,5"},
        {"Fahrenheit", Fahrenheit, Millimetre, ArcMinutes, Pascal, 1, "25", "77", "100", "37,77778"},
        {"Fahrenheit, a fraction", Fahrenheit, Millimetre, ArcMinutes, Pascal, 1, "25,7", "78,26", "-40", "-40"},
        {"inch", Celsius, Inch, ArcMinutes, Pascal, 39, "12,7", "0,5", "0,5", "12,700026"},
        {"arc minutes keep the text", Celsius, Millimetre, ArcMinutes, Pascal, 57, "-30", "-30", "90", "90"},
        {"degrees", Celsius, Millimetre, Degrees, Pascal, 57, "90", "1,5", "1,5", "90"},
        {"degrees-minutes-seconds hold degrees", Celsius, Millimetre, DegMinSec, Pascal, 58, "-30", "-0,5", "0,25", "15"},
        {"mm Hg", Celsius, Millimetre, ArcMinutes, MmHg, 128, "101325", "760,1275", "760", "101308,01"},
        {"hectopascal", Celsius, Millimetre, ArcMinutes, Hectopascal, 130, "101325", "1013,25", "1013,25", "101325"},
        {"humidity is never converted", Fahrenheit, Inch, Degrees, MmHg, 19, "55,55", "55,55", "60", "60"},
        {"a sensor absent from the process keeps the base unit", Fahrenheit, Inch, Degrees, MmHg, 138, "25", "25", "30", "30"},
    };
    for (const Case &c : cases) {
        UnitsGuard::set(c.t, c.l, c.a, c.p);
        EXPECT_EQ(shownBound(QString::fromUtf8(c.stored), c.type), QString::fromUtf8(c.shown)) << c.what;
        const std::optional<QString> stored = storedBound(QString::fromUtf8(c.typed), c.type);
        ASSERT_TRUE(stored) << c.what;
        EXPECT_EQ(*stored, QString::fromUtf8(c.storedTyped)) << c.what;
        // What was typed shows again when the window is opened next.
        EXPECT_EQ(shownBound(*stored, c.type), QString::fromUtf8(c.typed)) << c.what;
    }
}

TEST(BoundText, ABoundTypedAsTheTableShowsAReadingComparesEqualToIt)
{
    UnitsGuard guard;
    // Readings whose display value is exact in the shown digits; the inverse used for typed
    // bounds must be the exact inverse of the reading's conversion (the between-units factor
    // of mm Hg, 133.32267, would miss by 0.017 %).
    struct Case
    {
        uint8_t type;
        int t, l, a, p;
        const char *shown;
    };
    using namespace units;
    const Case cases[] = {
        {128, Celsius, Millimetre, ArcMinutes, MmHg, "760"},
        {128, Celsius, Millimetre, ArcMinutes, Kilopascal, "101,325"},
        {1, Fahrenheit, Millimetre, ArcMinutes, Pascal, "74,21"},
        {40, Celsius, Inch, ArcMinutes, Pascal, "0,5"},
        {59, Celsius, Millimetre, Degrees, Pascal, "-0,5"},
    };
    for (const Case &c : cases) {
        UnitsGuard::set(c.t, c.l, c.a, c.p);
        const std::optional<QString> stored = storedBound(QString::fromUtf8(c.shown), c.type);
        ASSERT_TRUE(stored);
        const float bound = float(*numfmt::parseStrict(*stored));
        // The reading that shows as this number: the bound itself, converted for display.
        EXPECT_EQ(numfmt::fixed(units::ConvertToDimension(c.type, false, bound), 4), numfmt::fixed(*numfmt::parseStrict(c.shown), 4))
            << c.shown;
    }
}

TEST(BoundText, NonNumbersShowADashAndAreNeverStored)
{
    UnitsGuard guard;
    UnitsGuard::set(units::Fahrenheit, units::Millimetre, units::Degrees, units::Pascal);
    for (const char *text : {"", "-", "abc", "12.5", "nan", "inf", "1E39", "1,2,3"}) {
        EXPECT_EQ(shownBound(QString::fromUtf8(text), 1), "-") << text;
        EXPECT_FALSE(storedBound(QString::fromUtf8(text), 1)) << text;
    }
    // A display value whose base value lies beyond a 32-bit float is no bound either.
    UnitsGuard::set(units::Celsius, units::Millimetre, units::ArcMinutes, units::Kilopascal);
    EXPECT_FALSE(storedBound("3E38", 130));
}

TEST(BoundText, TypeFieldShowsNameRangeAndDisplayUnit)
{
    UnitsGuard guard;
    lang::set(lang::English);
    UnitsGuard::set(units::Fahrenheit, units::Millimetre, units::DegMinSec, units::Pascal);
    EXPECT_EQ(typeFieldText(1), "Temperature: -40...+257, °F");
    EXPECT_EQ(typeFieldText(19), "Humidity: 0...+100, %");
    EXPECT_EQ(typeFieldText(57), "Angle: -45...+45, °");
    EXPECT_EQ(typeFieldText(5), "-");
    EXPECT_EQ(typeFieldText(138), "-");
    EXPECT_EQ(floatText(0.1f), "0,1");
    EXPECT_EQ(floatText(-0.0f), "0");
    EXPECT_EQ(floatText(3.4028235e38f).size(), 39); // no exponent
}
