// Find in a report: the next cell whose text contains the searched one (case aside), from a
// cell on, in row order and left to right. As a job's work it opens its own rows of the process
// from the snapshot, like an export, so the UI thread keeps painting and serving meanwhile.
#pragma once

#include "reports/exports.h"
#include "reports/reportdata.h"
#include "reports/reportpages.h"

#include <optional>

namespace reports {

// The first cell containing `text` from `from` on (its column included); nothing when there
// is none or the search was cancelled. Progress counts rows.
std::optional<CellMark> findCell(const ReportRows &rows, const QString &text, CellMark from, ExportProgress &progress);

// findCell over the rows of `snapshot` within `range`; nothing when they cannot be read.
std::optional<CellMark> findInSnapshot(const ReportSnapshot &snapshot, const RowRange &range, const QString &text,
                                       CellMark from, JobControl &control);

} // namespace reports
