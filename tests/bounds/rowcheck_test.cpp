/*
 * Tests the per-row check. checkRow turns one row of raw float bit patterns into warning lines,
 * using the active channels of an adapter table and the per-column bounds that columnBounds
 * derives from a BoundSet. The tests also check the line texts in English and Russian. They check
 * ReadingCheck, which hands appended rows to a RowWarnings receiver and applies bounds stored
 * between batches. Finally they check the placement and width rules of the alarm window.
 */
#include "bounds/rowcheck.h"
#include "processfixture.h"
#include "base/datetime.h"
#include "base/inifile.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>

using namespace bounds;

namespace {

constexpr uint32_t kErr = 0x7E967699u;  // 1E38, the registrar's "no value"
// A row value with every bit set; the cases treat it as an error reading, like kErr.
constexpr uint32_t kAllBits = 0xFFFFFFFFu;
// Gives the bit pattern of a float, the form in which rows hold readings.
uint32_t f(float v) { return std::bit_cast<uint32_t>(v); }

// Adapter 1: sensors 1, 2, 4 temperature, sensor 3 of an unknown type; adapter 33: sensor 1
// temperature when `with33`, else listed without any active sensor.
archive::AdapterTable table(bool with33)
{
    archive::AdapterTable t;
    t.entries[0].code = 0x01;
    // Type 5 is the unknown type of sensor 3, and 138 marks sensors absent from the process, so
    // adapter 1 contributes four columns.
    t.entries[0].types = {1, 1, 5, 1, 138, 138, 138, 138};
    t.entries[1].code = 0x33;
    t.entries[1].types = {1, 138, 138, 138, 138, 138, 138, 138};
    if (!with33)
        t.entries[1].offMask = 0x01;
    t.point = 100;
    return t;
}

BoundSet boundSet()
{
    BoundSet b;
    // Bounds are keyed by adapter number and zero-based sensor index, so (1, 0) is A1D1. A reading
    // equal to a bound already counts as crossing it.
    b.set(1, 0, {{true, 10}, {true, 30}});
    b.set(1, 1, {{true, 20}, {true, 10}}); // inverted: a reading between gives the below line only
    b.set(1, 2, {{true, 100}, {}});        // unknown type: never checked
    // A33D1 has only an upper bound, of 50.
    b.set(33, 0, {{}, {true, 50}});
    return b;
}

std::vector<LineKind> kinds(const std::vector<WarningLine> &lines)
{
    std::vector<LineKind> k;
    for (const WarningLine &l : lines)
        k.push_back(l.kind);
    return k;
}

} // namespace

TEST(RowCheck, RowsGiveTheLinesOfTheirColumns)
{
    ProcessFixture fx;
    using K = LineKind;
    struct Case
    {
        const char *what;
        bool with33, errorsOn;
        std::vector<uint32_t> row; // A1D1 A1D2 A1D3(unknown) A1D4 [A33D1]
        std::vector<LineKind> expected;
    };
    // In the first case, A1D1 at 10 equals its lower bound and gives Below. A1D2 at 15 is at or
    // below 20, so it gives Below, and its upper bound of 10 is not looked at. A1D3 has the
    // unknown type, A1D4 has no bounds, and A33D1 at 40 is under 50. In these cases, rows whose
    // adapter-1 values are all errors give a single RowError when errors are on. A valid A1D4
    // instead gives each bounded sensor in error its own SensorError.
    const Case cases[] = {
        {"equal to the lower bound, inverted bounds", true, false, {f(10), f(15), f(0), f(5), f(40)}, {K::Below, K::Below}},
        {"equal to the upper bound", true, false, {f(30), f(15), f(0), f(5), f(50)}, {K::Above, K::Below, K::Above}},
        {"within; inverted bounds catch every reading", true, false, {f(20), f(30), f(0), f(-100), f(49)}, {K::Above}},
        {"all in error, errors on", true, true, {kErr, kAllBits, kErr, kErr, kErr}, {K::RowError}},
        {"all in error, errors off", true, false, {kErr, kAllBits, kErr, kErr, kErr}, {}},
        {"only adapter 33 valid, errors on", true, true, {kErr, kErr, kErr, kErr, f(60)}, {K::RowError}},
        {"only adapter 33 valid, errors off", true, false, {kErr, kErr, kErr, kErr, f(60)}, {K::Above}},
        {"last valid value is adapter 1's", false, true, {kErr, kErr, kErr, f(5)}, {K::SensorError, K::SensorError}},
        {"one sensor in error", true, true, {kErr, f(15), kErr, f(5), f(0)}, {K::SensorError, K::Below}},
        {"one sensor in error, errors off", true, false, {kErr, f(15), kErr, f(5), f(0)}, {K::Below}},
        {"values beyond the channels", false, false, {f(20), f(15), f(0), f(5), f(-1e6f), f(1e6f)}, {K::Below}},
    };
    const BoundSet set = boundSet();
    for (const Case &c : cases) {
        const auto channels = archive::activeChannels(table(c.with33));
        std::vector<WarningLine> lines;
        // Only the line kinds are compared here, so no expected text depends on the time given.
        checkRow(c.row.data(), int(c.row.size()), channels, columnBounds(channels, set), c.errorsOn, 45000.5, lines);
        EXPECT_EQ(kinds(lines), c.expected) << c.what;
    }
}

