/*
 * Chooses and runs a report writer for each export format, and names the formats for menus and
 * file lists. exportReport is the entry point: it writes into a "<target>.part" file, the ZIP
 * formats by path and all others through a QIODevice. It then flushes and syncs that device,
 * renames the part over the target or removes it, and turns the outcome into an ExportResult. The
 * PDF writer paints ReportPages page by page through WatchedDevice so that write failures surface,
 * while CSV and HTML build their text in the ByteBlocks buffer and hand each row to streamRows.
 */
#include "exports.h"

#include "base/lang.h"
#include "reports/exportcells.h"
#include "reports/reportdata.h"
#include "reports/reportpages.h"

#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace reports {

bool writeXlsx(const ReportRows &rows, const QString &path, int sheetRows, ExportProgress &progress, QString &error);
bool writeXls(const ReportRows &rows, QIODevice &device, int sheetRows, ExportProgress &progress, QString &error);
bool writeOds(const ReportRows &rows, const QString &path, int sheetRows, ExportProgress &progress, QString &error);
bool writeOdt(const ReportRows &rows, const QString &path, ExportProgress &progress, QString &error);

namespace {

// Forwards writes and remembers the first that failed, for writers (QPdfWriter) that do not
// report them.
class WatchedDevice : public QIODevice
{
public:
    // The wrapper opens itself for writing because QIODevice::write refuses a device that is not
    // open; the inner device must already be open and is only written to here, never closed.
    explicit WatchedDevice(QIODevice &inner) : m_inner(inner) { open(QIODevice::WriteOnly); }
    bool failed() const { return m_failed; }
    QString reason() const { return m_reason; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // A short write counts as a failure just like an error. Once m_failed is set, every later
    // write returns -1 without touching the inner device, so m_reason keeps the inner device's
    // error string from the first failure.
    qint64 writeData(const char *data, qint64 size) override
    {
        if (m_failed)
            return -1;
        if (m_inner.write(data, size) != size) {
            m_failed = true;
            m_reason = m_inner.errorString();
            return -1;
        }
        return size;
    }

private:
    QIODevice &m_inner;
    bool m_failed = false;
    QString m_reason;
};

// The field from `from` to the end quoted, its quotes doubled, when it holds a separator, a
// quote or a line break; as it is otherwise (the numbers, dates and times always).
void quoteCsvField(QByteArray &b, qsizetype from)
{
    // Only a semicolon, a quote, CR or LF forces quoting; a comma does not, because the semicolon
    // is the separator. Example: b is `x;` with from = 2, then `say "hi"` is appended; the field
    // holds a quote, so b becomes `x;"say ""hi"""`.
    const auto special = [](char c) { return c == ';' || c == '"' || c == '\n' || c == '\r'; };
    if (std::none_of(b.cbegin() + from, b.cend(), special))
        return;
    // The field is copied out before truncating because b is the whole line buffer, and the cells
    // before `from` must stay as they are.
    QByteArray field = b.mid(from);
    field.replace('"', "\"\"");
    b.truncate(from);
    b += '"';
    b += field;
    b += '"';
}

// Progress counts pages: the total is the ReportPages page count for all rows, and done is set
// after each page is painted. A cancel or a failed write stops the loop early; a cancel still
// returns true, leaving it to exportReport to discard the part.
bool writePdf(const ReportRows &rows, QIODevice &device, ExportProgress &progress, QString &error)
{
    WatchedDevice watched(device);
    const ReportPages pages(rows.snapshot(), rows.count());
    progress.setTotal(pages.pageCount());
    QPdfWriter pdf(&watched);
    // The writer's resolution is the ReportPages unit, so one painter unit is one page unit. The
    // margins are zero, so painting covers the whole A4 sheet in the layout's orientation.
    pdf.setResolution(int(ReportPages::kUnitsPerInch));
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                  pages.layout().landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                  QMarginsF(0, 0, 0, 0)));
    pdf.setTitle(rows.snapshot().title);
    pdf.setCreator(QStringLiteral("Zarvo-3.2"));
    QPainter painter;
    // begin() fails when the PDF output can't be started. The reason is the inner device's error
    // if a write failed, and otherwise just the format name.
    if (!painter.begin(&pdf)) {
        error = watched.failed() ? watched.reason() : QStringLiteral("PDF");
        return false;
    }
    // The paper rectangle is taken from the writer after its layout is set, so it follows the
    // landscape choice and is expressed in the same units ReportPages paints in.
    const QRectF paper(QPointF(0, 0), pdf.pageLayout().fullRectPixels(pdf.resolution()).size());
    for (int page = 0; page < pages.pageCount(); ++page) {
        if (progress.cancelled() || watched.failed())
            break;
        // QPdfWriter starts with one page, so newPage() is called only between pages; calling it
        // before every page would leave a blank first page.
        if (page > 0)
            pdf.newPage();
        pages.paint(painter, paper, page, rows);
        progress.setDone(page + 1);
    }
    painter.end();
    // The failure check comes after end() because ending the painter writes the rest of the
    // document, and that can fail too.
    if (watched.failed()) {
        error = watched.reason();
        return false;
    }
    return true;
}

