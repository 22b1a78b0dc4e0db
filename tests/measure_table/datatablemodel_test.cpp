/*
 * Checks DataTableModel filled from a process's parameters file and its readings file, both
 * written by ProcessFixture. fill reads both and reports a FillStatus and whether it only changed
 * rows. appendRows adds the rows a commit reported, read from the readings file already open;
 * freeze caps the rows; abandonFill gives up on a process. cellText and gridRow use grid
 * coordinates, with two heading rows and the date and time columns before the sensors, while
 * rowCount and the rowsInserted/rowsRemoved signals count readings: three readings make five grid
 * rows.
 */
#include "measure/datatablemodel.h"

#include "processfixture.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using measure::DataTableModel;
using Status = DataTableModel::FillStatus;
using P = ProcessFixture;

// Texts of one grid row, one per grid column, so whole rows can be compared at once.
std::vector<std::string> gridRow(const DataTableModel &m, int row)
{
    std::vector<std::string> out;
    for (int c = 0; c < m.gridColumnCount(); ++c)
        out.push_back(m.cellText(c, row).toStdString());
    return out;
}

using Row = std::vector<std::string>;

class DataTableModelTest : public ::testing::Test
{
protected:
    ProcessFixture fx;
    DataTableModel model;
};

TEST_F(DataTableModelTest, GridShowsHeadingsDatesTimesValuesAndErrorReadings)
{
    const QString ini = fx.writeIni("230305_1430", 3, "10 sec", {"Adapter01=0,1,1"});
    // Three readings of two channels. Both 0xFFFFFFFF and the last word show as "...". Other
    // values show two decimals with a decimal comma, so -0.125 reads "-0,13".
    fx.writeBin("230305_1430", {P::f(23.45f), P::f(-1.5f),         //
                                0xFFFFFFFFu, P::f(20.0f),          //
                                P::f(-0.125f), 0x7E967612u});
    const auto out = model.fill(ini);
    EXPECT_EQ(out.status, Status::Filled);
    // A first fill reports no incremental change.
    EXPECT_FALSE(out.incremental);
    ASSERT_EQ(model.gridColumnCount(), 4);
    ASSERT_EQ(model.gridRowCount(), 5);
    EXPECT_EQ(gridRow(model, 0), (Row{"Date", "Time", "Ad1D1", "Ad1D2"}));
    EXPECT_EQ(gridRow(model, 1), (Row{"d:m:y", "h:m", "Temperature, °C", "Temperature, °C"}));
    EXPECT_EQ(gridRow(model, 2), (Row{"5.3.2023", "14:30:00", "23,45", "-1,50"}));
    EXPECT_EQ(gridRow(model, 3), (Row{"5.3.2023", "14:30:10", "...", "20,00"}));
    EXPECT_EQ(gridRow(model, 4), (Row{"5.3.2023", "14:30:20", "-0,13", "..."}));
    EXPECT_EQ(model.shownPath(), ini);

    // Switching the language changes the heading texts without a new fill.
    lang::set(lang::Russian);
    EXPECT_EQ(gridRow(model, 0)[0], "Дата");
    EXPECT_EQ(gridRow(model, 1)[1], "час:мин");
}

TEST_F(DataTableModelTest, TimesCarrySecondsOnlyBelowOneMinute)
{
    struct Case { const char *period; const char *second, *third; };
    // Times carry seconds only for periods under one minute. With 59 sec, readings 1 and 2 fall at
    // 14:30:59 and 14:31:58. From 60 sec on, only hours and minutes show, and 10 hour runs past
    // midnight to 00:30 and 10:30.
    const Case cases[] = {{"10 sec", "14:30:10", "14:30:20"},
                          {"59 sec", "14:30:59", "14:31:58"},
                          {"60 sec", "14:31", "14:32"},
                          {"1 min", "14:31", "14:32"},
                          {"10 hour", "00:30", "10:30"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.period);
        DataTableModel m;
        const QString ini = fx.writeIni("230305_1430", 3, c.period, {"Adapter01=0,1"});
        // Three zero words, one per reading of the single channel.
        fx.writeBin("230305_1430", {0, 0, 0});
        m.fill(ini);
        EXPECT_EQ(m.cellText(1, 3).toStdString(), c.second);
        EXPECT_EQ(m.cellText(1, 4).toStdString(), c.third);
    }
    // The date follows the day change of a ten-hour period.
    DataTableModel m;
    // No new bin is written; the one left by the loop serves.
    m.fill(fx.writeIni("230305_1430", 3, "10 hour", {"Adapter01=0,1"}));
    // 14:30 plus 10 hours crosses midnight, so reading 1 is dated the next day.
    EXPECT_EQ(m.cellText(0, 3).toStdString(), "6.3.2023");
}

