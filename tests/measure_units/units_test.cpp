// Unit settings file, conversions from base units and between units of one group.
#include "measure/units.h"
#include "base/inifile.h"
#include "tempdir.h"
#include "unitsguard.h"

#include <gtest/gtest.h>

using namespace units;

namespace {
// One row of the load table: the ini text to place in a fresh folder, then the unit each of the
// four groups must hold once load has read it.
struct LoadCase
{
    const char *file; // contents of Config/Dimensions.ini, nullptr: no file
    // Expected temperature, length, inclination and pressure units, in the same order as the four
    // checks at the end of the inner loop.
    int t, l, a, p;
};

// Rows cover no file, an empty section, every key set, recognised and unknown words, and letter
// case. Pressure shows the split most clearly: with no file it stays MmHg, but "AirPressure=Torr"
// gives Pascal. An unknown inclination word such as "xyz" gives DegMinSec. So a key that is
// present but not understood does not fall back to the no-file unit.
const LoadCase kLoads[] = {
    {nullptr, Celsius, Millimetre, Degrees, MmHg},
    {"[Dimensions]\r\n", Celsius, Millimetre, Degrees, MmHg},
    {"[Dimensions]\r\nTemperature=F\r\nLength=Inch\r\nInclination=Minutes\r\nAirPressure=mbar\r\n",
     Fahrenheit, Inch, ArcMinutes, Millibar},
    {"[Dimensions]\r\nAirPressure=Torr\r\n", Celsius, Millimetre, Degrees, Pascal},
    {"[Dimensions]\r\nAirPressure=hPa\r\nInclination=D-M-S\r\n", Celsius, Millimetre, DegMinSec, Hectopascal},
    {"[Dimensions]\r\nAirPressure=kPa\r\nInclination=xyz\r\n", Celsius, Millimetre, DegMinSec, Kilopascal},
    // words are compared exactly; key and section names are not
    {"[Dimensions]\r\nTemperature=f\r\nLength=inch\r\nInclination=degree\r\nAirPressure=MMHG\r\n",
     Celsius, Millimetre, DegMinSec, Pascal},
    {"[dimensions]\r\ntemperature=F\r\nLENGTH=Inch\r\nairpressure=Pa\r\n", Fahrenheit, Inch, Degrees, Pascal},
    // a key that is present but empty is not missing
    {"[Dimensions]\r\nTemperature=\r\nInclination=\r\nAirPressure=\r\n", Celsius, Millimetre, DegMinSec, Pascal},
};
} // namespace

TEST(UnitsLoad, ReadsEachKeyByItsRules)
{
    // load changes process-wide units, so the guard puts back the units and the language that were
    // current before the test.
    UnitsGuard guard;
    for (const LoadCase &c : kLoads) {
        // A new temporary folder for each row, so a file written for one row can never be read by
        // the next.
        TempFolder dir;
        // For the nullptr row nothing is written, so the IniFile below is opened on a path that
        // does not exist.
        if (c.file)
            dir.write(QStringLiteral("Config/Dimensions.ini"), QByteArray(c.file));
        IniFile ini(dir.file(QStringLiteral("Config/Dimensions.ini")));
        // The rows differ only in their text, so the text itself names the failing row in the
        // output.
        SCOPED_TRACE(c.file ? c.file : "(no file)");
        // From two starting states that between them differ from every expected unit, so
        // a key that is not applied shows.
        for (int start = 0; start < 2; ++start) {
            // Each pass sets all four groups again, so the second pass does not start from
            // whatever the first load left. For the no-file row, start 0 is already Fahrenheit, so
            // a load that changed nothing would fail the Celsius check.
            if (start == 0)
                UnitsGuard::set(Fahrenheit, Inch, ArcMinutes, Kilopascal);
            else
                UnitsGuard::set(Celsius, Millimetre, Degrees, Pascal);
            // The same IniFile object is loaded twice and must give the same result both times, so
            // load must assign every group rather than only the ones it finds.
            load(ini);
            EXPECT_EQ(current(Temperature), c.t);
            EXPECT_EQ(current(Length), c.l);
            EXPECT_EQ(current(Inclination), c.a);
            EXPECT_EQ(current(Pressure), c.p);
        }
    }
}

