/*
 * Drives the DataTable widget with real mouse and key events over processes written by
 * ProcessFixture. It covers fills and refills, where the cursor goes, Ctrl+C copies, clicks and
 * drags on the headings and fixed cells, the retry question for a missing readings file, and
 * column widths. The fixture installs a recording prompter and a status sink in SetUp and removes
 * both in TearDown, so tests can read every question and status text. Grid coordinates
 * (selectionRect, cellText, fixedCell) count the date and time columns and the two heading rows
 * first, so model index (row r, column c) is grid cell (c + 2, r + 2); model (2, 1) is grid (3,
 * 4). The header sections likewise start at grid column or row 2.
 */
#include "measure/ui/datatable.h"

#include "measure/aliases.h"
#include "measure/columnlayout.h"
#include "processfixture.h"
#include "base/generalstatus.h"
#include "base/prompter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using P = ProcessFixture;
using measure::DataTable;

// Keeps every text it is asked or told in asked. ask returns whatever answer gives, which is
// Cancel unless a test replaces it, and both file dialogs return an empty name.
class RecordingPrompter : public Prompter
{
public:
    // A test may replace answer to act at the moment of the question, as the retry test does by
    // writing the missing file before answering Retry.
    std::function<Button()> answer = [] { return Cancel; };
    QStringList asked;
    Button ask(Icon, const QString &text, int, Button) override
    {
        asked << text;
        return answer();
    }
    void message(const QString &text) override { asked << text; }
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFileName(const QString &, const QString &, const QString &) override { return {}; }
};

class DataTableTest : public ::testing::Test
{
protected:
    // The prompter and status sink are global hooks, set before anything can prompt. A minimum
    // width of 65 at 600 px gives four sensor columns of 116 px each, as in the column layout
    // cases. The table is shown so mouse events reach laid-out headers and cells.
    void SetUp() override
    {
        setPrompter(&prompts);
        status::setGeneralSink([this](const QString &t) { statuses << t; });
        measure::setMinColumnWidth(65);
        table.resize(600, 300);
        table.show();
    }
    // Both hooks point into this fixture, which is destroyed after TearDown, so they are cleared
    // here.
    void TearDown() override
    {
        setPrompter(nullptr);
        status::setGeneralSink({});
    }
    // A process with `point` readings of two channels; value of reading r, channel c = r + c/10.
    QString process(int point, const QString &name = "230305_1430")
    {
        // Values are laid out reading by reading, channel 0 then channel 1, each kept as a 32-bit
        // word made by P::f. For example, reading 2 of channel 1 is 2.1, shown as "2,10". The ini
        // gets one adapter with two channels at a 1 min period, and its path is returned.
        std::vector<uint32_t> values;
        for (int r = 0; r < point; ++r)
            for (int c = 0; c < 2; ++c)
                values.push_back(P::f(float(r) + float(c) / 10));
        fx.writeBin(name, values);
        return fx.writeIni(name, point, "1 min", {"Adapter01=0,1,1"});
    }
    // Readings r0..point-1 appended to the process.
    void grow(int from, int point)
    {
        std::vector<uint32_t> values;
        for (int r = from; r < point; ++r)
            for (int c = 0; c < 2; ++c)
                values.push_back(P::f(float(r) + float(c) / 10));
        // grow always writes the default process name, so it only extends a table filled through
        // process() with that name. The ini is rewritten with the new Point so the next fill sees
        // the added readings.
        fx.appendBin("230305_1430", values);
        fx.writeIni("230305_1430", point, "1 min", {"Adapter01=0,1,1"});
    }
    // The top of the selection in grid rows, where reading r is row r + 2.
    int cursorRow() const { return table.selectionRect().top(); }

    ProcessFixture fx;
    RecordingPrompter prompts;
    QStringList statuses;
    DataTable table;
};

