/*
 * Tests the report layer end to end: how ReportPages splits rows into pages, what each export
 * format writes, how exports behave when writing fails or is cancelled, and whether the
 * command-line tool writes the same files as the window. Most tests start from a ReportFixture,
 * which supplies a data folder, a filled table and snapshots of chosen columns. A test saves a
 * snapshot through ReportRows and exportReport, or through a background JobRun, then inspects the
 * result with pdfinfo, pdftotext, unzip or a byte comparison. The temperature unit is process-wide
 * state: tests switch it to Fahrenheit and TearDown puts Celsius back.
 */
#include "reportfixture.h"

#include "base/inifile.h"
#include "reports/exportrun.h"
#include "jobrun.h"
#include "reports/exports.h"
#include "reports/reportpages.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>
#include <QProcess>
#include "waituntil.h"
#include "base/datetime.h"
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using namespace reports;

// The preview's export job: the whole report of `s` into `file`.
auto exporting(const ReportSnapshot &s, ExportFormat format, const QString &file)
{
    // The lambda keeps its own copies of the snapshot, format and file name, so the job can run
    // after the caller's locals are gone. The empty braces pass a value-initialised second
    // argument to exportSnapshot.
    return [s, format, file](JobControl &c) { return exportSnapshot(s, {}, format, file, c); };
}

// Builds a snapshot with headings and no readings, because ReportPages gets its row count
// separately. Every column has the same heading, and the columns are numbered from 2.
ReportSnapshot headingsOnly(int columns, const QString &heading = "Ad1D1", const QString &comment = QString())
{
    ReportSnapshot s;
    s.title = "Report";
    s.comment = comment;
    s.dateHeading = "Date";
    s.timeHeading = "Time";
    for (int i = 0; i < columns; ++i)
        s.columns.push_back({2 + i, heading});
    return s;
}

TEST(ReportPaginationTest, RowsPerPageOfBothOrientations)
{
    struct Case { int columns; int first, next; };
    // Up to seven columns, the first page holds 51 rows and each later page 53. From eight columns
    // the counts drop to 33 and 36, so the cases cover both sides of that change.
    for (const Case &c : {Case{1, 51, 53}, Case{7, 51, 53}, Case{8, 33, 36}, Case{10, 33, 36}}) {
        const ReportPages pages(headingsOnly(c.columns), 1000);
        EXPECT_EQ(pages.rowsOnFirstPage(), c.first) << c.columns;
        EXPECT_EQ(pages.rowsPerPage(), c.next) << c.columns;
    }
    struct Count { int rows, pages, lastRows; };
    // Uses two columns (51, then 53). 104 rows = 51 + 53 fill exactly two pages, and 105 spills
    // one row onto a third. Zero rows still give one page, with an empty table on it.
    for (const Count &c : {Count{0, 1, 0}, Count{51, 1, 51}, Count{52, 2, 1}, Count{104, 2, 53}, Count{105, 3, 1}}) {
        const ReportPages pages(headingsOnly(2), c.rows);
        EXPECT_EQ(pages.pageCount(), c.pages) << c.rows;
        EXPECT_EQ(pages.rowsOn(c.pages - 1), c.lastRows) << c.rows;
    }
    // For 1,000,000 rows: 51 + 53·18866 = 999,949 is short, and 51 + 53·18867 = 1,000,002 covers
    // them, so there are 18868 pages. Page 2 starts at row 51 + 53 = 104.
    const ReportPages pages(headingsOnly(2), 1000000);
    EXPECT_EQ(pages.pageCount(), 18868);
    EXPECT_EQ(pages.firstRow(2), 104);
    EXPECT_EQ(pages.pageOfRow(103), 1);
    EXPECT_EQ(pages.pageOfRow(104), 2);
    // With ten columns, 33 + 36·27777 = 1,000,005 covers the million rows and 33 + 36·27776 =
    // 999,969 does not, giving 27778 pages.
    EXPECT_EQ(ReportPages(headingsOnly(10), 1000000).pageCount(), 27778);
}

TEST(ReportPaginationTest, WrappedHeadingsAndLongCommentsGrowTheirBands)
{
    const ReportPages plain(headingsOnly(10), 100);
    // These are the baseline band heights for one-line headings and no comment; the checks below
    // measure growth against them.
    EXPECT_NEAR(plain.headerBandHeight(), ReportPages::mm(6), 1e-6);
    EXPECT_NEAR(plain.titleBandHeight(), ReportPages::mm(17), 1e-6);

    // A heading too long for its column wraps. The header band grows past 9 mm, and it is repeated
    // on every page, so both row counts fall below the plain 33 and 36.
    const ReportPages wrapped(headingsOnly(10, "Wall of the north room (Ad12D3) (Temperature, °C)"), 100);
    EXPECT_GT(wrapped.headerBandHeight(), ReportPages::mm(9));
    EXPECT_LT(wrapped.rowsPerPage(), 36);
    EXPECT_LT(wrapped.rowsOnFirstPage(), 33);

    // Six comment lines make the title band taller than 25 mm and cost the first page at least
    // three rows. Later pages carry no title, so they keep all 53.
    const ReportPages commented(headingsOnly(3, "Ad1D1", "one\ntwo\nthree\nfour\nfive\nsix"), 100);
    EXPECT_GT(commented.titleBandHeight(), ReportPages::mm(25));
    EXPECT_LE(commented.rowsOnFirstPage(), 51 - 3);
    EXPECT_EQ(commented.rowsPerPage(), 53);

    // Other paper: a taller one holds more rows; a narrower one scales the page down whole.
    EXPECT_EQ(ReportPages(headingsOnly(3), 100, QSizeF(215.9, 355.6)).rowsPerPage(), 65);
    // Eight columns give 36 rows on the default paper; on this paper the count must come out
    // higher.
    EXPECT_GT(ReportPages(headingsOnly(8), 100, QSizeF(210, 297)).rowsPerPage(), 36);
}

