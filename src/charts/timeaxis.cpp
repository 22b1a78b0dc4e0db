/*
 * Chooses the spacing of time-axis labels and writes the labels. chooseTimeStep turns the span
 * into seconds and counts how many labels of each format fit the axis. It then walks kSteps from
 * the shortest step and takes the first whose label count fits. timeStepOf gives each step its
 * format and minor ticks, and timeLabel and widestTimeLabel write and measure labels in that
 * format.
 */
#include "timeaxis.h"

#include "base/datetime.h"

#include <cmath>

namespace charts {

namespace {

constexpr double kMinute = 60;
constexpr double kHour = 3600;
constexpr double kDay = 86400;

// Candidate steps in seconds, shortest first; past the last entry chooseTimeStep keeps doubling
// 365 days.
const double kSteps[] = {1,          5,          10,          15,          30,          kMinute,
                         5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute, kHour,      2 * kHour,
                         6 * kHour,  12 * kHour,  kDay,        2 * kDay,    3 * kDay,    7 * kDay,
                         15 * kDay,  30 * kDay,   60 * kDay,   90 * kDay,   120 * kDay,  182 * kDay,
                         365 * kDay};

QString two(int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); }

} // namespace

TimeStep timeStepOf(double seconds)
{
    TimeStep s;
    s.seconds = seconds;
    struct Minor
    {
        double step;
        int ticks;
    };
    // Only these step lengths get minor ticks; any other step, including the doubled ones past
    // kSteps, keeps 1. The exact == compare works because the steps come from the same constant
    // products.
    static const Minor minors[] = {{1, 1},           {5, 4},           {10, 1},          {15, 2},
                                   {30, 2},          {kMinute, 1},     {5 * kMinute, 4}, {10 * kMinute, 1},
                                   {15 * kMinute, 2}, {30 * kMinute, 2}, {kHour, 5},       {2 * kHour, 1},
                                   {6 * kHour, 5}};
    s.minorTicks = 1;
    for (const Minor &m : minors)
        if (m.step == seconds)
            s.minorTicks = m.ticks;
    // The format depends only on the step length: below 300 s "hh:mm:ss", below 7200 s "hh:mm",
    // otherwise date and time.
    if (seconds < 5 * kMinute)
        s.format = TimeFormat::HoursMinutesSeconds;
    else if (seconds < 2 * kHour)
        s.format = TimeFormat::HoursMinutes;
    else
        s.format = TimeFormat::DateHoursMinutes;
    return s;
}

QString timeAxisTitle(TimeFormat format, const QString &word)
{
    // The two-line date labels would cover a title on the same line, so it moves one line down.
    return format == TimeFormat::DateHoursMinutes ? QLatin1Char('\n') + word : word;
}

TimeStep chooseTimeStep(double spanDays, double axisPixels, const std::function<double(TimeFormat)> &labelWidth,
                        double separation)
{
    const double span = spanDays * kDay;
    // A non-finite span or axis length, or a negative span, falls back to the 1 s step.
    if (!std::isfinite(span) || !std::isfinite(axisPixels) || span < 0)
        return timeStepOf(1);
    // Labels that fit in the format of the step being tried.
    const auto fits = [&](TimeFormat f) {
        // Example: a 50 px label with separation 0.10 takes 55 px, so a 550 px axis fits 10. A
        // width that rounds to 0 or less counts one label per pixel.
        const double width = std::round(labelWidth(f) * (1 + separation));
        return width > 0 ? std::round(axisPixels / width) : axisPixels;
    };
    if (fits(TimeFormat::HoursMinutesSeconds) < 1)
        return timeStepOf(1);
    double step = 0;
    // The loop ends because the fit count is never negative while span/step falls to 0. Example: a
    // 1-day span with 10 labels fitting in every format passes 1 h (24 labels) and 2 h (12), then
    // stops at 6 h (4).
    for (int i = 0;; ++i) {
        step = i < int(std::size(kSteps)) ? kSteps[i] : step * 2;
        const TimeStep s = timeStepOf(step);
        if (std::round(span / step) <= fits(s.format))
            return s;
    }
}

QString timeLabel(double t, TimeFormat format)
{
    const dt::Parts p = dt::decode(t);
    switch (format) {
    case TimeFormat::HoursMinutesSeconds: return two(p.hour) + ':' + two(p.minute) + ':' + two(p.second);
    case TimeFormat::HoursMinutes: return two(p.hour) + ':' + two(p.minute);
    case TimeFormat::DateHoursMinutes:
        // year % 100 gives two digits. The second line starts with a space, so the time is written
        // " hh:mm".
        return two(p.day) + '.' + two(p.month) + '.' + two(p.year % 100) + QStringLiteral("\n ") + two(p.hour) + ':'
            + two(p.minute);
    }
    // Reached only for a value outside the three enumerators.
    return QString();
}

QString widestTimeLabel(TimeFormat format)
{
    switch (format) {
    case TimeFormat::HoursMinutesSeconds: return QStringLiteral("00:00:00");
    case TimeFormat::HoursMinutes: return QStringLiteral("00:00");
    // Only the date line is measured; it has more characters than the " hh:mm" line below it.
    case TimeFormat::DateHoursMinutes: return QStringLiteral("00.00.00");
    }
    return QString();
}

} // namespace charts
