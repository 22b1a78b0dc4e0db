// Axis, label, drag, print and readout rules of the graphs, as tables of cases.
#include "charts/axisrules.h"
#include "charts/readout.h"
#include "charts/timeaxis.h"
#include "base/datetime.h"
#include "measure/units.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace charts;

namespace {

// Label widths in pixels by format: the two clock formats differ, the date is as wide as
// the seconds.
double widths(TimeFormat f)
{
    switch (f) {
    case TimeFormat::HoursMinutesSeconds: return 50;
    case TimeFormat::HoursMinutes: return 32;
    case TimeFormat::DateHoursMinutes: return 50;
    }
    return 0;
}

constexpr double kS = 1.0 / 86400;

} // namespace

TEST(TimeAxis, StepFitsTheLabelsOfItsOwnFormat)
{
    // 500 pixels: at 10 % nine "hh:mm:ss" labels fit (55 px each), fourteen "hh:mm" (35 px);
    // at 60 % six (80 px) and ten (51 px).
    struct Case
    {
        double spanSeconds;
        double separation;
        double step;
        int minor;
        TimeFormat format;
    };
    const Case cases[] = {
        {0, 0.10, 1, 1, TimeFormat::HoursMinutesSeconds},
        {10, 0.10, 5, 4, TimeFormat::HoursMinutesSeconds},
        {60, 0.10, 10, 1, TimeFormat::HoursMinutesSeconds},
        {90, 0.10, 10, 1, TimeFormat::HoursMinutesSeconds},
        {90, 0.60, 15, 2, TimeFormat::HoursMinutesSeconds},
        {240, 0.10, 30, 2, TimeFormat::HoursMinutesSeconds},
        // 5 min gives 12 labels, which only the shorter "hh:mm" labels let fit
        {3600, 0.10, 300, 4, TimeFormat::HoursMinutes},
        {3 * 3600, 0.10, 900, 2, TimeFormat::HoursMinutes},
        {5 * 3600, 0.10, 1800, 2, TimeFormat::HoursMinutes},
        {10 * 3600, 0.10, 3600, 5, TimeFormat::HoursMinutes},
        {86400, 0.10, 6 * 3600, 5, TimeFormat::DateHoursMinutes},
        {2 * 86400, 0.10, 6 * 3600, 5, TimeFormat::DateHoursMinutes},
        {2 * 86400, 0.60, 12 * 3600, 1, TimeFormat::DateHoursMinutes},
        {20 * 86400, 0.10, 3 * 86400, 1, TimeFormat::DateHoursMinutes},
        {300 * 86400, 0.10, 60 * 86400, 1, TimeFormat::DateHoursMinutes},
        // past 365 days the step doubles
        {3652 * 86400.0, 0.10, 730 * 86400.0, 1, TimeFormat::DateHoursMinutes},
        {30000 * 86400.0, 0.60, 5840 * 86400.0, 1, TimeFormat::DateHoursMinutes},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.spanSeconds << " s at " << c.separation);
        const TimeStep s = chooseTimeStep(c.spanSeconds * kS, 500, widths, c.separation);
        EXPECT_EQ(s.seconds, c.step);
        EXPECT_EQ(s.minorTicks, c.minor);
        EXPECT_EQ(s.format, c.format);
        EXPECT_EQ(timeAxisTitle(s.format, "Time"), c.format == TimeFormat::DateHoursMinutes ? "\nTime" : "Time");
    }
    // Not even one label fits: 1 s whatever the span; one label just fits: the rule applies.
    EXPECT_EQ(chooseTimeStep(86400 * kS, 20, widths).seconds, 1);
    EXPECT_EQ(chooseTimeStep(86400 * kS, 30, widths).seconds, 86400);
    EXPECT_EQ(chooseTimeStep(std::nan(""), 500, widths).seconds, 1);
}

