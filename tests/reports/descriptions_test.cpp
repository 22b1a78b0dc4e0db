/*
 * Checks how report descriptions in the reports ini are read for the settings window and for the
 * builder, written back, listed in the menu, and turned into snapshot columns, row ranges, fixed
 * rows and page layouts. Each fixture test gets a fresh ProcessFixture with a Config directory, so
 * reportsIni() starts absent. The window reader supplies defaults and is lenient, the builder
 * reader is stricter, and write stores every key in a fixed order. Snapshots are built from the
 * fixture's table cells and read through ReportRows, which must keep the build-time texts even
 * when units or process files change later.
 */
#include "reportfixture.h"

#include "base/inifile.h"

#include <QDir>
#include "reports/layouts.h"
#include "reports/reportsini.h"

#include <gtest/gtest.h>

namespace {

using namespace reports;
using P = ProcessFixture;

class ReportDescriptionsTest : public ::testing::Test
{
protected:
    ProcessFixture fx;
    // Member initialisers run in declaration order, so the Config directory exists before ini is
    // constructed; configMade only holds the result so mkpath can run as an initialiser.
    bool configMade = QDir().mkpath(fx.dir.file("Config"));
    IniFile ini{paths::reportsIni()};
};

TEST_F(ReportDescriptionsTest, WindowShowsItsDefaultsWithoutAFile)
{
    lang::set(lang::Russian);
    // With no file on disk every value comes from the window's defaults, and the last check shows
    // that reading does not create the file.
    const ReportDescription d = readForWindow(ini, 1);
    EXPECT_FALSE(d.visible);
    EXPECT_FALSE(d.addComment);
    EXPECT_EQ(d.title, QString::fromUtf8("Отчет №1"));
    // The default sensors run 1 to 8, then wrap to 1 and 2 for the ninth and tenth slots, all on
    // adapter 1.
    const int sensors[] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2};
    for (int i = 0; i < kSlotCount; ++i) {
        EXPECT_TRUE(d.slots[size_t(i)].used) << i;
        EXPECT_EQ(d.slots[size_t(i)].adapter, 1) << i;
        EXPECT_EQ(d.slots[size_t(i)].sensor, sensors[i]) << i;
    }
    EXPECT_FALSE(QFile::exists(paths::reportsIni()));
}

TEST_F(ReportDescriptionsTest, WindowAndBuilderReadTheSameKeysByTheirOwnRules)
{
    struct Case { const char *key, *value; bool windowOn, buildOn; };
    // Switches: the window ticks what begins with "Y", the builder takes exactly "Yes".
    const Case switches[] = {{"Visible", "Yes", true, true},  {"Visible", "Y", true, false},
                             {"Visible", "yes", false, false}, {"Visible", "Yeah", true, false},
                             {"AddComment", "Yes", true, true}, {"AddComment", "No", false, false}};
    for (const Case &c : switches) {
        ini.writeString("Report2", c.key, c.value);
        // Both readers see the same single key; the loop deletes it afterwards, so each case
        // starts from the defaults.
        const ReportDescription w = readForWindow(ini, 2), b = readForBuild(ini, 2);
        const bool isVisible = QByteArray(c.key) == "Visible";
        EXPECT_EQ(isVisible ? w.visible : w.addComment, c.windowOn) << c.key << "=" << c.value;
        EXPECT_EQ(isVisible ? b.visible : b.addComment, c.buildOn) << c.key << "=" << c.value;
        // Report 2 is menu entry index 1, and it is shown only when the builder accepts Visible,
        // so the menu follows the builder's rule, not the window's.
        EXPECT_EQ(menuEntries(ini)[1].shown, isVisible && c.buildOn) << c.value;
        ini.deleteKey("Report2", c.key);
    }
    // A column switch is on by default in the window and off for the builder.
    EXPECT_TRUE(readForWindow(ini, 2).slots[0].used);
    EXPECT_FALSE(readForBuild(ini, 2).slots[0].used);
    // "Y" ticks the window's box but leaves the builder's column off, like the "Y" switch case
    // above.
    ini.writeString("Report2", "ChBox1", "Y");
    EXPECT_TRUE(readForWindow(ini, 2).slots[0].used);
    EXPECT_FALSE(readForBuild(ini, 2).slots[0].used);
}

