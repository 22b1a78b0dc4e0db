/*
 * Converts between calendar fields and day counts through Qt's Julian day numbers: subtracting
 * kEpochJulian makes the epoch day 0, and the time of day is the fraction of 86400 seconds. Every
 * formatter goes through decode() and so shares its millisecond rounding.
 */
#include "datetime.h"

#include <QDate>
#include <QDateTime>
#include <cmath>

namespace dt {
namespace {
constexpr qint64 kEpochJulian = 2415019; // 1899-12-30
constexpr qint64 kMsPerDay = 86400000;

// Pads to two digits: 7 gives "07".
QString two(int v) { return QString::number(v).rightJustified(2, '0'); }
} // namespace

bool isCalendarDate(int year, int month, int day)
{
    return year >= 1 && year <= 9999 && QDate::isValid(year, month, day);
}

std::optional<double> encode(int year, int month, int day, int hour, int minute, int second)
{
    if (!isCalendarDate(year, month, day) || hour < 0 || hour > 23 || minute < 0 || minute > 59
        || second < 0 || second > 59)
        return std::nullopt;
    const qint64 days = QDate(year, month, day).toJulianDay() - kEpochJulian;
    // Example: 1900-01-01 12:00:00 is day 2, plus 43200/86400, which gives 2.5.
    return double(days) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

Parts decode(double days)
{
    // Example: a sum of periods that comes to 0.5 minus 1e-12 rounds to 43200000 ms and shows as
    // 12:00:00, not 11:59:59.
    const qint64 ms = qint64(std::llround(days * double(kMsPerDay)));
    qint64 day = ms / kMsPerDay;
    qint64 rest = ms % kMsPerDay;
    // Integer division truncates toward zero. So for -0.25, ms is -21600000: day 0 and a negative
    // rest become day -1 and rest 64800000, which is 1899-12-29 18:00.
    if (rest < 0) {
        rest += kMsPerDay;
        --day;
    }
    const QDate d = QDate::fromJulianDay(day + kEpochJulian);
    Parts p;
    p.year = d.year();
    p.month = d.month();
    p.day = d.day();
    p.hour = int(rest / 3600000);
    p.minute = int(rest / 60000 % 60);
    p.second = int(rest / 1000 % 60);
    p.msec = int(rest % 1000);
    return p;
}

double now()
{
    const QDateTime t = QDateTime::currentDateTime();
    const QDate d = t.date();
    const QTime tm = t.time();
    return double(d.toJulianDay() - kEpochJulian) + tm.msecsSinceStartOfDay() / double(kMsPerDay);
}

QString dateDMY(double days)
{
    const Parts p = decode(days);
    return QString::number(p.day) + '.' + QString::number(p.month) + '.' + QString::number(p.year);
}

QString dateDMMYYYY(double days)
{
    const Parts p = decode(days);
    return QString::number(p.day) + '.' + two(p.month) + '.' + QString::number(p.year);
}

QString timeHMS(double days)
{
    const Parts p = decode(days);
    return two(p.hour) + ':' + two(p.minute) + ':' + two(p.second);
}

QString timeHM(double days)
{
    const Parts p = decode(days);
    return two(p.hour) + ':' + two(p.minute);
}

} // namespace dt