// Three readings give 2 heading rows plus 3 reading rows. The cursor opens on the last reading, in
// column 2, the first sensor.
TEST_F(DataTableTest, CursorFollowsNewReadingsOnlyFromTheLastRow)
{
    const QString ini = process(3);
    EXPECT_EQ(table.StringGrid1Fill(ini), DataTable::FillResult::Filled);
    EXPECT_EQ(table.rowCount(), 5);
    EXPECT_EQ(cursorRow(), 4); // a new process opens on its last reading
    EXPECT_EQ(table.currentColumn(), 2);

    int point = 3;
    // Each refresh adds two readings while the cursor sits on the last row, so the cursor moves on
    // with them: after the first refresh point is 5 and the cursor is on row 6.
    for (int refresh = 0; refresh < 3; ++refresh) {
        grow(point, point + 2);
        point += 2;
        EXPECT_EQ(table.StringGrid1Fill(ini), DataTable::FillResult::Filled);
        EXPECT_EQ(cursorRow(), point + 1) << "refresh " << refresh;
    }
    // A fill with nothing new reports Unchanged.
    EXPECT_EQ(table.StringGrid1Fill(ini), DataTable::FillResult::Unchanged);

    // On an older row the cursor stays, in its column.
    table.setCurrentIndex(table.model()->index(2, 1));
    grow(point, point + 1);
    EXPECT_EQ(table.StringGrid1Fill(ini), DataTable::FillResult::Filled);
    // Model index (2, 1) is grid cell (3, 4), which is no longer the last row, so the refill
    // leaves the cursor there.
    EXPECT_EQ(table.selectionRect(), QRect(3, 4, 1, 1));
    // point is still 9 here, so the new reading 9 lands in grid row 11 and its channel 0 value
    // reads "9,00".
    EXPECT_EQ(table.cellText(2, point + 2), QString::number(point) + ",00");
}

TEST_F(DataTableTest, CtrlCCopiesTheWholeTableFromOneCellAndTheBlockWithDateAndTimeOtherwise)
{
    // Two readings of two channels; the 0xFFFFFFFF word at reading 0, channel 1 shows as "...".
    // The 10 sec period makes the times carry seconds.
    fx.writeBin("230305_1430", {P::f(1.5f), 0xFFFFFFFFu, P::f(2), P::f(3)});
    const QString ini = fx.writeIni("230305_1430", 2, "10 sec", {"Adapter01=0,1,1"});
    table.StringGrid1Fill(ini);
    ASSERT_TRUE(table.singleCellSelected());

    // With one cell selected, Ctrl+C copies the whole table, both heading rows included, and posts
    // a status text.
    QTest::keyClick(&table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              "Date\tTime\tAd1D1\tAd1D2\r\n"
              "d:m:y\th:m\tTemperature, °C\tTemperature, °C\r\n"
              "5.3.2023\t14:30:00\t1,50\t...\r\n"
              "5.3.2023\t14:30:10\t2,00\t3,00\r\n");
    EXPECT_EQ(statuses.value(0), "Table copied to clipboard");

    int shapeChanges = 0;
    QObject::connect(&table, &DataTable::selectionShapeChanged, [&] { ++shapeChanges; });
    // Selecting model cells (0,0)..(1,1) changes the selection's shape once. Ctrl+C then copies
    // that block with each row's date and time in front.
    table.selectionModel()->select(QItemSelection(table.model()->index(0, 0), table.model()->index(1, 1)),
                                   QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(shapeChanges, 1);
    EXPECT_FALSE(table.singleCellSelected());
    QTest::keyClick(&table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              "5.3.2023\t14:30:00\t1,50\t...\r\n"
              "5.3.2023\t14:30:10\t2,00\t3,00\r\n");
    EXPECT_EQ(statuses.value(1), "Block copied to Clipboard");

    // copySelect takes only the selected cells, without the date and time.
    table.copySelect();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "1,50\t...\r\n2,00\t3,00\r\n");
}

