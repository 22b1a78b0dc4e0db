// Keys of the settings files and the forms their values take. Every key of a settings file
// is declared once, in the schema of the library that owns the file (the program's
// Zarvo32.ini in base/programsettings.h, Alarm.ini in bounds/alarmsettings.h, the graph
// sets and Scale.ini in charts/chartkeys.h, Reports.ini in reports/reportkeys.h, Alias.ini
// and Dimensions.ini in measure/measurekeys.h), and both programs read and write it through
// that declaration, so a key name, its value form and its default cannot drift apart between
// the window and the command line.
#pragma once

#include <QString>

class IniFile;

namespace settings {

// A key by its section and name. A null section is the caller's own (a window's section, a
// graph set's, a report's). A name holding %1 (and %2) is a numbered key ("G%1Axis"),
// named with its numbers or texts by name(a) and name(a, b).
struct Key
{
    const char *sectionText;
    const char *nameText;

    QString section() const { return QLatin1String(sectionText); }
    QString name() const { return QLatin1String(nameText); }
    template <class A>
    QString name(const A &a) const
    {
        return name().arg(a);
    }
    template <class A, class B>
    QString name(const A &a, const B &b) const
    {
        return name().arg(a).arg(b);
    }
};

// Value forms, each with the value a missing key reads as:
// Text   - as written;
// Number - a decimal integer, anything else reads as the default;
// Flag   - written 1 / 0; a number, zero being off, anything else the default;
// YesNo  - written "Yes" / "No"; on when the value is exactly "Yes";
// YN     - written "Y" / "N"; on when the value begins with "Y".
struct Text : Key
{
    const char *def = "";
};
struct Number : Key
{
    int def = 0;
};
struct Flag : Key
{
    bool def = false;
};
struct YesNo : Key
{
    bool def = false;
};
struct YN : Key
{
    bool def = false;
};

QString get(const IniFile &ini, const Text &key);
int get(const IniFile &ini, const Number &key);
bool get(const IniFile &ini, const Flag &key);
bool get(const IniFile &ini, const YesNo &key);
bool get(const IniFile &ini, const YN &key);

// The same for a key of the caller's own section.
QString get(const IniFile &ini, const QString &section, const Text &key);
int get(const IniFile &ini, const QString &section, const Number &key);
bool get(const IniFile &ini, const QString &section, const YesNo &key);

// False when the file refused the write.
bool set(IniFile &ini, const Text &key, const QString &value);
bool set(IniFile &ini, const Number &key, int value);
bool set(IniFile &ini, const Flag &key, bool on);
bool set(IniFile &ini, const YesNo &key, bool on);
bool set(IniFile &ini, const YN &key, bool on);
bool set(IniFile &ini, const QString &section, const YesNo &key, bool on);

// The words of the two switch forms.
QString yesNo(bool on);
QString yn(bool on);

} // namespace settings
