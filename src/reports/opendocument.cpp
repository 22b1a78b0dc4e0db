// The OpenDocument writers of exports.h: a spreadsheet (the XLSX export's sheets, block and
// cells) and a text (title, comment and one long table whose heading row repeats on every
// page), each a ZIP whose content.xml is produced while the archive is written.
#include "reports/exportcells.h"
#include "reports/exports.h"
#include "reports/layouts.h"
#include "reports/zipwriter.h"

#include <QDate>

#include <array>
#include <cstdio>

namespace reports {
namespace {

// This is the number of rows per piece handed to ZipWriter: RowPump writes at most this many
// before returning, so each piece of content.xml stays bounded in size.
constexpr int kRowsPerPiece = 256;
// content.xml of a million readings is about half a gigabyte of very repetitive XML: the
// fastest deflate makes it a few percent larger than the default and takes a third of the time.
constexpr int kDeflateLevel = 1;
// Up to nine decimals get their own number style; a value with more decimals uses the nine-decimal
// style, since both the constructor and row() clamp to this value.
constexpr int kMaxDecimals = 9;

// These namespace declarations are shared by the meta, styles and content documents and are
// inserted right after each root element's name.
const char kNamespaces[] =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\""
    " office:version=\"1.2\"";

// Examples: cm(2.3) gives "2.300cm", and mm(20) gives "20.0mm".
QByteArray cm(double value) { return QByteArray::number(value, 'f', 3) + "cm"; }
QByteArray mm(double value) { return QByteArray::number(value, 'f', 1) + "mm"; }

// The manifest lists the root with the document's media type and the three XML entries; the
// mimetype entry itself is not listed.
QByteArray manifest(const char *mediaType)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\""
                      " manifest:version=\"1.2\">\n"
                      " <manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" manifest:media-type=\"")
           + mediaType
           + "\"/>\n"
             " <manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>\n"
             " <manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>\n"
             " <manifest:file-entry manifest:full-path=\"meta.xml\" manifest:media-type=\"text/xml\"/>\n"
             "</manifest:manifest>\n";
}

QByteArray meta(const QString &title)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-meta") + kNamespaces
           + "><office:meta><meta:generator>Zarvo-3.2</meta:generator><dc:title>" + xmlText(title)
           + "</dc:title></office:meta></office:document-meta>\n";
}

// The page of the report's layout, numbered "- n -" at the foot as the printed pages are.
QByteArray pageStyles(const PageLayout &layout)
{
    // The page layout pm1 is A4 in the layout's orientation with the layouts.h margins, and the
    // master page "Default" uses it. content.xml reaches that master page through the ta1 table
    // style and the P1 paragraph style.
    const QSizeF paper = a4Mm(layout.landscape);
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles") + kNamespaces
           + "><office:automatic-styles><style:page-layout style:name=\"pm1\"><style:page-layout-properties"
             " fo:page-width=\"" + mm(paper.width()) + "\" fo:page-height=\"" + mm(paper.height())
           + "\" style:print-orientation=\"" + (layout.landscape ? "landscape" : "portrait") + "\" fo:margin-top=\""
           + mm(kMarginTopMm) + "\" fo:margin-bottom=\"" + mm(kMarginBottomMm) + "\" fo:margin-left=\"" + mm(kMarginLeftMm)
           + "\" fo:margin-right=\"" + mm(kMarginRightMm)
           + "\"/></style:page-layout></office:automatic-styles>"
             "<office:master-styles><style:master-page style:name=\"Default\" style:page-layout-name=\"pm1\">"
             "<style:footer><text:p text:style-name=\"Footer\">- <text:page-number text:select-page=\"current\"/> -</text:p>"
             "</style:footer></style:master-page></office:master-styles></office:document-styles>\n";
}

// A text as paragraphs, one per line.
QByteArray paragraphs(const QString &text, const char *style)
{
    QByteArray out;
    // Text without line breaks gives one paragraph, and an empty text gives a single empty
    // paragraph. A null style leaves out the style attribute.
    for (const QString &line : text.split(QLatin1Char('\n')))
        out += QByteArray("<text:p") + (style ? QByteArray(" text:style-name=\"") + style + '"' : QByteArray()) + '>'
               + xmlText(line) + "</text:p>";
    return out;
}