TEST_F(DataTableTest, HeadingClicksSelectWholeColumnsAndRowsIncludingTheFixedCells)
{
    table.StringGrid1Fill(process(3));
    QHeaderView *top = table.horizontalHeader();
    // Header section 1 is grid column 3, the second sensor. Clicking it selects every grid row,
    // headings included, so the copy starts with the name and unit, followed by readings 0..2 of
    // channel 1.
    QTest::mouseClick(top->viewport(), Qt::LeftButton, {}, QPoint(top->sectionViewportPosition(1) + 5, 5));
    EXPECT_EQ(table.selectionRect(), QRect(QPoint(3, 0), QPoint(3, 4)));
    table.copySelect();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              "Ad1D2\r\nTemperature, °C\r\n0,10\r\n1,10\r\n2,10\r\n");

    QHeaderView *left = table.verticalHeader();
    // Vertical section 1 is grid row 3, the second reading, selected across all four grid columns.
    QTest::mouseClick(left->viewport(), Qt::LeftButton, {}, QPoint(5, left->sectionViewportPosition(1) + 5));
    EXPECT_EQ(table.selectionRect(), QRect(QPoint(0, 3), QPoint(3, 3)));

    // A right click inside the block keeps it for the context menu; outside it moves the cursor.
    const QRect cell = table.visualRect(table.model()->index(1, 1));
    // Model (1,1) is grid (3,3), inside the selected row, so the right press leaves the selection
    // as it is.
    QTest::mousePress(table.viewport(), Qt::RightButton, {}, cell.center());
    EXPECT_EQ(table.selectionRect(), QRect(QPoint(0, 3), QPoint(3, 3)));
    const QRect other = table.visualRect(table.model()->index(2, 0));
    // Model (2,0) is grid (2,4), so the press there leaves a single-cell selection.
    QTest::mousePress(table.viewport(), Qt::LeftButton, {}, other.center());
    EXPECT_EQ(table.selectionRect(), QRect(2, 4, 1, 1));
}

// Where a fixed cell of the grid lies, in the widget that draws it.
struct FixedCellAt
{
    QWidget *widget;
    QPoint pos;
};

// Cells with both column and row below 2 lie on the table's corner button, found as its direct
// QAbstractButton child. Heading rows of sensors lie on the top header at section column - 2, and
// dates and times of readings on the left header at section row - 2. The left header and corner
// span both fixed columns, so the time column is reached kDateColumnWidth pixels in. Any other
// cell falls through to the time column of its row, so callers pass fixed cells only.
FixedCellAt fixedCell(DataTable &table, int column, int row)
{
    QHeaderView *top = table.horizontalHeader();
    QHeaderView *left = table.verticalHeader();
    const int headingRow0 = 9; // well inside the first heading row
    // The top header holds both heading rows: y 9 hits the first, and 4 px above its bottom hits
    // the second.
    const int headingRow1 = top->height() - 4;
    if (column < 2 && row < 2) {
        auto *corner = table.findChild<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly);
        return {corner, QPoint(column == 0 ? 5 : measure::kDateColumnWidth + 5, row == 0 ? headingRow0 : headingRow1)};
    }
    if (row < 2)
        return {top->viewport(), QPoint(top->sectionViewportPosition(column - 2) + 10, row == 0 ? headingRow0 : headingRow1)};
    return {left->viewport(), QPoint(column == 0 ? 5 : measure::kDateColumnWidth + 5, left->sectionViewportPosition(row - 2) + 5)};
}

// Press and release at one point, making a click with no movement in between.
void press(DataTable &table, int column, int row, Qt::MouseButton button = Qt::LeftButton)
{
    const FixedCellAt at = fixedCell(table, column, row);
    QTest::mousePress(at.widget, button, {}, at.pos);
    QTest::mouseRelease(at.widget, button, {}, at.pos);
}

