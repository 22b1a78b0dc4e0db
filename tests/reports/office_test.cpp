// Every export format read back by a real office suite in headless mode: spreadsheets
// converted to CSV, documents to plain text, and what comes out compared with the report's
// cells and texts. PDF has no office reader here; pdftotext reads it. One private profile
// serves the whole run.
#include "reportfixture.h"

#include "reports/exports.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace reports;

// Spreadsheet formats are converted to CSV and compared cell by cell; document formats are
// converted to text and searched in order.
const ExportFormat kSheets[] = {ExportFormat::Xlsx, ExportFormat::Xls, ExportFormat::Ods};
const ExportFormat kDocuments[] = {ExportFormat::Odt, ExportFormat::Rtf, ExportFormat::Html, ExportFormat::Txt};

QTemporaryDir &profile()
{
    // A function-local static is created on first use and removed at program exit, so every
    // conversion in the run shares one office profile.
    static QTemporaryDir dir(QDir::tempPath() + "/zarvo-office-XXXXXX");
    return dir;
}

// Converts the files in one run of the office suite; the converted files land in `outDir`.
QString convert(const QStringList &files, const QString &to, const QString &outDir, const QString &inFilter = {})
{
    // Returns an empty string on success and a message otherwise, so callers compare the result
    // with QString().
    const QString soffice = QStandardPaths::findExecutable("soffice");
    if (soffice.isEmpty())
        return "soffice is not installed (scripts/deps.sh installs it)";
    // The files go after the options, so one process converts them all, and UserInstallation
    // points the suite at the private profile.
    QStringList args{"-env:UserInstallation=file://" + profile().path() + "/profile", "--headless", "--norestore",
                     "--convert-to", to, "--outdir", outDir};
    if (!inFilter.isEmpty())
        args << "--infilter=" + inFilter;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // English number formats; UTF-8 file names (sheet names become parts of them).
    env.insert("LANG", "C.UTF-8");
    env.insert("LC_ALL", "C.UTF-8");
    p.setProcessEnvironment(env);
    p.start(soffice, args + files);
    // A conversion still running after three minutes counts as a failure.
    if (!p.waitForFinished(180000))
        return "soffice did not finish";
    return p.exitCode() == 0 ? QString() : "soffice failed: " + QString::fromUtf8(p.readAllStandardError());
}

// RFC 4180 records, trailing empty fields dropped.
QList<QStringList> parseCsv(const QString &text)
{
    QList<QStringList> records;
    QStringList fields;
    QString field;
    bool quoted = false, any = false;
    // Quoted fields may hold commas and newlines, and a doubled quote inside quotes stands for one
    // quote.
    const auto endField = [&] {
        fields << field;
        field.clear();
    };
    const auto endRecord = [&] {
        endField();
        while (!fields.isEmpty() && fields.last().isEmpty())
            fields.removeLast();
        records << fields;
        fields.clear();
        // any marks that the current record has begun. A last line without a newline is still
        // kept, and a trailing newline adds no empty record.
        any = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                field += c, ++i;
            else if (c == '"')
                quoted = false;
            else
                field += c;
            continue;
        }
        any = true;
        if (c == '"')
            quoted = true;
        else if (c == ',')
            endField();
        else if (c == '\n')
            endRecord();
        else if (c != '\r')
            field += c;
    }
    if (any)
        endRecord();
    return records;
}

// Cells are joined with " | ", so a failing comparison prints the whole row.
std::string text(const QStringList &cells) { return cells.join(" | ").toStdString(); }

// What a report holds, read from its rows: the texts every format must give back.
struct Expected
{
    QString title, comment;
    QStringList headings;
    QList<QStringList> rows;
};

Expected expectedOf(const ReportRows &rows)
{
    // The headings follow the table's order: date, time, then one per data column.
    Expected e{rows.snapshot().title, rows.snapshot().comment, {}, {}};
    for (int c = 0; c < rows.columns() + 2; ++c)
        e.headings << (c == 0 ? rows.snapshot().dateHeading
                       : c == 1 ? rows.snapshot().timeHeading
                                : rows.snapshot().columns[size_t(c - 2)].heading);
    for (int r = 0; r < rows.count(); ++r) {
        QStringList cells;
        for (int c = 0; c < rows.columns() + 2; ++c)
            cells << rows.cell(r, c);
        e.rows << cells;
    }
    return e;
}

