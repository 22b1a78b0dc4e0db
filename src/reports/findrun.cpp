/*
 * Searches the rows of a report for text cell by cell, reporting progress and checking for a
 * cancel along the way. findInSnapshot opens rows from a snapshot and range, then hands them to
 * findCell.
 */
#include "findrun.h"

namespace reports {

std::optional<CellMark> findCell(const ReportRows &rows, const QString &text, CellMark from, ExportProgress &progress)
{
    const int columns = rows.columns() + 2;
    const int first = std::max(0, from.row);
    progress.setTotal(std::max(0, rows.count() - first));
    // Only the first row starts at from.column, because the increment resets column to 0: from {5,
    // 3} checks row 5 from column 3, then row 6 from 0. A cancel is checked every 256 rows, the
    // first row included.
    for (int row = first, column = std::max(0, from.column); row < rows.count(); ++row, column = 0) {
        if (((row - first) & 255) == 0) {
            if (progress.cancelled())
                return std::nullopt;
            progress.setDone(row - first);
        }
        for (; column < columns; ++column)
            if (rows.cell(row, column).contains(text, Qt::CaseInsensitive))
                return CellMark{row, column};
    }
    progress.setDone(progress.total());
    return std::nullopt;
}

std::optional<CellMark> findInSnapshot(const ReportSnapshot &snapshot, const RowRange &range, const QString &text,
                                       CellMark from, JobControl &control)
{
    const ReportRows rows(snapshot, range);
    return rows.ok() ? findCell(rows, text, from, control) : std::nullopt;
}

} // namespace reports
