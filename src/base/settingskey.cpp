/*
 * Implements the typed get and set of settings keys over IniFile, turning each value form into the
 * file's text or number and back. A missing key reads as the key's default. Overloads without a
 * section use the key's own section and forward to the section-taking ones.
 */
#include "settingskey.h"

#include "inifile.h"

namespace settings {

namespace {
QString word(const char *text) { return QLatin1String(text); }
} // namespace

QString yesNo(bool on) { return on ? QStringLiteral("Yes") : QStringLiteral("No"); }
QString yn(bool on) { return on ? QStringLiteral("Y") : QStringLiteral("N"); }

QString get(const IniFile &ini, const Text &key) { return get(ini, key.section(), key); }
int get(const IniFile &ini, const Number &key) { return get(ini, key.section(), key); }
// The number-or-default parse of a Flag is left to IniFile's readBool.
bool get(const IniFile &ini, const Flag &key) { return ini.readBool(key.section(), key.name(), key.def); }
bool get(const IniFile &ini, const YesNo &key) { return get(ini, key.section(), key); }
bool get(const IniFile &ini, const YN &key)
{
    // The default is passed as "Y"/"N" so a missing key reads back as def; any text beginning with
    // Y counts as on, e.g. "Yes".
    return ini.readString(key.section(), key.name(), yn(key.def)).startsWith(QLatin1Char('Y'));
}

QString get(const IniFile &ini, const QString &section, const Text &key)
{
    return ini.readString(section, key.name(), word(key.def));
}
int get(const IniFile &ini, const QString &section, const Number &key) { return ini.readInteger(section, key.name(), key.def); }
bool get(const IniFile &ini, const QString &section, const YesNo &key)
{
    // Exact match only: "yes" or "Y" read as off.
    return ini.readString(section, key.name(), yesNo(key.def)) == QLatin1String("Yes");
}

bool set(IniFile &ini, const Text &key, const QString &value) { return ini.writeString(key.section(), key.name(), value); }
bool set(IniFile &ini, const Number &key, int value) { return ini.writeInteger(key.section(), key.name(), value); }
bool set(IniFile &ini, const Flag &key, bool on) { return ini.writeBool(key.section(), key.name(), on); }
bool set(IniFile &ini, const YesNo &key, bool on) { return set(ini, key.section(), key, on); }
bool set(IniFile &ini, const YN &key, bool on) { return ini.writeString(key.section(), key.name(), yn(on)); }
bool set(IniFile &ini, const QString &section, const YesNo &key, bool on)
{
    return ini.writeString(section, key.name(), yesNo(on));
}

} // namespace settings
