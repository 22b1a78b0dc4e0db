#include "reportfixture.h"

#include "reports/findrun.h"
#include "waituntil.h"

#include <gtest/gtest.h>

namespace {

using namespace reports;

TEST(ReportFindTest, NextCellContainingTheTextFromACellOn)
{
    ReportFixture fx;
    const ReportRows rows(fx.snapshot({{1, 1}, {12, 1}}));
    ASSERT_TRUE(rows.ok());
    struct Case { const char *text; CellMark from; std::optional<std::pair<int, int>> found; };
    const Case cases[] = {
        {"55,3", {0, 0}, {{0, 3}}},
        {"55,3", {0, 3}, {{0, 3}}}, // the starting cell counts
        {"55,3", {0, 4}, {}},       // past the last column: the next row on
        {"...", {0, 0}, {{1, 2}}},  // error readings
        {"...", {1, 3}, {{3, 3}}},
        {"14:30:4", {0, 0}, {{4, 1}}},
        {"5.3.2023", {2, 1}, {{3, 0}}},
        {"NOWHERE", {0, 0}, {}},
    };
    for (const Case &c : cases) {
        ExportProgress progress;
        const std::optional<CellMark> m = findCell(rows, c.text, c.from, progress);
        ASSERT_EQ(m.has_value(), c.found.has_value()) << c.text << " from " << c.from.row << "," << c.from.column;
        if (m) {
            EXPECT_EQ(std::make_pair(m->row, m->column), *c.found) << c.text;
        } else {
            EXPECT_EQ(progress.done.load(), progress.total.load()) << c.text;
        }
    }
}

TEST(ReportFindTest, RunsOnItsOwnRowsAndStopsWhenCancelled)
{
    ReportFixture fx(200000);
    const ReportSnapshot s = fx.snapshot({{1, 1}, {1, 2}, {1, 3}, {12, 1}});
    {
        FindRun run(s, {}, "14:30:10", {0, 0});
        ASSERT_TRUE(waitUntil([&] { return run.finished(); }, 30000));
        ASSERT_TRUE(run.result().has_value());
        EXPECT_EQ(run.result()->row, 1);
    }
    FindRun run(s, {}, "nowhere", {0, 0});
    ASSERT_TRUE(waitUntil([&] { return run.progress().done > 0 || run.finished(); }, 30000));
    run.cancel();
    ASSERT_TRUE(waitUntil([&] { return run.finished(); }, 30000));
    EXPECT_FALSE(run.result().has_value());
    EXPECT_LT(run.progress().done.load(), run.progress().total.load());
}

} // namespace
