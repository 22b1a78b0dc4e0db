/*
 * Maps a sensor type code to a Kind, and from the kind to a type name, a unit text, a measuring
 * range, a minimum range and the shown decimal form of a value. Most answers that depend on units
 * read units::current at each call; shownNumber and the GaugeValueToStr and appendGaugeValue
 * overloads taking a units::Choice use the one they are given. shownNumber is the one rule for
 * value text: GaugeValueToStr formats its result through numfmt::fixed and appendGaugeValue
 * through appendFixed into bytes, and where it gives nothing (degrees-minutes-seconds) both write
 * degMinSec.
 */
#include "sensortypes.h"

#include "archive/procfile.h"

#include "base/lang.h"
#include "base/numfmt.h"
#include "units.h"
#include "measure/fixedbytes.h"

#include <bit>
#include <cmath>

namespace measure {

namespace {

// Codes that behave alike share one kind; every table below is indexed by it.
enum Kind {
    // Order matters: the range tests below count TempStd through DewPoint as temperatures,
    // Moving39 through Moving42 as movings and Angle through AngleY as angles, so a kind inserted
    // inside one of those spans joins that group.
    Unknown,
    TempStd,    // 0-3, 72, 80-83, 112-119
    Temp4,      // 4
    Temp9,      // 9, 10
    Temp11,     // 11, 12
    Temp13,     // 13
    Temp136,    // 136
    DewPoint,   // 73
    ThermRes,   // 14
    HeatTrans,  // 15
    HeatFlow,   // 16, 17
    Humidity,   // 19, 64-71, 137
    Humidity104,
    Pressure29,
    AirPressure, // 128-135
    Moving39,
    Moving40,
    Moving41,
    Moving42,   // 42, 43
    MassKg,     // 49, 120
    MassT,      // 50, 121
    ForceN,     // 51, 122
    ForceKN,    // 52, 123
    ForceKPa,   // 53, 124
    ForceMPa,   // 54, 125
    Strain,     // 55, 126
    Angle,      // 57
    AngleX,     // 58
    AngleY,     // 59
    Voltage,    // 84, 85
    Resistance, // 86
    Frequency,  // 96-103
};

Kind kindOf(uint8_t c)
{
    // The standard temperature codes are tested before the switch; codes the switch does not name
    // fall to the range tests below.
    if (c <= 3 || c == 72 || (c >= 80 && c <= 83) || (c >= 112 && c <= 119))
        return TempStd;
    switch (c) {
    case 4: return Temp4;
    case 9: case 10: return Temp9;
    case 11: case 12: return Temp11;
    case 13: return Temp13;
    case 136: return Temp136;
    case 73: return DewPoint;
    case 14: return ThermRes;
    case 15: return HeatTrans;
    case 16: case 17: return HeatFlow;
    case 19: case 137: return Humidity;
    case 104: return Humidity104;
    case 29: return Pressure29;
    case 39: return Moving39;
    case 40: return Moving40;
    case 41: return Moving41;
    case 42: case 43: return Moving42;
    case 49: case 120: return MassKg;
    case 50: case 121: return MassT;
    case 51: case 122: return ForceN;
    case 52: case 123: return ForceKN;
    case 53: case 124: return ForceKPa;
    case 54: case 125: return ForceMPa;
    case 55: case 126: return Strain;
    case 57: return Angle;
    case 58: return AngleX;
    case 59: return AngleY;
    case 84: case 85: return Voltage;
    case 86: return Resistance;
    default: break;
    }
    if (c >= 64 && c <= 71)
        return Humidity;
    if (c >= 96 && c <= 103)
        return Frequency;
    if (c >= 128 && c <= 135)
        return AirPressure;
    // Any other code is Unknown; for example 5 matches no test.
    return Unknown;
}

// DewPoint lies inside the span, so it converts and takes the temperature unit like the others;
// isTemperatureType and GetGaugeTypeName exclude it explicitly.
bool isTemperatureKind(Kind k) { return k >= TempStd && k <= DewPoint; }
bool isMovingKind(Kind k) { return k >= Moving39 && k <= Moving42; }
bool isAngleKind(Kind k) { return k >= Angle && k <= AngleY; }

// These read the current unit choice at each call, so results change when the units setting does.
bool fahrenheit() { return units::current(units::Temperature) == units::Fahrenheit; }
bool inches() { return units::current(units::Length) == units::Inch; }
bool arcMinutes() { return units::current(units::Inclination) == units::ArcMinutes; }

QString temperatureText() { return fahrenheit() ? tr2("°Ф", "°F") : QStringLiteral("°C"); }

QString lengthText() { return inches() ? tr2("дюйм", "inch") : tr2("мм", "mm"); }

QString inclinationText()
{
    switch (units::current(units::Inclination)) {
    case units::Degrees: return QStringLiteral("°");
    case units::ArcMinutes: return QStringLiteral("'");
    // Degrees-minutes-seconds and any other inclination choice take the three-mark text.
    default: return QStringLiteral("° ' \"");
    }
}

QString pressureText()
{
    switch (units::current(units::Pressure)) {
    case units::Hectopascal: return tr2("гПа", "hPa");
    case units::Millibar: return tr2("мбар", "mbar");
    case units::Kilopascal: return tr2("кПа", "kPa");
    case units::MmHg: return tr2("мм рт.ст.", "mm Hg");
    // Any pressure choice not named above shows pascals.
    default: return tr2("Па", "Pa");
    }
}

GaugeRange range(float lo, float hi, const char *text) { return {lo, hi, QString::fromLatin1(text)}; }

// Celsius and Fahrenheit ranges of a temperature kind.
GaugeRange temperatureRange(const GaugeRange &c, const GaugeRange &f) { return fahrenheit() ? f : c; }

// A symmetric range, ±mm or ±inch after the length choice, with the matching text.
GaugeRange movingRange(float mm, float inch, const char *mmText, const char *inchText)
{
    return inches() ? range(-inch, inch, inchText) : range(-mm, mm, mmText);
}

// Values below 100 (every negative one among them) keep three decimals, larger ones fewer.
// Fewer decimals as a value grows, so that every value shows about five digits.
int magnitudeDecimals(double v)
{
    if (v < 100)
        return 3;
    if (v < 1000)
        return 2;
    if (v < 10000)
        return 1;
    return 0;
}
ShownNumber magnitude(double v) { return {v, magnitudeDecimals(v)}; }

// Integer part of a float as text; doubles keep huge non-marker values from overflowing int.
QString truncText(float x) { return QString::number(std::trunc(double(x)), 'f', 0); }

} // namespace

// Every intermediate is single precision so the seconds digit matches the stored value.
QString degMinSec(float x)
{
    QString text;
    // The sign is written once and the value made positive, so every trunc below cuts toward the
    // same side.
    if (x < 0) {
        text = QStringLiteral("-");
        x = -x;
    }
    // The value is in minutes of arc; adding a twentieth of a second (1/1200 minute) makes
    // truncating the tenths round to the nearest tenth. Example: 75.25 → 1° 15' 15.0".
    x = x + float(0.0008333333333333334);
    const float degrees = std::trunc(x / 60.0f);
    x = x - degrees * 60.0f;
    const float minutes = std::trunc(x);
    x = (x - minutes) * 60.0f;
    const float seconds = std::trunc(x);
    const float tenths = std::trunc((x - seconds) * 10.0f);
    return text + truncText(degrees) + QStringLiteral("° ") + truncText(minutes) + QStringLiteral("' ")
        + truncText(seconds) + QStringLiteral(".") + truncText(tenths) + QStringLiteral("\"");
}

bool IsGaugeTypeKnown(uint8_t code) { return kindOf(code) != Unknown; }
bool isHeatFlowType(uint8_t code) { return kindOf(code) == HeatFlow; }
bool isTemperatureType(uint8_t code) { return isTemperatureKind(kindOf(code)) && kindOf(code) != DewPoint; }

QString GetGaugeTypeName(uint8_t code)
{
    const Kind k = kindOf(code);
    // DewPoint is left to the switch, which names it separately.
    if (isTemperatureKind(k) && k != DewPoint)
        return tr2("Температура", "Temperature");
    if (isMovingKind(k))
        return tr2("Перемещение", "Moving");
    switch (k) {
    case DewPoint: return tr2("Точка росы", "Dew point");
    case ThermRes: return tr2("Тепловое сопр.", "Thermal resist.");
    case HeatTrans: return tr2("Сопр. теплопер.", "Heat transfer resist.");
    case HeatFlow: return tr2("Тепловой поток", "Heat flow");
    case Humidity:
    case Humidity104: return tr2("Влажность", "Humidity");
    case Pressure29:
    case AirPressure: return tr2("Давление", "Pressure");
    case MassKg:
    case MassT: return tr2("Масса", "Mass");
    case ForceN:
    case ForceKN:
    case ForceKPa:
    case ForceMPa: return tr2("Сила", "Force");
    case Strain: return tr2("Отн. удлинение", "Strain");
    case Angle: return tr2("Угол", "Angle");
    case AngleX: return tr2("Угол X", "Angle X");
    case AngleY: return tr2("Угол Y", "Angle Y");
    case Voltage: return tr2("Напряжение", "Voltage");
    case Resistance: return tr2("Сопротивление", "Resistance");
    case Frequency: return tr2("Частота", "Frequency");
    default: return tr2("Неизв. тип", "Unknown type");
    }
}

QString GetGaugeDimension(uint8_t code)
{
    const Kind k = kindOf(code);
    // DewPoint is included here, so it shows the current temperature unit.
    if (isTemperatureKind(k))
        return temperatureText();
    if (isMovingKind(k))
        return lengthText();
    if (isAngleKind(k))
        return inclinationText();
    switch (k) {
    // The Russian unit of thermal resistance carries a Cyrillic "С", unlike the temperature unit.
    case ThermRes:
    case HeatTrans: return tr2("м^2*°С/Вт", "m^2*°C/Wt");
    case HeatFlow: return tr2("Вт/(м*м)", "W/(m*m)");
    case Humidity:
    case Humidity104: return QStringLiteral("%");
    case Pressure29: return tr2("МПа", "MPa");
    case AirPressure: return pressureText();
    case MassKg: return tr2("кг", "kg");
    case MassT: return tr2("т", "t");
    case ForceN: return tr2("Н", "N");
    case ForceKN: return tr2("кН", "kN");
    case ForceKPa: return tr2("КПа", "kPa");
    case ForceMPa: return tr2("МПа", "MPa");
    case Strain: return tr2("мкм/м", "mkm/m");
    case Voltage: return tr2("мВ", "mV");
    case Resistance: return tr2("кОм", "kOm");
    case Frequency: return tr2("Гц", "Hz");
    default: return QString();
    }
}

GaugeRange GetGaugeRange(uint8_t code)
{
    switch (kindOf(code)) {
    // Each temperature kind picks its Celsius or Fahrenheit range from the current choice.
    case TempStd: return temperatureRange(range(-40, 125, "-40...+125"), range(-40, 257, "-40...+257"));
    case Temp4: return temperatureRange(range(-200, 500, "-200...+500"), range(-328, 932, "-328...+932"));
    case Temp9: return temperatureRange(range(-100, 800, "-100...+800"), range(-148, 1472, "-148...+1472"));
    case Temp11: return temperatureRange(range(-100, 1200, "-100...+1200"), range(-148, 2192, "-148...+2192"));
    case Temp13: return temperatureRange(range(-100, 1500, "-100...+1500"), range(-148, 2732, "-148...+2732"));
    case Temp136: return temperatureRange(range(-40, 85, "-40...+85"), range(-40, 185, "-40...+185"));
    case DewPoint: return range(-20, 100, "-20...+100");
    case ThermRes: return temperatureRange(range(0, 100, "0...+100"), range(32, 212, "32...+212"));
    case HeatTrans: return range(0, 100, "0...+100");
    case Humidity: return range(0, 100, "0...+100");
    case Humidity104: return range(0, 300, "0...+300");
    case Pressure29: return range(-100, 100, "-100...+100");
    case AirPressure:
        // The air-pressure range follows the current pressure unit; the default case covers
        // pascals.
        switch (units::current(units::Pressure)) {
        case units::Hectopascal:
        case units::Millibar: return range(300, 1100, "300...1100");
        case units::Kilopascal: return range(30, 110, "30...110");
        case units::MmHg: return range(225, 825, "225...825");
        default: return range(30000, 110000, "30000...110000");
        }
    case Moving39: return movingRange(10, 0.394f, "-10...+10", "-0.394...+0.394");
    case Moving40: return movingRange(20, 0.787f, "-20...+20", "-0.787...+0.787");
    case Moving41: return movingRange(50, 1.969f, "-50...+50", "-1.969...+1.969");
    case Moving42: return movingRange(100, 3.937f, "-100...+100", "-3.937...+3.937");
    case Strain: return range(-15000, 15000, "-15000...+15000");
    case Angle:
    case AngleX:
    case AngleY: return arcMinutes() ? range(-2700, 2700, "-2700...+2700") : range(-45, 45, "-45...+45");
    case Voltage: return range(0, 5000, "0...+5000");
    case Resistance: return range(0, 10, "0...+10");
    // Every kind not named above, Unknown included (mass, force, heat flow, frequency among them),
    // gets ±1000.
    default: return range(-1000, 1000, "-1000...+1000");
    }
}

double GetGaugeMinRange(uint8_t code)
{
    const Kind k = kindOf(code);
    if (isTemperatureKind(k))
        return 2;
    // The value follows the current unit: 0.1 in millimetres, 0.01 in inches.
    if (isMovingKind(k))
        return inches() ? 0.01 : 0.1;
    if (isAngleKind(k))
        return arcMinutes() ? 0.5 : 0.01;
    switch (k) {
    case ThermRes:
    case HeatTrans:
    case HeatFlow:
    case Resistance: return 0.1;
    case Humidity: return 10;
    case Strain: return 50;
    case Voltage: return 100;
    case AirPressure:
        switch (units::current(units::Pressure)) {
        case units::Hectopascal:
        case units::Millibar: return 10;
        case units::Kilopascal: return 1;
        case units::MmHg: return 5;
        default: return 1000;
        }
    // Kinds not named, Unknown included, give 1.
    default: return 1;
    }
}

int IsGaugeError(uint32_t pattern)
{
    // The all-ones pattern gives 2; patterns from 0xFF800000 up, and every pattern whose top three
    // bytes are 7E 96 76 whatever its low byte, give 1; anything else gives 0.
    if (pattern == 0xFFFFFFFFu)
        return 2;
    if (pattern >= 0xFF800000u || (pattern & 0xFFFFFF00u) == 0x7E967600u)
        return 1;
    return 0;
}

// The float is tested by its stored bit pattern, not by a float comparison.
bool isErrorReading(float value) { return isErrorReading(std::bit_cast<uint32_t>(value)); }

// Uses the current unit choice; the overload below takes any choice, as a frozen report view does.
QString GaugeValueToStr(uint8_t code, float value) { return GaugeValueToStr(code, value, units::currentChoice()); }

std::optional<ShownNumber> shownNumber(uint8_t code, float value, const units::Choice &choice)
{
    const Kind k = kindOf(code);
    const double v = value;
    if (isTemperatureKind(k))
        return ShownNumber{units::ConvertToDimension(code, v, choice), 2};
    if (isMovingKind(k)) {
        const double x = units::ConvertToDimension(code, v, choice);
        // Whether the choice is inches, tested on the given choice, not the current one: a value
        // of 1000 or more then shows no decimals, where magnitude would keep one.
        if (choice.of(units::Length) == units::Inch && x >= 1000)
            return ShownNumber{x, 0};
        return magnitude(x);
    }
    if (isAngleKind(k)) {
        switch (choice.of(units::Inclination)) {
        // Stored minutes become degrees with four decimals: 90 → 1.5000 (written "1,5000").
        case units::Degrees: return ShownNumber{v / 60.0, 4};
        case units::ArcMinutes: return ShownNumber{v, 2};
        // Degrees-minutes-seconds is no single number, so callers fall back to degMinSec.
        default: return std::nullopt;
        }
    }
    switch (k) {
    case ThermRes:
    case HeatTrans: return ShownNumber{v, 2};
    case Humidity: return ShownNumber{v, 1};
    case AirPressure: {
        const double x = units::ConvertToDimension(code, v, choice);
        switch (choice.of(units::Pressure)) {
        case units::Hectopascal:
        case units::Millibar: return ShownNumber{x, 2};
        case units::Kilopascal: return ShownNumber{x, 3};
        case units::MmHg: return ShownNumber{x, 1};
        default: return ShownNumber{x, 0};
        }
    }
    // Every other kind, Humidity104 and Unknown included, goes by magnitude on the unconverted
    // value.
    default: return magnitude(v);
    }
}

QString GaugeValueToStr(uint8_t code, float value, const units::Choice &choice)
{
    const std::optional<ShownNumber> n = shownNumber(code, value, choice);
    // Without a number, the value is written by degMinSec.
    return n ? numfmt::fixed(n->value, n->decimals) : degMinSec(value);
}

void appendGaugeValue(QByteArray &out, uint8_t code, float value, const units::Choice &choice)
{
    // appendFixed writes the same text as numfmt::fixed into bytes; degMinSec text goes through
    // UTF-8 because of its degree sign.
    if (const std::optional<ShownNumber> n = shownNumber(code, value, choice))
        appendFixed(out, n->value, n->decimals);
    else
        out += degMinSec(value).toUtf8();
}

// The archive writes the same text; one rule for both.
QString PeriodToStr(uint8_t periodCode) { return archive::periodText(periodCode); }
// The day count comes from the archive's rule for the same code.
double PeriodToDays(uint8_t periodCode) { return archive::periodDays(periodCode); }

} // namespace measure
