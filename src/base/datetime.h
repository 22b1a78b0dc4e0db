// Date-times as day counts since 1899-12-30 with the time of day as the fraction, the scale
// of the archive's periods (reading k of a process lies at start + k × period).
#pragma once
#include <QString>
#include <optional>

namespace dt {

struct Parts
{
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, msec = 0;
};

bool isCalendarDate(int year, int month, int day);
// Nothing when the date is not a calendar date or the time is out of range.
std::optional<double> encode(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// Splits a day count, rounded to the nearest millisecond first so that sums of periods
// never show as one second early.
Parts decode(double days);
double now(); // local time

QString dateDMY(double days);     // "d.m.yyyy"
QString dateDMMYYYY(double days); // "d.mm.yyyy"
QString timeHMS(double days);     // "hh:mm:ss"
QString timeHM(double days);      // "hh:mm"

} // namespace dt
