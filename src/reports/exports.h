// Writing a report to a file: PDF (the printed pages), CSV, HTML and XLSX, streamed row by
// row (or page by page) from the report's rows, so memory does not grow with the report.
// Meant for a worker thread: progress and cancel go through ExportProgress's atomics.
// A file is written as "<file>.part" beside the target and renamed over it only when
// complete; a cancel or a failure removes the part and leaves an existing file as it was.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;

namespace reports {

class ReportRows;

enum class ExportFormat { Pdf, Csv, Html, Xlsx };

std::optional<ExportFormat> formatFromName(const QString &name); // "pdf", "csv", "html", "xlsx"
std::optional<ExportFormat> formatFromPath(const QString &path); // by the extension (".htm" too)
QString extension(ExportFormat format);                          // without the dot

struct ExportProgress
{
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0}; // rows, or pages for PDF
    std::atomic<bool> cancel{false};
};

struct ExportOptions
{
    // Opens the device a PDF, CSV or HTML file is written to (tests put in one that fails
    // midway); by default a QFile for writing.
    std::function<std::unique_ptr<QIODevice>(const QString &path)> openDevice;
    // Rows of an XLSX sheet; longer reports continue on further sheets.
    int xlsxSheetRows = 1048576;
};

struct ExportResult
{
    enum Status { Saved, Cancelled, Failed };
    Status status = Failed;
    QString message; // the saved text or the failure, naming the file
};

ExportResult exportReport(const ReportRows &rows, ExportFormat format, const QString &target,
                          ExportProgress &progress, const ExportOptions &options = {});

// Streams CSV or HTML into an open device (standard output); false with the reason.
bool writeCsv(const ReportRows &rows, QIODevice &device, ExportProgress &progress, QString &error);
bool writeHtml(const ReportRows &rows, QIODevice &device, ExportProgress &progress, QString &error);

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
