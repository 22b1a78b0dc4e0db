// Find in a report on a worker thread of its own: the next cell whose text contains the
// searched one (case aside), from a cell on, in row order and left to right. Like an export it
// opens its own rows of the process from the snapshot, so the UI thread keeps painting and
// serving meanwhile. The owner polls progress() and finished(); deleting the run cancels it
// and waits for the worker.
#pragma once

#include "reports/exports.h"
#include "reports/reportdata.h"
#include "reports/reportpages.h"

#include <atomic>
#include <optional>
#include <thread>

namespace reports {

// The first cell containing `text` from `from` on (its column included); nothing when there
// is none or the search was cancelled. Progress counts rows.
std::optional<CellMark> findCell(const ReportRows &rows, const QString &text, CellMark from, ExportProgress &progress);

class FindRun
{
public:
    FindRun(const ReportSnapshot &snapshot, const RowRange &range, const QString &text, CellMark from);
    ~FindRun();
    FindRun(const FindRun &) = delete;
    FindRun &operator=(const FindRun &) = delete;

    ExportProgress &progress() { return m_progress; }
    void cancel() { m_progress.cancel = true; }
    bool finished() const { return m_finished.load(std::memory_order_acquire); }
    // Once finished: the cell found.
    std::optional<CellMark> result() const { return m_result; }

private:
    ExportProgress m_progress;
    std::optional<CellMark> m_result;
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};

} // namespace reports