TEST(ReportPaginationTest, ACommentTallerThanThePageContinuesOnPagesOfItsOwn)
{
    QStringList lines;
    for (int i = 1; i <= 150; ++i)
        lines << QString("comment line %1").arg(i);
    const ReportPages normal(headingsOnly(3), 100);
    const ReportPages tall(headingsOnly(3, "Ad1D1", lines.join('\n')), 100);
    // About 60 lines fit the first page below the title and 64 each further page: three
    // pages of comment, then the table from a fresh page, all its pages holding the same rows.
    EXPECT_EQ(normal.tableStart(), 0);
    // Uses ASSERT because every page index below assumes the table starts on page 3.
    ASSERT_EQ(tall.tableStart(), 3);
    // The table's first page has no title band above it, so it holds a full page of rows.
    EXPECT_EQ(tall.rowsOnFirstPage(), normal.rowsPerPage());
    // 100 rows at 53 per page need two table pages, 53 and 47 rows, after the three comment pages.
    EXPECT_EQ(tall.pageCount(), 3 + 2);
    for (int page = 0; page < 3; ++page)
        EXPECT_EQ(tall.rowsOn(page), 0) << page;
    EXPECT_EQ(tall.firstRow(3), 0);
    EXPECT_EQ(tall.rowsOn(3), normal.rowsPerPage());
    EXPECT_EQ(tall.firstRow(4), normal.rowsPerPage());
    EXPECT_EQ(tall.rowsOn(4), 100 - normal.rowsPerPage());
    EXPECT_EQ(tall.pageOfRow(0), 3);
    EXPECT_EQ(tall.pageOfRow(99), 4);
    // Without readings the heading row still gets its page.
    EXPECT_EQ(ReportPages(headingsOnly(3, "Ad1D1", lines.join('\n')), 0).pageCount(), 4);
}

// A file that refuses every write past `limit` bytes, or asks to cancel there.
class FailingFile : public QFile
{
public:
    // Opens the file itself, without buffering, so each write reaches writeData at once with its
    // own size and the limit counts bytes exactly as the exporter hands them over.
    FailingFile(const QString &path, qint64 limit, JobControl *cancel = nullptr)
        : QFile(path), m_limit(limit), m_cancel(cancel)
    {
        open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
    }

protected:
    qint64 writeData(const char *data, qint64 size) override
    {
        // The check is made before counting, so the write that would cross the limit is the first
        // one affected.
        if (m_written + size > m_limit) {
            // In cancel mode the write still goes through: the exporter only learns of the cancel
            // at its next check, and has to stop and clean up by itself.
            if (m_cancel) {
                m_cancel->cancel();
            } else {
                // This text is the reason the failure test expects at the end of the export's
                // error message.
                setErrorString("No space left on device");
                return -1;
            }
        }
        m_written += size;
        return QFile::writeData(data, size);
    }

private:
    qint64 m_limit;
    // Counts only the bytes passed on to QFile; a refused write adds nothing.
    qint64 m_written = 0;
    JobControl *m_cancel;
};

class ReportFilesTest : public ::testing::Test
{
protected:
    // After the fixture, which starts in Celsius; the table's headings follow at its refill.
    static void fahrenheit(ReportFixture &fx)
    {
        // setCurrent changes a process-wide unit, and the table turns it into heading and cell
        // text only when it is filled again.
        units::setCurrent(units::Temperature, units::Fahrenheit);
        fx.table.fill(fx.ini);
    }
    // Restores the unit the fixture starts with, so a test's Fahrenheit setting does not carry
    // into the next one.
    void TearDown() override { units::setCurrent(units::Temperature, units::Celsius); }

