/*
 * Keeps the current display unit of each unit group in atomics and converts readings between their
 * base units and the chosen display units. groupOf maps a sensor type code to a group. Each unit
 * is read from and written to the settings file as a word. Display conversion, in both directions,
 * goes through displayFactor, while convertBetween converts a value directly from one display unit
 * to another. A full-refill request is a flag set by requestFullRefill and consumed by
 * takeFullRefillRequest.
 */
#include "units.h"

#include "base/inifile.h"
#include "measure/measurekeys.h"

#include <atomic>

namespace units {

namespace {

// Indexed by Group; the defaults are those of the missing keys.
std::atomic<int> g_current[5] = {0, Celsius, Millimetre, Degrees, MmHg};
// Set by requestFullRefill, and cleared by the single takeFullRefillRequest call that sees it set.
std::atomic<bool> g_refill{false};

const QString kSection = QLatin1String(settings::units::Section);

int unitCount(Group g)
{
    switch (g) {
    case Temperature: return 2;
    case Length: return 2;
    case Inclination: return 3;
    case Pressure: return 5;
    default: return 0;
    }
}

// Hectopascal and millibar, and degrees and degrees-minutes-seconds, hold the same numbers.
int pressureClass(int unit) { return unit == Millibar ? Hectopascal : unit; }
int inclinationClass(int unit) { return unit == DegMinSec ? Degrees : unit; }

// Pairs not listed, and units that fall into the same class, return x unchanged. For example,
// millibar to hectopascal gives x, and 2 kPa to Pa gives 2000.
double pressureBetween(int from, int to, double x)
{
    from = pressureClass(from);
    to = pressureClass(to);
    if (from == to)
        return x;
    switch (to) {
    case Pascal:
        switch (from) {
        case Hectopascal: return x * 100;
        case Kilopascal: return x * 1000;
        case MmHg: return x * 133.32267;
        }
        break;
    case Hectopascal:
        switch (from) {
        case Pascal: return x * 0.01;
        case Kilopascal: return x * 10;
        case MmHg: return x * 1.3332267;
        }
        break;
    case Kilopascal:
        switch (from) {
        case Pascal: return x * 0.001;
        case Hectopascal: return x * 0.1;
        case MmHg: return x * 0.13332267;
        }
        break;
    case MmHg:
        switch (from) {
        case Pascal: return x * 0.007501875;
        case Hectopascal: return x * 0.7501875;
        case Kilopascal: return x * 7.501875;
        }
        break;
    }
    return x;
}

} // namespace

Group groupOf(uint8_t c)
{
    if (c <= 4 || (c >= 9 && c <= 13) || c == 72 || c == 73 || (c >= 80 && c <= 83)
        || (c >= 112 && c <= 119) || c == 136)
        return Temperature;
    if (c >= 39 && c <= 43)
        return Length;
    if (c >= 57 && c <= 59)
        return Inclination;
    if (c >= 128 && c <= 135)
        return Pressure;
    // Any code outside the listed ranges is None, for which the display conversions leave the
    // value unchanged.
    return None;
}

int current(Group group)
{
    // None and out-of-range groups have no current unit and give 0.
    if (group <= None || group > Pressure)
        return 0;
    return g_current[group].load(std::memory_order_relaxed);
}

void setCurrent(Group group, int unit)
{
    // An out-of-range number would make every formatter guess; keep the last valid unit.
    if (group <= None || group > Pressure || unit < 1 || unit > unitCount(group))
        return;
    g_current[group].store(unit, std::memory_order_relaxed);
}

int unitFromWord(Group group, const QString &w)
{
    // Words are compared exactly; any word that is not recognised falls back to the last unit of
    // each case. For example, an unknown temperature word gives Celsius, and "D-M-S" or any other
    // unknown inclination word gives DegMinSec.
    switch (group) {
    case Temperature: return w == QLatin1String("F") ? Fahrenheit : Celsius;
    case Length: return w == QLatin1String("Inch") ? Inch : Millimetre;
    case Inclination:
        if (w == QLatin1String("Degree"))
            return Degrees;
        if (w == QLatin1String("Minutes"))
            return ArcMinutes;
        return DegMinSec;
    case Pressure:
        if (w == QLatin1String("hPa"))
            return Hectopascal;
        if (w == QLatin1String("kPa"))
            return Kilopascal;
        if (w == QLatin1String("mbar"))
            return Millibar;
        if (w == QLatin1String("mmHg"))
            return MmHg;
        return Pascal;
    default: return 0;
    }
}

int storedUnit(const IniFile &ini, Group group)
{
    // The defaults of the missing keys.
    static const settings::Text *const keys[] = {nullptr, &settings::units::Temperature, &settings::units::Length,
                                                 &settings::units::Inclination, &settings::units::Pressure};
    if (group <= None || group > Pressure)
        return 0;
    return unitFromWord(group, settings::get(ini, *keys[group]));
}

void load(const IniFile &ini)
{
    // Each stored unit still passes setCurrent's range check before it becomes current.
    for (int g = Temperature; g <= Pressure; ++g)
        setCurrent(Group(g), storedUnit(ini, Group(g)));
}

// Produces the words that unitFromWord reads back into the same unit, so a store followed by a
// load round-trips; unknown units get the group's last word.
QString storedWord(Group group, int unit)
{
    switch (group) {
    case Temperature: return unit == Fahrenheit ? QStringLiteral("F") : QStringLiteral("C");
    case Length: return unit == Inch ? QStringLiteral("Inch") : QStringLiteral("mm");
    case Inclination:
        switch (unit) {
        case Degrees: return QStringLiteral("Degree");
        case ArcMinutes: return QStringLiteral("Minutes");
        default: return QStringLiteral("D-M-S");
        }
    case Pressure:
        switch (unit) {
        case Hectopascal: return QStringLiteral("hPa");
        case Millibar: return QStringLiteral("mbar");
        case Kilopascal: return QStringLiteral("kPa");
        case MmHg: return QStringLiteral("mmHg");
        default: return QStringLiteral("Pa");
        }
    default: return QString();
    }
}

QString storedKey(Group group)
{
    switch (group) {
    case Temperature: return settings::units::Temperature.name();
    case Length: return settings::units::Length.name();
    case Inclination: return settings::units::Inclination.name();
    case Pressure: return settings::units::Pressure.name();
    default: return QString();
    }
}

Choice currentChoice()
{
    // All groups are read once into one snapshot, so a single conversion never mixes units from
    // before and after a change made on another thread.
    Choice c;
    for (int g = Temperature; g <= Pressure; ++g)
        c.unit[g] = current(Group(g));
    return c;
}

double ConvertToDimension(uint8_t typeCode, bool raw, double value)
{
    // A raw value is returned as given, without the float rounding or unit conversion below.
    return raw ? value : ConvertToDimension(typeCode, value, currentChoice());
}

// Factors of the display conversions; the inverse below divides by the same numbers, so a
// value typed as the table shows a reading converts back to that reading.
namespace {
constexpr double kFahrenheitPerCelsius = 1.8, kFahrenheitAtZero = 32;
constexpr double kInchPerMm = 0.03937;
constexpr double kDegreesPerArcMinute = 0.016666666667;
constexpr double kHectopascalPerPascal = 0.01, kKilopascalPerPascal = 0.001, kMmHgPerPascal = 0.007501875;

// The factor of the display unit over the base unit (1 when they are the same); Fahrenheit
// adds its offset besides.
double displayFactor(uint8_t typeCode, const Choice &choice)
{
    switch (groupOf(typeCode)) {
    case Temperature: return choice.of(Temperature) == Fahrenheit ? kFahrenheitPerCelsius : 1;
    case Length: return choice.of(Length) == Inch ? kInchPerMm : 1;
    case Inclination: return choice.of(Inclination) == ArcMinutes ? 1 : kDegreesPerArcMinute;
    case Pressure:
        switch (choice.of(Pressure)) {
        case Hectopascal:
        case Millibar: return kHectopascalPerPascal;
        case Kilopascal: return kKilopascalPerPascal;
        case MmHg: return kMmHgPerPascal;
        default: return 1;
        }
    default: return 1;
    }
}

bool fahrenheit(uint8_t typeCode, const Choice &choice)
{
    return groupOf(typeCode) == Temperature && choice.of(Temperature) == Fahrenheit;
}
} // namespace

double ConvertToDimension(uint8_t typeCode, double value, const Choice &choice)
{
    // The value is first rounded to float precision, so the result carries only that precision.
    const double v = float(value);
    const double factor = displayFactor(typeCode, choice);
    if (fahrenheit(typeCode, choice))
        return v * factor + kFahrenheitAtZero;
    return factor == 1 ? v : v * factor;
}

double ConvertFromDimension(uint8_t typeCode, double shown, const Choice &choice)
{
    const double factor = displayFactor(typeCode, choice);
    if (fahrenheit(typeCode, choice))
        return (shown - kFahrenheitAtZero) / factor;
    return factor == 1 ? shown : shown / factor;
}

// Converts between two display units of one group, not from a base unit. DegMinSec counts as
// degrees here, so 30 arc minutes to DegMinSec gives 0.5.
double convertBetween(Group group, int fromUnit, int toUnit, double x)
{
    switch (group) {
    case Temperature:
        if (fromUnit == Celsius && toUnit == Fahrenheit)
            return x * kFahrenheitPerCelsius + kFahrenheitAtZero;
        if (fromUnit == Fahrenheit && toUnit == Celsius)
            return (x - 32) * 0.5555555555555555;
        return x;
    case Length:
        if (fromUnit == Millimetre && toUnit == Inch)
            return x * kInchPerMm;
        if (fromUnit == Inch && toUnit == Millimetre)
            return x * 25.4;
        return x;
    case Inclination: {
        const int from = inclinationClass(fromUnit);
        const int to = inclinationClass(toUnit);
        if (from == ArcMinutes && to == Degrees)
            return x * kDegreesPerArcMinute;
        if (from == Degrees && to == ArcMinutes)
            return x * 60;
        return x;
    }
    case Pressure: return pressureBetween(fromUnit, toUnit, x);
    default: return x;
    }
}

void requestFullRefill() { g_refill.store(true, std::memory_order_release); }
// exchange both reads and clears the flag in one step, so each request is taken by exactly one
// caller; the release in requestFullRefill pairs with this acquire.
bool takeFullRefillRequest() { return g_refill.exchange(false, std::memory_order_acq_rel); }

} // namespace units