TEST(RowCheck, LinesNameTheSensorAndTheTimeInBothLanguages)
{
    ProcessFixture fx;
    fx.dir.write("Config/Alias.ini", "[Alias]\r\nA33D1=Roof\r\n");
    const auto channels = archive::activeChannels(table(true));
    const auto columns = columnBounds(channels, boundSet());
    // With errors on, A33D1's all-bits value gives the error line. That line is named by the alias
    // from Alias.ini, with the short code in brackets.
    const std::vector<uint32_t> row = {f(10), f(15), f(0), f(5), kAllBits};
    // The Russian lines show seconds (14:30:07), while the English lines stop at minutes.
    const double time = *dt::encode(2023, 3, 5, 14, 30, 7);
    struct Case
    {
        lang::Index language;
        std::vector<QString> texts;
    };
    const Case cases[] = {
        {lang::English,
         {"The value is below the threshold. Sensor \"Ad1D1\". 2023, 03.05, 14:30",
          "The value is below the threshold. Sensor \"Ad1D2\". 2023, 03.05, 14:30", "Gauge error \"Roof (Ad33D1)\". 2023, 03.05, 14:30"}},
        {lang::Russian,
         {"Значение ниже заданного порога. Датчик \"Ад1Д1\". 05.03.2023, 14:30:07",
          "Значение ниже заданного порога. Датчик \"Ад1Д2\". 05.03.2023, 14:30:07",
          "Ошибка датчика \"Roof (Ад33Д1)\". 05.03.2023, 14:30:07"}},
    };
    for (const Case &c : cases) {
        lang::set(c.language);
        std::vector<WarningLine> lines;
        checkRow(row.data(), int(row.size()), channels, columns, true, time, lines);
        std::vector<QString> texts;
        for (const WarningLine &l : lines)
            texts.push_back(l.text);
        EXPECT_EQ(texts, c.texts);
        // rowErrorLine formats the same time with no sensor name.
        EXPECT_EQ(rowErrorLine(time), c.language == lang::English ? "Write error (all sensors). 2023, 03.05, 14:30"
                                                                   : "Ошибка записи отсчета (все датчики). 05.03.2023, 14:30:07");
    }
    // The language is a global setting; resetting it keeps English texts for the tests that
    // follow.
    lang::set(lang::English);
}

namespace {
// Records what ReadingCheck hands a RowWarnings receiver: rowStarting once per row, each line, and
// rowChecked with the row's line count. rowChecked counts as a sound only when that count is
// positive.
struct Collector : RowWarnings
{
    int rows = 0, sounds = 0;
    std::vector<WarningLine> lines;
    void rowStarting() override { ++rows; }
    void addLine(const WarningLine &l) override { lines.push_back(l); }
    void rowChecked(int n) override { sounds += n > 0; }
};
} // namespace