// Round trip: each unit of each group is written as its stored word under its stored key, and load
// must turn it back into that unit.
TEST(UnitsLoad, EveryWrittenWordReadsBackAsItsUnit)
{
    UnitsGuard guard;
    TempFolder dir;
    IniFile ini(dir.file(QStringLiteral("Dimensions.ini")));
    // counts[g] is the number of units expected in group g, numbered from 1. Pressure has 5, which
    // matches setCurrent rejecting 6 in the test below.
    const int counts[] = {0, 2, 2, 3, 5};
    for (int g = Temperature; g <= Pressure; ++g) {
        const Group group = Group(g);
        for (int unit = 1; unit <= counts[g]; ++unit) {
            ASSERT_TRUE(ini.writeString(QStringLiteral("Dimensions"), storedKey(group), storedWord(group, unit)));
            // Moves the current unit away from the one under test (to 2 when testing 1, otherwise
            // to 1), so a load that ignored the key would fail.
            setCurrent(group, unit == 1 ? 2 : 1);
            load(ini);
            // On failure, the stored word is printed so the word that did not read back is named.
            EXPECT_EQ(current(group), unit) << storedWord(group, unit).toStdString();
        }
    }
    // The round trip would pass with any words, so these three checks pin the spellings the file
    // format actually uses.
    EXPECT_EQ(storedWord(Pressure, Millibar), QLatin1String("mbar"));
    EXPECT_EQ(storedWord(Inclination, DegMinSec), QLatin1String("D-M-S"));
    EXPECT_EQ(storedKey(Pressure), QLatin1String("AirPressure"));
}

TEST(UnitsCurrent, DefaultsAndRejectedNumbers)
{
    // Every test restores the units it changed, so the defaults of a fresh process show here.
    EXPECT_EQ(current(Temperature), Celsius);
    EXPECT_EQ(current(Length), Millimetre);
    EXPECT_EQ(current(Inclination), Degrees);
    EXPECT_EQ(current(Pressure), MmHg);

    // Everything before this line reads the untouched process state; from here on, the guard
    // undoes the changes.
    UnitsGuard guard;
    // Numbers outside the range: 6 is above the five pressure units, 0 and -1 are below 1. Each
    // call must leave its group's unit unchanged.
    setCurrent(Pressure, 6);
    setCurrent(Temperature, 0);
    setCurrent(Inclination, -1);
    EXPECT_EQ(current(Pressure), MmHg);
    EXPECT_EQ(current(Temperature), Celsius);
    EXPECT_EQ(current(Inclination), Degrees);
    // None is not a unit group, and current reports 0 for it.
    EXPECT_EQ(current(None), 0);
}

// Each row sets all four current units, then converts a value for a code. The same code under
// different units, such as 39 under Inch (1000 gives 39.37) and under Millimetre (1000 stays
// 1000), shows that the display unit chooses the result.
TEST(ConvertToDimension, BaseValueToTheDisplayUnit)
{
    UnitsGuard guard;
    const struct
    {
        // Passed as uint8_t, so only values 0 to 255 reach ConvertToDimension.
        int code;
        int t, l, a, p;
        double value, expected;
    } cases[] = {
        {0, Celsius, Millimetre, Degrees, Pascal, 100, 100},
        {136, Fahrenheit, Millimetre, Degrees, Pascal, 100, 212},
        {73, Fahrenheit, Millimetre, Degrees, Pascal, -40, -40},
        {14, Fahrenheit, Millimetre, Degrees, Pascal, 100, 100}, // not a temperature member
        {39, Celsius, Inch, Degrees, Pascal, 1000, 39.37},
        {39, Celsius, Millimetre, Degrees, Pascal, 1000, 1000},
        {57, Celsius, Millimetre, Degrees, Pascal, 90, 1.50000000003},
        {58, Celsius, Millimetre, DegMinSec, Pascal, 90, 1.50000000003},
        {59, Celsius, Millimetre, ArcMinutes, Pascal, 90, 90},
        {128, Celsius, Millimetre, Degrees, Pascal, 100000, 100000},
        {129, Celsius, Millimetre, Degrees, Hectopascal, 100000, 1000},
        {130, Celsius, Millimetre, Degrees, Millibar, 100000, 1000},
        {131, Celsius, Millimetre, Degrees, Kilopascal, 100000, 100},
        {135, Celsius, Millimetre, Degrees, MmHg, 100000, 750.1875},
        {29, Celsius, Millimetre, Degrees, Hectopascal, 100000, 100000},
        {5, Fahrenheit, Inch, ArcMinutes, Kilopascal, 7, 7},
    };
    for (const auto &c : cases) {
        // Every row names all four units, so no row depends on the units an earlier row left
        // behind.
        UnitsGuard::set(c.t, c.l, c.a, c.p);
        // The tolerance 1e-9 is absolute, so results such as 750.1875 must match to nine decimals,
        // not only to a relative error.
        EXPECT_NEAR(ConvertToDimension(uint8_t(c.code), false, c.value), c.expected, 1e-9) << c.code;
    }
}

