// An export as a job's work, from a snapshot taken on the UI thread: it opens its own rows of
// the process, so the UI thread keeps serving the downloads and the preview meanwhile.
#pragma once

#include "reports/exports.h"
#include "reports/reportdata.h"

namespace reports {

// The rows of `snapshot` within `range`, written to `target`; a process that cannot be read is
// a failure naming its readings file.
ExportResult exportSnapshot(const ReportSnapshot &snapshot, const RowRange &range, ExportFormat format,
                            const QString &target, JobControl &control, const ExportOptions &options = {});

} // namespace reports
