#include "exportrun.h"

#include "archive/projectfile.h"
#include "archive/procfile.h"

namespace reports {

ExportRun::ExportRun(const ReportSnapshot &snapshot, const RowRange &range, ExportFormat format, const QString &target,
                     const ExportOptions &options)
    : m_target(target)
{
    m_thread = std::thread([this, snapshot, range, format, options] {
        const ReportRows rows(snapshot, range);
        if (rows.ok()) {
            m_result = exportReport(rows, format, m_target, m_progress, options);
        } else {
            m_result.status = ExportResult::Failed;
            m_result.message = archive::projectCantReadText() + archive::readingsPath(snapshot.iniPath);
        }
        m_finished.store(true, std::memory_order_release);
    });
}

ExportRun::~ExportRun()
{
    cancel();
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace reports
