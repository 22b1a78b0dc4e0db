// The reading rules of a process .ini and the adapter table loaded from its AdapterNN keys.
#include "procfile.h"

#include "archivelock.h"
#include "prockeys.h"
#include "base/datetime.h"
#include "base/inifile.h"
#include "base/lang.h"

#include <QFileInfo>

namespace archive {
namespace {

// Leading run of decimal digits from pos; advances pos. Saturates instead of overflowing.
long long digitsAt(const QString &s, qsizetype &pos, bool *any = nullptr)
{
    // At most twelve digits count: they accumulate only while the value is below 10^11, and later
    // digits are passed over. "1234567890123" gives 123456789012, with pos past all thirteen
    // digits.
    long long v = 0;
    bool seen = false;
    // The code-point test keeps non-ASCII digits out, so they end the run like any other
    // character.
    while (pos < s.size() && s[pos].isDigit() && s[pos].unicode() < 128) {
        if (v < 100000000000LL)
            v = v * 10 + (s[pos].unicode() - '0');
        ++pos;
        seen = true;
    }
    // With no digit at pos the result is 0 and pos does not move; only `any` tells this from a
    // written "0".
    if (any)
        *any = seen;
    return v;
}

} // namespace

// Point is read first, then each non-empty AdapterNN in ascending code order, packed from entry 0,
// at most kMaxAdapters of them.
void GaugeTypeFill(const IniFile &ini, AdapterTable &table)
{
    table.point = ini.readInteger(key::ProcParam, key::Point, 0);
    table.entries = {};
    table.iniPath = ini.path();
    // Only the adapter keys the file holds are read: each read checks the file on disk, and
    // probing every possible code did that dozens of times per process of a long list.
    const QStringList present = ini.readSection(key::ProcParam);
    int next = 0;
    for (int code = 1; code <= key::kLastAdapterKey && next < kMaxAdapters; ++code) {
        const QString name = key::adapter(code);
        if (!present.contains(name, Qt::CaseInsensitive))
            continue;
        const QString value = ini.readString(key::ProcParam, name);
        if (value.isEmpty())
            continue;
        // An empty value takes no slot, so the first entry with code 0 marks the end where
        // activeChannels stops; filled entries never have code 0 because codes start at 1.
        AdapterEntry &e = table.entries[size_t(next++)];
        e.code = uint8_t(code);
        qsizetype pos = 0;
        // The mask keeps its low eight bits: "300" stores 44.
        e.offMask = uint8_t(digitsAt(value, pos));
        ++pos; // exactly one character after the mask, whatever it is
        // The loop stops at the first group without digits or without a comma after it:
        // "255;3,5x,7" gives mask 255 and types 3 and 5, and the 7 is never read.
        for (int s = 0; s < kSensorsPerAdapter && pos < value.size(); ++s) {
            bool any = false;
            const long long code = digitsAt(value, pos, &any);
            if (!any)
                break;
            e.types[size_t(s)] = uint8_t(code);
            if (pos >= value.size() || value[pos] != ',')
                break;
            ++pos;
        }
    }
}

bool GaugeTypeFill(const QString &iniPath, AdapterTable &table)
{
    const QFileInfo fi(iniPath);
    // Fails only for a file that exists and cannot be read, and then sets nothing but iniPath; a
    // missing file goes on to the IniFile read.
    if (fi.exists() && !fi.isReadable()) {
        table.iniPath = iniPath;
        return false;
    }
    IniFile ini(iniPath);
    GaugeTypeFill(ini, table);
    return true;
}

std::vector<Channel> activeChannels(const AdapterTable &table)
{
    std::vector<Channel> out;
    for (const AdapterEntry &e : table.entries) {
        if (e.code == 0)
            break;
        for (int s = 0; s < kSensorsPerAdapter; ++s)
            if (e.active(s))
                out.push_back({e.code, uint8_t(s), e.types[size_t(s)]});
    }
    return out;
}

int GetGaugeNum(const AdapterTable &table) { return int(activeChannels(table).size()); }

// The separator after each group is skipped unseen: "8.05.30" gives 8:5:30, and "8" gives 8:0:0,
// since reading past the end yields 0.
TimeOfDay parseStartTime(const QString &text)
{
    TimeOfDay t;
    qsizetype pos = 0;
    t.hour = int(digitsAt(text, pos));
    ++pos;
    t.minute = int(digitsAt(text, pos));
    ++pos;
    t.second = int(digitsAt(text, pos));
    return t;
}

// On periodText's forms: "10 sec" skips the space, sees 's' and gives 10/86400 day, and "5 min"
// gives 5/1440. Exactly one separator is skipped, so "10sec" lands on 'e' and gives 0.
double parsePeriod(const QString &text)
{
    qsizetype pos = 0;
    bool any = false;
    const double n = double(digitsAt(text, pos, &any));
    if (!any)
        return 0;
    pos += 1; // the separator
    if (pos >= text.size())
        return 0;
    switch (text[pos].unicode()) {
    case 'd': return n;
    case 'h': return n / 24;
    case 'm': return n / 1440;
    case 's': return n / 86400;
    default: return 0;
    }
}

double readPeriod(const IniFile &ini) { return parsePeriod(ini.readString(key::ProcParam, key::Period).left(79)); }

QString periodText(uint8_t periodCode)
{
    // Code 0x45 is unit 01 and count 5, giving "5 min"; unit 11 (0xC0 and up) falls to seconds, as
    // 00 does.
    const QString n = QString::number(periodCode & 0x3F);
    switch (periodCode >> 6) {
    case 1: return n + QStringLiteral(" min");
    case 2: return n + QStringLiteral(" hour");
    default: return n + QStringLiteral(" sec");
    }
}

double periodDays(uint8_t periodCode)
{
    const double n = periodCode & 0x3F;
    switch (periodCode >> 6) {
    case 1: return n * 60 / 86400;
    case 2: return n * 3600 / 86400;
    default: return n / 86400;
    }
}

// Missing keys fall back to 1, 1 and 2000, and only the date is checked. StartTime "12:00:00" adds
// 0.5 day, and an hour of 30 simply carries into the next day.
std::optional<double> GetTDT(const IniFile &ini)
{
    const int day = ini.readInteger(key::ProcParam, key::StartDay, 1);
    const int month = ini.readInteger(key::ProcParam, key::StartMonth, 1);
    const int year = ini.readInteger(key::ProcParam, key::StartYear, 2000);
    const TimeOfDay t = parseStartTime(ini.readString(key::ProcParam, key::StartTime));
    const auto date = dt::encode(year, month, day);
    if (!date)
        return std::nullopt;
    return *date + (t.hour + t.minute / 60.0 + t.second / 3600.0) / 24.0;
}

std::optional<double> GetTDT(const QString &iniPath)
{
    IniFile ini(iniPath);
    return GetTDT(ini);
}

ProcState processState(const IniFile &ini)
{
    const QString stop = ini.readString(key::ProcParam, key::StopTime);
    if (stop.isEmpty())
        return ProcState::Unknown;
    return stop.startsWith(key::kRecordingMark) ? ProcState::Recording : ProcState::Finished;
}

QString monthName(int month)
{
    static const TextPair kMonths[12] = {
        {"января", "january"}, {"февраля", "february"}, {"марта", "march"},     {"апреля", "april"},
        {"мая", "may"},        {"июня", "june"},        {"июля", "july"},       {"августа", "august"},
        {"сентября", "september"}, {"октября", "october"}, {"ноября", "november"}, {"декабря", "december"},
    };
    if (month < 1 || month > 12)
        month = 1;
    return kMonths[month - 1].text();
}

std::optional<QString> processLabel(const IniFile &ini)
{
    const QString startDay = ini.readString(key::ProcParam, key::StartDay);
    if (startDay.isEmpty())
        return std::nullopt;
    // A missing StartMonth still reads as month 1.
    QString label = startDay + ' ' + monthName(ini.readInteger(key::ProcParam, key::StartMonth, 1)) + ' ';
    const QString startYear = ini.readString(key::ProcParam, key::StartYear);
    if (!startYear.isEmpty())
        label += startYear + QStringLiteral(", ");
    const QString startTime = ini.readString(key::ProcParam, key::StartTime);
    if (!startTime.isEmpty())
        label += startTime + QStringLiteral(" - ");
    label += ini.readString(key::ProcParam, key::StopDay);
    if (!ini.readString(key::ProcParam, key::StopMonth).isEmpty())
        label += ' ' + monthName(ini.readInteger(key::ProcParam, key::StopMonth, 1)) + ' ';
    const QString stopYear = ini.readString(key::ProcParam, key::StopYear);
    if (!stopYear.isEmpty())
        label += stopYear + QStringLiteral(", ");
    label += ini.readString(key::ProcParam, key::StopTime);
    return label;
}

QString OneToCRLF(const QString &comment)
{
    QString out = comment;
    return out.replace(QChar(0x01), QStringLiteral("\r\n"));
}

// Round trip: "a\r\nb" is stored as a, 0x01, b, and OneToCRLF gives back "a\r\nb"; a lone CR is
// dropped and does not come back.
QString commentToStored(const QString &text)
{
    QString out = text;
    return out.replace('\n', QChar(0x01)).remove('\r');
}

QString storedComment(const QString &iniPath)
{
    // The read goes through the path the HeldPair gives, while it is still held.
    const HeldPair pair(iniPath);
    return IniFile(pair.iniPath()).readString(key::Note, key::Comment);
}

QString readingsPath(const QString &iniPath) { return iniPath.left(iniPath.size() - 3) + QStringLiteral("bin"); }

QString cantReadDataText() { return tr2("Не удается прочитать файл данных ", "Can't read data file "); }

} // namespace archive