TEST_F(DataTableModelTest, ShortReadingsFileShowsDotsForTheMissingReadingsAndSaysSo)
{
    const QString ini = fx.writeIni("230305_1430", 4, "1 min", {"Adapter01=0,1,1"});
    // One and a half records: the half record is no reading either.
    fx.writeBin("230305_1430", {P::f(1), P::f(2), P::f(3)});
    model.fill(ini);
    // Point 4 sets the rows at 2 + 4 grid rows, although only the first two words make a whole
    // record of two channels.
    ASSERT_EQ(model.gridRowCount(), 6);
    EXPECT_EQ(gridRow(model, 2), (Row{"5.3.2023", "14:30", "1,00", "2,00"}));
    EXPECT_EQ(gridRow(model, 3), (Row{"5.3.2023", "14:31", "...", "..."}));
    EXPECT_EQ(gridRow(model, 5), (Row{"5.3.2023", "14:33", "...", "..."}));
    // The damage text counts whole records against Point and follows the language.
    EXPECT_EQ(model.damage(), "the readings file holds 1 of 4 readings");
    lang::set(lang::Russian);
    model.fill(ini);
    EXPECT_EQ(model.damage(), QString::fromUtf8("файл данных содержит 1 из 4 показаний"));

    // A whole file again: nothing to say.
    lang::set(lang::English);
    fx.writeBin("230305_1430", {P::f(1), P::f(2), P::f(3), P::f(4), P::f(5), P::f(6), P::f(7), P::f(8)});
    model.fill(ini);
    EXPECT_EQ(model.damage(), "");
    EXPECT_EQ(gridRow(model, 5), (Row{"5.3.2023", "14:33", "7,00", "8,00"}));
}

TEST_F(DataTableModelTest, ReadingsFileCutShortAfterTheFillShowsDots)
{
    const QString ini = fx.writeIni("230305_1430", 3, "1 min", {"Adapter01=0,1"});
    const QString bin = fx.writeBin("230305_1430", {P::f(1), P::f(2), P::f(3)});
    model.fill(ini);
    // Cutting the file to 4 bytes leaves one word. The rows past the new end turn to dots, so the
    // cells are not all held from the fill.
    ASSERT_TRUE(QFile::resize(bin, 4));
    EXPECT_EQ(model.cellText(2, 2), "1,00");
    EXPECT_EQ(model.cellText(2, 3), "...");
    EXPECT_EQ(model.cellText(2, 4), "...");
    // Past the rows of the process there is no cell at all.
    EXPECT_EQ(model.cellText(2, 5), "");
}

