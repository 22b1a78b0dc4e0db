#include "findrun.h"

namespace reports {

std::optional<CellMark> findCell(const ReportRows &rows, const QString &text, CellMark from, ExportProgress &progress)
{
    const int columns = rows.columns() + 2;
    const int first = std::max(0, from.row);
    progress.total = std::max(0, rows.count() - first);
    for (int row = first, column = std::max(0, from.column); row < rows.count(); ++row, column = 0) {
        if (((row - first) & 255) == 0) {
            if (progress.cancel)
                return std::nullopt;
            progress.done = row - first;
        }
        for (; column < columns; ++column)
            if (rows.cell(row, column).contains(text, Qt::CaseInsensitive))
                return CellMark{row, column};
    }
    progress.done = progress.total.load();
    return std::nullopt;
}

FindRun::FindRun(const ReportSnapshot &snapshot, const RowRange &range, const QString &text, CellMark from)
{
    m_thread = std::thread([this, snapshot, range, text, from] {
        const ReportRows rows(snapshot, range);
        if (rows.ok())
            m_result = findCell(rows, text, from, m_progress);
        m_finished.store(true, std::memory_order_release);
    });
}

FindRun::~FindRun()
{
    cancel();
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace reports
