// What a column graph resolves before it plots: its channel among the process's active
// channels (the walk of the data table, so table column c + 2 is channel c), the value-axis
// limits, the usable bounds, and how these follow a change of the display unit.
#pragma once

#include "archive/procfile.h"
#include "axisrules.h"
#include "bounds/boundset.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class IniFile;

namespace charts {

struct ColumnProcess
{
    double start = 0;
    double period = 0;   // days; 0 when the Period key cannot be read
    int recordWidth = 0; // values per reading record
    std::optional<archive::Channel> channel; // nothing when the process has no such position
    bool startValid = true;                  // false: the start is not a calendar date
};
ColumnProcess readColumnProcess(const IniFile &processIni, int position);

// Limits and bounds of a column graph in the unit they are expressed in.
struct ColumnScale
{
    ValueLimits limits;
    std::optional<double> lowerBound, upperBound;
    int unit = 0; // the unit of the sensor type's unit group; 0 for types without one
};
// Limits from Scale.ini, and the usable bounds (those the checks use, stored in the base
// unit) in the current display unit.
ColumnScale resolveColumnScale(const archive::Channel &channel, const IniFile &scaleIni, const bounds::SensorBounds &bounds);
// Converts the scale into the current unit of the type's group (the minimum range as a
// difference); true when the unit had changed.
bool followUnitChange(uint8_t type, ColumnScale &scale);

// A stored value in the given unit of the type's group (the unit snapshot of a graph).
double storedToUnit(uint8_t type, int unit, float stored);
// The same for one type and unit as a function of the stored value: the stored value itself
// where no conversion applies, so that a reduction converting every point it hands a chart
// pays for a conversion only where there is one.
std::function<double(float)> storedToUnitOf(uint8_t type, int unit);

} // namespace charts