QByteArray columnStyles(const PageLayout &layout, int columns)
{
    QByteArray out;
    for (int c = 0; c < columns; ++c) {
        // A column past the layout's widths is 2 cm wide. layoutFor holds one width per column for
        // 1 to 10 report columns, so this fallback applies only beyond that.
        const double width = size_t(c) < layout.widthsCm.size() ? layout.widthsCm[size_t(c)] : 2.0;
        out += "<style:style style:name=\"co" + QByteArray::number(c) + "\" style:family=\"table-column\">"
               "<style:table-column-properties style:column-width=\"" + cm(width) + "\"/></style:style>";
    }
    return out;
}

// These properties give a framed, centred, bold 10 pt look to every heading and data cell style of
// the spreadsheet: ceH, ceX, ceD, ceM and ce0 to ce9.
const char kFramed[] = "<style:table-cell-properties fo:border=\"0.5pt solid #000000\"/>"
                       "<style:paragraph-properties fo:text-align=\"center\"/>"
                       "<style:text-properties fo:font-weight=\"bold\" fo:font-size=\"10pt\"/>";

// Reads rows [next, end) of the report into XML pieces, row by row through `row`.
class RowPump
{
public:
    RowPump(const ReportRows &rows, ExportProgress &progress) : m_rows(rows), m_progress(progress) {}
    template<typename Row>
    ZipWriter::Piece pump(QByteArray &out, Row row)
    {
        // m_next survives between calls, so each call resumes where the last one stopped. For
        // example, 600 rows give pieces of 256, 256 and 88, returning More, More and End. A row
        // refused by stepRow ends the stream with Stop, and that row is not written.
        for (int n = 0; n < kRowsPerPiece && m_next < m_rows.count(); ++n, ++m_next) {
            if (!stepRow(m_next, m_progress))
                return ZipWriter::Piece::Stop;
            row(out, m_next);
        }
        return m_next < m_rows.count() ? ZipWriter::Piece::More : ZipWriter::Piece::End;
    }
    int next() const { return m_next; }

private:
    const ReportRows &m_rows;
    ExportProgress &m_progress;
    int m_next = 0;
};

// Produces the spreadsheet's content.xml piece by piece as ZipWriter calls it. The first call
// writes the styles and the first sheet's header block; later calls append rows through RowPump
// and open a new sheet every m_perSheet rows. The call that reaches the end closes the document.
class SpreadsheetContent
{
public:
    SpreadsheetContent(const ReportRows &rows, int sheetRows, ExportProgress &progress)
        : m_rows(rows), m_perSheet(dataRowsPerSheet(sheetRows)), m_pump(rows, progress)
    {
        // Each column's cell style is its default, so that most cells need none of their own:
        // the date's, the time's and the number style of the first reading's value.
        m_columnStyles << "ceD" << "ceM";
        // Report columns start at index 2, after date and time, and with no rows every report
        // column defaults to ceX. If tableNumber reports 2 decimals for the first row's cell, the
        // column defaults to ce2, and later cells with 2 decimals then carry no style attribute.
        for (int c = 2; c < rows.columns() + 2; ++c) {
            double value = 0;
            int decimals = 0;
            const bool number = rows.count() > 0 && tableNumber(rows.cell(0, c), value, decimals);
            m_columnStyles << (number ? "ce" + QByteArray::number(std::min(decimals, kMaxDecimals)) : QByteArray("ceX"));
        }
    }