// A device that is not a QFileDevice has nothing to sync and counts as success. For a file, Qt's
// buffer is flushed first, then fsync pushes the system's cache to disk before the rename; a
// handle below zero skips fsync.
bool syncFile(QIODevice &device, QString &error)
{
    auto *file = qobject_cast<QFileDevice *>(&device);
    if (!file)
        return true;
    if (!file->flush() || (file->handle() >= 0 && ::fsync(file->handle()) != 0)) {
        error = file->errorString();
        return false;
    }
    return true;
}

} // namespace

std::optional<ExportFormat> formatFromName(const QString &name)
{
    // Matching is case-insensitive, so "PDF" and "Pdf" both give Pdf. "htm" is accepted only here;
    // the loop then takes any name equal to a format's extension, e.g. "xls" gives Xls.
    const QString n = name.toLower();
    if (n == QLatin1String("pdf"))
        return ExportFormat::Pdf;
    if (n == QLatin1String("csv"))
        return ExportFormat::Csv;
    if (n == QLatin1String("html") || n == QLatin1String("htm"))
        return ExportFormat::Html;
    for (const ExportFormat f : kExportFormats)
        if (n == extension(f))
            return f;
    return std::nullopt;
}

// The suffix is the text after the last dot: "r.tar.HTM" gives "HTM", hence Html. A path without
// an extension gives nothing.
std::optional<ExportFormat> formatFromPath(const QString &path) { return formatFromName(QFileInfo(path).suffix()); }

QString extension(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Pdf: return QStringLiteral("pdf");
    case ExportFormat::Csv: return QStringLiteral("csv");
    case ExportFormat::Html: return QStringLiteral("html");
    case ExportFormat::Xlsx: return QStringLiteral("xlsx");
    case ExportFormat::Xls: return QStringLiteral("xls");
    case ExportFormat::Ods: return QStringLiteral("ods");
    case ExportFormat::Odt: return QStringLiteral("odt");
    case ExportFormat::Txt: return QStringLiteral("txt");
    case ExportFormat::Rtf: return QStringLiteral("rtf");
    }
    // This line is reached only for a value outside the enumerators, and it gives an empty
    // extension.
    return QString();
}

QString formatTitle(ExportFormat format)
{
    QString name;
    switch (format) {
    case ExportFormat::Pdf: name = QStringLiteral("PDF"); break;
    case ExportFormat::Csv: name = tr2("CSV (значения через точку с запятой)", "CSV (semicolon-separated values)"); break;
    case ExportFormat::Html: name = QStringLiteral("HTML"); break;
    case ExportFormat::Xlsx: name = tr2("Книга Excel", "Excel workbook"); break;
    case ExportFormat::Xls: name = tr2("Книга Excel 97", "Excel 97 workbook"); break;
    case ExportFormat::Ods: name = tr2("Электронная таблица OpenDocument", "OpenDocument spreadsheet"); break;
    case ExportFormat::Odt: name = tr2("Текстовый документ OpenDocument", "OpenDocument text"); break;
    case ExportFormat::Txt: name = tr2("Обычный текст", "Plain text"); break;
    case ExportFormat::Rtf: name = QStringLiteral("RTF"); break;
    }
    // Pdf gives "PDF (*.pdf)". The other names come from tr2 with a Russian and an English text,
    // followed by the same " (*.ext)" pattern.
    return name + QStringLiteral(" (*.") + extension(format) + QLatin1Char(')');
}

bool streamable(ExportFormat format)
{
    // These are exactly the formats that writeCsv, writeHtml, writeText and writeRtf produce into
    // any already open device.
    return format == ExportFormat::Csv || format == ExportFormat::Html || format == ExportFormat::Txt
           || format == ExportFormat::Rtf;
}

QString savedText(const QString &path)
{
    return tr2("Отчет сохранен в файл \"", "The report is saved to the file \"") + path + QLatin1Char('"');
}

QString failedText(const QString &path, const QString &reason)
{
    return tr2("Не удается записать файл \"", "Can't write the file \"") + path + QStringLiteral("\": ") + reason;
}

