/*
 * Reads and writes the report descriptions kept in numbered sections of an INI file. The settings
 * window reads through readForWindow, which ticks any value beginning with "Y" and brings
 * out-of-range values back to what the report prints. A build reads through readForBuild, which
 * needs exactly "Yes" and keeps the adapter as stored. write stores every key of one report in a
 * single IniFile batch. menuEntries and lastNumber read only what the report menu and the window
 * need.
 */
#include "reportsini.h"

#include "base/inifile.h"
#include "base/lang.h"
#include "base/programsettings.h"
#include "reportkeys.h"

namespace reports {
namespace {

const QString kVisible = settings::report::Visible.name();
const QString kAddComment = settings::report::AddComment.name();
const QString kTitle = settings::report::Title.name();

// The name of the numbered key for column i, as the Key builds it from its base name.
QString key(const settings::Key &numbered, int i) { return numbered.name(i); }

// Case-sensitive and on the first character only: "Y", "Yes" and "Yup" tick, but "yes", "N" and an
// empty value do not.
bool beginsWithY(const QString &value) { return value.startsWith(QLatin1Char('Y')); }

using settings::yesNo;

// The window's sensor defaults per column: 1...8, then 1, 2.
int windowSensorDefault(int i) { return i <= 8 ? i : i - 8; }

} // namespace

// Section is a pattern whose placeholder takes the report number.
QString sectionName(int number) { return QString::fromLatin1(settings::report::Section).arg(number); }

QString defaultTitle(int number) { return tr2("Отчет №", "Report №") + QString::number(number); }

// Visible and AddComment default to "N" (off) and each column's Used switch defaults to "Y" (on),
// so a report that was never saved opens with all ten columns ticked.
ReportDescription readForWindow(const IniFile &ini, int number)
{
    const QString s = sectionName(number);
    ReportDescription d;
    d.visible = beginsWithY(ini.readString(s, kVisible, QStringLiteral("N")));
    d.addComment = beginsWithY(ini.readString(s, kAddComment, QStringLiteral("N")));
    // Cut to the length write stores, so the window never shows more of a title than a save would
    // keep.
    d.title = ini.readString(s, kTitle).left(kTitleMaxLength);
    if (d.title.isEmpty())
        d.title = defaultTitle(number);
    for (int i = 1; i <= kSlotCount; ++i) {
        ReportSlot &slot = d.slots[size_t(i - 1)];
        slot.used = beginsWithY(ini.readString(s, key(settings::report::Used, i), QStringLiteral("Y")));
        const int adapter = ini.readInteger(s, key(settings::report::Adapter, i), 1);
        // A stored 0, 34 or a negative number gives 0 (no adapter chosen); a missing key reads as
        // 1.
        slot.adapter = adapter >= 1 && adapter <= kAdapterCount ? adapter : 0;
        // A stored value that is not a whole number means sensor 1, as the report prints it;
        // only a missing key takes the column's default.
        const int sensor = ini.valueExists(s, key(settings::report::Sensor, i)) ? ini.readInteger(s, key(settings::report::Sensor, i), 1) : windowSensorDefault(i);
        slot.sensor = sensor >= 1 && sensor <= 8 ? sensor : 1;
    }
    return d;
}

// Unlike readForWindow, "Y" or "yes" means off, the adapter is kept as read without a range check,
// and the title is neither cut nor replaced by the default.
ReportDescription readForBuild(const IniFile &ini, int number)
{
    const QString s = sectionName(number);
    const QString yes = QStringLiteral("Yes");
    ReportDescription d;
    d.visible = ini.readString(s, kVisible, QStringLiteral("No")) == yes;
    d.addComment = ini.readString(s, kAddComment, QStringLiteral("No")) == yes;
    d.title = ini.readString(s, kTitle);
    for (int i = 1; i <= kSlotCount; ++i) {
        ReportSlot &slot = d.slots[size_t(i - 1)];
        slot.used = ini.readString(s, key(settings::report::Used, i), QStringLiteral("No")) == yes;
        slot.adapter = ini.readInteger(s, key(settings::report::Adapter, i), 1);
        const int sensor = ini.readInteger(s, key(settings::report::Sensor, i), 1);
        slot.sensor = sensor >= 1 && sensor <= 8 ? sensor : 1;
    }
    return d;
}

// Title is cut to kTitleMaxLength; adapter and sensor are written as given. The caller gets
// whatever the batch's commit returns.
bool write(IniFile &ini, int number, const ReportDescription &d)
{
    const QString s = sectionName(number);
    IniFile::Batch batch(ini);
    ini.writeString(s, kVisible, yesNo(d.visible));
    ini.writeString(s, kAddComment, yesNo(d.addComment));
    ini.writeString(s, kTitle, d.title.left(kTitleMaxLength));
    for (int i = 1; i <= kSlotCount; ++i) {
        const ReportSlot &slot = d.slots[size_t(i - 1)];
        ini.writeString(s, key(settings::report::Used, i), yesNo(slot.used));
        ini.writeInteger(s, key(settings::report::Adapter, i), slot.adapter);
        ini.writeInteger(s, key(settings::report::Sensor, i), slot.sensor);
    }
    return batch.commit();
}

// A hidden entry keeps an empty caption, because its title is read only when the entry is shown.
std::array<MenuEntry, kReportCount> menuEntries(const IniFile &ini)
{
    std::array<MenuEntry, kReportCount> entries;
    for (int n = 1; n <= kReportCount; ++n) {
        const QString s = sectionName(n);
        MenuEntry &e = entries[size_t(n - 1)];
        e.shown = ini.readString(s, kVisible, QStringLiteral("No")) == QLatin1String("Yes");
        if (e.shown) {
            e.caption = ini.readString(s, kTitle);
            if (e.caption.isEmpty())
                e.caption = defaultTitle(n);
        }
    }
    return entries;
}

// For example, a stored 21, 0 or -3 gives report 1.
int lastNumber(const IniFile &mainIni)
{
    const int n = settings::get(mainIni, settings::program::ReportNumber);
    return n >= 1 && n <= kReportCount ? n : 1;
}

} // namespace reports
