/*
 * Resolves what a column graph needs before it plots. readColumnProcess reads the process's start,
 * period and active channels from its ini file, and picks the graph's channel by position.
 * resolveColumnScale takes the value-axis limits from Scale.ini and converts the usable bounds
 * from the stored base unit into the current display unit. followUnitChange converts that scale
 * again when the display unit has moved on, and storedToUnit and storedToUnitOf convert single
 * stored readings.
 */
#include "columnparams.h"

#include "base/inifile.h"
#include "measure/aliases.h"
#include "measure/units.h"
#include "scalesettings.h"

namespace charts {

namespace {

// The unit a group's stored values are kept in; any group not listed here gives 0.
int baseUnit(units::Group g)
{
    switch (g) {
    case units::Temperature: return units::Celsius;
    case units::Length: return units::Millimetre;
    case units::Inclination: return units::ArcMinutes;
    case units::Pressure: return units::Pascal;
    default: return 0;
    }
}

} // namespace

ColumnProcess readColumnProcess(const IniFile &ini, int position)
{
    ColumnProcess p;
    const auto start = archive::GetTDT(ini);
    p.startValid = start.has_value();
    p.start = start.value_or(0);
    p.period = archive::readPeriod(ini);
    archive::AdapterTable table;
    archive::GaugeTypeFill(ini, table);
    const std::vector<archive::Channel> channels = archive::activeChannels(table);
    // The record width is the count of active channels, and position indexes into them; a negative
    // or too large position leaves channel empty.
    p.recordWidth = int(channels.size());
    if (position >= 0 && position < p.recordWidth)
        p.channel = channels[size_t(position)];
    return p;
}

double storedToUnit(uint8_t type, int unit, float stored)
{
    const units::Group g = units::groupOf(type);
    // Types without a unit group are drawn as stored.
    if (g == units::None)
        return stored;
    return units::convertBetween(g, baseUnit(g), unit, double(stored));
}

std::function<double(float)> storedToUnitOf(uint8_t type, int unit)
{
    const units::Group g = units::groupOf(type);
    if (g == units::None || unit == baseUnit(g))
        return [](float stored) { return double(stored); };
    // type and unit are captured by value, so the function stays usable after this call returns.
    return [type, unit](float stored) { return storedToUnit(type, unit, stored); };
}

ColumnScale resolveColumnScale(const archive::Channel &channel, const IniFile &scaleIni, const bounds::SensorBounds &b)
{
    ColumnScale s;
    s.limits = resolveLimits(channel.type, scaleIni, measure::sensorKey(channel.adapterCode, channel.sensor));
    s.unit = units::current(units::groupOf(channel.type));
    if (b.lower.usable)
        s.lowerBound = storedToUnit(channel.type, s.unit, b.lower.value);
    if (b.upper.usable)
        s.upperBound = storedToUnit(channel.type, s.unit, b.upper.value);
    return s;
}

bool followUnitChange(uint8_t type, ColumnScale &s)
{
    const units::Group g = units::groupOf(type);
    const int now = units::current(g);
    if (g == units::None || now == s.unit)
        return false;
    const auto conv = [&](double x) { return units::convertBetween(g, s.unit, now, x); };
    // The minimum range is a length, not a point: for a conversion x ↦ a·x + b, conv(m) − conv(0)
    // gives a·m and drops the offset b that conv(m) alone would add.
    s.limits.minRange = conv(s.limits.minRange) - conv(0);
    s.limits.lower = conv(s.limits.lower);
    s.limits.upper = conv(s.limits.upper);
    if (s.lowerBound)
        s.lowerBound = conv(*s.lowerBound);
    if (s.upperBound)
        s.upperBound = conv(*s.upperBound);
    // Set last, since conv converts from s.unit.
    s.unit = now;
    return true;
}

} // namespace charts
