#include "exports.h"

#include "base/lang.h"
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

bool writeXlsx(const ReportRows &rows, const QString &path, const QString &tmpDir, int sheetRows,
               ExportProgress &progress, QString &error);

namespace {

constexpr qsizetype kBlockBytes = 1 << 16;

// Forwards writes and remembers the first that failed, for writers (QPdfWriter) that do not
// report them.
class WatchedDevice : public QIODevice
{
public:
    explicit WatchedDevice(QIODevice &inner) : m_inner(inner) { open(QIODevice::WriteOnly); }
    bool failed() const { return m_failed; }
    QString reason() const { return m_reason; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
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

// Writes text in blocks; false at the first failed write.
class BlockWriter
{
public:
    explicit BlockWriter(QIODevice &device) : m_device(device) {}
    bool add(const QString &text)
    {
        m_block += text.toUtf8();
        return m_block.size() < kBlockBytes || flush();
    }
    bool addBytes(const QByteArray &bytes)
    {
        m_block += bytes;
        return m_block.size() < kBlockBytes || flush();
    }
    bool flush()
    {
        const bool ok = m_block.isEmpty() || m_device.write(m_block) == m_block.size();
        m_block.clear();
        return ok;
    }

private:
    QIODevice &m_device;
    QByteArray m_block;
};

QString csvField(const QString &text)
{
    const bool plain = std::none_of(text.begin(), text.end(), [](QChar c) {
        return c == QLatin1Char(';') || c == QLatin1Char('"') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
    });
    if (plain)
        return text;
    return QLatin1Char('"') + QString(text).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
}

QString headingOf(const ReportRows &rows, int column)
{
    const ReportSnapshot &s = rows.snapshot();
    if (column == 0)
        return s.dateHeading;
    if (column == 1)
        return s.timeHeading;
    return s.columns[size_t(column - 2)].heading;
}

bool writePdf(const ReportRows &rows, QIODevice &device, ExportProgress &progress, QString &error)
{
    WatchedDevice watched(device);
    const ReportPages pages(rows.snapshot(), rows.count());
    progress.total = pages.pageCount();
    QPdfWriter pdf(&watched);
    pdf.setResolution(int(ReportPages::kUnitsPerInch));
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                  pages.layout().landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                  QMarginsF(0, 0, 0, 0)));
    pdf.setTitle(rows.snapshot().title);
    pdf.setCreator(QStringLiteral("Zarvo-3.2"));
    QPainter painter;
    if (!painter.begin(&pdf)) {
        error = watched.failed() ? watched.reason() : QStringLiteral("PDF");
        return false;
    }
    const QRectF paper(QPointF(0, 0), pdf.pageLayout().fullRectPixels(pdf.resolution()).size());
    for (int page = 0; page < pages.pageCount(); ++page) {
        if (progress.cancel || watched.failed())
            break;
        if (page > 0)
            pdf.newPage();
        pages.paint(painter, paper, page, rows);
        progress.done = page + 1;
    }
    painter.end();
    if (watched.failed()) {
        error = watched.reason();
        return false;
    }
    return true;
}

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
    const QString n = name.toLower();
    if (n == QLatin1String("pdf"))
        return ExportFormat::Pdf;
    if (n == QLatin1String("csv"))
        return ExportFormat::Csv;
    if (n == QLatin1String("html") || n == QLatin1String("htm"))
        return ExportFormat::Html;
    if (n == QLatin1String("xlsx"))
        return ExportFormat::Xlsx;
    return std::nullopt;
}

std::optional<ExportFormat> formatFromPath(const QString &path) { return formatFromName(QFileInfo(path).suffix()); }

QString extension(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Pdf: return QStringLiteral("pdf");
    case ExportFormat::Csv: return QStringLiteral("csv");
    case ExportFormat::Html: return QStringLiteral("html");
    default: return QStringLiteral("xlsx");
    }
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
    base = base.left(31 - suffix.size());
    // A sheet name may not begin or end with an apostrophe, nor be empty.
    if (base.startsWith(QLatin1Char('\'')))
        base[0] = QLatin1Char('_');
    if (base.endsWith(QLatin1Char('\'')))
        base[base.size() - 1] = QLatin1Char('_');
    if (base.trimmed().isEmpty())
        base = QStringLiteral("Report");
    return base + suffix;
}

