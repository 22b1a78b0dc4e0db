// Sensor type table and the value formatter, as the user reads them in the table and graphs.
#include "measure/fixedbytes.h"
#include "measure/sensortypes.h"
#include "base/numfmt.h"
#include "unitsguard.h"

#include <QStringList>
#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <set>

using namespace measure;
using namespace units;

namespace {

// One formatting case: a sensor type code, the stored reading, the unit picked for each group
// while formatting, and the expected text with a comma as decimal separator.
struct ValueCase
{
    int code;
    float value;
    int t, l, a, p; // current units while formatting
    const char *text;
};

// Default units unless a case needs another: Celsius, mm, degrees, mm Hg.
constexpr int C = Celsius, F = Fahrenheit, MM = Millimetre, IN = Inch;
// Short names so each table row fits on one line.
constexpr int DEG = Degrees, MIN = ArcMinutes, DMS = DegMinSec;

// Worked rows: 12.7 mm is 0.5 inch, 5000 mm is 196.85 inch, and 30000 mm becomes 1181 whole
// inches; 101325 Pa is 760,1 mm Hg; inclination is stored in arc minutes, so -30 is -0.5 degrees
// and 90.5 is 1° 30' 30". The magnitude rule gives three decimals below 100, two below 1000, one
// below 10000 and none from there up; it compares the signed value, so -250.5 and -15000 both take
// three.
const ValueCase kValues[] = {
    // temperature: converted, always two decimals
    {0, 23.45f, C, MM, DEG, MmHg, "23,45"},
    {0, 23.45f, F, MM, DEG, MmHg, "74,21"},
    {4, -200.0f, F, MM, DEG, MmHg, "-328,00"},
    {73, 10.0f, F, MM, DEG, MmHg, "50,00"},     // dew point follows the temperature unit
    {136, -0.001f, C, MM, DEG, MmHg, "0,00"},   // never "-0,00"
    {114, 1.005f, C, MM, DEG, MmHg, "1,00"},     // the float below 1.005 rounds down
    // length: magnitude rule after conversion, whole inches from 1000 up
    {39, 12.7f, C, MM, DEG, MmHg, "12,700"},
    {39, 12.7f, C, IN, DEG, MmHg, "0,500"},
    {40, -12.7f, C, IN, DEG, MmHg, "-0,500"},
    {41, 5000.0f, C, MM, DEG, MmHg, "5000,0"},
    {42, 5000.0f, C, IN, DEG, MmHg, "196,85"},
    {43, 30000.0f, C, MM, DEG, MmHg, "30000"},
    {43, 30000.0f, C, IN, DEG, MmHg, "1181"},
    // air pressure: one format per unit
    {128, 101325.0f, C, MM, DEG, Pascal, "101325"},
    {129, 101325.0f, C, MM, DEG, Hectopascal, "1013,25"},
    {130, 101325.0f, C, MM, DEG, Millibar, "1013,25"},
    {131, 101325.0f, C, MM, DEG, Kilopascal, "101,325"},
    {135, 101325.0f, C, MM, DEG, MmHg, "760,1"},
    // inclination from stored arc minutes
    {57, -30.0f, C, MM, DEG, MmHg, "-0,5000"},
    {58, -30.0f, C, MM, MIN, MmHg, "-30,00"},
    {59, -30.0f, C, MM, DMS, MmHg, "-0° 30' 0.0\""},
    {57, 90.5f, C, MM, DMS, MmHg, "1° 30' 30.0\""},
    // magnitude rule, boundaries included
    {16, -250.5f, C, MM, DEG, MmHg, "-250,500"},
    {17, 12345.6f, C, MM, DEG, MmHg, "12346"},
    {16, 99.5f, C, MM, DEG, MmHg, "99,500"},
    {16, 100.0f, C, MM, DEG, MmHg, "100,00"},
    {16, 1000.0f, C, MM, DEG, MmHg, "1000,0"},
    {16, 10000.0f, C, MM, DEG, MmHg, "10000"},
    {16, -15000.0f, C, MM, DEG, MmHg, "-15000,000"},
    // fixed formats, not converted even when a unit group differs from its default
    {14, 1.234f, F, MM, DEG, MmHg, "1,23"},
    {15, 0.5f, F, MM, DEG, MmHg, "0,50"},
    {19, 45.67f, C, MM, DEG, MmHg, "45,7"},
    {104, 150.0f, C, MM, DEG, MmHg, "150,00"},
    {29, 101325.0f, C, MM, DEG, Hectopascal, "101325"}, // MPa type is outside the pressure group
    {5, 3.14159f, C, MM, DEG, MmHg, "3,142"},           // unknown type: magnitude
};

} // namespace