TEST_F(DataTableTest, FixedCellsFollowTheGridsRules)
{
    // 3 readings of 2 channels: grid columns 0..3, rows 0..4; the cursor starts at (2, 4).
    struct Case
    {
        const char *what;
        int column, row;
        QRect selection;
        int currentColumn;
    };
    // Each case names the grid cell pressed, the selection rectangle expected after the press and
    // the cursor's column. The unit-row cell under the time heading selects nothing and leaves the
    // cursor's single cell.
    const Case cases[] = {
        {"date heading: the whole table", 0, 0, QRect(QPoint(0, 0), QPoint(3, 4)), 2},
        {"date of the unit row: that heading row", 0, 1, QRect(QPoint(0, 1), QPoint(3, 1)), 2},
        {"time heading: the time column", 1, 0, QRect(QPoint(1, 0), QPoint(1, 4)), 2},
        {"time of the unit row: nothing", 1, 1, QRect(2, 4, 1, 1), 2},
        {"sensor name: its column", 3, 0, QRect(QPoint(3, 0), QPoint(3, 4)), 3},
        {"sensor unit: the cursor's column only", 3, 1, QRect(3, 4, 1, 1), 3},
        {"date of a reading: its row", 0, 3, QRect(QPoint(0, 3), QPoint(3, 3)), 2},
        {"time of a reading: the cursor's row only", 1, 2, QRect(2, 2, 1, 1), 2},
    };
    table.StringGrid1Fill(process(3));
    for (const Case &c : cases) {
        // Each case starts from the cursor alone at grid (2, 4), set through model index (2, 0).
        table.selectionModel()->setCurrentIndex(table.model()->index(2, 0), QItemSelectionModel::ClearAndSelect);
        ASSERT_EQ(table.selectionRect(), QRect(2, 4, 1, 1)) << c.what;
        press(table, c.column, c.row);
        EXPECT_EQ(table.selectionRect(), c.selection) << c.what;
        EXPECT_EQ(table.currentColumn(), c.currentColumn) << c.what;
    }

    press(table, 1, 0);
    table.copySelect(); // the selection through the fixed cells is what the copies take
    // The time column copies its heading and unit rows and the three times; a 1 min period shows
    // no seconds.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "Time\r\nh:m\r\n14:30\r\n14:31\r\n14:32\r\n");
    press(table, 3, 0);
    press(table, 3, 1, Qt::RightButton); // inside the selection: kept for the context menu
    EXPECT_EQ(table.selectionRect(), QRect(QPoint(3, 0), QPoint(3, 4)));
}

TEST_F(DataTableTest, DragsFromTheFixedCellsOnlyExtendTheSelection)
{
    // Five readings, so grid rows 0..6.
    table.StringGrid1Fill(process(5));
    // fixedCell(0, 3) is the date of reading 1, on left header section 1.
    FixedCellAt at = fixedCell(table, 0, 3);
    const int rowHeight = table.verticalHeader()->sectionSize(0);
    QTest::mousePress(at.widget, Qt::LeftButton, {}, at.pos);
    // Moving one row down selects grid rows 3..4 across all columns. Moving above the start then
    // gives rows 2..4, keeping row 4, because the drag only adds rows.
    QTest::mouseMove(at.widget, at.pos + QPoint(0, rowHeight));
    EXPECT_EQ(table.selectionRect(), QRect(QPoint(0, 3), QPoint(3, 4)));
    QTest::mouseMove(at.widget, at.pos - QPoint(0, rowHeight));
    EXPECT_EQ(table.selectionRect(), QRect(QPoint(0, 2), QPoint(3, 4)));
    QTest::mouseMove(at.widget, at.pos); // back inside: the selection does not shrink
    EXPECT_EQ(table.selectionRect(), QRect(QPoint(0, 2), QPoint(3, 4)));
    QTest::mouseRelease(at.widget, Qt::LeftButton, {}, at.pos);
    QTest::mouseMove(at.widget, at.pos + QPoint(0, 3 * rowHeight)); // no button held: no drag
    EXPECT_EQ(table.selectionRect(), QRect(QPoint(0, 2), QPoint(3, 4)));

    // From a sensor name sideways into the time heading, which lies left of the header.
    at = fixedCell(table, 3, 0);
    QTest::mousePress(at.widget, Qt::LeftButton, {}, at.pos);
    // The x is negative in the top header's own coordinates, half a time column to its left. The
    // sensor-name press had selected the column over all rows, so the drag takes grid columns 1..3
    // over rows 0..6.
    QTest::mouseMove(at.widget, QPoint(-measure::kTimeColumnWidth / 2, at.pos.y()));
    EXPECT_EQ(table.selectionRect(), QRect(QPoint(1, 0), QPoint(3, 6)));
    QTest::mouseRelease(at.widget, Qt::LeftButton, {}, at.pos);

    // The edge between two sensor headings still sets the column's width.
    QHeaderView *top = table.horizontalHeader();
    const int width = top->sectionSize(0);
    // The press is on the last pixel of section 0, its right edge. Dragging 20 px widens the
    // column by 20, and the selection stays as before.
    const QPoint edge(top->sectionViewportPosition(0) + width - 1, 9);
    QTest::mousePress(top->viewport(), Qt::LeftButton, {}, edge);
    QTest::mouseMove(top->viewport(), edge + QPoint(20, 0));
    QTest::mouseRelease(top->viewport(), Qt::LeftButton, {}, edge + QPoint(20, 0));
    EXPECT_EQ(top->sectionSize(0), width + 20);
    EXPECT_EQ(table.selectionRect(), QRect(QPoint(1, 0), QPoint(3, 6)));
}