TEST_F(DataTableModelTest, MissingKeysAreNamedAndTheReadingsOfTheFileShown)
{
    struct Case
    {
        const char *ini;
        int rows;           // readings shown
        const char *damage; // what the model says
    };
    // Rows come from Point when it is present, and otherwise from the readings the file holds (3
    // words of one channel). Missing keys are named in damage, and each fill still reports Filled.
    const Case cases[] = {
        // No Point: the readings the file holds.
        {"StartTime=14:30:00\nStartDay=5\nStartMonth=3\nStartYear=2023\nPeriod=1 min\nAdapter01=0,1\n", 3,
         "keys missing: Point"},
        {"StartTime=14:30:00\nStartDay=5\nStartMonth=3\nPoint=2\nAdapter01=0,1\n", 2,
         "keys missing: StartYear, Period"},
        {"StartTime=14:30:00\nStartDay=5\nStartMonth=3\nStartYear=2023\nPeriod=1 min\nPoint=3\n", 3, "no sensors"},
        {"StartTime=14:30:00\nStartDay=5\nStartMonth=3\nStartYear=2023\nPeriod=1 min\nPoint=3\nAdapter01=0,1\n", 3,
         ""},
    };
    fx.writeBin("230305_1430", {P::f(1), P::f(2), P::f(3)});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ini);
        DataTableModel m;
        const QString ini = fx.dir.write("Data/230305_1430.ini", QByteArray("[ProcParam]\n") + c.ini);
        EXPECT_EQ(m.fill(ini).status, Status::Filled);
        EXPECT_EQ(m.rowCount(), c.rows);
        EXPECT_EQ(m.damage().toStdString(), c.damage);
        // The check runs only when the model has columns. The last reading's value equals the row
        // count: with 3 rows, grid row 4 reads "3,00".
        if (m.columnCount() > 0)
            EXPECT_EQ(m.cellText(2, 2 + c.rows - 1), QString::number(c.rows) + ",00");
    }
}

TEST_F(DataTableModelTest, UnknownTypeGetsItsOwnColumnSoLaterValuesKeepTheirHeadings)
{
    // Sensor 2 has type 5, unknown but still a value in every record; sensor 3 is off.
    const QString ini = fx.writeIni("230305_1430", 1, "1 min", {"Adapter01=4,1,5,1,1", "Adapter03=0,1"});
    // Each record holds four words, one for each of Ad1D1, Ad1D2, Ad1D4 and Ad3D1. The unknown
    // type still takes its word, so 22 stays under Ad1D4.
    fx.writeBin("230305_1430", {P::f(21), P::f(12.5f), P::f(22), P::f(23)});
    model.fill(ini);
    EXPECT_EQ(gridRow(model, 0), (Row{"Date", "Time", "Ad1D1", "Ad1D2", "Ad1D4", "Ad3D1"}));
    // The unknown type's unit is empty after the comma, and its value shows three decimals,
    // "12,500".
    EXPECT_EQ(gridRow(model, 1)[3], "Unknown type, ");
    EXPECT_EQ(gridRow(model, 2), (Row{"5.3.2023", "14:30", "21,00", "12,500", "22,00", "23,00"}));
}

TEST_F(DataTableModelTest, NoReadingsShowsOnlyTheHeadingRows)
{
    // Point 0 and an empty file leave only the two heading rows, with the sensor names still in
    // grid row 0.
    const QString ini = fx.writeIni("230305_1430", 0, "1 min", {"Adapter01=0,1"});
    fx.writeBin("230305_1430", {});
    EXPECT_EQ(model.fill(ini).status, Status::Filled);
    EXPECT_EQ(model.gridRowCount(), 2);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.cellText(2, 0), "Ad1D1");
}

TEST_F(DataTableModelTest, RefillOfTheSameProcessOnlyAddsTheNewRows)
{
    const QString ini = fx.writeIni("230305_1430", 2, "1 min", {"Adapter01=0,1"});
    fx.writeBin("230305_1430", {P::f(1), P::f(2)});
    model.fill(ini);

    int resets = 0;
    std::vector<std::pair<int, int>> inserted, removed;
    // The signals are connected after the first fill, so only the refills' signals are counted.
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex &, int first, int last) { inserted.push_back({first, last}); });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex &, int first, int last) { removed.push_back({first, last}); });

    fx.appendBin("230305_1430", {P::f(3), P::f(4), P::f(5)});
    fx.writeIni("230305_1430", 5, "1 min", {"Adapter01=0,1"});
    // Point goes from 2 to 5 on the same process. Three rows are inserted as rows 2..4, which are
    // grid rows 4..6, and oldRowCount is 4, the grid rows before this fill.
    auto out = model.fill(ini);
    EXPECT_EQ(out.status, Status::Filled);
    EXPECT_TRUE(out.incremental);
    EXPECT_EQ(out.oldRowCount, 4);
    EXPECT_EQ(model.gridRowCount(), 7);
    EXPECT_EQ(model.cellText(2, 6), "5,00");
    EXPECT_EQ(model.cellText(1, 6), "14:34");
    EXPECT_EQ(inserted, (std::vector<std::pair<int, int>>{{2, 4}}));

    // The same Point and the same file give Unchanged.
    out = model.fill(ini);
    EXPECT_EQ(out.status, Status::Unchanged);

    // A process that shrank on disk loses its surplus rows.
    fx.writeIni("230305_1430", 3, "1 min", {"Adapter01=0,1"});
    out = model.fill(ini);
    EXPECT_TRUE(out.incremental);
    EXPECT_EQ(model.gridRowCount(), 5);
    EXPECT_EQ(removed, (std::vector<std::pair<int, int>>{{3, 4}}));
    EXPECT_EQ(resets, 0);
}