// Each case runs through both the text formatter and appendGaugeValue with currentChoice(); the
// "x" prefix checks that the byte formatter appends rather than overwrites.
TEST(GaugeValueToStr, FormatsEveryKindInTheDisplayUnit)
{
    UnitsGuard guard;
    for (const ValueCase &c : kValues) {
        // Sets all four groups for each case, so no case depends on the one before.
        UnitsGuard::set(c.t, c.l, c.a, c.p);
        EXPECT_EQ(GaugeValueToStr(uint8_t(c.code), c.value), QString::fromUtf8(c.text))
            << "code " << c.code << " value " << c.value;
        QByteArray bytes("x");
        appendGaugeValue(bytes, uint8_t(c.code), c.value, currentChoice());
        EXPECT_EQ(bytes, QByteArray("x") + c.text) << "code " << c.code << " value " << c.value;
    }
}

TEST(GaugeValueToStr, DegreesMinutesSecondsRoundToTenthsOfASecond)
{
    UnitsGuard guard;
    UnitsGuard::set(C, MM, DMS, MmHg);
    // 0.9999 minutes is 59.994 seconds, which rounds to 60.0 and carries into the next minute;
    // 123.456 minutes is 2° 3' plus 0.456 × 60 = 27.36 seconds, shown as 27.4.
    const struct
    {
        float minutes;
        const char *text;
    } cases[] = {
        {0.0f, "0° 0' 0.0\""},
        {60.0f, "1° 0' 0.0\""},
        {2700.0f, "45° 0' 0.0\""},
        {-2700.0f, "-45° 0' 0.0\""},
        {0.9999f, "0° 1' 0.0\""},           // 59.994 s rounds up into the next minute
        {1.0f / 120.0f, "0° 0' 0.5\""},     // half a second
        {123.456f, "2° 3' 27.4\""},     // 27.36 s shows 27.4
    };
    for (const auto &c : cases) {
        EXPECT_EQ(GaugeValueToStr(57, c.minutes), QString::fromUtf8(c.text)) << c.minutes;
        QByteArray bytes;
        appendGaugeValue(bytes, 57, c.minutes, currentChoice());
        EXPECT_EQ(bytes, QByteArray(c.text)) << c.minutes;
    }
}

TEST(GaugeValueToStr, HugeValuesThatAreNoMarkersStillFormat)
{
    UnitsGuard guard;
    UnitsGuard::set(C, MM, DMS, MmHg);
    // 1e20 arc minutes overflows a 32-bit integer part; the text must still be the number.
    EXPECT_TRUE(GaugeValueToStr(57, 1e20f).startsWith(QStringLiteral("1666666")));
    // 3e9 is above the largest 32-bit integer and still prints all its digits, with no decimals as
    // the magnitude rule gives from 10000 up.
    EXPECT_EQ(GaugeValueToStr(16, 3e9f), QStringLiteral("3000000000"));
}