TEST_F(ReportDescriptionsTest, SensorAndAdapterValuesShowWhatTheReportPrints)
{
    struct Case { const char *key, *value; int windowValue, buildValue; };
    // Sensor texts outside 1 to 8, or not numbers, read as 1 in both readers. Adapter 40 reads as
    // 0 in the window but stays 40 for the builder, "abc" falls back to 1, and 0 is kept.
    const Case cases[] = {
        {"D4", "7", 7, 7},  {"D4", "9", 1, 1},  {"D4", "x", 1, 1},   {"D4", "12", 1, 1},
        {"D4", "0", 1, 1},  {"Ad2", "40", 0, 40}, {"Ad2", "abc", 1, 1}, {"Ad2", "33", 33, 33},
        {"Ad2", "0", 0, 0},
    };
    for (const Case &c : cases) {
        ini.writeString("Report5", c.key, c.value);
        const bool sensor = c.key[0] == 'D';
        // The slot index comes from the key's digits: "D4" skips one letter and gives index 3, and
        // "Ad2" skips two and gives index 1.
        const size_t slot = size_t(QByteArray(c.key + (sensor ? 1 : 2)).toInt() - 1);
        const ReportSlot w = readForWindow(ini, 5).slots[slot], b = readForBuild(ini, 5).slots[slot];
        EXPECT_EQ(sensor ? w.sensor : w.adapter, c.windowValue) << c.key << "=" << c.value;
        EXPECT_EQ(sensor ? b.sensor : b.adapter, c.buildValue) << c.key << "=" << c.value;
    }
    // Storing what the window shows writes the format's "no adapter".
    ASSERT_TRUE(write(ini, 5, readForWindow(ini, 5)));
    ini.writeString("Report5", "Ad2", "40");
    // Ad2=40 goes through the window reader, so the stored value becomes "0". D4 keeps the "1"
    // that its last case, "0", was read as.
    ASSERT_TRUE(write(ini, 5, readForWindow(ini, 5)));
    EXPECT_EQ(ini.readString("Report5", "Ad2"), "0");
    EXPECT_EQ(ini.readString("Report5", "D4"), "1");
}

TEST_F(ReportDescriptionsTest, StoringWritesEveryKeyInOrder)
{
    lang::set(lang::Russian);
    // Report 3 has no section yet, so all values are window defaults and only Visible is changed.
    ReportDescription d = readForWindow(ini, 3);
    d.visible = true;
    ASSERT_TRUE(write(ini, 3, d));
    QStringList expected{"Visible", "AddComment", "Title"};
    for (int i = 1; i <= 10; ++i)
        expected << QString("ChBox%1").arg(i) << QString("Ad%1").arg(i) << QString("D%1").arg(i);
    // readSection returns keys in file order: the three header keys, then ChBox, Ad and D for each
    // slot 1 to 10, which is thirty more keys.
    EXPECT_EQ(ini.readSection("Report3"), expected);
    EXPECT_EQ(ini.readString("Report3", "Visible"), "Yes");
    EXPECT_EQ(ini.readString("Report3", "AddComment"), "No");
    EXPECT_EQ(ini.readString("Report3", "Title"), QString::fromUtf8("Отчет №3"));
    EXPECT_EQ(ini.readString("Report3", "ChBox10"), "Yes");
    // Slots 9 and 10 keep their wrapped default sensors 1 and 2, written as text.
    EXPECT_EQ(ini.readString("Report3", "D9"), "1");
    EXPECT_EQ(ini.readString("Report3", "D10"), "2");
    // Only the report that was written gets a section.
    EXPECT_EQ(ini.sections(), QStringList{"Report3"});
}

TEST_F(ReportDescriptionsTest, MenuShowsVisibleReportsByTitleOrNumber)
{
    ini.writeString("Report1", "Visible", "Yes");
    ini.writeString("Report4", "Visible", "Yes");
    ini.writeString("Report4", "Title", "Walls");
    ini.writeString("Report7", "Title", "Hidden");
    // There is one entry per report number, indexed from 0. Report7 has a title but no Visible
    // key, so it stays hidden.
    const auto entries = menuEntries(ini);
    for (int n = 1; n <= kReportCount; ++n)
        EXPECT_EQ(entries[size_t(n - 1)].shown, n == 1 || n == 4) << n;
    // Report 1 has no Title, so its caption is built from its number; report 4 uses its Title.
    EXPECT_EQ(entries[0].caption, QString::fromUtf8("Report №1"));
    EXPECT_EQ(entries[3].caption, "Walls");
}

