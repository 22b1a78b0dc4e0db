#include "measure/columnlayout.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct LayoutCase
{
    int width, sensors, minWidth;
    std::vector<int> expected;
};

class ColumnLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ColumnLayout, SensorColumnWidths)
{
    const LayoutCase &c = GetParam();
    EXPECT_EQ(measure::sensorColumnWidths(c.width, c.sensors, c.minWidth), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ColumnLayout,
    ::testing::Values(
        // 600 px, 4 channels: w = 117, total 578 is not below 578, no spare pixels.
        LayoutCase{600, 4, 65, {116, 116, 116, 116}},
        // The minimum width wins and the table scrolls sideways.
        LayoutCase{600, 4, 150, {149, 149, 149, 149}},
        // Three spare pixels over four columns: the accumulator hands them out 1,0,1,1.
        LayoutCase{603, 4, 65, {117, 116, 117, 117}},
        // One spare pixel per three columns lands on the middle one.
        LayoutCase{700, 3, 65, {188, 189, 188}},
        // Narrower than the fixed columns: the division goes negative, the minimum holds.
        LayoutCase{100, 3, 65, {64, 64, 64}},
        LayoutCase{600, 0, 65, {}}),
    [](const ::testing::TestParamInfo<LayoutCase> &info) {
        const LayoutCase &c = info.param;
        return "w" + std::to_string(c.width) + "_n" + std::to_string(c.sensors) + "_min" + std::to_string(c.minWidth);
    });

} // namespace
