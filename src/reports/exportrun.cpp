/*
 * Opens the report rows that a snapshot and range describe and exports them through exportReport.
 * When the rows can't be opened, it returns a Failed result whose message names the readings file
 * from the snapshot's ini path.
 */
#include "exportrun.h"

#include "archive/projectfile.h"
#include "archive/procfile.h"

namespace reports {

ExportResult exportSnapshot(const ReportSnapshot &snapshot, const RowRange &range, ExportFormat format,
                            const QString &target, JobControl &control, const ExportOptions &options)
{
    const ReportRows rows(snapshot, range);
    if (rows.ok())
        return exportReport(rows, format, target, control, options);
    ExportResult r;
    r.status = ExportResult::Failed;
    r.message = archive::cantReadDataText() + archive::readingsPath(snapshot.iniPath);
    return r;
}

} // namespace reports
