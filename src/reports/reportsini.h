// Report descriptions of Config/Reports.ini, sections [Report1] ... [Report20]: one reader
// and writer for the settings window, the report menu and the builder. The window and the
// builder read the same keys by different rules (the window ticks a switch that begins with
// "Y", the builder needs exactly "Yes"), so each has its own reader here. Any thread.
#pragma once

#include <QString>
#include <array>

class IniFile;

namespace reports {

constexpr int kReportCount = 20;
constexpr int kSlotCount = 10;
constexpr int kAdapterCount = 33;
constexpr int kTitleMaxLength = 254;

struct ReportSlot
{
    bool used = false;
    int adapter = 1; // 1..33; 0: no adapter chosen
    int sensor = 1;  // 1..8
};

struct ReportDescription
{
    bool visible = false;
    bool addComment = false;
    QString title;
    std::array<ReportSlot, kSlotCount> slots{};
};

QString sectionName(int number); // "Report<N>"
// "Отчет №N" / "Report №N" in the current language.
QString defaultTitle(int number);

// As the settings window shows report `number`: switches ticked when they begin with "Y",
// column switches ticked by default, sensors 1...8, 1, 2 by default, an empty title shown as
// the default title. An adapter outside 1...33 shows no adapter (0) and a sensor that is not
// a whole number 1...8 shows sensor 1, as the report will print it.
ReportDescription readForWindow(const IniFile &ini, int number);
// As a report is built: switches on only when exactly "Yes", adapter and sensor whole numbers
// with default 1, the title as stored (empty when missing).
ReportDescription readForBuild(const IniFile &ini, int number);
// Every key of the report: Visible, AddComment, Title, then ChBox<i>, Ad<i>, D<i>.
bool write(IniFile &ini, int number, const ReportDescription &description);

// The report menu's item N: shown when Visible is exactly "Yes", captioned by the title or
// the default title.
struct MenuEntry
{
    bool shown = false;
    QString caption;
};
std::array<MenuEntry, kReportCount> menuEntries(const IniFile &ini);

// [Reports] LastNumber as the window reads it: outside 1...20 or not a number gives 1.
int lastNumber(const IniFile &mainIni);

} // namespace reports