// A commit's rows come from the readings file already open: the parameters are not read (their
// Point is left behind here on purpose), a block read while the file ended inside it is read
// again, and whatever the open file cannot answer for asks for a fill.
TEST_F(DataTableModelTest, RowsACommitMadeCountAreAddedFromTheOpenFile)
{
    // With nothing shown there is no open file, so appendRows asks for a fill.
    EXPECT_EQ(model.appendRows(3).status, Status::Refill) << "nothing shown";

    const QString ini = fx.writeIni("230305_1430", 2, "1 min", {"Adapter01=0,1"});
    fx.writeBin("230305_1430", {P::f(1), P::f(2)});
    model.fill(ini);
    EXPECT_EQ(model.cellText(2, 3), "2,00"); // the file's last block, cut by its end
    std::vector<std::pair<int, int>> inserted;
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex &, int first, int last) { inserted.push_back({first, last}); });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });

    fx.appendBin("230305_1430", {P::f(3), P::f(4), P::f(5)});
    // appendRows takes the new count from its argument while the ini still says 2. The new words
    // fill the cut block and two more reading rows.
    auto out = model.appendRows(5);
    EXPECT_EQ(out.status, Status::Filled);
    EXPECT_EQ(out.oldRowCount, 4);
    EXPECT_EQ(inserted, (std::vector<std::pair<int, int>>{{2, 4}}));
    EXPECT_EQ(gridRow(model, 4), (Row{"5.3.2023", "14:32", "3,00"}));
    EXPECT_EQ(gridRow(model, 6), (Row{"5.3.2023", "14:34", "5,00"}));

    // The same count gives Unchanged. A smaller count gives Refill, and the rows stay as they were
    // until that fill runs.
    EXPECT_EQ(model.appendRows(5).status, Status::Unchanged);
    EXPECT_EQ(model.appendRows(4).status, Status::Refill) << "a shorter process is filled";
    EXPECT_EQ(model.gridRowCount(), 7);

    // Another file put in the process's place (a download copied it anew): fill.
    QFile::remove(fx.dir.file("Data/230305_1430.bin"));
    fx.writeBin("230305_1430", {P::f(7), P::f(8), P::f(9), P::f(10), P::f(11), P::f(12)});
    // Removing and rewriting puts a different file at the path. appendRows answers Refill without
    // inserting rows or resetting the model.
    EXPECT_EQ(model.appendRows(6).status, Status::Refill);
    EXPECT_EQ(model.gridRowCount(), 7);
    EXPECT_EQ(inserted.size(), 1u);
    EXPECT_EQ(resets, 0);
}

// A report's frozen table stops at its row limit whatever a commit adds.
TEST_F(DataTableModelTest, AppendedRowsStopAtAFrozenTablesLimit)
{
    const QString ini = fx.writeIni("230305_1430", 2, "1 min", {"Adapter01=0,1"});
    fx.writeBin("230305_1430", {P::f(1), P::f(2)});
    // Freezing with a limit of 3 before the fill means the commit's new readings, which would make
    // 4, are cut to 3. A further commit then reports Unchanged.
    model.freeze(units::currentChoice(), 3);
    model.fill(ini);
    fx.appendBin("230305_1430", {P::f(3), P::f(4)});
    EXPECT_EQ(model.appendRows(4).status, Status::Filled);
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.appendRows(4).status, Status::Unchanged);
}

