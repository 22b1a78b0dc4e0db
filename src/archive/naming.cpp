#include "naming.h"

#include "archivecheck.h"
#include "prockeys.h"
#include "procfile.h"
#include "base/datetime.h"
#include "base/inifile.h"

#include <QFileInfo>

namespace archive {
namespace {
QString two(int v) { return QString::number(v).rightJustified(2, '0'); }
} // namespace

void ValidateDateTime(StartStamp &s)
{
    if (s.month == 0 || s.month > 12)
        s.month = 1;
    if (s.day == 0 || s.day > 31)
        s.day = 1;
}

std::optional<double> startTime(const StartStamp &s)
{
    return dt::encode(2000 + s.year2, s.month, s.day, s.hour, s.minute, s.second);
}

QString baseName(const StartStamp &s)
{
    return two(s.year2) + two(s.month) + two(s.day) + '_' + two(s.hour) + two(s.minute);
}

QString GetProcFileName(const QString &dataFolder, const StartStamp &s) { return dataFolder + baseName(s); }

QString GetProcStartTimeString(const StartStamp &s)
{
    return two(s.day) + ' ' + monthName(s.month) + QStringLiteral(" 20") + two(s.year2) + QStringLiteral(", ")
           + two(s.hour) + ':' + two(s.minute);
}

namespace {
// Up to a day of minutes: far more processes than a registrar can start in one minute.
constexpr int kMaxNameShift = 1440;

QString shiftedBaseName(double start, int shift)
{
    const dt::Parts p = dt::decode(start + shift / 1440.0);
    return baseName(StartStamp{p.year % 100, p.month, p.day, p.hour, p.minute, p.second});
}
} // namespace

bool nameFitsStart(const QString &base, double start)
{
    for (int shift = 0; shift < kMaxNameShift; ++shift)
        if (shiftedBaseName(start, shift) == base)
            return true;
    return false;
}

QString resolveProcessBase(const QString &dataFolder, const StartStamp &s, int processNumber)
{
    const auto start = startTime(s);
    if (!start)
        return GetProcFileName(dataFolder, s);
    for (int shift = 0; shift < kMaxNameShift; ++shift) {
        const QString base = dataFolder + shiftedBaseName(*start, shift);
        const QString ini = base + ext::Ini;
        if (!QFileInfo::exists(ini))
            return base;
        const IniFile file(ini);
        const auto stored = GetTDT(file);
        const int storedNumber = file.readInteger(key::ProcParam, key::ProcNumber, -1);
        const bool sameStart = stored && std::llround(*stored * 86400.0) == std::llround(*start * 86400.0);
        const bool ours = storedNumber < 0 || storedNumber == processNumber;
        if (sameStart && ours)
            return base;
        // A damaged pair (one verify names) is this process's copy gone wrong and is written
        // again in its place, not beside it a minute later: under the process's own minute when
        // it has no other number; under a later minute (the second process of a minute) when it
        // has this number, or no number and no start in that very minute (a process of its own).
        const bool startsHere = stored && dataFolder + shiftedBaseName(*stored, 0) == base;
        const bool mine = shift == 0 ? ours : storedNumber == processNumber || (storedNumber < 0 && !startsHere);
        if (mine && !checkProcessFiles(ini, QFileInfo(base + ext::Bin).exists() ? QFileInfo(base + ext::Bin).size() : -1).empty())
            return base;
    }
    return GetProcFileName(dataFolder, s);
}

} // namespace archive