// The byte formatter's text is the text formatter's, value for value.
TEST(FixedBytes, WritesWhatTheTextFormatterWrites)
{
    // ASSERT_EQ inside the lambda returns only from the lambda, so a mismatch is reported and the
    // loops go on.
    const auto check = [](double value, int decimals) {
        QByteArray bytes("x");
        measure::appendFixed(bytes, value, decimals);
        ASSERT_EQ(bytes, "x" + numfmt::fixed(value, decimals).toLatin1()) << value << " with " << decimals << " decimals";
    };
    const double kInf = std::numeric_limits<double>::infinity();
    // Values near rounding ties, float readings widened to double, the smallest subnormal, the
    // largest double, infinities and NaN.
    const double tricky[] = {
        0.0, -0.0, 0.5, -0.5, 1.5, 2.5, 0.125, -0.125, 0.05, 0.005, 0.0005, 0.00005, 2.675, 1.005, -1.005,
        0.045, 1.0 / 3, -2.0 / 3, 0.9999, 0.99999, 9.9995, -9.9995, 99.995, 999.95, 9999.5, 0.49999999999999994,
        double(2.67499995f), double(1.005f), double(-0.001f), 1e-300, -1e-300, 4.9e-324, 1e14, 99999999999999.5,
        123456789012345.6, 1e15, 1e16, 1e20, -1e20, 1e300, std::numeric_limits<double>::max(), 3e9, -15000.0,
        68.0, 55.3, 101325.0, 20.0 * 1.8 + 32, double(-1.5f) * 1.8 + 32, double(12.7f) * 0.03937, kInf, -kInf,
        std::numeric_limits<double>::quiet_NaN()};
    // Decimal counts include -1 and counts up to 16, and each value is checked negated as well.
    for (int decimals : {-1, 0, 1, 2, 3, 4, 5, 9, 10, 11, 16})
        for (const double v : tricky) {
            check(v, decimals);
            check(-v, decimals);
        }
    // Halves at every decimals count and their neighbours on both sides, then readings as
    // the registrar stores them (floats), as they are and converted to other units.
    std::mt19937_64 random(20240202);
    for (int decimals = 0; decimals <= 4; ++decimals) {
        const double scale = std::pow(10.0, decimals);
        std::uniform_int_distribution<long long> whole(-2000000, 2000000);
        for (int i = 0; i < 20000; ++i) {
            // An exact decimal half at this count of decimals: with 2 decimals and a draw of 3 it
            // is 3.5 / 100 = 0.035.
            const double half = (double(whole(random)) + 0.5) / scale;
            // The neighbours one step above and below test rounding right at the tie.
            for (const double v : {half, std::nextafter(half, kInf), std::nextafter(half, -kInf)})
                check(v, decimals);
        }
        std::uniform_real_distribution<float> reading(-200000.0f, 200000.0f);
        std::uniform_real_distribution<float> small(-2.0f, 2.0f);
        for (int i = 0; i < 40000; ++i) {
            for (const float f : {reading(random), small(random)}) {
                const double v = f;
                // The reading as stored and as converted for display: to Fahrenheit, to inches,
                // arc minutes to degrees, Pa to mm Hg and Pa to hPa.
                for (const double shown : {v, v * 1.8 + 32, v * 0.03937, v / 60.0, v * 0.007501875, v * 0.01})
                    check(shown, decimals);
            }
        }
    }
}