TEST_F(DataTableModelTest, AnotherProcessAUnitChangeOrANewChannelLayoutFillsFromScratch)
{
    const QString a = fx.writeIni("230305_1430", 1, "1 min", {"Adapter01=0,1"});
    fx.writeBin("230305_1430", {P::f(25)});
    const QString b = fx.writeIni("230306_0900", 1, "1 min", {"Adapter01=0,1"});
    fx.writeBin("230306_0900", {P::f(30)});

    model.fill(a);
    // A different path fills from scratch and becomes the shown path.
    EXPECT_FALSE(model.fill(b).incremental);
    EXPECT_EQ(model.shownPath(), b);
    EXPECT_EQ(model.cellText(2, 2), "30,00");

    units::setCurrent(units::Temperature, units::Fahrenheit);
    // requestFullRefill makes the next fill start over in the new unit, so 30 °C reads "86,00"
    // with a °F heading.
    units::requestFullRefill();
    const auto out = model.fill(b);
    EXPECT_FALSE(out.incremental);
    EXPECT_EQ(out.oldRowCount, 2);
    EXPECT_EQ(model.cellText(2, 2), "86,00");
    EXPECT_EQ(model.cellText(2, 1), "Temperature, °F");
    EXPECT_TRUE(model.fill(b).incremental); // the request is taken once

    // Adding a channel to Adapter01 changes the column layout, so the fill starts over with date,
    // time and two sensors.
    fx.writeIni("230306_0900", 1, "1 min", {"Adapter01=0,1,1"});
    fx.writeBin("230306_0900", {P::f(30), P::f(31)});
    EXPECT_FALSE(model.fill(b).incremental);
    EXPECT_EQ(model.gridColumnCount(), 4);
}

TEST_F(DataTableModelTest, UnreadableReadingsFileChangesNothingUntilGivenUp)
{
    const QString a = fx.writeIni("230305_1430", 1, "1 min", {"Adapter01=0,1"});
    fx.writeBin("230305_1430", {P::f(25)});
    model.fill(a);

    const QString noBin = fx.writeIni("230307_1000", 4, "1 min", {"Adapter01=0,1,1,1"});
    // The new process has no readings file, so the fill reports NoReadings and the old process
    // stays shown with its columns and values.
    EXPECT_EQ(model.fill(noBin).status, Status::NoReadings);
    EXPECT_EQ(model.shownPath(), a);
    EXPECT_EQ(model.gridColumnCount(), 3);
    EXPECT_EQ(model.cellText(2, 2), "25,00");

    // Giving up on the unreadable process shows its headings, never the old values.
    model.abandonFill(noBin);
    // The grid now holds date, time and the three sensors of the abandoned process, with no
    // reading rows and no shown path.
    EXPECT_EQ(model.gridColumnCount(), 5);
    EXPECT_EQ(model.gridRowCount(), 2);
    EXPECT_TRUE(model.shownPath().isEmpty());
}

TEST_F(DataTableModelTest, StartThatIsNoCalendarDateFails)
{
    const QString a = fx.writeIni("230305_1430", 1, "1 min", {"Adapter01=0,1"});
    fx.writeBin("230305_1430", {P::f(25)});
    model.fill(a);
    // 31 February is no calendar date, so the fill fails with BadStartDate and the earlier process
    // stays shown.
    const QString bad = fx.dir.write("Data/230231_1000.ini",
                                     "[ProcParam]\r\nStartDay=31\r\nStartMonth=2\r\nStartYear=2023\r\n"
                                     "Point=1\r\nPeriod=1 min\r\nAdapter01=0,1\r\n");
    fx.writeBin("230231_1000", {P::f(1)});
    EXPECT_EQ(model.fill(bad).status, Status::BadStartDate);
    EXPECT_EQ(model.shownPath(), a);
    EXPECT_EQ(model.cellText(2, 2), "25,00");
}

} // namespace