// A number of the table as a spreadsheet shows it in the office suite's English locale.
QString shownBySheet(const QString &cell)
{
    // Only the table's comma numbers match: "-1,5" becomes "-1.5", while dates, times and "..."
    // are kept as they are.
    static const QRegularExpression number("^-?\\d+(,\\d+)?$");
    return number.match(cell).hasMatch() ? QString(cell).replace(',', '.') : cell;
}

// The sheet's first rows are the title, the comment and the headings; the readings follow.
void expectSheet(const QList<QStringList> &sheet, const Expected &e, const QString &format)
{
    SCOPED_TRACE(format.toStdString());
    // There are exactly three rows before the readings. An empty comment row parses to no fields,
    // which joins to the empty string it is compared with.
    ASSERT_EQ(sheet.size(), 3 + e.rows.size());
    EXPECT_EQ(text(sheet[0]), e.title.toStdString());
    EXPECT_EQ(text(sheet[1]), e.comment.toStdString());
    EXPECT_EQ(text(sheet[2]), text(e.headings));
    for (qsizetype r = 0; r < e.rows.size(); ++r) {
        QStringList shown;
        for (const QString &cell : e.rows[r])
            shown << shownBySheet(cell);
        EXPECT_EQ(text(sheet[3 + r]), text(shown)) << "row " << r;
    }
}

// Every text of the report in order in the document's text, blanks and line breaks aside.
void expectDocument(const QString &text, const Expected &e, const QString &format)
{
    SCOPED_TRACE(format.toStdString());
    // simplified() folds runs of blanks and line breaks into one space, so wrapping and table
    // layout do not matter.
    const QString all = text.simplified();
    // An empty comment is left out, since it would match anywhere.
    QStringList items{e.title};
    if (!e.comment.isEmpty())
        items << e.comment;
    items << e.headings;
    for (const QStringList &row : e.rows)
        items << row;
    qsizetype at = 0;
    for (const QString &item : items) {
        const qsizetype found = all.indexOf(item.simplified(), at);
        ASSERT_GE(found, 0) << "missing after offset " << at << ": " << item.left(80).toStdString() << "\nin: "
                            << all.mid(at, 300).toStdString();
        // The next search starts at the end of this match, so items must appear in order.
        at = found + item.simplified().size();
    }
}

