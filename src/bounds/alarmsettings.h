// The keys of Config/Alarm.ini: the bounds of every sensor ([Min] and [Max], each bound a
// text and a switch) and the two switches of the warnings in [Global]. The station reads the
// switches before every reading it checks, the window's check boxes write them, zarvo-cli
// check takes its default from them.
#pragma once

#include "base/settingskey.h"

class IniFile;

namespace settings::alarm {

inline constexpr char Min[] = "Min";
inline constexpr char Max[] = "Max";
inline constexpr char Global[] = "Global";

// A bound of adapter %1 (1..33), sensor %2 (1..8): its number as typed, and "Yes" when it is on.
inline constexpr Key BoundValue{nullptr, "A%1D%2_Val"};
inline constexpr Key BoundOn{nullptr, "A%1D%2_On"};

// The warnings about readings out of bounds, and about sensor errors; off by default.
inline constexpr YesNo Enable{{Global, "Enable"}};
inline constexpr YesNo ErrorEnable{{Global, "ErrorEnable"}};

} // namespace settings::alarm

namespace bounds {

enum class AlarmSwitch { Warnings, SensorErrors };
bool alarmSwitch(const IniFile &alarm, AlarmSwitch which);
// False when the file refused the write.
bool storeAlarmSwitch(IniFile &alarm, AlarmSwitch which, bool on);

} // namespace bounds
