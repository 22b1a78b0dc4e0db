// The XLSX writer of exports.h, on libxlsxwriter in constant-memory mode: rows go to the
// sheet's temporary file in the target folder as they are written, so memory stays flat.
#include "reports/exportcells.h"
#include "reports/exports.h"
#include "reports/layouts.h"
#include "reports/reportdata.h"

#include <QByteArray>
#include <QHash>

#include <xlsxwriter.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace reports {
namespace {

constexpr int kTextMax = 32767;    // characters in one cell
constexpr double kCharsPerCm = 5.0; // column width units (characters of the default font) per cm

class Workbook
{
public:
    Workbook(const QString &path, const QString &tmpDir)
        : m_tmpDir(tmpDir.toLocal8Bit())
    {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = m_tmpDir.data();
        options.use_zip64 = LXW_TRUE;
        m_book = workbook_new_opt(path.toLocal8Bit().constData(), &options);
    }
    ~Workbook()
    {
        if (m_book)
            lxw_workbook_free(m_book);
    }
    lxw_workbook *get() const { return m_book; }
    lxw_error close()
    {
        const lxw_error e = workbook_close(m_book); // frees the workbook whatever the result
        m_book = nullptr;
        return e;
    }

private:
    QByteArray m_tmpDir;
    lxw_workbook *m_book = nullptr;
};

struct Failure
{
    QString reason;
};

void check(lxw_error e)
{
    if (e != LXW_NO_ERROR)
        throw Failure{QString::fromUtf8(lxw_strerror(e))};
}

QByteArray utf8Cut(const QString &text) { return text.left(kTextMax).toUtf8(); }

class SheetWriter
{
public:
    SheetWriter(lxw_workbook *book, const ReportRows &rows) : m_book(book), m_rows(rows)
    {
        m_title = workbook_add_format(book);
        format_set_bold(m_title);
        format_set_font_size(m_title, 14);
        m_comment = workbook_add_format(book);
        format_set_text_wrap(m_comment);
        format_set_align(m_comment, LXW_ALIGN_VERTICAL_TOP);
        m_heading = workbook_add_format(book);
        format_set_bold(m_heading);
        format_set_text_wrap(m_heading);
        format_set_border(m_heading, LXW_BORDER_THIN);
        format_set_align(m_heading, LXW_ALIGN_CENTER);
        format_set_align(m_heading, LXW_ALIGN_VERTICAL_CENTER);
        m_date = cellFormat("d.m.yyyy");
        m_time = cellFormat(rows.timeWithSeconds() ? "hh:mm:ss" : "hh:mm");
        m_text = cellFormat(nullptr);
    }

    lxw_worksheet *begin(int sheet)
    {
        const ReportSnapshot &s = m_rows.snapshot();
        const QByteArray name = sheetName(s.title, sheet).toUtf8();
        lxw_worksheet *ws = workbook_add_worksheet(m_book, name.constData());
        if (!ws)
            throw Failure{QStringLiteral("worksheet \"%1\" not added").arg(QString::fromUtf8(name))};
        const PageLayout &layout = layoutFor(m_rows.columns());
        worksheet_set_paper(ws, 9); // A4
        if (layout.landscape)
            worksheet_set_landscape(ws);
        else
            worksheet_set_portrait(ws);
        worksheet_set_margins(ws, kMarginLeftMm / 25.4, kMarginRightMm / 25.4, kMarginTopMm / 25.4, kMarginBottomMm / 25.4);
        check(worksheet_set_footer(ws, "&C- &P -"));
        for (size_t c = 0; c < layout.widthsCm.size(); ++c)
            check(worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), layout.widthsCm[c] * kCharsPerCm, nullptr));
        check(worksheet_repeat_rows(ws, 2, 2));
        worksheet_freeze_panes(ws, 3, 0);