QString pdfText(const QString &file, bool layout)
{
    QProcess p;
    // With -layout each table row stays on one line; the plain output is used for the title,
    // comment and headings.
    p.start("pdftotext", (layout ? QStringList{"-layout"} : QStringList()) + QStringList{file, "-"});
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The printed pages: title and comment first, the headings' names (the rest wraps within the
// cells, even inside a word, and mixes with the next cell's lines), every row on a line.
void expectPdf(const QString &file, const Expected &e)
{
    SCOPED_TRACE("pdf");
    const QString text = pdfText(file, false);
    ASSERT_FALSE(text.isEmpty());
    // Title and comment wrap anywhere, inside a word too.
    QString joined = text;
    // All whitespace is removed from both sides, so wrapping inside a word cannot break the match.
    joined.remove(QRegularExpression("\\s"));
    const qsizetype title = joined.indexOf(QString(e.title).remove(QRegularExpression("\\s")));
    EXPECT_GE(title, 0);
    if (!e.comment.isEmpty()) {
        EXPECT_GT(joined.indexOf(QString(e.comment).remove(QRegularExpression("\\s")), title), title);
    }
    for (const QString &heading : e.headings)
        EXPECT_TRUE(text.contains(heading.section(' ', 0, 0))) << heading.toStdString();
    QStringList lines;
    for (const QString &line : pdfText(file, true).split('\n'))
        lines << line.simplified();
    for (const QStringList &row : e.rows) {
        QStringList cells = row;
        // Empty cells print nothing, so they are dropped before joining with single spaces, the
        // same form that simplified() gave the lines.
        cells.removeAll(QString());
        EXPECT_TRUE(lines.contains(cells.join(' '))) << cells.join(' ').toStdString();
    }
}

QString readUtf8(const QString &path)
{
    QFile f(path);
    // Every U+FEFF is removed, so a leading byte-order mark does not spoil the first cell.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).remove(QChar(0xFEFF)) : QString();
}

// Exports `rows` in every format into `dir` and reads each back.
void exportAndReadBack(const ReportRows &rows, const QString &dir)
{
    const Expected e = expectedOf(rows);
    const auto save = [&](ExportFormat f) {
        // Files are named report-<ext>.<ext>, so each converted output keeps its format in its
        // name.
        const QString file = dir + "/report-" + extension(f) + "." + extension(f);
        ExportProgress progress;
        const ExportResult r = exportReport(rows, f, file, progress);
        EXPECT_EQ(r.status, ExportResult::Saved) << r.message.toStdString();
        return file;
    };
    const QString out = dir + "/back";
    QDir().mkpath(out);

    QStringList sheets;
    for (const ExportFormat f : kSheets)
        sheets << save(f);
    // Each spreadsheet gives one CSV in out, named after its source file; the filter string fixes
    // the CSV's separator, quoting and encoding so that parseCsv can read it.
    ASSERT_EQ(convert(sheets, "csv:Text - txt - csv (StarCalc):44,34,76,1", out), QString());
    for (const ExportFormat f : kSheets)
        expectSheet(parseCsv(readUtf8(out + "/report-" + extension(f) + ".csv")), e, extension(f));

    // Semicolons, the texts kept as texts.
    const QString csv = save(ExportFormat::Csv);
    QDir().mkpath(out + "/csv");
    // Every column, date and time included, is given format 2 on import. With three data columns
    // the list reads 1/2/2/2/3/2/4/2/5/2.
    QString columns;
    for (int c = 1; c <= rows.columns() + 2; ++c)
        columns += QString("%1%2/2").arg(c > 1 ? "/" : "").arg(c);
    ASSERT_EQ(convert({csv}, "csv:Text - txt - csv (StarCalc):44,34,76,1", out + "/csv", "CSV:59,34,76,1," + columns),
              QString());
    const QList<QStringList> back = parseCsv(readUtf8(out + "/csv/report-csv.csv"));
    // The CSV export holds only the headings and the readings, with no title or comment.
    ASSERT_EQ(back.size(), 1 + e.rows.size());
    EXPECT_EQ(text(back[0]), text(e.headings));
    for (qsizetype r = 0; r < e.rows.size(); ++r) {
        QStringList cells = e.rows[r];
        // Trailing empty cells are dropped to match parseCsv.
        while (!cells.isEmpty() && cells.last().isEmpty())
            cells.removeLast();
        EXPECT_EQ(text(back[1 + r]), text(cells)) << "csv row " << r;
    }

    QStringList documents;
    for (const ExportFormat f : kDocuments)
        documents << save(f);
    QDir().mkpath(out + "/text");
    ASSERT_EQ(convert(documents, "txt:Text (encoded):UTF8", out + "/text"), QString());
    for (const ExportFormat f : kDocuments)
        expectDocument(readUtf8(out + "/text/report-" + extension(f) + ".txt"), e, extension(f));

    // PDF is not converted: expectPdf reads it with pdftotext.
    expectPdf(save(ExportFormat::Pdf), e);
}

class OfficeReadBackTest : public ::testing::Test
{
protected:
    // Tests switch the global temperature unit, so it is reset to Celsius after each one.
    void TearDown() override { units::setCurrent(units::Temperature, units::Celsius); }
};

TEST_F(OfficeReadBackTest, EveryFormatGivesBackTheReportsCellsAndTexts)
{
    ReportFixture fx;
    units::setCurrent(units::Temperature, units::Fahrenheit);
    // The table is refilled after the unit change, so its texts are in Fahrenheit before the
    // snapshot is taken.
    fx.table.fill(fx.ini);
    // The title and comment carry commas, semicolons, quotes, line breaks and Cyrillic text, which
    // every format must carry through.
    const ReportSnapshot s = fx.snapshot({{1, 1}, {1, 2}, {12, 1}}, QString::fromUtf8("Стены, север: «Walls»"),
                                         QString::fromUtf8("первая строка\nsecond line; \"quoted\"\n третья"));
    const ReportRows rows(s);
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows.count(), 5);
    ASSERT_EQ(rows.cell(1, 2), "...");
    ASSERT_TRUE(s.columns[0].heading.contains(QString::fromUtf8("°F")));
    exportAndReadBack(rows, fx.dir.path());
}