TEST(TimeAxis, MinorTicksAndLabels)
{
    const std::pair<double, int> minors[] = {{1, 1},    {5, 4},    {10, 1},    {15, 2},     {30, 2},
                                             {60, 1},   {300, 4},  {600, 1},   {900, 2},    {1800, 2},
                                             {3600, 5}, {7200, 1}, {21600, 5}, {43200, 1},  {86400, 1}};
    for (const auto &[step, ticks] : minors)
        EXPECT_EQ(timeStepOf(step).minorTicks, ticks) << step;
    const double t = *dt::encode(2023, 3, 5, 14, 30, 7);
    EXPECT_EQ(timeLabel(t, TimeFormat::HoursMinutesSeconds), "14:30:07");
    EXPECT_EQ(timeLabel(t, TimeFormat::HoursMinutes), "14:30");
    EXPECT_EQ(timeLabel(t, TimeFormat::DateHoursMinutes), "05.03.23\n 14:30");
}

TEST(ValueAxis, CandidateRange)
{
    struct Case
    {
        double lo, hi;
        std::optional<ValueLimits> limits;
        double wantLo, wantHi;
    };
    const ValueLimits temp{-40, 125, 2};
    const Case cases[] = {
        {20, 22, temp, 19.96, 22.04},
        // all equal: opened to the minimum range around the value, then the margin
        {20, 20, temp, 18.96, 21.04},
        // clamped into the limits
        {-50, 200, temp, -43.3, 128.3},
        // a lower limit above the data: the line lies at the axis bottom
        {10, 12, ValueLimits{50, 100, 2}, 48.96, 51.04},
        // zero span with a minimum range of 0: ± 1 % of the value, ± 1 at 0
        {20, 20, ValueLimits{-40, 125, 0}, 19.8, 20.2},
        {0, 0, ValueLimits{-40, 125, 0}, -1, 1},
        {-500, -500, std::nullopt, -505, -495},
        // equal limits
        {10, 30, ValueLimits{5, 5, 0}, 4.95, 5.05},
        // no limits, no minimum range (graph sets)
        {1, 3, std::nullopt, 0.96, 3.04},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi);
        const Range r = valueCandidate(c.lo, c.hi, c.limits);
        EXPECT_NEAR(r.lower, c.wantLo, 1e-9);
        EXPECT_NEAR(r.upper, c.wantHi, 1e-9);
    }
    EXPECT_EQ(timeCandidate(10, 11), (Range{10, 11}));
    const Range opened = timeCandidate(10, 10);
    EXPECT_NEAR((opened.upper - 10) * 86400, 30, 1e-6);
    EXPECT_NEAR((10 - opened.lower) * 86400, 30, 1e-6);
}

TEST(ValueAxis, EndsAreSetWithoutTurningTheAxisOver)
{
    struct Case
    {
        Range axis, candidate, top, bottom;
    };
    const Case cases[] = {
        {{0, 10}, {2, 8}, {0, 8}, {2, 10}},
        // the axis lies above the candidate: the top takes the minimum along first
        {{20, 30}, {2, 8}, {2, 8}, {2, 30}},
        // below it: the bottom takes the maximum along first
        {{-10, 0}, {2, 8}, {-10, 8}, {2, 8}},
        {{8, 9}, {2, 8}, {2, 8}, {2, 9}},
        {{-1, 2}, {2, 8}, {-1, 8}, {2, 8}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.axis.lower << ".." << c.axis.upper);
        EXPECT_EQ(withUpperEnd(c.axis, c.candidate), c.top);
        EXPECT_EQ(withLowerEnd(c.axis, c.candidate), c.bottom);
        EXPECT_LT(withUpperEnd(c.axis, c.candidate).lower, withUpperEnd(c.axis, c.candidate).upper);
        EXPECT_LT(withLowerEnd(c.axis, c.candidate).lower, withLowerEnd(c.axis, c.candidate).upper);
    }
}