    // Waits at most 30 seconds and returns only standard output. A tool that cannot start yields
    // an empty string, which makes the contains checks fail.
    static QString run(const QString &program, const QStringList &args)
    {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // Each save gets fresh rows and a fresh progress object. A snapshot whose rows cannot be read
    // is reported as a test failure, but the export is still attempted.
    ExportResult save(const ReportSnapshot &s, ExportFormat format, const QString &file, const ExportOptions &options = {})
    {
        ReportRows rows(s);
        EXPECT_TRUE(rows.ok());
        ExportProgress progress;
        return exportReport(rows, format, file, progress, options);
    }
};

TEST_F(ReportFilesTest, PdfHasTheReportsPagesAndCells)
{
    ReportFixture fx(60);
    fahrenheit(fx);
    // Picks two channels, which appear as Ad1D1 and Ad12D1, and gives a title and a two-line
    // comment. 60 rows then need two pages.
    const ReportSnapshot s = fx.snapshot({{1, 1}, {12, 1}}, "Walls north", "first line\nsecond line");
    const QString file = fx.dir.file("walls.pdf");
    const ExportResult r = save(s, ExportFormat::Pdf, file);
    ASSERT_EQ(r.status, ExportResult::Saved) << r.message.toStdString();
    EXPECT_EQ(r.message, "The report is saved to the file \"" + file + "\"");

    const QString info = run("pdfinfo", {file});
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+2\\n"))) << info.toStdString();
    // 595 × 841.89 points is A4; the pattern accepts 841 or 842, with or without decimals, as
    // pdfinfo may round either way.
    EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+595(\\.\\d+)? x 84[12](\\.\\d+)? pts \\(A4\\)"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Title:\\s+Walls north"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Creator:\\s+Zarvo-3.2"))) << info.toStdString();

    // With -layout, pdftotext pads columns with runs of blanks. simplified() collapses them, so a
    // line compares equal to cells joined by single spaces.
    const auto pageLines = [&](int page) {
        QStringList lines;
        for (const QString &l : run("pdftotext", {"-layout", "-f", QString::number(page), "-l", QString::number(page), file, "-"})
                                    .split('\n'))
            lines << l.simplified();
        return lines;
    };
    const QStringList one = pageLines(1), two = pageLines(2);
    EXPECT_TRUE(one.contains("Walls north"));
    EXPECT_TRUE(one.contains("first line"));
    EXPECT_TRUE(one.contains("second line"));
    // The title band is printed on the first page only.
    EXPECT_FALSE(two.contains("Walls north"));
    for (const QStringList *page : {&one, &two}) {
        // The heading row repeats on every page, and exactly once per page.
        EXPECT_TRUE(page->filter("Date").size() == 1 && page->filter("Ad1D1").size() == 1 && page->filter("Ad12D1").size() == 1)
            << page->join('\n').toStdString();
    }
    // pdftotext may drop the blanks of "- 2 -".
    EXPECT_TRUE(one.filter(QRegularExpression("^- ?\\d+ ?-$")).isEmpty());
    EXPECT_EQ(two.filter(QRegularExpression("^- ?2 ?-$")).size(), 1);
    // Every row as the table shows it, on its page (the two comment lines leave 50 rows on
    // the first).
    ASSERT_EQ(ReportPages(s, 60).rowsOnFirstPage(), 50);
    // Report row r is table row r + 2. Columns 0, 1, 2 and 5 are the date, the time and the two
    // picked channels.
    for (int r = 0; r < 60; ++r) {
        const QString line = fx.table.cellText(0, r + 2) + ' ' + fx.table.cellText(1, r + 2) + ' '
                             + fx.table.cellText(2, r + 2) + ' ' + fx.table.cellText(5, r + 2);
        EXPECT_TRUE((r < 50 ? one : two).contains(line)) << line.toStdString();
    }
    // These spot-check the formatting: day.month.year dates, decimal commas, a Fahrenheit value
    // with two decimals, and "..." for a missing reading.
    EXPECT_TRUE(one.contains("5.3.2023 14:30:00 68,00 55,3"));
    EXPECT_TRUE(one.contains("5.3.2023 14:30:10 ... 56,3"));
}

// A PDF takes the rows' texts as runs of glyphs looked up once; the preview records them as
// texts. Both must put the same words in the same places: a glyph, an advance or a kerning
// pair wrong, or a cell left out, moves or changes a word of the page.
TEST_F(ReportFilesTest, PdfGlyphRunsPlaceWhatTextsPlace)
{
    ReportFixture fx(40);
    fahrenheit(fx);
    // The table is filled while degrees-minutes-seconds is in force, so its cells keep that text
    // after the unit is reset below.
    units::setCurrent(units::Inclination, units::DegMinSec); // a cell with the degree sign takes the general way
    // Rewrites one adapter's stored values in the data file, so the inclination cell holds a
    // non-zero reading before the refill.
    fx.dir.write("Data/230305_1430.ini", fx.dir.read("Data/230305_1430.ini").replace("Adapter01=0,0,0,0", "Adapter01=0,0,57,0"));
    fx.table.fill(fx.ini);
    const ReportSnapshot s = fx.snapshot({{1, 1}, {1, 2}, {1, 3}, {12, 1}}, "Walls");
    units::setCurrent(units::Inclination, units::Degrees);
    const ReportRows rows(s);
    ASSERT_TRUE(rows.ok());
    // Confirms that the degree sign really reached a cell, so the general text path is actually
    // exercised.
    ASSERT_TRUE(rows.cell(0, 3).contains(QChar(0xB0))) << rows.cell(0, 3).toStdString();
    const ReportPages pages(s, rows.count());
    ASSERT_EQ(pages.pageCount(), 1);
    const QString runs = fx.dir.file("runs.pdf");
    ASSERT_EQ(save(s, ExportFormat::Pdf, runs).status, ExportResult::Saved);
    // The same page recorded as the preview records it, then played into a PDF of its own.
    const QString texts = fx.dir.file("texts.pdf");
    {
        QPdfWriter pdf(texts);
        // Setting the writer's resolution to the report's units per inch makes one unit of the
        // page rectangle equal one device pixel.
        pdf.setResolution(int(ReportPages::kUnitsPerInch));
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        // The paper is the whole A4 page in device pixels, since the margins were set to zero.
        const QRectF paper(QPointF(0, 0), pdf.pageLayout().fullRectPixels(pdf.resolution()).size());
        QPicture picture;
        QPainter recorder(&picture);
        // Records the same page 0 through a QPainter into a QPicture, as the preview does, instead
        // of through the export path.
        pages.paint(recorder, paper, 0, rows);
        recorder.end();
        QPainter painter(&pdf);
        // A picture plays at its own resolution scaled to the device's.
        painter.scale(picture.logicalDpiX() / double(pdf.logicalDpiX()), picture.logicalDpiY() / double(pdf.logicalDpiY()));
        painter.drawPicture(0, 0, picture);
    }
    // pdftotext's words: text and box.
    struct Word
    {
        QString text;
        double left, top, right;
        // Sorting by top, then left, then text pairs the two files' words index by index, whatever
        // order pdftotext writes them in.
        bool operator<(const Word &o) const { return std::tie(top, left, text) < std::tie(o.top, o.left, o.text); }
    };
    const auto words = [&](const QString &file) {
        std::vector<Word> out;
        // Reads word boxes from pdftotext's -bbox output. yMax is matched but not kept, since only
        // the top edge is compared.
        static const QRegularExpression word("xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"[\\d.]+\">([^<]*)<");
        for (auto m = word.globalMatch(run("pdftotext", {"-bbox", file, "-"})); m.hasNext();) {
            const auto w = m.next();
            out.push_back({w.captured(4), w.captured(1).toDouble(), w.captured(2).toDouble(), w.captured(3).toDouble()});
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<Word> fromRuns = words(runs), fromTexts = words(texts);
    EXPECT_GT(fromRuns.size(), 6u * 40); // every cell of every row, and the headings
    // A single reading must appear exactly once: neither dropped nor drawn twice.
    EXPECT_EQ(std::count_if(fromRuns.begin(), fromRuns.end(), [](const Word &w) { return w.text == "138,20"; }), 1);
    // Uses ASSERT because the loop below indexes both lists in step.
    ASSERT_EQ(fromRuns.size(), fromTexts.size());
    for (size_t i = 0; i < fromRuns.size(); ++i) {
        const Word &a = fromRuns[i], &b = fromTexts[i];
        EXPECT_EQ(a.text, b.text) << i;
        // Along the line within a hundredth of a point; across it the played picture itself
        // moves every text, the title too, by some hundredths.
        EXPECT_NEAR(a.left, b.left, 0.01) << a.text.toStdString();
        EXPECT_NEAR(a.top, b.top, 0.1) << a.text.toStdString();
        EXPECT_NEAR(a.right, b.right, 0.01) << a.text.toStdString();
    }
}

TEST_F(ReportFilesTest, CsvIsWhatSpreadsheetsOfTheLocaleOpen)
{
    ReportFixture fx;
    fahrenheit(fx);
    // The alias contains the field separator and double quotes, so the CSV heading must be quoted
    // with its inner quotes doubled.
    fx.dir.write("Config/Alias.ini", "[Alias]\r\nA1D1=Wall; \"north\"\r\n");
    fx.table.fill(fx.ini);
    const QString file = fx.dir.file("walls.csv");
    ASSERT_EQ(save(fx.snapshot({{1, 1}, {12, 1}}), ExportFormat::Csv, file).status, ExportResult::Saved);
    // Fields are separated by semicolons and lines end in CRLF. Numbers use a decimal comma, and a
    // missing reading is written as "...".
    const QByteArray expected = "\xEF\xBB\xBF"
                                "Date;Time;\"Wall; \"\"north\"\" (Ad1D1) (Temperature, \xC2\xB0" "F)\";Ad12D1 (Humidity, %)\r\n"
                                "5.3.2023;14:30:00;68,00;55,3\r\n"
                                "5.3.2023;14:30:10;...;56,3\r\n"
                                "5.3.2023;14:30:20;71,60;57,3\r\n"
                                "5.3.2023;14:30:30;73,40;...\r\n"
                                "5.3.2023;14:30:40;75,20;59,3\r\n";
    EXPECT_EQ(fx.dir.read("walls.csv"), expected);
}

TEST_F(ReportFilesTest, HtmlEscapesEveryUserText)
{
    ReportFixture fx;
    fahrenheit(fx);
    const QString file = fx.dir.file("walls.html");
    // The title contains every character HTML must escape. The comment has a "<" and a line break,
    // which must become "&lt;" and "<br>".
    ASSERT_EQ(save(fx.snapshot({{1, 1}}, "<script>&\"", "a < b\nc"), ExportFormat::Html, file).status, ExportResult::Saved);
    const QString html = QString::fromUtf8(fx.dir.read("walls.html"));
    EXPECT_FALSE(html.contains("<script>"));
    EXPECT_TRUE(html.contains("<title>&lt;script&gt;&amp;&quot;</title>"));
    EXPECT_TRUE(html.contains("<h1>&lt;script&gt;&amp;&quot;</h1>"));
    EXPECT_TRUE(html.contains("a &lt; b<br>c"));
    EXPECT_TRUE(html.contains("<thead><tr><th>Date</th><th>Time</th><th>Ad1D1 (Temperature, °F)</th></tr></thead>"));
    EXPECT_TRUE(html.contains("<tr><td>5.3.2023</td><td>14:30:10</td><td>...</td></tr>"));
    // The print page rule carries the same A4 margins as the RTF page: 8, 5, 10 and 20 mm.
    EXPECT_TRUE(html.contains("size: A4 portrait; margin: 8mm 5mm 10mm 20mm"));
}

TEST_F(ReportFilesTest, XlsxHoldsNumbersDatesAndTextsAndContinuesOnFurtherSheets)
{
    ReportFixture fx;
    fahrenheit(fx);
    const QString file = fx.dir.file("walls.xlsx");
    ExportOptions options;
    options.xlsxSheetRows = 6; // title, comment and heading rows, then three readings
    ASSERT_EQ(save(fx.snapshot({{1, 1}, {12, 1}}, "Walls [north]"), ExportFormat::Xlsx, file, options).status,
              ExportResult::Saved);
    const QString book = run("unzip", {"-p", file, "xl/workbook.xml"});
    // Square brackets are not allowed in sheet names, so each becomes "_". The second sheet adds "
    // (2)" to the same name.
    EXPECT_TRUE(book.contains("name=\"Walls _north_\"")) << book.toStdString();
    EXPECT_TRUE(book.contains("name=\"Walls _north_ (2)\"")) << book.toStdString();
    // Each sheet prints its heading row at the top of every page.
    EXPECT_TRUE(book.contains("<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"1\">'Walls _north_ (2)'!$3:$3"))
        << book.toStdString();
    const QString one = run("unzip", {"-p", file, "xl/worksheets/sheet1.xml"});
    const QString two = run("unzip", {"-p", file, "xl/worksheets/sheet2.xml"});
    // 5.3.2023 is day 44990; 14:30:10 is 52210 s.
    EXPECT_TRUE(one.contains(QRegularExpression("<c r=\"A4\" s=\"\\d+\"><v>44990</v></c>"))) << one.toStdString();
    EXPECT_TRUE(one.contains(QRegularExpression("<c r=\"B5\" s=\"\\d+\"><v>0.60428\\d*</v></c>"))) << one.toStdString();
    EXPECT_TRUE(one.contains(QRegularExpression("<c r=\"C4\" s=\"\\d+\"><v>68</v></c>"))) << one.toStdString();
    // A missing reading is stored as an inline string, not as a number.
    EXPECT_TRUE(one.contains(QRegularExpression("<c r=\"C5\" s=\"\\d+\" t=\"inlineStr\"><is><t>...</t></is></c>"))) << one.toStdString();
    EXPECT_TRUE(one.contains(QRegularExpression("<c r=\"D4\" s=\"\\d+\"><v>55.3</v></c>"))) << one.toStdString();
    // Six sheet rows are three block rows plus three readings, so nothing may reach row 7.
    EXPECT_FALSE(one.contains("r=\"A7\""));
    // Sheet 2 opens with the same block and carries readings 4 and 5.
    EXPECT_TRUE(two.contains("<t>Walls [north]</t>")) << two.toStdString();
    EXPECT_TRUE(two.contains("<t>Ad12D1 (Humidity, %)</t>")) << two.toStdString();
    // Reading 4 lands in row 4 of sheet 2, and its humidity is the missing one.
    EXPECT_TRUE(two.contains(QRegularExpression("<c r=\"D4\" s=\"\\d+\" t=\"inlineStr\"><is><t>...</t></is></c>"))) << two.toStdString();
    EXPECT_TRUE(two.contains(QRegularExpression("<c r=\"C5\" s=\"\\d+\"><v>75.2</v></c>"))) << two.toStdString();
    EXPECT_FALSE(two.contains("r=\"A6\""));
    // The real sheet holds 1,048,573 readings under its block.
    EXPECT_EQ(dataRowsPerSheet(1048576), 1048573);
}

TEST_F(ReportFilesTest, TextIsFixedWidthColumnsInUtf8WithCrLf)
{
    ReportFixture fx;
    fahrenheit(fx);
    const QString file = fx.dir.file("walls.txt");
    ASSERT_EQ(save(fx.snapshot({{1, 1}, {12, 1}}, QString::fromUtf8("Стены"), "first\nsecond"), ExportFormat::Txt, file).status,
              ExportResult::Saved);
    // Each column as wide as its heading or its page column (4.62 cm: 23 characters), two
    // blanks apart; an empty cell keeps its place.
    const QByteArray expected = "\xEF\xBB\xBF"
                                "\xD0\xA1\xD1\x82\xD0\xB5\xD0\xBD\xD1\x8B\r\n"
                                "first\r\nsecond\r\n\r\n"
                                "Date                     Time                     Ad1D1 (Temperature, \xC2\xB0" "F)  Ad12D1 (Humidity, %)\r\n"
                                "5.3.2023                 14:30:00                 68,00                    55,3\r\n"
                                "5.3.2023                 14:30:10                 ...                      56,3\r\n"
                                "5.3.2023                 14:30:20                 71,60                    57,3\r\n"
                                "5.3.2023                 14:30:30                 73,40                    ...\r\n"
                                "5.3.2023                 14:30:40                 75,20                    59,3\r\n";
    EXPECT_EQ(fx.dir.read("walls.txt"), expected);
}

TEST_F(ReportFilesTest, RtfEscapesCyrillicAndMarkupAndRepeatsTheHeadingRow)
{
    ReportFixture fx;
    const QString file = fx.dir.file("walls.rtf");
    ASSERT_EQ(save(fx.snapshot({{1, 1}, {12, 1}}, QString::fromUtf8("Сте{н}ы\\！"), "a\nb"), ExportFormat::Rtf, file).status,
              ExportResult::Saved);
    const QByteArray rtf = fx.dir.read("walls.rtf");
    // The document must open with the RTF header and close with the brace that matches it.
    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi"));
    EXPECT_TRUE(rtf.trimmed().endsWith('}'));
    // Every character outside ASCII must therefore appear as an escape.
    for (const char c : rtf)
        ASSERT_LT(uchar(c), 0x80u) << "RTF is 7-bit text";
    // С = U+0421, т = U+0442, ！ = U+FF01 (negative, as the escapes are signed 16-bit); the
    // braces and backslash of the title escaped.
    EXPECT_TRUE(rtf.contains("\\b\\fs28 \\u1057?\\u1090?\\u1077?\\{\\u1085?\\}\\u1099?\\\\\\u-255?\\par")) << rtf.constData();
    EXPECT_TRUE(rtf.contains("a\\line b\\par"));
    // The page size is given in twips: 11906 × 16838 is 210 × 297 mm. The margins 1134, 283, 454
    // and 567 are 20, 5, 8 and 10 mm, at about 56.7 twips per millimetre.
    EXPECT_TRUE(rtf.contains("\\paperw11906\\paperh16838\\margl1134\\margr283\\margt454\\margb567"));
    // Only the heading row is marked to repeat on each page.
    EXPECT_EQ(rtf.count("\\trhdr"), 1);
    // One heading row plus the fixture's five readings give six rows.
    EXPECT_EQ(rtf.count("\\row"), 6);
    EXPECT_TRUE(rtf.contains("\\intbl\\qc\\b\\fs20 14:30:10\\cell \\pard\\intbl\\qc\\b\\fs20 ...\\cell"));
}

TEST_F(ReportFilesTest, OpenDocumentsAreZipsOfTheCellsAndTexts)
{
    ReportFixture fx;
    fahrenheit(fx);
    const ReportSnapshot s = fx.snapshot({{1, 1}, {12, 1}}, "Walls [north] & <south>", "one\ntwo");
    ExportOptions options;
    options.odsSheetRows = 6; // title, comment and heading rows, then three readings
    ASSERT_EQ(save(s, ExportFormat::Ods, fx.dir.file("walls.ods"), options).status, ExportResult::Saved);
    ASSERT_EQ(save(s, ExportFormat::Odt, fx.dir.file("walls.odt")).status, ExportResult::Saved);
    for (const char *name : {"walls.ods", "walls.odt"}) {
        // The media type first and uncompressed, as readers look for it.
        const QByteArray zip = fx.dir.read(name);
        // A ZIP local header is 30 bytes, followed by the entry's name. The first entry must be
        // named "mimetype".
        EXPECT_EQ(zip.mid(30, 8), "mimetype") << name;
        // Compression method 0 at offset 8 means the entry is stored without compression.
        EXPECT_EQ(zip.mid(8, 2), QByteArray(2, '\0')) << name;
        const QByteArray type = QByteArray(name).endsWith("ods") ? "application/vnd.oasis.opendocument.spreadsheet"
                                                                 : "application/vnd.oasis.opendocument.text";
        // Bytes 28–29 hold the extra field's length, little-endian. The entry's data starts after
        // the name and that field.
        const int extra = uchar(zip[28]) | uchar(zip[29]) << 8;
        EXPECT_EQ(zip.mid(30 + 8 + extra, type.size()), type) << name;
    }
    const QString ods = run("unzip", {"-p", fx.dir.file("walls.ods"), "content.xml"});
    // Six rows per sheet split the five readings into two sheets.
    EXPECT_EQ(ods.count("<table:table "), 2);
    EXPECT_TRUE(ods.contains("table:name=\"Walls _north_ &amp; &lt;south&gt;\"")) << ods.toStdString();
    EXPECT_TRUE(ods.contains("table:name=\"Walls _north_ &amp; &lt;south&gt; (2)\""));
    // Every sheet repeats the title and the comment, with markup characters escaped as entities.
    EXPECT_EQ(ods.count("<text:p>Walls [north] &amp; &lt;south&gt;</text:p>"), 2);
    EXPECT_EQ(ods.count("<text:p>one</text:p><text:p>two</text:p>"), 2);
    // Date and time cells carry typed values, while a missing reading is a string cell.
    EXPECT_TRUE(ods.contains(QRegularExpression("office:date-value=\"2023-03-05\"/><table:table-cell [^>]*office:time-value=\"PT14H30M10S\"/>"
                                                "<table:table-cell [^>]*office:value-type=\"string\"><text:p>...</text:p>")));
    EXPECT_TRUE(ods.contains(QRegularExpression("office:value-type=\"float\" office:value=\"68.00\"/><table:table-cell "
                                                "[^>]*office:value-type=\"float\" office:value=\"55.3\"/>")));
    // Readings 4 and 5 on the second sheet, after its own block.
    const QString second = ods.section("<table:table ", 2);
    EXPECT_EQ(second.count("office:date-value"), 2);
    EXPECT_TRUE(second.contains("PT14H30M40S"));
    EXPECT_TRUE(run("unzip", {"-p", fx.dir.file("walls.ods"), "styles.xml"}).contains("style:print-orientation=\"portrait\""));

    const QString odt = run("unzip", {"-p", fx.dir.file("walls.odt"), "content.xml"});
    // The text document puts the title and each comment line in paragraphs of their own styles,
    // ahead of a single table.
    EXPECT_TRUE(odt.contains("<text:p text:style-name=\"P1\">Walls [north] &amp; &lt;south&gt;</text:p>"
                             "<text:p text:style-name=\"P2\">one</text:p><text:p text:style-name=\"P2\">two</text:p>"));
    EXPECT_EQ(odt.count("<table:table "), 1);
    EXPECT_EQ(odt.count("<table:table-header-rows>"), 1);
    // The heading row plus five readings give six table rows.
    EXPECT_EQ(odt.count("<table:table-row>"), 6);
    EXPECT_TRUE(odt.contains(QString::fromUtf8("Ad1D1 (Temperature, °F)")));
}

TEST_F(ReportFilesTest, SheetNamesFitTheSpreadsheetsRules)
{
    EXPECT_EQ(sheetName("a/b\\c[d]e:f*g?h", 1), "a_b_c_d_e_f_g_h");
    // Names are cut to 31 characters.
    EXPECT_EQ(sheetName(QString(40, 'x'), 1), QString(31, 'x'));
    // With a number suffix the name is cut shorter: 26 characters plus " (12)" is still 31.
    EXPECT_EQ(sheetName(QString(40, 'x'), 12), QString(26, 'x') + " (12)");
    // Single quotes are replaced as well.
    EXPECT_EQ(sheetName("'quoted'", 1), "_quoted_");
    EXPECT_EQ(fileNameOfTitle("a/b\tc"), "a_b_c");
    // A title that reduces to dots alone gives the fallback name "report".
    EXPECT_EQ(fileNameOfTitle(".."), "report");
}

TEST_F(ReportFilesTest, FailureOrCancelLeavesNoPartAndTheOldFile)
{
    ReportFixture fx(5000);
    const ReportSnapshot s = fx.snapshot({{1, 1}, {1, 2}, {1, 3}, {12, 1}});
    // The device fails (or the export is cancelled) after `limit` bytes, past the first
    // progress step of 1024 rows.
    struct Case { ExportFormat format; const char *name; bool cancel; qint64 limit = 70000; };
    for (const Case &c : {Case{ExportFormat::Csv, "r.csv", false}, Case{ExportFormat::Pdf, "r.pdf", false},
                          Case{ExportFormat::Html, "r.html", false}, Case{ExportFormat::Xls, "r.xls", false},
                          Case{ExportFormat::Txt, "r.txt", false}, Case{ExportFormat::Rtf, "r.rtf", false, 1000000},
                          Case{ExportFormat::Csv, "c.csv", true}, Case{ExportFormat::Pdf, "c.pdf", true},
                          Case{ExportFormat::Xls, "c.xls", true}}) {
        // The target already exists, so the test can check that a failed or cancelled export
        // leaves it untouched.
        const QString file = fx.dir.write(c.name, "old contents");
        ReportRows rows(s);
        ExportProgress progress;
        ExportOptions options;
        // Every device the export opens is a FailingFile. In cancel cases it cancels through the
        // same progress object the export reports to.
        options.openDevice = [&](const QString &path) -> std::unique_ptr<QIODevice> {
            return std::make_unique<FailingFile>(path, c.limit, c.cancel ? &progress : nullptr);
        };
        const ExportResult r = exportReport(rows, c.format, file, progress, options);
        // A failing device must end as Failed, and a cancel request as Cancelled.
        EXPECT_EQ(r.status, c.cancel ? ExportResult::Cancelled : ExportResult::Failed) << c.name;
        if (!c.cancel) {
            EXPECT_EQ(r.message, "Can't write the file \"" + file + "\": No space left on device") << c.name;
        }
        EXPECT_GT(progress.done(), 0) << c.name; // it stopped midway
        EXPECT_LT(progress.done(), progress.total()) << c.name;
        // The old file survives and no ".part" file is left behind, so the export must only
        // replace the target once it has been fully written.
        EXPECT_EQ(fx.dir.read(c.name), "old contents") << c.name;
        EXPECT_FALSE(QFile::exists(file + ".part")) << c.name;
    }
    // A folder that cannot be written to: the reason names the file.
    for (const ExportFormat f : kExportFormats) {
        const QString file = fx.dir.file("missing/r." + extension(f));
        const ExportResult r = save(s, f, file);
        EXPECT_EQ(r.status, ExportResult::Failed) << file.toStdString();
        EXPECT_TRUE(r.message.startsWith("Can't write the file \"" + file + "\": ")) << r.message.toStdString();
        EXPECT_GT(r.message.size(), ("Can't write the file \"" + file + "\": ").size()) << r.message.toStdString();
    }
}

TEST_F(ReportFilesTest, XlsxWhoseFolderDisappearsHalfWayLeavesNoFileAndSaysWhy)
{
    ReportFixture fx(50000);
    const QString folder = fx.dir.file("out");
    QDir().mkpath(folder);
    // 50,000 readings keep the export busy long enough for the folder to be removed while it runs.
    JobRun<ExportResult> run(exporting(fx.snapshot({{1, 1}, {1, 2}, {12, 1}}), ExportFormat::Xlsx, folder + "/r.xlsx"));
    // Waits for the first progress step, then confirms the job has not already finished, so the
    // removal really happens mid-export.
    ASSERT_TRUE(waitUntil([&] { return run.done > 0 || run.finished(); }, 30000));
    ASSERT_FALSE(run.finished());
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(waitUntil([&] { return run.finished(); }, 60000));
    EXPECT_EQ(run.result->status, ExportResult::Failed);
    // The failure carries the operating system's reason, and it names the target file.
    EXPECT_EQ(run.result->message, "Can't write the file \"" + folder + "/r.xlsx\": No such file or directory");
    // The export must not recreate the folder it lost.
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(ReportFilesTest, CancelledArchivesLeaveNothingInTheTargetFolder)
{
    ReportFixture fx(50000);
    for (const ExportFormat f : {ExportFormat::Xlsx, ExportFormat::Ods, ExportFormat::Odt}) {
        const QString folder = fx.dir.file("out-" + extension(f));
        QDir().mkpath(folder);
        JobRun<ExportResult> run(exporting(fx.snapshot({{1, 1}, {1, 2}, {12, 1}}), f, folder + "/r." + extension(f)));
        // Cancels only after progress has started, so the archive is partly written at that point.
        ASSERT_TRUE(waitUntil([&] { return run.done > 0 || run.finished(); }, 30000));
        run.cancel();
        ASSERT_TRUE(waitUntil([&] { return run.finished(); }, 30000));
        EXPECT_EQ(run.result->status, ExportResult::Cancelled) << folder.toStdString();
        // Hidden and system files are listed too, so no temporary entry may remain.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList()) << folder.toStdString();
    }
}

// The exit code stays -1 unless the process exits normally.
struct CliRun
{
    int code = -1;
    QByteArray out, err;
};

CliRun cli(const QString &folder, const QStringList &args)
{
    QProcess p;
    // The tool is taken from the folder named by an environment variable, and "--dir" points it at
    // the fixture's data folder.
    p.start(qEnvironmentVariable("ZARVO_BIN") + "/zarvo-cli", QStringList{"--dir", folder} + args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(), p.readAllStandardError()};
}

TEST_F(ReportFilesTest, CommandLineWritesTheSameFilesAsTheWindow)
{
    ReportFixture fx(60);
    fx.dir.write("Zarvo32.ini", "[Config]\r\nLangId=Eng\r\n");
    fx.dir.write("Config/Dimensions.ini", "[Dimensions]\r\nTemperature=F\r\n");
    // Report 4 is defined in the folder's settings with a title and a comment. The snapshot and
    // the command line both look it up by its number.
    fx.dir.write("Config/Reports.ini", "[Report4]\r\nAddComment=Yes\r\nTitle=Walls\r\nChBox1=Yes\r\nChBox3=Yes\r\nAd3=12\r\n");
    // The process file holds the comment as well, its two lines joined by a 0x01 byte, while the
    // window's snapshot gets them joined by CRLF. The page texts compared below agree only if both
    // give the same two lines.
    IniFile(fx.ini).writeString("Note", "Comment", QString("first\x01second"));
    fahrenheit(fx);
    // Builds the snapshot as the window would, from the report's description and the fixture's
    // cells.
    ReportDescription d = readForBuild(IniFile(paths::reportsIni()), 4);
    const ReportSnapshot s = makeSnapshot(4, d, fx.cells(), fx.ini, "first\r\nsecond");
    ASSERT_EQ(s.columns.size(), 2u);
    const QString window = fx.dir.file("window.pdf");
    {
        JobRun<ExportResult> run(exporting(s, ExportFormat::Pdf, window));
        ASSERT_TRUE(waitUntil([&] { return run.finished(); }, 30000));
        ASSERT_EQ(run.result->status, ExportResult::Saved) << run.result->message.toStdString();
    }
    const CliRun pdf = cli(fx.dir.path(), {"report", "230305_1430", "--report", "4", fx.dir.file("cli.pdf")});
    ASSERT_EQ(pdf.code, 0) << pdf.err.constData();
    // Reads the line after "Pages:" from pdfinfo's output.
    const QString pages = run("pdfinfo", {window}).section("Pages:", 1).section('\n', 0, 0).trimmed();
    EXPECT_EQ(pages, "2");
    EXPECT_EQ(run("pdfinfo", {fx.dir.file("cli.pdf")}).section("Pages:", 1).section('\n', 0, 0).trimmed(), pages);
    // The two PDFs are compared page by page as extracted text, not byte for byte.
    for (const QString page : {"1", "2"}) {
        const QString a = run("pdftotext", {"-layout", "-f", page, "-l", page, window, "-"});
        EXPECT_TRUE(a.contains(QString::fromUtf8("°F"))); // the folder's units in both
        EXPECT_EQ(run("pdftotext", {"-layout", "-f", page, "-l", page, fx.dir.file("cli.pdf"), "-"}), a) << page.toStdString();
    }

    // CSV to standard output is the CSV file, with a range and a step.
    ExportProgress progress;
    // Narrows the rows to 14:31:00 through 14:35:00, keeping every second reading. At 10 s apart
    // that range holds 25 readings, and every second one leaves 13.
    ReportRows narrowed(s, {dt::encode(2023, 3, 5, 14, 31, 0), dt::encode(2023, 3, 5, 14, 35, 0), 2});
    ASSERT_EQ(exportReport(narrowed, ExportFormat::Csv, fx.dir.file("window.csv"), progress).status, ExportResult::Saved);
    // The two time bounds are given in different notations, so both forms are parsed. "-" sends
    // the output to standard output.
    const CliRun csv = cli(fx.dir.path(), {"report", "0", "--report", "4", "--format", "csv", "--from", "5.3.2023 14:31",
                                           "--to", "2023-03-05T14:35:00", "--every", "2", "-"});
    ASSERT_EQ(csv.code, 0) << csv.err.constData();
    EXPECT_EQ(csv.out, fx.dir.read("window.csv"));
    // One heading line plus 13 readings.
    EXPECT_EQ(csv.out.count("\r\n"), 1 + 13);

    // The other formats by their names or --format, to a file or standard output, are the
    // window's files (the archives differ in their time stamps only: their entries compared).
    for (const ExportFormat f : kExportFormats) {
        SCOPED_TRACE(extension(f).toStdString());
        if (f == ExportFormat::Pdf || f == ExportFormat::Csv)
            continue;
        const QString windowFile = fx.dir.file("window." + extension(f));
        ExportProgress p;
        ASSERT_EQ(exportReport(ReportRows(s), f, windowFile, p).status, ExportResult::Saved);
        const CliRun named = cli(fx.dir.path(), {"report", "230305_1430", "--report", "4", fx.dir.file("cli." + extension(f))});
        ASSERT_EQ(named.code, 0) << named.err.constData();
        // Archive entries are compared by their contents, because the archives differ in their
        // time stamps.
        if (f == ExportFormat::Ods || f == ExportFormat::Odt || f == ExportFormat::Xlsx) {
            const QString entry = f == ExportFormat::Xlsx ? "xl/worksheets/sheet1.xml" : "content.xml";
            const QString cells = run("unzip", {"-p", windowFile, entry});
            EXPECT_TRUE(cells.contains(QString::fromUtf8("°F")));
            EXPECT_EQ(run("unzip", {"-p", fx.dir.file("cli." + extension(f)), entry}), cells);
        } else {
            EXPECT_EQ(fx.dir.read("cli." + extension(f)), fx.dir.read("window." + extension(f)));
        }
        // Only formats that can be streamed are also written to standard output and compared.
        if (streamable(f)) {
            const CliRun out = cli(fx.dir.path(), {"report", "0", "--report", "4", "--format", extension(f), "-"});
            ASSERT_EQ(out.code, 0) << out.err.constData();
            EXPECT_EQ(out.out, fx.dir.read("window." + extension(f)));
        }
    }

    struct Bad { QStringList args; int code; const char *reason; };
    // A bad argument exits with code 2. A valid request that cannot be carried out, such as a
    // report without data or an unwritable file, exits with code 1.
    const Bad bad[] = {
        {{"--report", "21", "x.pdf"}, 2, "--report needs a whole number from 1 to 20"},
        {{"--report", "4", "--format", "doc", "x.pdf"}, 2, "unknown format 'doc'"},
        {{"--report", "4", "x.doc"}, 2, "names no format"},
        {{"--report", "4", "--from", "yesterday", "x.pdf"}, 2, "--from needs a time"},
        {{"--report", "4", "--format", "pdf", "-"}, 2, "only csv, html, txt and rtf"},
        {{"--report", "5", "x.pdf"}, 1, "The selected process has no data for this report"},
        {{"--report", "4", fx.dir.file("missing/x.pdf")}, 1, "Can't write the file"},
    };
    for (const Bad &b : bad) {
        // Each case reads process 230305_1430, and the message checked is on standard error.
        const CliRun r = cli(fx.dir.path(), QStringList{"report", "230305_1430"} + b.args);
        EXPECT_EQ(r.code, b.code) << b.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(b.reason)) << r.err.constData();
    }
}

} // namespace