        const QByteArray title = utf8Cut(s.title);
        check(worksheet_write_string(ws, 0, 0, title.constData(), m_title));
        if (!s.comment.isEmpty()) {
            check(worksheet_set_row(ws, 1, 13.0 * double(s.comment.count(QLatin1Char('\n')) + 1), nullptr));
            check(worksheet_write_string(ws, 1, 0, utf8Cut(s.comment).constData(), m_comment));
        }
        for (int c = 0; c < m_rows.columns() + 2; ++c)
            check(worksheet_write_string(ws, 2, lxw_col_t(c), utf8Cut(headingOf(m_rows, c)).constData(), m_heading));
        return ws;
    }

    void row(lxw_worksheet *ws, lxw_row_t at, int r)
    {
        const DaySecond t = daySecondOf(m_rows.time(r));
        check(worksheet_write_number(ws, at, 0, double(t.day), m_date));
        check(worksheet_write_number(ws, at, 1, double(t.second) / 86400.0, m_time));
        for (int c = 2; c < m_rows.columns() + 2; ++c) {
            const QString text = m_rows.cell(r, c);
            double value = 0;
            int decimals = 0;
            if (tableNumber(text, value, decimals))
                check(worksheet_write_number(ws, at, lxw_col_t(c), value, numberFormat(decimals)));
            else if (!text.isEmpty())
                check(worksheet_write_string(ws, at, lxw_col_t(c), utf8Cut(text).constData(), m_text));
        }
    }

private:
    lxw_format *cellFormat(const char *numFormat)
    {
        lxw_format *f = workbook_add_format(m_book);
        format_set_bold(f);
        format_set_border(f, LXW_BORDER_THIN);
        format_set_align(f, LXW_ALIGN_CENTER);
        if (numFormat)
            format_set_num_format(f, numFormat);
        return f;
    }
    lxw_format *numberFormat(int decimals)
    {
        lxw_format *&f = m_numbers[decimals];
        if (!f) {
            const QByteArray pattern = decimals > 0 ? "0." + QByteArray(decimals, '0') : QByteArray("0");
            f = cellFormat(pattern.constData());
        }
        return f;
    }

    lxw_workbook *m_book;
    const ReportRows &m_rows;
    lxw_format *m_title, *m_comment, *m_heading, *m_date, *m_time, *m_text;
    QHash<int, lxw_format *> m_numbers;
};

} // namespace

bool writeXlsx(const ReportRows &rows, const QString &path, const QString &tmpDir, int sheetRows,
               ExportProgress &progress, QString &error)
{
    progress.total = rows.count();
    Workbook book(path, tmpDir);
    if (!book.get()) {
        error = QStringLiteral("the workbook cannot be created");
        return false;
    }
    try {
        SheetWriter writer(book.get(), rows);
        const int perSheet = dataRowsPerSheet(sheetRows);
        int sheet = 1;
        lxw_worksheet *ws = writer.begin(sheet);
        for (int r = 0, at = 0; r < rows.count(); ++r, ++at) {
            if ((r & 1023) == 0) {
                if (progress.cancel)
                    return true; // the workbook is freed unwritten
                progress.done = r;
            }
            if (at == perSheet) {
                ws = writer.begin(++sheet);
                at = 0;
            }
            writer.row(ws, lxw_row_t(3 + at), r);
        }
        lxw_doc_properties props{};
        const QByteArray title = rows.snapshot().title.toUtf8();
        props.title = const_cast<char *>(title.constData());
        check(workbook_set_properties(book.get(), &props));
        // The archive is written here: a full disk or a folder gone shows as the system's reason.
        errno = 0;
        const lxw_error e = book.close();
        if (e != LXW_NO_ERROR && errno != 0)
            throw Failure{QString::fromLocal8Bit(std::strerror(errno))};
        check(e);
    } catch (const Failure &f) {
        error = f.reason;
        return false;
    }
    progress.done = rows.count();
    return true;
}

} // namespace reports