TEST(RowCheck, AppendedRowsAreCheckedInOrderWithOneSoundPerRowAndTheLatestBounds)
{
    ProcessFixture fx;
    fx.dir.write("Config/Alarm.ini", "[Min]\r\nA1D1_Val=10\r\nA1D1_On=Yes\r\n");
    Collector out;
    bool enabled = false, errors = false;
    // The two switches are callables asked when needed, so flipping enabled or errors takes effect
    // without a new ReadingCheck.
    ReadingCheck check(out, [&] { return enabled; }, [&] { return errors; });
    EXPECT_FALSE(check.wantsRows());
    enabled = true;
    EXPECT_TRUE(check.wantsRows());

    const archive::AdapterTable t = table(true);
    // Three rows: below, within, below + an error reading.
    const std::vector<uint32_t> rows = {f(5), f(0), f(0), f(0), f(0),  f(50), f(0), f(0), f(0), f(0),
                                        f(9), f(0), f(0), f(0), kErr};
    archive::NewRows nr;
    nr.process = "230305_1430";
    // With a period of one minute, firstIndex 60 puts the first row at 14:30 + 60 min = 15:30, and
    // the third row at 15:32.
    nr.firstIndex = 60;
    nr.rowCount = 3;
    nr.valuesPerRow = 5;
    nr.patterns = rows.data();
    nr.start = *dt::encode(2023, 3, 5, 14, 30, 0);
    nr.period = 1.0 / 1440;
    nr.adapters = &t;
    check.rowsAppending(nr);
    EXPECT_EQ(out.rows, 3);
    ASSERT_EQ(out.lines.size(), 2u);
    EXPECT_TRUE(out.lines[0].text.endsWith("2023, 03.05, 15:30")) << out.lines[0].text.toStdString(); // reading 60
    EXPECT_TRUE(out.lines[1].text.endsWith("2023, 03.05, 15:32")) << out.lines[1].text.toStdString();
    EXPECT_EQ(out.sounds, 2);

    // A bound stored meanwhile applies to the next rows; the switch is read per row.
    IniFile(paths::alarmIni()).writeString("Min", "A1D1_Val", "60");
    errors = true;
    out.lines.clear();
    out.sounds = 0;
    check.rowsAppending(nr);
    ASSERT_EQ(out.lines.size(), 4u); // 5, 50, 9 below 60, and A33D1's error
    EXPECT_EQ(out.lines[3].kind, LineKind::SensorError);
    // All three rows now give lines, so each sounds once; row 3 still sounds once despite its two
    // lines.
    EXPECT_EQ(out.sounds, 3);
}

#include "bounds/alarmplacement.h"

TEST(AlarmPlacement, AboveBelowLeftRightOrCentred)
{
    // The cases show the order tried: above, below, left, right, then centred. In "room above",
    // 300 - 277 = 23 with x kept at the main window's left. "Room below" uses the bottom 200 + 500
    // = 700. "Room on the left" uses 600 - 479 = 121. With no room, the window is centred over the
    // main window: 300 + (1400 - 479) / 2 rounds down to 760. When maximised, it is centred on the
    // screen: (1920 - 479) / 2 gives 720.
    const QSize screen(1920, 1080);
    const QSize w(479, 277);
    struct Case
    {
        const char *what;
        QRect main;
        bool maximised;
        QPoint expected;
    };
    const Case cases[] = {
        {"maximised: centred on the screen", QRect(0, 0, 1920, 1080), true, QPoint(720, 401)},
        {"room above", QRect(100, 300, 800, 500), false, QPoint(100, 23)},
        {"room below", QRect(100, 200, 800, 500), false, QPoint(100, 700)},
        {"room on the left", QRect(600, 100, 800, 900), false, QPoint(121, 100)},
        {"room on the right", QRect(100, 100, 800, 900), false, QPoint(900, 100)},
        {"no room: centred over the main window", QRect(300, 100, 1400, 900), false, QPoint(760, 411)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(alarmWindowPosition(w, c.main, c.maximised, screen), c.expected) << c.what;
}

TEST(AlarmPlacement, WindowWidensUntilTheLineFitsButNotPastTheScreen)
{
    // The width stays 479 up to a line of 433 and grows one for one past it, so 434 gives 480. The
    // screen width of 1920 caps it.
    EXPECT_EQ(alarmClientWidth(479, 463, 433, 1920), 479); // 433 + 30 fits
    EXPECT_EQ(alarmClientWidth(479, 463, 434, 1920), 480); // 434 + 46
    EXPECT_EQ(alarmClientWidth(479, 463, 2000, 1920), 1920);
}
