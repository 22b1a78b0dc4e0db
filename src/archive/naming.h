// Names and identity of processes: the file name from the start minute, the readable start
// text, and the rule that keeps two processes starting in the same minute apart.
#pragma once

#include <QString>
#include <optional>

namespace archive {

// Start of a process as the registrar's header gives it (year - 2000).
struct StartStamp
{
    int year2 = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// Month 0 or above 12 becomes 1; then day 0 or above 31 becomes 1.
void ValidateDateTime(StartStamp &s);
// Nothing when the start is not a calendar date or not a time of day.
std::optional<double> startTime(const StartStamp &s);
// "YYMMDD_HHMM" (no folder, no extension).
QString baseName(const StartStamp &s);
// dataFolder + baseName.
QString GetProcFileName(const QString &dataFolder, const StartStamp &s);
// "05 march 2023, 14:30" in the current language.
QString GetProcStartTimeString(const StartStamp &s);

// The archive names a process by its start minute, so a second process starting in the
// same minute would overwrite the first. The base path returned belongs to this process:
// the minute's name when it is free or already holds this process (same start to the
// second and, where recorded, the same process number); otherwise the next free minute
// after it. A damaged pair (one the archive check names) met on the way is taken as this
// process's copy gone wrong when nothing in it says it is another's (see naming.cpp). The
// label and the table still show the true start from the .ini keys.
QString resolveProcessBase(const QString &dataFolder, const StartStamp &s, int processNumber);
// Whether `base` is a name resolveProcessBase can give a process starting at `start` (days).
bool nameFitsStart(const QString &base, double start);

} // namespace archive
