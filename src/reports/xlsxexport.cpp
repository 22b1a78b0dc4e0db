// The XLSX writer of exports.h: the workbook's parts written as XML into a ZIP, each sheet
// produced row by row while the archive is written (memory flat whatever the length). Numbers
// are the table's texts with a decimal point, texts inline strings, and the decimals of a
// number are one of a few cell styles made once.
#include "reports/exportcells.h"
#include "reports/exports.h"
#include "reports/layouts.h"
#include "reports/reportdata.h"
#include "reports/zipwriter.h"

#include <QByteArray>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace reports {
namespace {

// Longest text one cell takes; addTextCell cuts longer texts to this many QString units (UTF-16
// code units), and the rest of the text is lost.
constexpr int kTextMax = 32767;     // characters in one cell
// A layout width of 3.2 cm becomes a column width of 16 in begin().
constexpr double kCharsPerCm = 5.0; // column width units (characters of the default font) per cm
// Rows appended per producer call: a piece holds at most this many rows of XML, plus the sheet's
// head on the first call and its tail on the last, so the buffer stays small however long the
// sheet is.
constexpr int kRowsPerPiece = 256;
// A sheet of a million readings is a few hundred megabytes of very repetitive XML: the
// fastest deflate makes it a little larger and takes a fraction of the time.
constexpr int kDeflateLevel = 1;
// Number styles run from Number0 (no decimals) to Number0 + kMaxDecimals; a value with more
// decimals gets the last one, so it is shown rounded to nine places while its <v> keeps the full
// text.
constexpr int kMaxDecimals = 9;

// Cell styles, by their index in styles.xml.
enum Style { Plain, Title, Comment, Heading, Date, Time, Text, Number0 };

const char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char kMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char kRelationships[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char kPackageRelationships[] = "http://schemas.openxmlformats.org/package/2006/relationships";

// Shortest text that reads back as the same double, always with '.' whatever the locale, since
// std::to_chars ignores it: 0.5 gives "0.5" and 2.0 gives "2". The 32-byte buffer holds any such
// text.
QByteArray number(double value)
{
    char text[32];
    return QByteArray(text, std::to_chars(text, text + sizeof text, value).ptr - text);
}

// Column letters of a cell reference: A...Z, AA...
QByteArray columnName(int column)
{
    QByteArray name;
    // Bijective base 26 on the 0-based column: column 0 gives c = 1 and "A"; column 26 gives c =
    // 27, 'A' then c = 1 and 'A', so "AA"; column 27 gives c = 28, 'B' (27 % 26 = 1) then 'A', so
    // "AB".
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        name.prepend(char('A' + (c - 1) % 26));
    return name;
}

// An inline string cell; blanks at the ends and line breaks kept.
void addTextCell(QByteArray &out, const QByteArray &reference, int style, const QString &text)
{
    // The text is cut before it is tested and escaped, so the preserve attribute depends on the
    // kept part only.
    const QString cut = text.left(kTextMax);
    out += "<c r=\"" + reference + "\" s=\"" + QByteArray::number(style) + "\" t=\"inlineStr\"><is><t";
    // Only texts that need it get the attribute: a blank at either end or a line break; an empty
    // cut text is written without it.
    if (!cut.isEmpty() && (cut.front().isSpace() || cut.back().isSpace() || cut.contains(QLatin1Char('\n'))))
        out += " xml:space=\"preserve\"";
    out += '>';
    appendXml(out, cut);
    out += "</t></is></c>";
}

// A table number ("-12,50") as a cell value ("-12.5"): its decimals, or -1 for a text that
// is no number ("...", an angle in degrees, minutes and seconds).
int toValue(QByteArray &text)
{
    const qsizetype n = text.size();
    // An optional leading '-' is skipped; at least one digit must follow, so "-" alone and an
    // empty text give -1.
    qsizetype i = n > 0 && text[0] == '-' ? 1 : 0;
    const qsizetype digits = i;
    while (i < n && text[i] >= '0' && text[i] <= '9')
        ++i;
    if (i == digits)
        return -1;
    if (i == n)
        return 0;
    // Only a decimal comma is accepted: "1.5" or "12 m" give -1 and stay texts.
    if (text[i] != ',')
        return -1;
    const qsizetype comma = i;
    for (++i; i < n; ++i)
        if (text[i] < '0' || text[i] > '9')
            return -1;
    // A trailing comma ("12,") has no decimals and stays a text.
    const int decimals = int(n - comma - 1);
    if (decimals == 0)
        return -1;
    // The shortest text of the same double: no trailing zeros, no point without decimals.
    qsizetype end = n;
    // The loop stops at the comma at the latest: "-12,50" ends at "-12,5", becomes "-12.5" and
    // returns 2; "7,00" strips to "7,", the comma is dropped, giving "7", and it still returns 2
    // so its style shows two decimals.
    while (text[end - 1] == '0')
        --end;
    if (end == comma + 1)
        end = comma;
    // The text is changed only here, after every -1 return, so a text that is no number is left as
    // it was.
    text.truncate(end);
    if (end > comma)
        text[comma] = '.';
    return decimals;
}

class Book
{
public:
    // m_sheets uses m_perSheet, which is declared before it and so initialised first. The count is
    // rounded up with at least one sheet: 2500 rows at 1000 per sheet give (2500 + 999) / 1000 = 3
    // sheets, and no rows still give one sheet with its title and headings.
    Book(const ReportRows &rows, int sheetRows, ExportProgress &progress)
        : m_rows(rows), m_progress(progress), m_perSheet(dataRowsPerSheet(sheetRows)),
          m_sheets(std::max(1, (rows.count() + m_perSheet - 1) / m_perSheet))
    {
        // One column name for the date, one for the time, then one for each of the table's
        // columns, built once so row() only copies them.
        for (int c = 0; c < rows.columns() + 2; ++c)
            m_columns.push_back(columnName(c));
        // The texts of styles 0 to Number0 + kMaxDecimals, so row() appends an index without
        // formatting a number for each cell.
        for (int style = 0; style <= Number0 + kMaxDecimals; ++style)
            m_styles.push_back(QByteArray::number(style));
    }

    int sheets() const { return m_sheets; }

    // One Override per sheet part, named as writeXlsx adds them, sheet1.xml to sheetN.xml; parts
    // not listed by name take the xml or rels default.
    QByteArray contentTypes() const
    {
        QByteArray out = kXmlHead;
        out += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
               "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
               "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
               "<Override PartName=\"/xl/workbook.xml\""
               " ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
               "<Override PartName=\"/xl/styles.xml\""
               " ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
               "<Override PartName=\"/docProps/core.xml\""
               " ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>";
        for (int s = 1; s <= m_sheets; ++s)
            out += "<Override PartName=\"/xl/worksheets/sheet" + QByteArray::number(s)
                   + ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        out += "</Types>";
        return out;
    }

    // The package's root relationships: the workbook as the office document and core.xml as its
    // properties.
    static QByteArray packageRelationships()
    {
        return QByteArray(kXmlHead) + "<Relationships xmlns=\"" + kPackageRelationships + "\">"
               "<Relationship Id=\"rId1\" Type=\"" + kRelationships + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
               "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
               "core-properties\" Target=\"docProps/core.xml\"/></Relationships>";
    }

    QByteArray core() const
    {
        return QByteArray(kXmlHead)
               + "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\""
                 " xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>"
               + xmlText(m_rows.snapshot().title) + "</dc:title><dc:creator>Zarvo-3.2</dc:creator></cp:coreProperties>";
    }

    QByteArray workbook() const
    {
        const QString &title = m_rows.snapshot().title;
        QByteArray sheets, titles;
        for (int s = 1; s <= m_sheets; ++s) {
            // Sheet s gets sheetId s and relationship rIdS, which workbookRelationships points at
            // worksheets/sheetS.xml; in the print titles localSheetId counts from 0 (s - 1), and a
            // quote in the name is doubled inside the quoted reference, so a sheet named It's
            // gives 'It''s'!$3:$3.
            const QString name = sheetName(title, s);
            sheets += "<sheet name=\"" + xmlText(name) + "\" sheetId=\"" + QByteArray::number(s) + "\" r:id=\"rId"
                      + QByteArray::number(s) + "\"/>";
            // The heading row printed at the top of every page.
            titles += "<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"" + QByteArray::number(s - 1) + "\">"
                      + xmlText(QLatin1Char('\'') + QString(name).replace(QLatin1Char('\''), QStringLiteral("''"))
                                + QStringLiteral("'!$3:$3"))
                      + "</definedName>";
        }
        return QByteArray(kXmlHead) + "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRelationships
               + "\"><bookViews><workbookView/></bookViews><sheets>" + sheets + "</sheets><definedNames>" + titles
               + "</definedNames></workbook>";
    }

    QByteArray workbookRelationships() const
    {
        QByteArray out = QByteArray(kXmlHead) + "<Relationships xmlns=\"" + kPackageRelationships + "\">";
        for (int s = 1; s <= m_sheets; ++s)
            out += "<Relationship Id=\"rId" + QByteArray::number(s) + "\" Type=\"" + kRelationships
                   + "/worksheet\" Target=\"worksheets/sheet" + QByteArray::number(s) + ".xml\"/>";
        // The styles part takes the id after the last sheet's, rId(N + 1), so no id is used twice.
        out += "<Relationship Id=\"rId" + QByteArray::number(m_sheets + 1) + "\" Type=\"" + kRelationships
               + "/styles\" Target=\"styles.xml\"/></Relationships>";
        return out;
    }

    // The fonts, borders, number formats and cell styles of the Style indices.
    QByteArray styles() const
    {
        // Custom number format ids start at 164, above the built-in ones: 164 is the date, 165 the
        // time with or without seconds, and 166 + d a number with d decimals.
        QByteArray formats = "<numFmt numFmtId=\"164\" formatCode=\"d.m.yyyy\"/><numFmt numFmtId=\"165\" formatCode=\"";
        formats += m_rows.timeWithSeconds() ? "hh:mm:ss" : "hh:mm";
        formats += "\"/>";
        QByteArray numbers;
        for (int d = 0; d <= kMaxDecimals; ++d) {
            const QByteArray id = QByteArray::number(166 + d);
            // d = 0 gives "0" and d = 3 gives "0.000"; the cell style of the same d is framed
            // around it, so style Number0 + d uses format 166 + d.
            formats += "<numFmt numFmtId=\"" + id + "\" formatCode=\"" + (d > 0 ? "0." + QByteArray(d, '0') : QByteArray("0")) + "\"/>";
            numbers += framed(id);
        }
        // The counts must match the lists: 2 + (kMaxDecimals + 1) = 12 formats, and cellXfs in
        // Style order, which is Plain, Title, Comment and Heading written out, then Date, Time and
        // Text framed around 164, 165 and the General format 0, then the ten number styles,
        // Number0 + kMaxDecimals + 1 = 17 in all.
        return QByteArray(kXmlHead) + "<styleSheet xmlns=\"" + kMain + "\"><numFmts count=\""
               + QByteArray::number(kMaxDecimals + 3) + "\">" + formats
               + "</numFmts><fonts count=\"3\">"
                 "<font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
                 "<font><b/><sz val=\"14\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
                 "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
                 "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
                 "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
                 "<borders count=\"2\"><border><left/><right/><top/><bottom/><diagonal/></border>"
                 "<border><left style=\"thin\"><color auto=\"1\"/></left><right style=\"thin\"><color auto=\"1\"/></right>"
                 "<top style=\"thin\"><color auto=\"1\"/></top><bottom style=\"thin\"><color auto=\"1\"/></bottom>"
                 "<diagonal/></border></borders>"
                 "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
                 "<cellXfs count=\"" + QByteArray::number(Number0 + kMaxDecimals + 1) + "\">"
                 "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
                 "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
                 "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyAlignment=\"1\">"
                 "<alignment vertical=\"top\" wrapText=\"1\"/></xf>"
                 "<xf numFmtId=\"0\" fontId=\"2\" fillId=\"0\" borderId=\"1\" xfId=\"0\" applyFont=\"1\" applyBorder=\"1\""
                 " applyAlignment=\"1\"><alignment horizontal=\"center\" vertical=\"center\" wrapText=\"1\"/></xf>"
               + framed("164") + framed("165") + framed("0") + numbers
               + "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
                 "</styleSheet>";
    }

    // Sheet `sheet` (1...), produced a piece at a time.
    ZipWriter::Producer sheet(int sheet)
    {
        // This sheet holds data rows first to end - 1; the last sheet may have fewer, and with no
        // rows end equals first.
        const int first = (sheet - 1) * m_perSheet;
        const int end = std::min(m_rows.count(), first + m_perSheet);
        // The lambda keeps this, so the Book must outlive the ZipWriter's close(), which calls it;
        // next and started carry the position from one call to the next.
        return [this, sheet, next = first, end, started = false](QByteArray &out) mutable {
            // The worksheet head and the three top rows go only into the first piece.
            if (!started) {
                started = true;
                begin(out);
            }
            for (int n = 0; n < kRowsPerPiece && next < end; ++n, ++next) {
                // When stepRow returns false the producer returns Stop and the whole archive is
                // abandoned.
                if (!stepRow(next, m_progress))
                    return ZipWriter::Piece::Stop;
                // Data starts in sheet row 4, below title, comment and headings: with 1000 rows
                // per sheet, data row 1000 is the first on sheet 2 and goes to row 1000 - 1000 + 4
                // = 4.
                row(out, next, next - (sheet - 1) * m_perSheet + 4);
            }
            if (next < end)
                return ZipWriter::Piece::More;
            // The tail is appended to the piece with the last rows, so a sheet with no rows is
            // begin, finish and End in a single call.
            finish(out);
            return ZipWriter::Piece::End;
        };
    }

private:
    // Bold font 2, thin border 1 and centred: the look of the date, time, text and number styles,
    // which differ only by their number format.
    static QByteArray framed(const QByteArray &format)
    {
        return "<xf numFmtId=\"" + format + "\" fontId=\"2\" fillId=\"0\" borderId=\"1\" xfId=\"0\" applyNumberFormat=\"1\""
               " applyFont=\"1\" applyBorder=\"1\" applyAlignment=\"1\"><alignment horizontal=\"center\"/></xf>";
    }

    // The page, the frozen block and its three rows: title, comment and headings.
    void begin(QByteArray &out)
    {
        const ReportSnapshot &s = m_rows.snapshot();
        const PageLayout &layout = layoutFor(m_rows.columns());
        out += kXmlHead;
        out += QByteArray("<worksheet xmlns=\"") + kMain + "\" xmlns:r=\"" + kRelationships + "\">";
        // ySplit 3 with topLeftCell A4 freezes rows 1 to 3, so title, comment and headings stay in
        // view while scrolling.
        out += "<sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"3\" topLeftCell=\"A4\" activePane=\"bottomLeft\""
               " state=\"frozen\"/><selection pane=\"bottomLeft\"/></sheetView></sheetViews>"
               "<sheetFormatPr defaultRowHeight=\"15\"/><cols>";
        // One col element per width of the layout chosen for this number of columns.
        for (size_t c = 0; c < layout.widthsCm.size(); ++c)
            out += "<col min=\"" + QByteArray::number(c + 1) + "\" max=\"" + QByteArray::number(c + 1) + "\" width=\""
                   + number(layout.widthsCm[c] * kCharsPerCm) + "\" customWidth=\"1\"/>";
        out += "</cols><sheetData><row r=\"1\">";
        addTextCell(out, "A1", Title, s.title);
        out += "</row>";
        // Row 2 is written only with a comment, 13 points per line: a comment of three lines (two
        // breaks) gets 39; without one the row keeps its default height.
        if (!s.comment.isEmpty()) {
            out += "<row r=\"2\" ht=\"" + number(13.0 * double(s.comment.count(QLatin1Char('\n')) + 1))
                   + "\" customHeight=\"1\">";
            addTextCell(out, "A2", Comment, s.comment);
            out += "</row>";
        }
        out += "<row r=\"3\">";
        // The heading row covers every column, the date and time included.
        for (int c = 0; c < m_rows.columns() + 2; ++c)
            addTextCell(out, m_columns[size_t(c)] + '3', Heading, headingOf(m_rows, c));
        out += "</row>";
    }

    void row(QByteArray &out, int r, int at)
    {
        // The row number as text, made once and used in the row tag and in every cell reference;
        // 12 bytes hold any int.
        char line[12];
        const qsizetype lineSize = std::to_chars(line, line + sizeof line, at).ptr - line;
        // Opens a cell tag without closing it, so the caller adds t="inlineStr" or just '>':
        // open(2, Number0 + 2) in row 7 gives <c r="C7" s="9".
        const auto open = [&](int column, int style) {
            out += "<c r=\"";
            out += m_columns[size_t(column)];
            out.append(line, lineSize);
            out += "\" s=\"";
            out += m_styles[size_t(style)];
            out += '"';
        };
        const DaySecond t = daySecondOf(m_rows.time(r));
        out += "<row r=\"";
        out.append(line, lineSize);
        out += "\">";
        open(0, Date);
        out += "><v>";
        // The integer day from daySecondOf, shown through the date format 164.
        char day[24];
        out.append(day, std::to_chars(day, day + sizeof day, t.day).ptr - day);
        out += "</v></c>";
        open(1, Time);
        out += "><v>";
        // The time of day as a fraction of a day: 43200 s gives 0.5, shown through format 165.
        out += number(double(t.second) / 86400.0);
        out += "</v></c>";
        for (int c = 2; c < m_rows.columns() + 2; ++c) {
            // m_cell is reused for every cell so no buffer is made per cell; toValue rewrites it
            // in place when it holds a number.
            m_cell.clear();
            m_rows.appendCell(m_cell, r, c);
            const int decimals = toValue(m_cell);
            if (decimals >= 0) {
                open(c, Number0 + std::min(decimals, kMaxDecimals));
                out += "><v>";
                out += m_cell;
                out += "</v></c>";
            } else if (!m_cell.isEmpty()) {
                open(c, Text);
                out += " t=\"inlineStr\"><is><t>";
                appendXml(out, QString::fromUtf8(m_cell));
                out += "</t></is></c>";
            }
        }
        out += "</row>";
    }

    void finish(QByteArray &out) const
    {
        const bool landscape = layoutFor(m_rows.columns()).landscape;
        // Margins in mm become inches: 25.4 mm gives 1.
        const auto inches = [](double mm) { return number(mm / 25.4); };
        // The footer puts the page number in the centre between dashes, with & escaped as &amp;
        // inside the XML.
        out += "</sheetData><pageMargins left=\"" + inches(kMarginLeftMm) + "\" right=\"" + inches(kMarginRightMm)
               + "\" top=\"" + inches(kMarginTopMm) + "\" bottom=\"" + inches(kMarginBottomMm)
               + "\" header=\"0.3\" footer=\"0.3\"/><pageSetup paperSize=\"9\" orientation=\""
               + (landscape ? "landscape" : "portrait")
               + "\"/><headerFooter><oddFooter>&amp;C- &amp;P -</oddFooter></headerFooter></worksheet>";
    }

    const ReportRows &m_rows;
    ExportProgress &m_progress;
    const int m_perSheet;
    const int m_sheets;
    std::vector<QByteArray> m_columns;
    std::vector<QByteArray> m_styles; // the indices as texts
    QByteArray m_cell;
};

} // namespace

bool writeXlsx(const ReportRows &rows, const QString &path, int sheetRows, ExportProgress &progress, QString &error)
{
    progress.setTotal(rows.count());
    // book is declared before zip and so destroyed after it: the sheet producers holding its
    // address stay valid through close() and the writer's destructor.
    Book book(rows, sheetRows, progress);
    ZipWriter zip(path);
    // The small parts go first as buffers; && stops at the first failure, whose message stays in
    // the writer.
    bool ok = zip.add("[Content_Types].xml", book.contentTypes()) && zip.add("_rels/.rels", Book::packageRelationships())
              && zip.add("docProps/core.xml", book.core()) && zip.add("xl/workbook.xml", book.workbook())
              && zip.add("xl/_rels/workbook.xml.rels", book.workbookRelationships()) && zip.add("xl/styles.xml", book.styles());
    // The sheets are only registered here; their producers run while close() writes the archive.
    for (int s = 1; ok && s <= book.sheets(); ++s)
        ok = zip.addStream(QByteArray("xl/worksheets/sheet" + QByteArray::number(s) + ".xml").constData(), book.sheet(s),
                           kDeflateLevel);
    ok = ok && zip.close();
    // A cancel is not an error: true is returned with error untouched, whatever close() gave.
    if (progress.cancelled())
        return true; // nothing was written
    if (!ok) {
        error = zip.error();
        return false;
    }
    progress.setDone(rows.count());
    return true;
}

} // namespace reports
