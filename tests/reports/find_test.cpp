/*
 * Checks findCell, which scans a report's rows cell by cell from a starting mark, and
 * findInSnapshot, which runs as a cancellable background job through JobRun. The direct cases
 * cover where the scan starts and how it moves on to the next row. The job cases use a
 * 200,000-reading report: one waits for a found cell, and the other cancels a search for text that
 * never occurs.
 */
#include "reportfixture.h"

#include "reports/findrun.h"
#include "jobrun.h"
#include "waituntil.h"

#include <gtest/gtest.h>

namespace {

using namespace reports;

// The preview's Find job over the whole report of `s`, from its first cell.
auto finding(const ReportSnapshot &s, const QString &text)
{
    // The lambda captures the snapshot and the text by value, so the job still has them after
    // finding returns.
    return [s, text](JobControl &c) { return findInSnapshot(s, {}, text, {0, 0}, c); };
}

TEST(ReportFindTest, NextCellContainingTheTextFromACellOn)
{
    ReportFixture fx;
    const ReportRows rows(fx.snapshot({{1, 1}, {12, 1}}));
    ASSERT_TRUE(rows.ok());
    struct Case { const char *text; CellMark from; std::optional<std::pair<int, int>> found; };
    // Marks are {row, column}. Cells match when they contain the text, so "14:30:4" finds the time
    // 14:30:40 in row 4, column 1.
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
            // When nothing is found, the progress ends at its total.
            EXPECT_EQ(progress.done(), progress.total()) << c.text;
        }
    }
}

TEST(ReportFindTest, RunsOnItsOwnRowsAndStopsWhenCancelled)
{
    ReportFixture fx(200000);
    const ReportSnapshot s = fx.snapshot({{1, 1}, {1, 2}, {1, 3}, {12, 1}});
    {
        JobRun<std::optional<CellMark>> run(finding(s, "14:30:10"));
        ASSERT_TRUE(waitUntil([&] { return run.finished(); }, 30000));
        ASSERT_TRUE(run.result->has_value());
        EXPECT_EQ((*run.result)->row, 1);
    }
    JobRun<std::optional<CellMark>> run(finding(s, "nowhere"));
    // Waiting for the first progress report makes the cancel land while the search is running.
    ASSERT_TRUE(waitUntil([&] { return run.done > 0 || run.finished(); }, 30000));
    run.cancel();
    ASSERT_TRUE(waitUntil([&] { return run.finished(); }, 30000));
    EXPECT_FALSE(run.result->has_value());
    // Once cancelled, the job gives no result and its progress stops short of the total.
    EXPECT_LT(run.done, run.total);
}

} // namespace