namespace {
// One sensor type case: expected name, unit and range text, range bounds, and the smallest span
// GetGaugeMinRange returns, all under the given language and units.
struct TypeCase
{
    int code;
    lang::Index language;
    int t, l, a, p;
    const char *name;
    const char *unit;
    const char *range;
    float min, max;
    double span;
};

constexpr lang::Index RU = lang::Russian, EN = lang::English;

// Ranges convert with the unit: Celsius -40...+125 becomes -40...+257 Fahrenheit since 125 × 1.8 +
// 32 = 257, and -100...+100 mm becomes ±3.937 inch; unknown codes give a fixed name, an empty unit
// and -1000...+1000.
const TypeCase kTypes[] = {
    {0, RU, C, MM, DEG, MmHg, "Температура", "°C", "-40...+125", -40, 125, 2},
    {0, EN, F, MM, DEG, MmHg, "Temperature", "°F", "-40...+257", -40, 257, 2},
    {80, RU, F, MM, DEG, MmHg, "Температура", "°Ф", "-40...+257", -40, 257, 2},
    {4, EN, C, MM, DEG, MmHg, "Temperature", "°C", "-200...+500", -200, 500, 2},
    {10, EN, F, MM, DEG, MmHg, "Temperature", "°F", "-148...+1472", -148, 1472, 2},
    {12, EN, C, MM, DEG, MmHg, "Temperature", "°C", "-100...+1200", -100, 1200, 2},
    {13, EN, F, MM, DEG, MmHg, "Temperature", "°F", "-148...+2732", -148, 2732, 2},
    {136, EN, C, MM, DEG, MmHg, "Temperature", "°C", "-40...+85", -40, 85, 2},
    {73, EN, F, MM, DEG, MmHg, "Dew point", "°F", "-20...+100", -20, 100, 2},
    // Cyrillic С in the Russian unit of thermal resistances; the range follows the temperature unit
    {14, RU, F, MM, DEG, MmHg, "Тепловое сопр.", "м^2*°С/Вт", "32...+212", 32, 212, 0.1},
    {14, EN, C, MM, DEG, MmHg, "Thermal resist.", "m^2*°C/Wt", "0...+100", 0, 100, 0.1},
    {15, EN, F, MM, DEG, MmHg, "Heat transfer resist.", "m^2*°C/Wt", "0...+100", 0, 100, 0.1},
    {17, EN, C, MM, DEG, MmHg, "Heat flow", "W/(m*m)", "-1000...+1000", -1000, 1000, 0.1},
    {137, RU, C, MM, DEG, MmHg, "Влажность", "%", "0...+100", 0, 100, 10},
    {104, EN, C, MM, DEG, MmHg, "Humidity", "%", "0...+300", 0, 300, 1},
    {29, RU, C, MM, DEG, Pascal, "Давление", "МПа", "-100...+100", -100, 100, 1},
    {128, EN, C, MM, DEG, Pascal, "Pressure", "Pa", "30000...110000", 30000, 110000, 1000},
    {130, RU, C, MM, DEG, Millibar, "Давление", "мбар", "300...1100", 300, 1100, 10},
    {133, EN, C, MM, DEG, Hectopascal, "Pressure", "hPa", "300...1100", 300, 1100, 10},
    {134, EN, C, MM, DEG, Kilopascal, "Pressure", "kPa", "30...110", 30, 110, 1},
    {135, RU, C, MM, DEG, MmHg, "Давление", "мм рт.ст.", "225...825", 225, 825, 5},
    {135, EN, C, MM, DEG, MmHg, "Pressure", "mm Hg", "225...825", 225, 825, 5},
    {39, EN, C, IN, DEG, MmHg, "Moving", "inch", "-0.394...+0.394", -0.394f, 0.394f, 0.01},
    {40, RU, C, IN, DEG, MmHg, "Перемещение", "дюйм", "-0.787...+0.787", -0.787f, 0.787f, 0.01},
    {41, EN, C, IN, DEG, MmHg, "Moving", "inch", "-1.969...+1.969", -1.969f, 1.969f, 0.01},
    {43, RU, C, MM, DEG, MmHg, "Перемещение", "мм", "-100...+100", -100, 100, 0.1},
    {43, EN, C, IN, DEG, MmHg, "Moving", "inch", "-3.937...+3.937", -3.937f, 3.937f, 0.01},
    {49, RU, C, MM, DEG, MmHg, "Масса", "кг", "-1000...+1000", -1000, 1000, 1},
    {121, EN, C, MM, DEG, MmHg, "Mass", "t", "-1000...+1000", -1000, 1000, 1},
    {51, RU, C, MM, DEG, MmHg, "Сила", "Н", "-1000...+1000", -1000, 1000, 1},
    {123, EN, C, MM, DEG, MmHg, "Force", "kN", "-1000...+1000", -1000, 1000, 1},
    {53, RU, C, MM, DEG, MmHg, "Сила", "КПа", "-1000...+1000", -1000, 1000, 1},
    {125, EN, C, MM, DEG, MmHg, "Force", "MPa", "-1000...+1000", -1000, 1000, 1},
    {126, EN, C, MM, DEG, MmHg, "Strain", "mkm/m", "-15000...+15000", -15000, 15000, 50},
    {57, EN, C, MM, DEG, MmHg, "Angle", "°", "-45...+45", -45, 45, 0.01},
    {58, RU, C, MM, MIN, MmHg, "Угол X", "'", "-2700...+2700", -2700, 2700, 0.5},
    {59, EN, C, MM, DMS, MmHg, "Angle Y", "° ' \"", "-45...+45", -45, 45, 0.01},
    {84, EN, C, MM, DEG, MmHg, "Voltage", "mV", "0...+5000", 0, 5000, 100},
    {86, RU, C, MM, DEG, MmHg, "Сопротивление", "кОм", "0...+10", 0, 10, 0.1},
    {99, EN, C, MM, DEG, MmHg, "Frequency", "Hz", "-1000...+1000", -1000, 1000, 1},
    {5, EN, C, MM, DEG, MmHg, "Unknown type", "", "-1000...+1000", -1000, 1000, 1},
    {255, RU, C, MM, DEG, MmHg, "Неизв. тип", "", "-1000...+1000", -1000, 1000, 1},
};
} // namespace

TEST(SensorTypes, NameUnitRangeAndSpanFollowLanguageAndUnits)
{
    UnitsGuard guard;
    for (const TypeCase &c : kTypes) {
        UnitsGuard::set(c.t, c.l, c.a, c.p);
        lang::set(c.language);
        const uint8_t code = uint8_t(c.code);
        // SCOPED_TRACE adds the code and language to every failure in this pass.
        SCOPED_TRACE(testing::Message() << "code " << c.code << " language " << c.language);
        EXPECT_EQ(GetGaugeTypeName(code), QString::fromUtf8(c.name));
        EXPECT_EQ(GetGaugeDimension(code), QString::fromUtf8(c.unit));
        const GaugeRange r = GetGaugeRange(code);
        EXPECT_EQ(r.text, QString::fromUtf8(c.range));
        EXPECT_EQ(r.min, c.min);
        EXPECT_EQ(r.max, c.max);
        EXPECT_DOUBLE_EQ(GetGaugeMinRange(code), c.span);
    }
}