TEST(ValueAxis, TickLabels)
{
    const struct
    {
        double value, step;
        const char *text;
    } cases[] = {
        {12.5, 2.5, "12,5"},     {20, 5, "20"},          {0.25, 0.05, "0,25"},       {0.3, 0.1, "0,3"},
        {1e-17, 0.2, "0,0"},     {-1, 0.5, "-1,0"},      {1234567, 100000, "1234567"}, {0.001, 0.0005, "0,0010"},
        {2e9, 1e9, "2e+09"},     {101325, 25, "101325"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(valueTickLabel(c.value, c.step), QString::fromUtf8(c.text)) << c.value << " step " << c.step;
}

TEST(Mouse, PressRegionsAndDrags)
{
    const QRectF plot(QPointF(50, 10), QPointF(450, 310));
    const struct
    {
        QPointF at;
        DragMode current, mode;
    } presses[] = {
        {{20, 5}, DragMode::None, DragMode::None},           {{20, 100}, DragMode::None, DragMode::ValueTop},
        {{20, 200}, DragMode::None, DragMode::ValueBottom},  {{20, 350}, DragMode::None, DragMode::None},
        {{470, 100}, DragMode::None, DragMode::None},        {{100, 330}, DragMode::None, DragMode::TimeStart},
        {{300, 330}, DragMode::None, DragMode::TimeEnd},     {{200, 100}, DragMode::TimeEnd, DragMode::TimeEnd},
        {{200, 100}, DragMode::None, DragMode::None},        {{200, 5}, DragMode::ValueTop, DragMode::None},
    };
    for (const auto &p : presses)
        EXPECT_EQ(pressDragMode(p.at, plot, p.current), p.mode) << p.at.x() << "," << p.at.y();

    EXPECT_EQ(dragged(DragMode::TimeStart, {0, 100}, 10, 99, 500, 400), (Range{-2, 100}));
    EXPECT_EQ(dragged(DragMode::TimeEnd, {0, 100}, -50, 0, 500, 400), (Range{0, 110}));
    EXPECT_EQ(dragged(DragMode::ValueTop, {0, 10}, 99, 20, 500, 400), (Range{0, 10.5}));
    EXPECT_EQ(dragged(DragMode::ValueBottom, {0, 10}, 0, -40, 500, 400), (Range{-1, 10}));
    EXPECT_EQ(dragged(DragMode::RightTop, {0, 10}, 0, 40, 500, 400), (Range{0, 11}));
    // an end dragged past the other end is refused
    EXPECT_EQ(dragged(DragMode::TimeEnd, {0, 100}, 600, 0, 500, 400), (Range{0, 100}));
    EXPECT_EQ(dragged(DragMode::None, {0, 100}, 10, 10, 500, 400), (Range{0, 100}));
}

TEST(Print, LogicalWidthMovesFromScreenToPage)
{
    EXPECT_EQ(printLogicalWidth(0, 4800, 600), 4800);
    EXPECT_EQ(printLogicalWidth(20, 4800, 600), 4800);
    EXPECT_EQ(printLogicalWidth(-100, 4800, 600), 600);
    EXPECT_EQ(printLogicalWidth(-150, 4800, 600), 600);
    EXPECT_EQ(printLogicalWidth(-50, 4800, 600), 2700);
    EXPECT_EQ(printLogicalWidth(-25, 4800, 600), 3750);
}

TEST(Readout, BoxStaysInsideThePlot)
{
    // A plot of 400 × 300 from (50, 20); a box of 120 × 50 on an arrow of 15.
    const QRectF plot(50, 20, 400, 300);
    const QSizeF box(120, 50);
    struct Case
    {
        QPointF point;
        QPointF topLeft;
        bool below;
    };
    const Case cases[] = {
        {{250, 200}, {190, 135}, false}, // room everywhere: centred above
        {{445, 200}, {330, 135}, false}, // at the right edge: moved left, its right side on the edge
        {{55, 200}, {50, 135}, false},   // at the left edge: moved right
        {{250, 60}, {190, 75}, true},    // too near the top: below the point
        {{445, 30}, {330, 45}, true},    // top right corner: below and left
        {{250, 315}, {190, 250}, false}, // at the bottom: above as usual
    };
    for (const Case &c : cases) {
        const ReadoutPlace at = placeReadout(c.point, box, plot, 15);
        EXPECT_EQ(at.box.topLeft(), c.topLeft) << c.point.x() << ',' << c.point.y();
        EXPECT_EQ(at.box.size(), box);
        EXPECT_EQ(at.below, c.below) << c.point.x() << ',' << c.point.y();
        EXPECT_TRUE(plot.contains(at.box)) << c.point.x() << ',' << c.point.y();
    }
    // A plot too low for the box either side: against its top; too narrow: against its left.
    const ReadoutPlace squeezed = placeReadout({100, 60}, box, QRectF(50, 20, 100, 80), 15);
    EXPECT_EQ(squeezed.box.topLeft(), QPointF(50, 20));
}

TEST(Readout, ReadingUnderTheCursor)
{
    // Readings at 100, 101, ... with an error reading at 102.
    const std::optional<double> values[] = {10, 20, std::nullopt, 40, 50};
    const auto at = [&](qint64 i) { return values[i]; };
    struct Case
    {
        double x;
        Readout::Kind kind;
        double value;
        qint64 index;
    };
    const Case cases[] = {
        {100.5, Readout::Value, 15, 0},   {100, Readout::Value, 10, 0},
        {101.25, Readout::Value, 20, 1}, // the next reading is an error: not interpolated
        {102.5, Readout::Error, 0, 2},    {103.5, Readout::Value, 45, 3},
        {104, Readout::Value, 50, 4},     {99.9, Readout::Outside, 0, -1},
        {104.1, Readout::Outside, 0, -1},
    };
    for (const Case &c : cases) {
        const Readout r = readoutAt(c.x, 100, 1, 5, 100, 104, at);
        EXPECT_EQ(r.kind, c.kind) << c.x;
        EXPECT_EQ(r.index, c.index) << c.x;
        if (c.kind == Readout::Value) {
            EXPECT_DOUBLE_EQ(r.value, c.value) << c.x;
        }
    }
    // Leading error readings with bound lines from the start: the reading there is an error.
    const std::optional<double> leading[] = {std::nullopt, std::nullopt, 30, 40};
    EXPECT_EQ(readoutAt(100.5, 100, 1, 4, 100, 103, [&](qint64 i) { return leading[i]; }).kind, Readout::Error);
    // Period 0: the first reading, no division.
    const Readout flat = readoutAt(100, 100, 0, 5, 100, 100, at);
    EXPECT_EQ(flat.kind, Readout::Value);
    EXPECT_EQ(flat.value, 10);
    // One reading: nothing to read out.
    EXPECT_EQ(readoutAt(100, 100, 1, 1, 100, 100, at).kind, Readout::Outside);
}

TEST(Readout, Texts)
{
    EXPECT_EQ(readoutText(57, units::DegMinSec, 90.5 / 60), QString::fromUtf8("1° 30' 30.0\""));
    EXPECT_EQ(readoutText(59, units::DegMinSec, -0.5), QString::fromUtf8("-0° 30' 0.0\""));
    EXPECT_EQ(readoutText(57, units::Degrees, 1.5), "1,500");
    EXPECT_EQ(readoutText(1, units::Celsius, 23.4567), "23,457");
    EXPECT_EQ(readoutText(16, 0, -250.5), "-250,500");
    EXPECT_EQ(durationText(1.5), "1 12:00:00");
    EXPECT_EQ(durationText(1.0 / 24), "01:00:00");
    EXPECT_EQ(durationText(-90.0 / 86400), "-00:01:30");
}