TEST(ConvertToDimension, RawKeepsTheValueOtherwiseSinglePrecision)
{
    UnitsGuard guard;
    UnitsGuard::set(Fahrenheit, Inch, ArcMinutes, Kilopascal);
    // With raw true the value comes back unchanged, even though every group is set to a non-base
    // unit.
    EXPECT_EQ(ConvertToDimension(0, true, 0.1), 0.1);
    // This value has more significant digits than a float holds, so exact equality shows the raw
    // path does no narrowing.
    EXPECT_EQ(ConvertToDimension(128, true, 101325.123456789), 101325.123456789);
    // Stored readings are floats: a double argument is first narrowed like one.
    UnitsGuard::set(Celsius, Millimetre, ArcMinutes, Pascal);
    // double(0.1f) is not equal to 0.1, so exact equality tells a narrowed result from one that
    // was not narrowed.
    EXPECT_EQ(ConvertToDimension(0, false, 0.1), double(0.1f));
    EXPECT_EQ(ConvertToDimension(200, false, 0.1), double(0.1f));
}

// No guard is needed here, because this test sets no current unit.
TEST(ConvertBetween, EveryPairOfEachGroup)
{
    const struct
    {
        Group group;
        int from, to;
        double x, expected;
    } cases[] = {
        {Temperature, Celsius, Fahrenheit, 100, 212},
        {Temperature, Fahrenheit, Celsius, 212, 100},
        {Temperature, Celsius, Celsius, 5, 5},
        {Length, Millimetre, Inch, 100, 3.937},
        {Length, Inch, Millimetre, 1, 25.4}, // not the inverse of 0.03937
        {Inclination, ArcMinutes, Degrees, 60, 1.00000000002},
        {Inclination, ArcMinutes, DegMinSec, 60, 1.00000000002},
        {Inclination, Degrees, ArcMinutes, 1.5, 90},
        {Inclination, DegMinSec, ArcMinutes, 1.5, 90},
        {Inclination, Degrees, DegMinSec, 1.5, 1.5},
        {Inclination, DegMinSec, Degrees, 1.5, 1.5},
        {Pressure, Hectopascal, Pascal, 2, 200},
        {Pressure, Millibar, Pascal, 2, 200},
        {Pressure, Kilopascal, Pascal, 2, 2000},
        {Pressure, MmHg, Pascal, 2, 266.64534},
        {Pressure, Pascal, Hectopascal, 200, 2},
        {Pressure, Pascal, Millibar, 200, 2},
        {Pressure, Kilopascal, Hectopascal, 2, 20},
        {Pressure, Kilopascal, Millibar, 2, 20},
        {Pressure, MmHg, Hectopascal, 2, 2.6664534},
        {Pressure, MmHg, Millibar, 2, 2.6664534},
        {Pressure, Pascal, Kilopascal, 2000, 2},
        {Pressure, Hectopascal, Kilopascal, 20, 2},
        {Pressure, Millibar, Kilopascal, 20, 2},
        {Pressure, MmHg, Kilopascal, 2, 0.26664534},
        {Pressure, Pascal, MmHg, 1000, 7.501875},
        {Pressure, Hectopascal, MmHg, 10, 7.501875},
        {Pressure, Millibar, MmHg, 10, 7.501875},
        {Pressure, Kilopascal, MmHg, 1, 7.501875},
        {Pressure, Hectopascal, Millibar, 7, 7},
        {Pressure, Millibar, Hectopascal, 7, 7},
        {Pressure, MmHg, MmHg, 7, 7},
    };
    // 2 MmHg gives 266.64534 Pa, and 1000 Pa gives 7.501875 MmHg. 133.32267 × 0.007501875 is about
    // 1.0002, so the two directions are not inverses, and each is checked on its own.
    for (const auto &c : cases)
        EXPECT_NEAR(convertBetween(c.group, c.from, c.to, c.x), c.expected, 1e-9)
            << c.group << ": " << c.from << " -> " << c.to;
}

// The request flag is process-wide. Any number of requests made before a take give exactly one
// true.
TEST(FullRefillRequest, TakenOncePerRunOfRequests)
{
    // The result is ignored: this call only clears a request an earlier test may have left, so the
    // sequence starts from false.
    takeFullRefillRequest();
    EXPECT_FALSE(takeFullRefillRequest());
    requestFullRefill();
    requestFullRefill();
    EXPECT_TRUE(takeFullRefillRequest());
    EXPECT_FALSE(takeFullRefillRequest());
}