int dataRowsPerSheet(int sheetRows) { return std::max(1, sheetRows - 3); }

bool writeCsv(const ReportRows &rows, QIODevice &device, ExportProgress &progress, QString &error)
{
    BlockWriter out(device);
    const int columns = rows.columns() + 2;
    progress.total = rows.count();
    QString line;
    for (int c = 0; c < columns; ++c)
        line += (c ? QStringLiteral(";") : QString()) + csvField(headingOf(rows, c));
    bool ok = out.addBytes(QByteArray("\xEF\xBB\xBF")) && out.add(line + QStringLiteral("\r\n"));
    for (int r = 0; ok && r < rows.count(); ++r) {
        if ((r & 1023) == 0) {
            if (progress.cancel)
                return true;
            progress.done = r;
        }
        line.clear();
        for (int c = 0; c < columns; ++c) {
            if (c)
                line += QLatin1Char(';');
            line += csvField(rows.cell(r, c));
        }
        line += QStringLiteral("\r\n");
        ok = out.add(line);
    }
    ok = ok && out.flush();
    if (!ok)
        error = device.errorString();
    else
        progress.done = rows.count();
    return ok;
}

bool writeHtml(const ReportRows &rows, QIODevice &device, ExportProgress &progress, QString &error)
{
    const ReportSnapshot &s = rows.snapshot();
    const PageLayout &layout = layoutFor(rows.columns());
    BlockWriter out(device);
    const int columns = rows.columns() + 2;
    progress.total = rows.count();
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
    for (double cm : layout.widthsCm)
        head += QStringLiteral("<col style=\"width:%1cm\">").arg(cm);
    head += QStringLiteral("</colgroup>\n<thead><tr>");
    for (int c = 0; c < columns; ++c)
        head += QStringLiteral("<th>") + headingOf(rows, c).toHtmlEscaped() + QStringLiteral("</th>");
    head += QStringLiteral("</tr></thead>\n<tbody>\n");
    bool ok = out.add(head);
    QString line;
    for (int r = 0; ok && r < rows.count(); ++r) {
        if ((r & 1023) == 0) {
            if (progress.cancel)
                return true;
            progress.done = r;
        }
        line = QStringLiteral("<tr>");
        for (int c = 0; c < columns; ++c)
            line += QStringLiteral("<td>") + rows.cell(r, c).toHtmlEscaped() + QStringLiteral("</td>");
        line += QStringLiteral("</tr>\n");
        ok = out.add(line);
    }
    ok = ok && out.add(QStringLiteral("</tbody></table>\n</body></html>\n")) && out.flush();
    if (!ok)
        error = device.errorString();
    else
        progress.done = rows.count();
    return ok;
}

ExportResult exportReport(const ReportRows &rows, ExportFormat format, const QString &target,
                          ExportProgress &progress, const ExportOptions &options)
{
    ExportResult result;
    const QString part = target + QStringLiteral(".part");
    QString error;
    bool ok = false;
    if (format == ExportFormat::Xlsx) {
        ok = writeXlsx(rows, part, QFileInfo(target).absolutePath(), options.xlsxSheetRows, progress, error);
    } else {
        std::unique_ptr<QIODevice> device;
        if (options.openDevice) {
            device = options.openDevice(part);
        } else {
            auto file = std::make_unique<QFile>(part);
            if (file->open(QIODevice::WriteOnly | QIODevice::Truncate))
                device = std::move(file);
            else
                error = file->errorString();
        }
        if (device && device->isOpen()) {
            switch (format) {
            case ExportFormat::Pdf: ok = writePdf(rows, *device, progress, error); break;
            case ExportFormat::Csv: ok = writeCsv(rows, *device, progress, error); break;
            default: ok = writeHtml(rows, *device, progress, error); break;
            }
            ok = ok && (progress.cancel || syncFile(*device, error));
            device->close();
        } else if (device) {
            error = device->errorString();
        }
    }
    if (ok && progress.cancel) {
        QFile::remove(part);
        result.status = ExportResult::Cancelled;
        return result;
    }
    if (ok && ::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
        ok = false;
        error = QString::fromLocal8Bit(std::strerror(errno));
    }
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