TEST_F(DataTableTest, UnreadableReadingsFileAsksToRetryOrCancel)
{
    const QString ini = fx.writeIni("230305_1430", 2, "1 min", {"Adapter01=0,1,1"});
    const QString bin = fx.dir.file("Data/230305_1430.bin");

    // No readings file was written, so the read fails, the default Cancel ends the fill and the
    // question names the bin path.
    EXPECT_EQ(table.StringGrid1Fill(ini), DataTable::FillResult::Cancelled);
    EXPECT_EQ(prompts.asked, QStringList{"Can't read data file " + bin});
    // The new process's headings replace the table: date, time and two sensors over the two
    // heading rows.
    EXPECT_EQ(table.columnCount(), 4); // headings of the new process, no readings
    EXPECT_EQ(table.rowCount(), 2);

    // Retry after the file has appeared fills the table.
    prompts.asked.clear();
    prompts.answer = [&] {
        fx.writeBin("230305_1430", {P::f(1), P::f(2), P::f(3), P::f(4)});
        return Prompter::Retry;
    };
    // The file is made sure to be absent so the first read fails and the question is asked. The
    // answer then writes the file before choosing Retry.
    QFile::remove(bin);
    EXPECT_EQ(table.StringGrid1Fill(ini), DataTable::FillResult::Filled);
    EXPECT_EQ(prompts.asked.size(), 1);
    // Two readings after the retry make grid rows 0..3. The fourth word is reading 1, channel 1,
    // shown as "4,00" at grid (3, 3).
    EXPECT_EQ(table.rowCount(), 4);
    EXPECT_EQ(table.cellText(3, 3), "4,00");
}

TEST_F(DataTableTest, ColumnsShareTheWidthAndHeadingRowsGrowToWrappedText)
{
    // One reading of four channels, all 1.0.
    fx.writeBin("230305_1430", std::vector<uint32_t>(4, P::f(1)));
    table.StringGrid1Fill(fx.writeIni("230305_1430", 1, "1 min", {"Adapter01=0,1,1,1,1"}));
    table.resize(600, 300);
    // 600 px and four sensors match LayoutCase{600, 4, 65}, giving 116 px each.
    table.layoutColumns();
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(table.horizontalHeader()->sectionSize(c), 116);
    const int wideHeight = table.horizontalHeader()->height();

    measure::setMinColumnWidth(30);
    table.resize(200, 300);
    table.layoutColumns();
    // At 200 px the four columns cannot keep the minimum of 30, so the minimum holds. The section
    // is then 29, one less than the minimum, just as 150 gives 149 in the ColumnLayout cases.
    EXPECT_EQ(table.horizontalHeader()->sectionSize(0), 29);
    // "Temperature, °C" no longer fits 29 pixels: its row wraps and grows.
    EXPECT_GT(table.horizontalHeader()->height(), wideHeight);
}

} // namespace
