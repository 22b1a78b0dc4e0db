// One export running on a worker thread of its own, built from a snapshot taken on the UI
// thread: the worker opens its own rows of the process, so the UI thread keeps serving the
// downloads and the preview meanwhile. The owner polls progress() and finished(); deleting
// the run cancels it and waits for the worker.
#pragma once

#include "reports/exports.h"
#include "reports/reportdata.h"

#include <atomic>
#include <thread>

namespace reports {

class ExportRun
{
public:
    ExportRun(const ReportSnapshot &snapshot, const RowRange &range, ExportFormat format, const QString &target,
              const ExportOptions &options = {});
    ~ExportRun();
    ExportRun(const ExportRun &) = delete;
    ExportRun &operator=(const ExportRun &) = delete;

    ExportProgress &progress() { return m_progress; }
    void cancel() { m_progress.cancel = true; }
    bool finished() const { return m_finished.load(std::memory_order_acquire); }
    // Once finished.
    const ExportResult &result() const { return m_result; }
    const QString &target() const { return m_target; }

private:
    QString m_target;
    ExportProgress m_progress;
    ExportResult m_result;
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};

} // namespace reports