TEST_F(OfficeReadBackTest, LongReportsContinueOnFurtherSheetsWithTheirBlockRepeated)
{
    ReportFixture fx;
    const ReportSnapshot s = fx.snapshot({{1, 1}, {12, 1}}, QString::fromUtf8("Стены"), "one\ntwo");
    const ReportRows rows(s);
    ASSERT_TRUE(rows.ok());
    const Expected all = expectedOf(rows);
    ExportOptions options;
    // Five rows per sheet hold the three-row block and two readings, so the five readings take
    // three sheets.
    options.xlsxSheetRows = options.odsSheetRows = options.xlsSheetRows = 5; // the block and two readings
    QStringList files;
    for (const ExportFormat f : kSheets) {
        files << fx.dir.file("split-" + extension(f) + "." + extension(f));
        ExportProgress progress;
        ASSERT_EQ(exportReport(rows, f, files.last(), progress, options).status, ExportResult::Saved);
    }
    // Sheet -1: every sheet to a file of its own, named after the sheet.
    const QString out = fx.dir.file("back");
    QDir().mkpath(out);
    ASSERT_EQ(convert(files, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1", out), QString());
    for (const ExportFormat f : kSheets) {
        for (int sheet = 1; sheet <= 3; ++sheet) {
            Expected part = all;
            // Sheet n holds readings 2(n−1) and 2(n−1)+1, so sheet 3 holds only reading 4.
            part.rows = all.rows.mid((sheet - 1) * 2, 2);
            const QString name = out + "/split-" + extension(f) + "-" + sheetName(s.title, sheet) + ".csv";
            ASSERT_TRUE(QFile::exists(name)) << name.toStdString() << " among " << QDir(out).entryList().join(", ").toStdString();
            expectSheet(parseCsv(readUtf8(name)), part, extension(f) + " sheet " + QString::number(sheet));
        }
        // No fourth sheet is written.
        EXPECT_FALSE(QFile::exists(out + "/split-" + extension(f) + "-" + sheetName(s.title, 4) + ".csv"));
    }
}

TEST_F(OfficeReadBackTest, XlsPastSevenMegabytesListsItsSectorTablesBeyondTheHeader)
{
    // The header lists 109 sector tables (7 MB of workbook); 80,000 readings of four columns
    // take about 9 MB, two sheets.
    ReportFixture fx(80000);
    const ReportRows rows(fx.snapshot({{1, 1}, {1, 2}, {1, 3}, {12, 1}}));
    ASSERT_TRUE(rows.ok());
    const QString file = fx.dir.file("big.xls");
    ExportProgress progress;
    ASSERT_EQ(exportReport(rows, ExportFormat::Xls, file, progress).status, ExportResult::Saved);
    // 109 × 128 × 512 = 7,143,424 bytes; the file must exceed this so that the sector tables reach
    // beyond the header's list.
    ASSERT_GT(QFileInfo(file).size(), 109 * 128 * 512);
    const QString out = fx.dir.file("back");
    QDir().mkpath(out);
    ASSERT_EQ(convert({file}, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1", out), QString());
    const QList<QStringList> first = parseCsv(readUtf8(out + "/big-" + sheetName(rows.snapshot().title, 1) + ".csv"));
    const QList<QStringList> second = parseCsv(readUtf8(out + "/big-" + sheetName(rows.snapshot().title, 2) + ".csv"));
    // The first sheet holds 65,536 rows: three block rows and 65,533 readings. The second repeats
    // the block and holds the other 14,467 readings.
    ASSERT_EQ(first.size(), 65536);
    ASSERT_EQ(second.size(), 3 + 80000 - 65533);
    // Checks the first and last reading on each sheet: sheet lines from 3, reading indexes from 0.
    for (const auto &[sheet, line, row] : {std::tuple{&first, 3, 0}, std::tuple{&first, 65535, 65532},
                                           std::tuple{&second, 3, 65533}, std::tuple{&second, 3 + 14466, 79999}}) {
        QStringList cells;
        for (int c = 0; c < rows.columns() + 2; ++c)
            cells << shownBySheet(rows.cell(row, c));
        EXPECT_EQ(text((*sheet)[line]), text(cells)) << "reading " << row;
    }
}

// A process of eight adapters with eight temperature sensors each: 64 table columns.
struct WideFixture : ProcessFixture
{
    QString ini;
    measure::DataTableModel table;
    WideFixture()
    {
        QStringList adapters;
        for (int a = 1; a <= 8; ++a)
            adapters << QString("Adapter%1=0,0,0,0,0,0,0,0,0").arg(a, 2, 10, QChar('0'));
        ini = writeIni("230305_1430", 30, "1 min", adapters);
        std::vector<uint32_t> values;
        for (int r = 0; r < 30; ++r)
            for (int c = 0; c < 64; ++c)
                values.push_back(r == c % 30 ? 0xFFFFFFFFu : f(float(c) - r * 0.25f));
        writeBin("230305_1430", values);
        QDir().mkpath(dir.file("Config"));
        table.fill(ini);
    }
};

TEST_F(OfficeReadBackTest, BadInputStillWritesAndReadsBack)
{
    // "Отчет " is six characters, and 248 more make a 254-character title.
    const QString longTitle = QString::fromUtf8("Отчет ") + QString(248, QChar(0x0416));
    QString longComment;
    // A line break follows every twentieth fragment, then the text is cut to exactly 10,000
    // characters.
    for (int i = 0; longComment.size() < 10000; ++i)
        longComment += QString::fromUtf8("строка %1 of the comment; ").arg(i) + (i % 20 == 19 ? "\n" : "");
    longComment.truncate(10000);
    struct Case
    {
        const char *name;
        std::initializer_list<std::pair<int, int>> slots;
        QString title, comment;
        bool noReadings;
    };
    const Case cases[] = {
        {"no readings", {{1, 1}, {1, 3}}, "Empty", "none", true},
        {"10 of 64 columns", {{1, 1}, {1, 8}, {2, 3}, {3, 5}, {4, 2}, {5, 7}, {6, 6}, {7, 1}, {8, 4}, {8, 8}}, "Wide", {}, false},
        {"10,000-character comment", {{2, 2}}, "Long comment", longComment, false},
        {"254-character title", {{3, 3}, {4, 4}}, longTitle, "c", false},
    };
    WideFixture fx;
    // The 64 data columns plus date and time.
    ASSERT_EQ(fx.table.gridColumnCount(), 66);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReportDescription d;
        d.title = c.title;
        // The comment is used only when addComment is set, as TitleAndCommentAndNoData shows.
        d.addComment = !c.comment.isEmpty();
        size_t i = 0;
        for (const auto &[adapter, sensor] : c.slots)
            d.slots[i++] = {true, adapter, sensor};
        const ReportSnapshot s = makeSnapshot(1, d, {[&](int col, int row) { return fx.table.cellText(col, row); },
                                                     fx.table.gridColumnCount(), fx.table.gridRowCount()},
                                              fx.ini, c.comment);
        ASSERT_EQ(s.columns.size(), c.slots.size());
        RowRange range;
        if (c.noReadings)
            range.from = ReportRows(s).lastTime() + 1; // a range after the last reading
        const ReportRows rows(s, range);
        ASSERT_TRUE(rows.ok());
        ASSERT_EQ(rows.count(), c.noReadings ? 0 : 30);
        const QString dir = fx.dir.file(c.name);
        QDir().mkpath(dir);
        exportAndReadBack(rows, dir);
    }
}

} // namespace
