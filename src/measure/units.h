// Units of measurement: the current display unit of the four unit groups, the settings file
// that keeps the choice, and the conversions from base units. Current units are read from
// any thread and changed on the UI thread only.
#pragma once

#include <QString>
#include <cstdint>

class IniFile;

namespace units {

enum Group { None, Temperature, Length, Inclination, Pressure };

// Unit numbers per group.
enum TemperatureUnit { Celsius = 1, Fahrenheit = 2 };
enum LengthUnit { Millimetre = 1, Inch = 2 };
enum InclinationUnit { Degrees = 1, ArcMinutes = 2, DegMinSec = 3 };
enum PressureUnit { Pascal = 1, Hectopascal = 2, Millibar = 3, Kilopascal = 4, MmHg = 5 };

Group groupOf(uint8_t typeCode);
int current(Group group);
void setCurrent(Group group, int unit);

// The display units of the four groups at one moment. Work that outlives a unit change (a
// report being previewed or exported) formats with the choice it was started with.
struct Choice
{
    int unit[5] = {0, Celsius, Millimetre, Degrees, MmHg};
    int of(Group group) const { return group > None && group <= Pressure ? unit[group] : 0; }
};
Choice currentChoice();

// Reads the four keys of [Dimensions] by their rules (exact, case-sensitive words).
void load(const IniFile &dimensionsIni);
// The word written for a unit ("C", "F", "mm", "Inch", "Degree", "Minutes", "D-M-S",
// "Pa", "hPa", "mbar", "kPa", "mmHg") and its key ("Temperature", "Length", ...).
QString storedWord(Group group, int unit);
QString storedKey(Group group);
// The unit a stored word stands for, by the reading rules (a missing key reads as its default),
// without changing the current unit.
int unitFromWord(Group group, const QString &word);
int storedUnit(const IniFile &dimensionsIni, Group group);

// Base value to the display unit of the type's group; raw returns the value unchanged.
double ConvertToDimension(uint8_t typeCode, bool raw, double value);
double ConvertToDimension(uint8_t typeCode, double value, const Choice &choice);
// The exact inverse: a value in the display unit back to the base unit (typed bounds).
double ConvertFromDimension(uint8_t typeCode, double shown, const Choice &choice);
// Between two units of one group (graph limits and bounds following a unit change).
double convertBetween(Group group, int fromUnit, int toUnit, double x);

// The units window asks the data table to rewrite every value at its next fill.
void requestFullRefill();
bool takeFullRefillRequest(); // true once per request

} // namespace units