    ZipWriter::Piece operator()(QByteArray &out)
    {
        if (!m_started) {
            m_started = true;
            head(out);
            beginSheet(out, 1);
            // An empty report gets its header block and is closed in the same call, so its one
            // sheet holds only the title, the comment and the headings.
            return m_rows.count() == 0 ? finish(out) : ZipWriter::Piece::More;
        }
        const ZipWriter::Piece p = m_pump.pump(out, [this](QByteArray &o, int r) {
            // A new sheet starts at each multiple of m_perSheet. With sheetRows 10, m_perSheet is
            // 7, so row 7 opens sheet 2 and row 14 opens sheet 3; row 0 is already on sheet 1 from
            // the first call.
            if (r > 0 && r % m_perSheet == 0) {
                o += "</table:table>";
                beginSheet(o, r / m_perSheet + 1);
            }
            row(o, r);
        });
        return p == ZipWriter::Piece::End ? finish(out) : p;
    }

private:
    void head(QByteArray &out)
    {
        const int columns = m_rows.columns() + 2;
        out += QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content") + kNamespaces
               + "><office:automatic-styles>";
        // Dates show as day.month.year with the long year, and the time style adds seconds only
        // when the rows' times carry them.
        out += "<number:date-style style:name=\"Nd\"><number:day/><number:text>.</number:text><number:month/>"
               "<number:text>.</number:text><number:year number:style=\"long\"/></number:date-style>";
        out += "<number:time-style style:name=\"Nt\"><number:hours number:style=\"long\"/><number:text>:</number:text>"
               "<number:minutes number:style=\"long\"/>";
        if (m_rows.timeWithSeconds())
            out += "<number:text>:</number:text><number:seconds number:style=\"long\"/>";
        out += "</number:time-style>";
        // These are ten number styles, Nn0 to Nn9, one per decimal count. Each is paired below
        // with the cell style ce0 to ce9 of the same count, which the constructor and row() pick
        // by name.
        for (int d = 0; d <= kMaxDecimals; ++d)
            out += "<number:number-style style:name=\"Nn" + QByteArray::number(d) + "\"><number:number number:decimal-places=\""
                   + QByteArray::number(d) + "\" number:min-integer-digits=\"1\"/></number:number-style>";
        out += columnStyles(layoutFor(m_rows.columns()), columns);
        // ta1 ties every sheet to the master page Default, so printing uses the page from
        // pageStyles.
        out += "<style:style style:name=\"ta1\" style:family=\"table\" style:master-page-name=\"Default\">"
               "<style:table-properties table:display=\"true\"/></style:style>";
        out += "<style:style style:name=\"ceT\" style:family=\"table-cell\"><style:text-properties fo:font-weight=\"bold\""
               " fo:font-size=\"14pt\"/></style:style>";
        out += "<style:style style:name=\"ceC\" style:family=\"table-cell\"><style:table-cell-properties fo:wrap-option=\"wrap\""
               " style:vertical-align=\"top\"/></style:style>";
        out += QByteArray("<style:style style:name=\"ceH\" style:family=\"table-cell\">") + kFramed + "</style:style>";
        out += QByteArray("<style:style style:name=\"ceX\" style:family=\"table-cell\">") + kFramed + "</style:style>";
        out += QByteArray("<style:style style:name=\"ceD\" style:family=\"table-cell\" style:data-style-name=\"Nd\">") + kFramed
               + "</style:style>";
        out += QByteArray("<style:style style:name=\"ceM\" style:family=\"table-cell\" style:data-style-name=\"Nt\">") + kFramed
               + "</style:style>";
        for (int d = 0; d <= kMaxDecimals; ++d)
            out += "<style:style style:name=\"ce" + QByteArray::number(d) + "\" style:family=\"table-cell\" style:data-style-name=\"Nn"
                   + QByteArray::number(d) + "\">" + kFramed + "</style:style>";
        out += "</office:automatic-styles><office:body><office:spreadsheet>";
    }

    void beginSheet(QByteArray &out, int sheet)
    {
        const ReportSnapshot &s = m_rows.snapshot();
        const int columns = m_rows.columns() + 2;
        // Sheet names come from sheetName, which appends " (k)" from the second sheet on.
        out += "<table:table table:name=\"" + xmlText(sheetName(s.title, sheet)) + "\" table:style-name=\"ta1\">";
        // Each column names its default cell style from m_columnStyles, which lets row() leave out
        // any style that matches.
        for (int c = 0; c < columns; ++c)
            out += "<table:table-column table:style-name=\"co" + QByteArray::number(c) + "\" table:default-cell-style-name=\""
                   + m_columnStyles[c] + "\"/>";
        out += "<table:table-row><table:table-cell table:style-name=\"ceT\" office:value-type=\"string\">"
               + paragraphs(s.title, nullptr) + "</table:table-cell></table:table-row>";
        out += "<table:table-row>";
        // The comment row is always written, as an empty cell when there is no comment. This keeps
        // every sheet's block at three rows, as dataRowsPerSheet assumes.
        if (!s.comment.isEmpty())
            out += "<table:table-cell table:style-name=\"ceC\" office:value-type=\"string\">" + paragraphs(s.comment, nullptr)
                   + "</table:table-cell>";
        else
            out += "<table:table-cell table:style-name=\"ceC\"/>";
        // The headings sit in table-header-rows, which repeat at the top of every printed page.
        out += "</table:table-row><table:table-header-rows><table:table-row>";
        for (int c = 0; c < columns; ++c)
            out += "<table:table-cell table:style-name=\"ceH\" office:value-type=\"string\"><text:p>" + xmlText(headingOf(m_rows, c))
                   + "</text:p></table:table-cell>";
        out += "</table:table-row></table:table-header-rows>";
    }