TEST_F(ReportDescriptionsTest, LastNumberOutsideTheReportsOpensReportOne)
{
    IniFile main(paths::mainIni());
    // With no LastNumber key the result is 1. The values 25 and 0, and a text that is no number,
    // also give 1, while 7 and 20 are kept.
    EXPECT_EQ(lastNumber(main), 1);
    for (const auto &[value, expected] : {std::pair{"7", 7}, {"20", 20}, {"25", 1}, {"0", 1}, {"x", 1}}) {
        main.writeString("Reports", "LastNumber", value);
        EXPECT_EQ(lastNumber(main), expected) << value;
    }
}

class ReportColumnsTest : public ::testing::Test
{
protected:
    ReportFixture fx;
};

TEST_F(ReportColumnsTest, ColumnsFollowTheSlotsAndSkipMissingSensors)
{
    // Slots 1, 3 and 7 are used; adapter 1 has no sensor 6.
    ReportDescription d;
    // Slots are {used, adapter, sensor}. Slot 9 names a sensor that exists but is switched off, so
    // it adds no column either.
    d.slots[0] = {true, 1, 1};
    d.slots[2] = {true, 1, 6};
    d.slots[6] = {true, 12, 1};
    d.slots[8] = {false, 1, 2};
    const ReportSnapshot s = makeSnapshot(1, d, fx.cells(), fx.ini, QString());
    ASSERT_EQ(s.columns.size(), 2u);
    // tableColumn indexes the fixture's table: Ad1D1 is column 2, after the date and time columns,
    // and Ad12D1 is column 5.
    EXPECT_EQ(s.columns[0].tableColumn, 2);
    EXPECT_EQ(s.columns[0].heading, QString::fromUtf8("Ad1D1 (Temperature, °C)"));
    EXPECT_EQ(s.columns[1].tableColumn, 5);
    EXPECT_EQ(s.columns[1].heading, "Ad12D1 (Humidity, %)");
    EXPECT_EQ(s.dateHeading, "Date");
    EXPECT_EQ(s.timeHeading, "Time");
    // readings counts the fixture's five readings.
    EXPECT_EQ(s.readings, 5);
}

TEST_F(ReportColumnsTest, AdapterNumbersAreFoundByTheirCode)
{
    const TableCells cells = fx.cells();
    EXPECT_EQ(GetColNum(cells, 12, 0), 5);  // adapter 12 is code 0x12 (stored as Adapter18)
    // A missing adapter or sensor gives 0. The sensor argument counts from 0: adapter 1 sensor 0
    // is column 2, so sensor 2 is column 4, and sensor 3 does not exist.
    EXPECT_EQ(GetColNum(cells, 18, 0), 0);
    EXPECT_EQ(GetColNum(cells, 1, 2), 4);
    EXPECT_EQ(GetColNum(cells, 1, 3), 0);
    EXPECT_EQ(GetColNum(cells, 40, 0), 0);
    // The same sensor in two slots gives two columns.
    EXPECT_EQ(fx.snapshot({{1, 2}, {1, 2}}).columns.size(), 2u);
}

TEST_F(ReportColumnsTest, TitleAndCommentAndNoData)
{
    lang::set(lang::Russian);
    ReportDescription d = ReportFixture::description({{1, 1}});
    // addComment is false, so the comment passed in is dropped, and the default title carries the
    // report number 9.
    ReportSnapshot s = makeSnapshot(9, d, fx.cells(), fx.ini, "first\r\nsecond");
    EXPECT_EQ(s.title, QString::fromUtf8("Отчет №9"));
    EXPECT_TRUE(s.comment.isEmpty());
    d.addComment = true;
    d.title = "Walls";
    s = makeSnapshot(9, d, fx.cells(), fx.ini, "first\r\nsecond");
    EXPECT_EQ(s.title, "Walls");
    // Once the comment is added, its CRLF line ends become plain LF.
    EXPECT_EQ(s.comment, "first\nsecond");

    // No process shown: no column is found.
    measure::DataTableModel empty;
    // TableCells holds a cell-reading callback and the grid's column and row counts; here an
    // unfilled model supplies all three.
    const TableCells none{[&](int c, int r) { return empty.cellText(c, r); }, empty.gridColumnCount(), empty.gridRowCount()};
    EXPECT_TRUE(makeSnapshot(1, ReportFixture::description({{1, 1}, {12, 1}}), none, QString(), QString()).columns.empty());
}

