/*
 * Maps each AlarmSwitch to its YesNo key in [Global], so reading and storing share one lookup.
 */
#include "alarmsettings.h"

namespace bounds {

namespace {
const settings::YesNo &switchKey(AlarmSwitch which)
{
    // Any value other than Warnings selects ErrorEnable.
    return which == AlarmSwitch::Warnings ? settings::alarm::Enable : settings::alarm::ErrorEnable;
}
} // namespace

bool alarmSwitch(const IniFile &alarm, AlarmSwitch which) { return settings::get(alarm, switchKey(which)); }

bool storeAlarmSwitch(IniFile &alarm, AlarmSwitch which, bool on) { return settings::set(alarm, switchKey(which), on); }

} // namespace bounds