TEST(SensorTypes, RussianCelsiusIsLatinAndThermalResistanceCyrillic)
{
    UnitsGuard guard;
    lang::set(lang::Russian);
    UnitsGuard::set(C, MM, DEG, MmHg);
    EXPECT_TRUE(GetGaugeDimension(0).endsWith(QChar(u'C')));
    // U+0421 is the Cyrillic capital Es.
    EXPECT_TRUE(GetGaugeDimension(14).contains(QChar(0x0421)));
}

TEST(SensorTypes, KnownCodesAreExactlyTheListedOnes)
{
    UnitsGuard guard;
    lang::set(lang::English);
    std::set<int> known;
    // A single number such as 19 splits into one part, so front and back match and the loop adds
    // just that code.
    for (const QString &part : QStringLiteral("0-4,9-17,19,29,39-43,49-55,57-59,64-73,80-86,96-104,112-126,128-137")
                                   .split(',')) {
        const QStringList ends = part.split('-');
        for (int c = ends.front().toInt(); c <= ends.back().toInt(); ++c)
            known.insert(c);
    }
    // All 256 byte values are checked, so any code left out of or added to the list fails.
    for (int c = 0; c < 256; ++c) {
        const bool isKnown = known.count(c) > 0;
        EXPECT_EQ(IsGaugeTypeKnown(uint8_t(c)), isKnown) << c;
        // A known code always has a name of its own and a unit; an unknown one never does.
        EXPECT_EQ(GetGaugeTypeName(uint8_t(c)) != QLatin1String("Unknown type"), isKnown) << c;
        EXPECT_EQ(!GetGaugeDimension(uint8_t(c)).isEmpty(), isKnown) << c;
    }
}

TEST(ErrorMarkers, PatternsAndTheirNegations)
{
    // IsGaugeError gives the marker value of the pattern itself; isErrorReading is true when
    // either the pattern or the pattern with its sign bit flipped is a marker, so 0xFE967612
    // counts through 0x7E967612 and 0x7FFFFFFF through 0xFFFFFFFF. Patterns from 0x7E967600 up are
    // markers, while 0x7E9675FF and 0x7E967800 are not.
    const struct
    {
        uint32_t pattern;
        int marker;   // IsGaugeError of the pattern itself
        bool error;   // the pattern or its negation is a marker
    } cases[] = {
        {0x7E967612, 1, true},
        {0xFE967612, 0, true},  // negation of the family above
        {0x7E967699, 1, true},  // 1E38
        {0x7E967600, 1, true},
        {0x7E9675FF, 0, false},
        {0x7E967800, 0, false}, // just above the family
        {0x7F800000, 0, true},  // +infinity
        {0xFF800000, 1, true},  // -infinity
        {0x7FC00000, 0, true},  // +NaN
        {0xFFC00000, 1, true},  // -NaN
        {0xFFFFFFFF, 2, true},
        {0x7FFFFFFF, 0, true},  // its negation has all bits set
        {0xFF7FFFFF, 0, false}, // most negative finite float is a reading
        {0x00000000, 0, false},
        {0x80000000, 0, false}, // -0
        {0x41BB999A, 0, false}, // 23.45
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsGaugeError(c.pattern), c.marker) << std::hex << c.pattern;
        EXPECT_EQ(isErrorReading(c.pattern), c.error) << std::hex << c.pattern;
        // The float overload must agree with the bit pattern overload.
        EXPECT_EQ(isErrorReading(std::bit_cast<float>(c.pattern)), c.error) << std::hex << c.pattern;
    }
    // -1e38 counts because its sign-flipped pattern, 1e38, is a marker.
    EXPECT_TRUE(isErrorReading(-1e38f));
    EXPECT_TRUE(isErrorReading(-std::numeric_limits<float>::infinity()));
}

TEST(PeriodCode, TextAndDays)
{
    // In these cases the top two bits pick the unit (00 and 11 seconds, 01 minutes, 10 hours) and
    // the low six bits the count, so 0x45 = 01 000101 is 5 min and 0x7F is 63 min; days are
    // seconds over 86400.
    const struct
    {
        uint8_t code;
        const char *text;
        double days;
    } cases[] = {
        {0x45, "5 min", 5.0 * 60 / 86400},
        {0x8A, "10 hour", 10.0 * 3600 / 86400},
        {0x0A, "10 sec", 10.0 / 86400},
        {0xCA, "10 sec", 10.0 / 86400},
        {0x7F, "63 min", 63.0 * 60 / 86400},
        {0x80, "0 hour", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PeriodToStr(c.code), QLatin1String(c.text)) << int(c.code);
        EXPECT_DOUBLE_EQ(PeriodToDays(c.code), c.days) << int(c.code);
    }
}