TEST(ReportRangeTest, FromToAndEveryNarrowTheReadings)
{
    // Times are fractions of a day, so p is one period and t(k) is the time of reading k.
    const double s = 45000.5, p = 10.0 / 86400; // ten seconds
    const auto t = [&](double k) { return s + k * p; };
    // Each case gives optional bounds and a step, then the expected first index and count over ten
    // readings.
    struct Case { std::optional<double> from, to; int every; int first, count; };
    const Case cases[] = {
        {{}, {}, 1, 0, 10},
        {t(3), t(6), 1, 3, 4},          // inclusive at both ends
        {t(2.5), t(6.5), 1, 3, 4},      // between readings
        {t(3), {}, 3, 3, 3},            // 3, 6, 9
        {{}, {}, 4, 0, 3},              // 0, 4, 8
        {t(-5), t(100), 1, 0, 10},
        {t(11), {}, 1, 0, 0},
        {{}, t(-1), 1, 0, 0},
        {t(6), t(3), 1, 0, 0},
        {t(4), t(4), 50, 4, 1},
    };
    for (const Case &c : cases) {
        // The arguments are the range, the first reading's time, the period and the number of
        // readings. For example, t(2.5) to t(6.5) takes readings 3 to 6, which is four.
        const RangeRows r = selectRows({c.from, c.to, c.every}, s, p, 10);
        EXPECT_EQ(r.count, c.count) << (c.from ? (*c.from - s) / p : -99) << " " << c.every;
        if (c.count)
            EXPECT_EQ(r.first, c.first);
    }
    // With no readings even an open range selects nothing.
    EXPECT_EQ(selectRows({}, s, p, 0).count, 0);
}

TEST_F(ReportColumnsTest, RowsAreTheTableCellsFixedWhenBuilt)
{
    // The snapshot is taken before the changes below, and ReportRows is built only afterwards.
    const ReportSnapshot s = fx.snapshot({{1, 1}, {12, 1}});
    // The units change and a download appends a reading after the report was built.
    units::setCurrent(units::Temperature, units::Fahrenheit);
    fx.appendBin("230305_1430", {P::f(30), P::f(30), P::f(30), P::f(30)});
    // The process now claims six points and the file holds a sixth reading, yet the rows still
    // count five.
    IniFile(fx.ini).writeString("ProcParam", "Point", "6");
    ReportRows rows(s);
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows.count(), 5);
    for (int r = 0; r < 5; ++r) {
        // Report row r is grid row r + 2. Report column 3 is table column 5 (Ad12D1).
        EXPECT_EQ(rows.cell(r, 0), fx.table.cellText(0, r + 2));
        EXPECT_EQ(rows.cell(r, 1), fx.table.cellText(1, r + 2));
        EXPECT_EQ(rows.cell(r, 3), fx.table.cellText(5, r + 2));
    }
    EXPECT_EQ(rows.cell(0, 2), "20,00"); // Celsius, as when built
    // Error readings in the fixture show as "...": reading 1 in column 2 and reading 3 in column
    // 3.
    EXPECT_EQ(rows.cell(1, 2), "...");
    EXPECT_EQ(rows.cell(3, 3), "...");

    // A step of 2 keeps readings 0, 2 and 4, so the second kept row is reading 2, twenty seconds
    // after 14:30.
    ReportRows narrowed(s, {{}, {}, 2});
    ASSERT_EQ(narrowed.count(), 3);
    EXPECT_EQ(narrowed.cell(1, 1), "14:30:20");
    // The unit is a process-wide setting, so it is restored for later tests.
    units::setCurrent(units::Temperature, units::Celsius);
}

TEST(ReportLayoutsTest, EveryLayoutFillsItsPrintableWidth)
{
    for (int n = 1; n <= 10; ++n) {
        // Each layout has widths for date, time and one per data column. Eight or more columns
        // switch to landscape, where widths sum to 27.2 cm, against 18.5 cm in portrait.
        const PageLayout &l = layoutFor(n);
        ASSERT_EQ(int(l.widthsCm.size()), n + 2);
        double sum = 0;
        for (double w : l.widthsCm)
            sum += w;
        EXPECT_NEAR(sum, l.landscape ? 27.2 : 18.5, 1e-9) << n;
        EXPECT_EQ(l.landscape, n >= 8) << n;
    }
}

} // namespace