    void row(QByteArray &out, int r)
    {
        // The date string is cached per day, so consecutive readings of the same day reuse it;
        // m_day starts at -1, so the first row always computes it. Days count from 1899-12-30, so
        // day 1 gives "1899-12-31".
        const DaySecond t = daySecondOf(m_rows.time(r));
        if (t.day != m_day) {
            m_day = t.day;
            m_dayValue = QDate(1899, 12, 30).addDays(t.day).toString(Qt::ISODate).toLatin1();
        }
        out += "<table:table-row><table:table-cell office:value-type=\"date\" office:date-value=\"" + m_dayValue
               + "\"/><table:table-cell office:value-type=\"time\" office:time-value=\"PT";
        std::array<char, 16> hms{};
        // The time is written as an ISO 8601 duration: second 3725 gives "01H02M05S" after the
        // "PT" already written.
        std::snprintf(hms.data(), hms.size(), "%02dH%02dM%02dS", int(t.second / 3600), int(t.second / 60 % 60), int(t.second % 60));
        out += hms.data();
        out += "\"/>";
        for (int c = 2; c < m_rows.columns() + 2; ++c) {
            const QString text = m_rows.cell(r, c);
            double value = 0;
            int decimals = 0;
            const bool number = tableNumber(text, value, decimals);
            // A number's cell style is the one for its decimals, clamped to kMaxDecimals; anything
            // else gets ceX. The style attribute is written only where it differs from the
            // column's default.
            const QByteArray style = number ? "ce" + QByteArray::number(std::min(decimals, kMaxDecimals)) : QByteArray("ceX");
            out += "<table:table-cell";
            if (style != m_columnStyles[c])
                out += " table:style-name=\"" + style + '"';
            // The value is the cell's text with a decimal comma turned into a point, so "3,14"
            // gives office:value="3.14". Empty text gives a cell with no value at all.
            if (number)
                out += " office:value-type=\"float\" office:value=\"" + text.toLatin1().replace(',', '.') + "\"/>";
            else if (text.isEmpty())
                out += "/>";
            else
                out += " office:value-type=\"string\"><text:p>" + xmlText(text) + "</text:p></table:table-cell>";
        }
        out += "</table:table-row>";
    }

    ZipWriter::Piece finish(QByteArray &out)
    {
        // This closes the last sheet's table, whichever sheet that is.
        out += "</table:table></office:spreadsheet></office:body></office:document-content>\n";
        return ZipWriter::Piece::End;
    }

    const ReportRows &m_rows;
    const int m_perSheet;
    RowPump m_pump;
    QList<QByteArray> m_columnStyles;
    bool m_started = false;
    qint64 m_day = -1;
    QByteArray m_dayValue;
};

// Produces the text document's content.xml the same way: the first call writes the styles, title,
// comment and table header, and later calls append up to 256 rows each, with every cell written as
// a string.
class TextContent
{
public:
    TextContent(const ReportRows &rows, ExportProgress &progress) : m_rows(rows), m_pump(rows, progress) {}