QString fileNameOfTitle(const QString &title)
{
    QString name;
    // Each '/', '\' or control character becomes '_', and the result is trimmed, so " a/b "
    // becomes "a_b". An empty name, "." or ".." would not name a file, so each becomes "report".
    for (const QChar c : title)
        name += c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control ? QChar('_') : c;
    name = name.trimmed();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("report");
    return name;
}

QString sheetName(const QString &title, int sheet)
{
    QString base;
    for (const QChar c : title)
        base += QStringLiteral("[]:*?/\\").contains(c) || c.category() == QChar::Other_Control ? QChar('_') : c;
    const QString suffix = sheet > 1 ? QStringLiteral(" (") + QString::number(sheet) + QLatin1Char(')') : QString();
    // The suffix is kept whole and the base is shortened so the name fits 31 characters. For sheet
    // 2 the suffix " (2)" has 4 characters, so the base keeps at most 27; sheet 1 has no suffix
    // and keeps 31.
    base = base.left(31 - suffix.size());
    // A sheet name may not begin or end with an apostrophe, nor be empty.
    if (base.startsWith(QLatin1Char('\'')))
        base[0] = QLatin1Char('_');
    if (base.endsWith(QLatin1Char('\'')))
        base[base.size() - 1] = QLatin1Char('_');
    // A blank base is replaced even when a suffix follows, e.g. an empty title on sheet 3 gives
    // "Report (3)".
    if (base.trimmed().isEmpty())
        base = QStringLiteral("Report");
    return base + suffix;
}

// Each sheet spends three rows on the title, the comment and the headings, as
// SpreadsheetContent::beginSheet writes them. So 65536 gives 65533 data rows, and any value of 4
// or less gives 1, so a sheet never holds zero data rows.
int dataRowsPerSheet(int sheetRows) { return std::max(1, sheetRows - 3); }

bool writeCsv(const ReportRows &rows, QIODevice &device, ExportProgress &progress, QString &error)
{
    // Lines are built in the ByteBlocks buffer b. Before each cell, its start offset is noted so
    // quoteCsvField can quote just that cell in place. The columns are date, time, then the report
    // columns, hence the + 2.
    ByteBlocks out(device);
    QByteArray &b = out.data();
    const int columns = rows.columns() + 2;
    const auto addLine = [&](auto appendCell) {
        for (int c = 0; c < columns; ++c) {
            if (c)
                b += ';';
            const qsizetype from = b.size();
            appendCell(c);
            quoteCsvField(b, from);
        }
        // Every line ends in CR LF, the heading line included.
        b += "\r\n";
    };
    b += "\xEF\xBB\xBF";
    addLine([&](int c) { appendUtf8(b, headingOf(rows, c)); });
    // The heading line goes out before any row. streamRows is given a callback that appends row r
    // as one line, quoted the same way as the headings.
    return streamRows(rows, out, progress, error, [&](int r) { addLine([&](int c) { rows.appendCell(b, r, c); }); });
}

bool writeHtml(const ReportRows &rows, QIODevice &device, ExportProgress &progress, QString &error)
{
    const ReportSnapshot &s = rows.snapshot();
    const PageLayout &layout = layoutFor(rows.columns());
    ByteBlocks out(device);
    const int columns = rows.columns() + 2;
    // The whole head, up to the opening <tbody>, is built as one QString and converted to UTF-8
    // once. @page takes layoutFor's orientation and the layouts.h margins. thead as
    // table-header-group repeats the headings on each printed page, and the tr rule keeps a row
    // from splitting across pages.
    QString head = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>") + s.title.toHtmlEscaped()
                   + QStringLiteral("</title>\n<style>\n@page { size: A4 %1; margin: %2mm %3mm %4mm %5mm; }\n"
                                    "body { font-family: 'Liberation Sans', Arial, sans-serif; color: #000; }\n"
                                    "h1 { font-size: 14pt; text-align: center; margin: 0 0 4mm 0; }\n"
                                    ".comment { font-size: 10pt; text-align: center; margin: 0 0 4mm 0; }\n"
                                    "table { border-collapse: collapse; table-layout: fixed; margin: 0 auto; }\n"
                                    "th, td { border: 1px solid #000; font-size: 10pt; font-weight: bold; text-align: center;"
                                    " padding: 0 1mm; }\n"
                                    "thead { display: table-header-group; }\ntr { page-break-inside: avoid; }\n"
                                    "</style></head><body>\n")
                         .arg(layout.landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"))
                         .arg(kMarginTopMm)
                         .arg(kMarginRightMm)
                         .arg(kMarginBottomMm)
                         .arg(kMarginLeftMm);
    head += QStringLiteral("<h1>") + s.title.toHtmlEscaped() + QStringLiteral("</h1>\n");
    if (!s.comment.isEmpty())
        head += QStringLiteral("<p class=\"comment\">") + s.comment.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))
                + QStringLiteral("</p>\n");
    head += QStringLiteral("<table>\n<colgroup>");
    // Widths are in centimetres as layoutFor gives them; for a one-column report the first is
    // "<col style="width:6.1cm">".
    for (double cm : layout.widthsCm)
        head += QStringLiteral("<col style=\"width:%1cm\">").arg(cm);
    head += QStringLiteral("</colgroup>\n<thead><tr>");
    for (int c = 0; c < columns; ++c)
        head += QStringLiteral("<th>") + headingOf(rows, c).toHtmlEscaped() + QStringLiteral("</th>");
    head += QStringLiteral("</tr></thead>\n<tbody>\n");
    QByteArray &b = out.data();
    b += head.toUtf8();
    // Rows are appended to b as bytes by the callback, and the closing tags are passed as the tail
    // to write after the last row.
    return streamRows(
        rows, out, progress, error,
        [&](int r) {
            b += "<tr>";
            for (int c = 0; c < columns; ++c) {
                b += "<td>";
                appendXml(b, rows.cell(r, c));
                b += "</td>";
            }
            b += "</tr>\n";
        },
        "</tbody></table>\n</body></html>\n");
}

