// The time axis labels: which step between labels fits the axis, how labels of that step are
// written, the axis title and the minor ticks between two labels. A plain function of the
// visible span, the axis length, the width of a label and the separation between labels
// (10 % of the widest label in a column graph, 60 % in a graph set), so windows, printouts
// and the command-line plots all label alike.
#pragma once

#include <QString>
#include <functional>

namespace charts {

enum class TimeFormat {
    HoursMinutesSeconds, // "hh:mm:ss", steps below 5 minutes
    HoursMinutes,        // "hh:mm", 5 minutes up to below 2 hours
    DateHoursMinutes     // "dd.mm.yy", a line break, " hh:mm": 2 hours and more
};

struct TimeStep
{
    double seconds = 1;
    TimeFormat format = TimeFormat::HoursMinutesSeconds;
    int minorTicks = 1; // between two labels

    double days() const { return seconds / 86400.0; }
};

// The step, format, minor ticks and title of a step length.
TimeStep timeStepOf(double seconds);

// labelWidth gives the width in pixels of the widest label written in a format.
// The step is the first of 1, 5, 10, 15, 30 s, 1, 5, 10, 15, 30 min, 1, 2, 6, 12 h, 1, 2, 3, 7,
// 15, 30, 60, 90, 120, 182, 365 days (then doubling) whose label count over the span does not
// exceed the labels that fit; 1 s when not even one label fits.
TimeStep chooseTimeStep(double spanDays, double axisPixels, const std::function<double(TimeFormat)> &labelWidth,
                        double separation = 0.10);

// The axis title: the word for time in the window's language, under two-line labels after a
// line break so that it sits below the dates.
QString timeAxisTitle(TimeFormat format, const QString &word);

// A label of the time t (a day count) in a format.
QString timeLabel(double t, TimeFormat format);
// A text as wide as the widest label of a format, for measuring.
QString widestTimeLabel(TimeFormat format);

} // namespace charts
