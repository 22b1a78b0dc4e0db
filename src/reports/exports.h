// Writing a report to a file: PDF (the printed pages), CSV, HTML, XLSX, Excel 97 (XLS),
// OpenDocument spreadsheet and text (ODS, ODT), plain text and RTF, streamed row by row (or
// page by page) from the report's rows, so memory does not grow with the report.
// Meant for a job: progress and cancel go through its JobControl.
// A file is written as "<file>.part" beside the target and renamed over it only when
// complete; a cancel or a failure removes the part and leaves an existing file as it was.
#pragma once

#include "base/job.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;

namespace reports {

class ReportRows;

enum class ExportFormat { Pdf, Csv, Html, Xlsx, Xls, Ods, Odt, Txt, Rtf };

// Every format, in the order the preview's Export menu offers them.
inline constexpr ExportFormat kExportFormats[] = {ExportFormat::Xlsx, ExportFormat::Xls, ExportFormat::Ods,
                                                  ExportFormat::Pdf,  ExportFormat::Html, ExportFormat::Rtf,
                                                  ExportFormat::Odt,  ExportFormat::Txt, ExportFormat::Csv};

std::optional<ExportFormat> formatFromName(const QString &name); // "pdf", "csv", "html", "xlsx", "xls", "ods", ...
std::optional<ExportFormat> formatFromPath(const QString &path); // by the extension (".htm" too)
QString extension(ExportFormat format);                          // without the dot
// The format as the Export menu and the file type list name it: "Excel 97 workbook (*.xls)".
QString formatTitle(ExportFormat format);

// Progress counts rows, or pages for PDF.
using ExportProgress = JobControl;

struct ExportOptions
{
    // Opens the device a PDF, CSV, HTML, XLS, text or RTF file is written to (tests put in one
    // that fails midway); by default a QFile for writing.
    std::function<std::unique_ptr<QIODevice>(const QString &path)> openDevice;
    // Rows of a sheet; longer reports continue on further sheets, the block of title, comment
    // and headings repeated.
    int xlsxSheetRows = 1048576;
    int odsSheetRows = 1048576;
    int xlsSheetRows = 65536; // at most
};

struct ExportResult
{
    enum Status { Saved, Cancelled, Failed };
    Status status = Failed;
    QString message; // the saved text or the failure, naming the file
};

ExportResult exportReport(const ReportRows &rows, ExportFormat format, const QString &target,
                          ExportProgress &progress, const ExportOptions &options = {});

// Streams CSV, HTML, plain text or RTF into an open device (standard output); false with the
// reason.
bool writeCsv(const ReportRows &rows, QIODevice &device, ExportProgress &progress, QString &error);
bool writeHtml(const ReportRows &rows, QIODevice &device, ExportProgress &progress, QString &error);
bool writeText(const ReportRows &rows, QIODevice &device, ExportProgress &progress, QString &error);
bool writeRtf(const ReportRows &rows, QIODevice &device, ExportProgress &progress, QString &error);
// True for the formats the command-line program writes to standard output.
bool streamable(ExportFormat format);

// Characters of each plain text column (date, time, report columns): its heading's, at
// least as many as the page's column holds.
using TextColumns = std::vector<int>;
TextColumns textColumns(const ReportRows &rows);

QString savedText(const QString &path);  // "The report is saved to the file "..."
QString failedText(const QString &path, const QString &reason);
// The proposed file name of a title: '/' and control characters replaced.
QString fileNameOfTitle(const QString &title);
// An XLSX sheet name from the title: at most 31 characters, []:*?/\ replaced, " (k)" from the
// second sheet on.
QString sheetName(const QString &title, int sheet);
// Data rows a sheet holds below its title and heading block.
int dataRowsPerSheet(int sheetRows);

} // namespace reports