    ZipWriter::Piece operator()(QByteArray &out)
    {
        if (!m_started) {
            m_started = true;
            head(out);
            return m_rows.count() == 0 ? finish(out) : ZipWriter::Piece::More;
        }
        const ZipWriter::Piece p = m_pump.pump(out, [this](QByteArray &o, int r) {
            o += "<table:table-row>";
            for (int c = 0; c < m_rows.columns() + 2; ++c) {
                o += "<table:table-cell table:style-name=\"C1\" office:value-type=\"string\"><text:p text:style-name=\"P3\">";
                appendXml(o, m_rows.cell(r, c));
                o += "</text:p></table:table-cell>";
            }
            o += "</table:table-row>";
        });
        return p == ZipWriter::Piece::End ? finish(out) : p;
    }

private:
    void head(QByteArray &out)
    {
        const ReportSnapshot &s = m_rows.snapshot();
        const PageLayout &layout = layoutFor(m_rows.columns());
        const int columns = m_rows.columns() + 2;
        // The table's width is the sum of its column widths, e.g. 6.10 + 6.20 + 6.20 = 18.5 cm for
        // one report column, written as "18.500cm".
        double width = 0;
        for (int c = 0; c < columns; ++c)
            width += size_t(c) < layout.widthsCm.size() ? layout.widthsCm[size_t(c)] : 2.0;
        out += QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content") + kNamespaces
               + "><office:automatic-styles>";
        // P1 carries the master page Default, so the title paragraph starts the page layout from
        // pageStyles.
        out += "<style:style style:name=\"P1\" style:family=\"paragraph\" style:master-page-name=\"Default\">"
               "<style:paragraph-properties fo:text-align=\"center\"/><style:text-properties style:font-name=\"Liberation Sans\""
               " fo:font-size=\"14pt\" fo:font-weight=\"bold\"/></style:style>";
        out += "<style:style style:name=\"P2\" style:family=\"paragraph\"><style:paragraph-properties fo:text-align=\"center\"/>"
               "<style:text-properties style:font-name=\"Liberation Sans\" fo:font-size=\"10pt\"/></style:style>";
        out += "<style:style style:name=\"P3\" style:family=\"paragraph\"><style:paragraph-properties fo:text-align=\"center\"/>"
               "<style:text-properties style:font-name=\"Liberation Sans\" fo:font-size=\"10pt\" fo:font-weight=\"bold\"/>"
               "</style:style>";
        out += "<style:style style:name=\"T1\" style:family=\"table\"><style:table-properties style:width=\"" + cm(width)
               + "\" table:align=\"center\"/></style:style>";
        out += "<style:style style:name=\"C1\" style:family=\"table-cell\"><style:table-cell-properties"
               " fo:border=\"0.5pt solid #000000\" fo:padding=\"0.02cm\"/></style:style>";
        out += columnStyles(layout, columns);
        out += "</office:automatic-styles><office:body><office:text>";
        out += paragraphs(s.title, "P1");
        if (!s.comment.isEmpty())
            out += paragraphs(s.comment, "P2");
        // The whole report goes in one table, and its heading row, in table-header-rows, repeats
        // on each page.
        out += "<table:table table:name=\"Report\" table:style-name=\"T1\">";
        for (int c = 0; c < columns; ++c)
            out += "<table:table-column table:style-name=\"co" + QByteArray::number(c) + "\"/>";
        out += "<table:table-header-rows><table:table-row>";
        for (int c = 0; c < columns; ++c)
            out += "<table:table-cell table:style-name=\"C1\" office:value-type=\"string\"><text:p text:style-name=\"P3\">"
                   + xmlText(headingOf(m_rows, c)) + "</text:p></table:table-cell>";
        out += "</table:table-row></table:table-header-rows>";
    }

    ZipWriter::Piece finish(QByteArray &out)
    {
        out += "</table:table></office:text></office:body></office:document-content>\n";
        return ZipWriter::Piece::End;
    }

    const ReportRows &m_rows;
    RowPump m_pump;
    bool m_started = false;
};

// The entries are written in this order, with mimetype first as OpenDocument requires, and &&
// stops at the first entry that fails. content.xml is pulled from the producer while it is
// compressed at level 1. The progress total is the row count, and done is set to it only on
// success.
bool writeOpenDocument(const ReportRows &rows, const QString &path, const char *mediaType, ZipWriter::Producer content,
                       ExportProgress &progress, QString &error)
{
    progress.setTotal(rows.count());
    ZipWriter zip(path);
    const bool ok = zip.add("mimetype", mediaType, true) && zip.add("META-INF/manifest.xml", manifest(mediaType))
                    && zip.add("meta.xml", meta(rows.snapshot().title))
                    && zip.add("styles.xml", pageStyles(layoutFor(rows.columns()))) && zip.addStream("content.xml", content, kDeflateLevel)
                    && zip.close();
    // The cancel is checked before ok, whatever ok is, so that exportReport sees the cancel and
    // removes the part instead of reporting a failure.
    if (progress.cancelled())
        return true; // nothing was written
    if (!ok) {
        error = zip.error();
        return false;
    }
    progress.setDone(rows.count());
    return true;
}

} // namespace

// The spreadsheet's producer splits the rows into sheets of dataRowsPerSheet(sheetRows) data rows
// each.
bool writeOds(const ReportRows &rows, const QString &path, int sheetRows, ExportProgress &progress, QString &error)
{
    return writeOpenDocument(rows, path, "application/vnd.oasis.opendocument.spreadsheet",
                             SpreadsheetContent(rows, sheetRows, progress), progress, error);
}

bool writeOdt(const ReportRows &rows, const QString &path, ExportProgress &progress, QString &error)
{
    return writeOpenDocument(rows, path, "application/vnd.oasis.opendocument.text", TextContent(rows, progress), progress,
                             error);
}

} // namespace reports
