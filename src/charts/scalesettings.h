// Config/Scale.ini: per sensor a minimum range, a minimum and a maximum for the value axis
// of a column graph, each automatic or given by hand. The graph scales window reads and
// writes whole adapters; a column graph turns one sensor's keys into its axis limits.
// Values are stored as typed, in the display unit in force then, and are not converted
// when the unit changes.
#pragma once

#include "axisrules.h"

#include <QString>
#include <array>
#include <cstdint>

class IniFile;

namespace charts {

// One sensor row as the scales window shows it.
struct ScaleRow
{
    QString minRange, min, max; // stored texts; empty when none
    bool minRangeAuto = true;   // checked when "Yes" or missing
    bool minAuto = false;       // checked only when "Yes"
    bool maxAuto = false;
};
using ScaleAdapter = std::array<ScaleRow, 8>;

// "A<n>D<k>" of adapter number n (1..33) and sensor k (1..8).
QString scaleKey(int adapter, int sensor);
// A number as the settings files hold them: the strict reader's decimal comma, finite,
// within the 32-bit float range.
bool isScaleNumber(const QString &text);

ScaleAdapter readScaleAdapter(const IniFile &ini, int adapter);
// Writes the 48 keys of an adapter in one disk write: the texts of the three sections (empty
// when not a number), then the Auto switches ("Yes"/"No"). False when the disk refused.
bool writeScaleAdapter(IniFile &ini, int adapter, const ScaleAdapter &rows);

// A column graph's value-axis limits for the sensor key of a channel of sensor type `type`,
// in the current display unit: the sensor type's range, replaced by manual values that are
// numbers; the minimum range automatic (the type's default) when its Auto is "Yes" or missing,
// otherwise the manual value, the default when that is negative or not a number; the limits
// swapped when the upper lies below the lower.
ValueLimits resolveLimits(uint8_t type, const IniFile &scaleIni, const QString &sensorKey);

} // namespace charts
