// report: one of the twenty reports of Config/Reports.ini written in any export format
// through the windowed program's renderer, so the files are the same as its exports.
#include "commands.h"

#include "archive/procfile.h"
#include "archive/projectfile.h"
#include "base/datetime.h"
#include "base/inifile.h"
#include "base/paths.h"
#include "measure/datatablemodel.h"
#include "reports/exports.h"
#include "reports/reportdata.h"
#include "reports/reportsini.h"

#include <QFile>
#include <QRegularExpression>

#include <limits>

namespace cli {

std::optional<double> parseTime(const QString &text, bool endOfDay)
{
    // Two forms are accepted: day.month.year, e.g. "5.3.2023", and year-month-day, e.g.
    // "2023-03-05". Either may be followed by a time after a space or T, with seconds optional.
    static const QRegularExpression dmy(QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})(?:[ T](\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?$"));
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?:[ T](\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?$"));
    const QString t = text.trimmed();
    int year, month, day;
    QRegularExpressionMatch m = dmy.match(t);
    if (m.hasMatch()) {
        day = m.captured(1).toInt();
        month = m.captured(2).toInt();
        year = m.captured(3).toInt();
    } else if ((m = iso.match(t)).hasMatch()) {
        year = m.captured(1).toInt();
        month = m.captured(2).toInt();
        day = m.captured(3).toInt();
    } else {
        return std::nullopt;
    }
    // With no time given, endOfDay selects 23:59:59 so that a "to" date covers its whole day; a
    // "from" date starts at the start of the day.
    if (m.captured(4).isEmpty())
        return endOfDay ? dt::encode(year, month, day, 23, 59, 59) : dt::encode(year, month, day);
    // Missing seconds come through as an empty capture that converts to 0, so "2023-03-05 14:30"
    // encodes 14:30:00.
    return dt::encode(year, month, day, m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
}

int runReport(const Args &a)
{
    int number = 0;
    QString error;
    if (!a.values.contains(QStringLiteral("report")))
        return usageError(a.command, QStringLiteral("--report N is required (1 to 20)"));
    if (!intOption(a, QStringLiteral("report"), 1, reports::kReportCount, number, error))
        return usageError(a.command, error);
    const QString target = a.positional.at(1);
    // A target of "-" sends the report to standard output, and only the four streamable formats
    // are allowed there.
    const bool toStdout = target == QLatin1String("-");
    std::optional<reports::ExportFormat> format;
    // An explicit --format wins over the target's extension.
    if (a.values.contains(QStringLiteral("format"))) {
        format = reports::formatFromName(a.value(QStringLiteral("format")));
        if (!format)
            return usageError(a.command, QStringLiteral("unknown format '%1' (xlsx, xls, ods, pdf, html, rtf, odt, txt, csv)").arg(a.value(QStringLiteral("format"))));
    } else {
        format = reports::formatFromPath(target);
        if (!format)
            return usageError(a.command, QStringLiteral("--format is needed: the extension of '%1' names no format").arg(target));
    }
    if (toStdout && !reports::streamable(*format))
        return usageError(a.command, QStringLiteral("only csv, html, txt and rtf can be written to standard output"));
    reports::RowRange range;
    for (const char *name : {"from", "to"}) {
        const QString key = QString::fromLatin1(name);
        if (!a.values.contains(key))
            continue;
        // --to is read with endOfDay, so a date alone includes that day's last second.
        const std::optional<double> t = parseTime(a.value(key), key == QLatin1String("to"));
        if (!t)
            return usageError(a.command, QStringLiteral("--%1 needs a time such as \"5.3.2023 14:30\", not '%2'").arg(key, a.value(key)));
        (key == QLatin1String("from") ? range.from : range.to) = t;
    }
    // --every must be at least 1.
    if (!intOption(a, QStringLiteral("every"), 1, std::numeric_limits<int>::max(), range.every, error))
        return usageError(a.command, error);

    measure::DataTableModel table;
    // openProcess gives the process's ini path, or an empty string with the reason in error.
    const QString iniPath = openProcess(a.positional.at(0), table, error);
    if (iniPath.isEmpty())
        return fail(error);
    const reports::ReportDescription d = reports::readForBuild(IniFile(paths::reportsIni()), number);
    const QString comment = archive::OneToCRLF(archive::storedComment(iniPath));
    // The cells lambda reads the table by reference, so the table must outlive the snapshot built
    // from it.
    const reports::TableCells cells{[&](int c, int r) { return table.cellText(c, r); }, table.gridColumnCount(),
                                    table.gridRowCount()};
    const reports::ReportSnapshot snapshot = reports::makeSnapshot(number, d, cells, iniPath, comment);
    if (snapshot.columns.empty())
        return fail(QStringLiteral("The selected process has no data for this report"));
    const reports::ReportRows rows(snapshot, range);
    if (!rows.ok())
        return fail(archive::cantReadDataText() + archive::readingsPath(iniPath));

    reports::ExportProgress progress;
    if (toStdout) {
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly))
            return fail(QStringLiteral("cannot write to standard output"));
        // streamable has already limited the format to csv, html, txt or rtf, so the last branch
        // stands for rtf.
        const auto write = *format == reports::ExportFormat::Csv    ? reports::writeCsv
                           : *format == reports::ExportFormat::Html ? reports::writeHtml
                           : *format == reports::ExportFormat::Txt  ? reports::writeText
                                                                    : reports::writeRtf;
        const bool ok = write(rows, out, progress, error);
        // The flush result is checked too, so output that could not reach the stream still fails.
        return ok && out.flush() ? Success : fail(QStringLiteral("cannot write to standard output: ") + error);
    }
    // For files, exportReport handles every format and reports success only through the Saved
    // status.
    const reports::ExportResult r = reports::exportReport(rows, *format, target, progress);
    return r.status == reports::ExportResult::Saved ? Success : fail(r.message);
}

} // namespace cli