ExportResult exportReport(const ReportRows &rows, ExportFormat format, const QString &target,
                          ExportProgress &progress, const ExportOptions &options)
{
    ExportResult result;
    const QString part = target + QStringLiteral(".part");
    QString error;
    bool ok = false;
    // The three ZIP formats get the .part path and open it themselves, so options.openDevice is
    // never used for them.
    if (format == ExportFormat::Xlsx) {
        ok = writeXlsx(rows, part, options.xlsxSheetRows, progress, error);
    } else if (format == ExportFormat::Ods) {
        ok = writeOds(rows, part, options.odsSheetRows, progress, error);
    } else if (format == ExportFormat::Odt) {
        ok = writeOdt(rows, part, progress, error);
    } else {
        std::unique_ptr<QIODevice> device;
        if (options.openDevice) {
            device = options.openDevice(part);
        } else {
            // Opening with Truncate overwrites any .part left beside the target, rather than
            // appending to it.
            auto file = std::make_unique<QFile>(part);
            if (file->open(QIODevice::WriteOnly | QIODevice::Truncate))
                device = std::move(file);
            else
                error = file->errorString();
        }
        // openDevice may return null or a device that failed to open; a device that is not open
        // gives its own errorString as the reason.
        if (device && device->isOpen()) {
            switch (format) {
            case ExportFormat::Pdf: ok = writePdf(rows, *device, progress, error); break;
            case ExportFormat::Csv: ok = writeCsv(rows, *device, progress, error); break;
            case ExportFormat::Xls: ok = writeXls(rows, *device, options.xlsSheetRows, progress, error); break;
            case ExportFormat::Txt: ok = writeText(rows, *device, progress, error); break;
            case ExportFormat::Rtf: ok = writeRtf(rows, *device, progress, error); break;
            // Html is handled by default; Xlsx, Ods and Odt never reach this switch.
            default: ok = writeHtml(rows, *device, progress, error); break;
            }
            // A cancelled write skips the sync because the part is about to be removed. Otherwise
            // a failed flush or fsync fails the export even though every row was written.
            ok = ok && (progress.cancelled() || syncFile(*device, error));
            device->close();
        } else if (device) {
            error = device->errorString();
        }
    }
    // A cancel counts only when the writer succeeded; a writer that failed is reported as Failed
    // even if a cancel came as well.
    if (ok && progress.cancelled()) {
        QFile::remove(part);
        result.status = ExportResult::Cancelled;
        return result;
    }
    // POSIX rename replaces an existing target in one step, so the old file stays whole until the
    // new one takes its place. Its reason comes from errno.
    if (ok && ::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
        ok = false;
        error = QString::fromLocal8Bit(std::strerror(errno));
    }
    // Every failure path, whether opening, writing, syncing or renaming, ends here and removes the
    // part, leaving any existing target untouched.
    if (!ok) {
        QFile::remove(part);
        result.status = ExportResult::Failed;
        result.message = failedText(target, error);
        return result;
    }
    result.status = ExportResult::Saved;
    result.message = savedText(target);
    return result;
}

} // namespace reports
