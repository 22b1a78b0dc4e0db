// Graph set files: style, colour and name rules, the reading rules of the keys, what a set
// makes of a process's channels, and what the configuration window stores.
#include "charts/grset.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/paths.h"
#include "tempdir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace charts;

namespace {

// Packs red into bits 16 to 23, green into 8 to 15 and blue into 0 to 7, so rgb(255, 128, 0) is
// 0xFF8000. Stored colours use the reverse order, as the stored-colour test shows.
constexpr Rgb rgb(unsigned r, unsigned g, unsigned b) { return r << 16 | g << 8 | b; }
// 0xFFFFFF. Passed as the chart background, so automaticColor leaves it out of its choices.
const Rgb kWhite = rgb(255, 255, 255);

// Gives each test its own temporary program folder, with English set before each test, because
// default names and titles depend on the language.
class SetFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before configFolder is asked for, so the folder created below belongs to this test's
        // temporary folder.
        paths::setProgramFolder(dir.path());
        QDir().mkpath(paths::configFolder());
        lang::set(lang::English);
    }
    // Set n's file with the given lines under its section.
    void writeSet(int n, const QByteArray &lines)
    {
        // Writes the section header with CRLF and then the lines as given, so each line passed in
        // must end in \r\n.
        dir.write(QString("Config/GrSet%1").arg(n), "[GrSet" + QByteArray::number(n) + "]\r\n" + lines);
    }
    static std::vector<archive::Channel> channels(int n, uint8_t adapter = 1)
    {
        std::vector<archive::Channel> out;
        // Eight sensors per adapter, counting up from `adapter`: c = 0..7 gives adapter 1 and
        // sensors 0..7, and c = 8 gives adapter 2 and sensor 0. channels(6) therefore has the long
        // default names Ad1D1 to Ad1D6.
        for (int c = 0; c < n; ++c)
            out.push_back({uint8_t(adapter + c / 8), uint8_t(c % 8), 1});
        return out;
    }
    TempFolder dir;
};

} // namespace

TEST(GraphSetRules, PointerStyleCountsOnAndReadsFirstLetters)
{
    // Empty names count on from the style before, the first of a build from Rectangle.
    int previous = Rectangle;
    std::vector<int> counted;
    for (int k = 0; k < 11; ++k)
        counted.push_back(previous = GetPointerStyle(QString(), previous));
    EXPECT_EQ(counted, (std::vector<int>{Circle, Triangle, Down, Cross, DiagCross, Star, Diamond, SmallDot, Rectangle,
                                         Circle, Triangle}));
    // A stored style sets where the counting goes on.
    EXPECT_EQ(GetPointerStyle(QString(), GetPointerStyle("Star", Rectangle)), Diamond);

    // The match is on leading letters and is case-sensitive. "C" and "Cx" read as Cross, while
    // "Ci" is needed for Circle. A bare "D" or "Di" is DiagCross, "Do" is Down and "Diam" is
    // Diamond. An unknown name such as "Q" or "circle" gives SmallDot and does not count on from
    // the previous style, which here would give Diamond.
    const std::pair<const char *, int> cases[] = {
        {"Circle", Circle},   {"Ci", Circle},        {"Cross", Cross},       {"C", Cross},         {"Cx", Cross},
        {"Down", Down},       {"Do", Down},          {"Diamond", Diamond},   {"Diam", Diamond},    {"DiagCross", DiagCross},
        {"Di", DiagCross},    {"D", DiagCross},      {"Rectangle", Rectangle}, {"R", Rectangle}, {"Star", Star},
        {"Sx", Star},         {"S", Star},           {"SmallDot", SmallDot}, {"Triangle", Triangle}, {"T", Triangle},
        {"Q", SmallDot},      {"Quadrat", SmallDot}, {"circle", SmallDot},   {"x", SmallDot},
    };
    for (const auto &[name, style] : cases)
        EXPECT_EQ(GetPointerStyle(name, Star), style) << name;
}

TEST(GraphSetRules, StyleTable)
{
    // Indexed by style number, so 0 is Rectangle and 7 is Diamond.
    const char *names[] = {"Rectangle", "Circle", "Triangle", "Down", "Cross", "DiagCross", "Star", "Diamond", "SmallDot"};
    for (int s = 0; s < kPointStyles; ++s) {
        EXPECT_EQ(pointStyleName(s), names[s]);
        EXPECT_EQ(GetPointerStyle(pointStyleName(s), 0), s) << "a stored name reads back as its style";
        // Styles 4 and above (Cross through SmallDot) are outlined. Styles 0 and 7 have half-size
        // 3, all others 4. An unconfigured set does not follow this: its diamonds are drawn
        // without outline at half-size 3.
        EXPECT_EQ(pointStyleOutlined(s), s >= 4) << s;
        EXPECT_EQ(pointStyleHalfSize(s), s == 0 || s == 7 ? 3 : 4) << s;
    }
}

TEST(GraphSetRules, DefaultColorsByPosition)
{
    const Rgb expected[] = {rgb(255, 0, 0),   rgb(0, 128, 0),   rgb(0, 0, 255),     rgb(255, 128, 0), rgb(255, 0, 255),
                            rgb(0, 128, 255), rgb(255, 128, 255), rgb(0, 0, 0),     rgb(0, 255, 0),   rgb(0, 255, 255),
                            rgb(255, 0, 255), rgb(128, 0, 0),   rgb(0, 0, 128),     rgb(128, 128, 0), rgb(128, 0, 128),
                            rgb(0, 128, 128), rgb(255, 255, 0)};
    // Colours 0 to 16 come from this table by column index.
    for (int c = 0; c < 17; ++c)
        EXPECT_EQ(DefaultColor(c), expected[c]) << c;
    // Any index past the table, up to 255, falls back to red.
    for (int c : {17, 18, 255})
        EXPECT_EQ(DefaultColor(c), rgb(255, 0, 0)) << c;
}

TEST(GraphSetRules, AutomaticColorsSkipUsedAndBackgroundAndEndInRed)
{
    // The order with a white background. With no background, white takes the place between blue
    // and grey.
    const Rgb order[] = {rgb(255, 0, 0),     rgb(0, 128, 0),   rgb(255, 255, 0), rgb(0, 0, 255),
                         rgb(128, 128, 128), rgb(255, 0, 255), rgb(0, 128, 128), rgb(0, 0, 128),
                         rgb(128, 0, 0),     rgb(0, 255, 0),   rgb(128, 128, 0), rgb(128, 0, 128),
                         rgb(192, 192, 192), rgb(0, 255, 255), rgb(0, 0, 0)};
    std::vector<Rgb> used;
    for (Rgb c : order) {
        // The background list may repeat a colour.
        EXPECT_EQ(automaticColor(used, {kWhite, kWhite}), c) << used.size();
        used.push_back(c);
    }
    // When every colour is used, red is returned again rather than nothing.
    EXPECT_EQ(automaticColor(used, {kWhite}), rgb(255, 0, 0)) << "none left";
    // Green is (0, 128, 0), not lime; a used colour anywhere in the list is skipped.
    EXPECT_EQ(automaticColor({rgb(255, 0, 0)}, {}), rgb(0, 128, 0));
    EXPECT_EQ(automaticColor({rgb(0, 128, 0)}, {}), rgb(255, 0, 0));
    // After red, green, yellow and blue, white comes next because no background excludes it.
    EXPECT_EQ(automaticColor({rgb(255, 0, 0), rgb(0, 128, 0), rgb(255, 255, 0), rgb(0, 0, 255)}, {}), kWhite)
        << "white is a colour like the others when the chart is not white";
}

TEST(GraphSetRules, StoredColorsAreLowByteRed)
{
    // The stored integer has red in its low byte, so 255 is red and 16711680 is blue.
    EXPECT_EQ(rgbOfStored(255), rgb(255, 0, 0));
    EXPECT_EQ(rgbOfStored(65280), rgb(0, 255, 0));
    EXPECT_EQ(rgbOfStored(16711680), rgb(0, 0, 255));
    EXPECT_EQ(storedOfRgb(rgb(1, 2, 3)), 1 + 256 * 2 + 65536 * 3);
    // Only whole numbers from 0 to 16777215 are accepted, and surrounding spaces are trimmed.
    // Values out of range, negatives, letters, decimals and the empty string all give nullopt.
    const std::pair<const char *, std::optional<Rgb>> cases[] = {
        {"255", rgb(255, 0, 0)}, {"0", rgb(0, 0, 0)}, {" 32768 ", rgb(0, 128, 0)}, {"16777215", kWhite},
        {"16777216", std::nullopt}, {"-16777201", std::nullopt}, {"-1", std::nullopt}, {"red", std::nullopt},
        {"12ab", std::nullopt}, {"", std::nullopt}, {"1.5", std::nullopt},
    };
    for (const auto &[text, color] : cases)
        EXPECT_EQ(parseStoredColor(text), color) << text;
}

TEST(GraphSetRules, DefaultNamesInBothLanguages)
{
    // Not the fixture, so the test sets its own program folder.
    TempFolder dir;
    paths::setProgramFolder(dir.path());
    struct Case
    {
        lang::Index language;
        uint8_t adapter;
        int sensor;
        const char *shortName, *longName;
    };
    const Case cases[] = {
        {lang::English, 7, 1, "Mod.07, Gauge 2", "Ad7D2"},
        {lang::English, 0x12, 2, "Mod.12, Gauge 3", "Ad12D3"},
        {lang::English, 0xAB, 0, "Mod.AB, Gauge 1", nullptr},
        {lang::Russian, 0x12, 2, "Мод.12, Д3", "Ад12Д3"},
    };
    for (const Case &c : cases) {
        lang::set(c.language);
        EXPECT_EQ(GetShortDefaultName(c.adapter, c.sensor), QString::fromUtf8(c.shortName));
        if (c.longName) {
            EXPECT_EQ(GetLongDefaultName(c.adapter, c.sensor), QString::fromUtf8(c.longName));
        }
    }
    // Restored so that later tests in the same process see English.
    lang::set(lang::English);
}

TEST(GraphSetRules, ListEntriesTitlesAndLastSet)
{
    lang::set(lang::English);
    // An empty title gives a numbered default. The list entry capitalises "Set" and the window
    // title does not. A non-empty title is used unchanged in both places.
    EXPECT_EQ(setListEntry(7, ""), "Graphic Set №7");
    EXPECT_EQ(setWindowTitle(7, ""), "Graphic set №7");
    EXPECT_EQ(setListEntry(7, "Walls"), "Walls");
    EXPECT_EQ(setWindowTitle(7, "Walls"), "Walls");
    lang::set(lang::Russian);
    EXPECT_EQ(setListEntry(40, ""), QString::fromUtf8("Набор графиков №40"));
    lang::set(lang::English);
    // Only 1 to 40 is accepted after trimming. Anything else, including "0", "41", negatives and
    // text, gives set 1.
    const std::pair<const char *, int> cases[] = {{"", 1}, {"0", 1}, {"41", 1}, {"-3", 1}, {"x", 1}, {"1", 1}, {"40", 40}, {" 17 ", 17}};
    for (const auto &[stored, n] : cases)
        EXPECT_EQ(lastGraphSet(stored), n) << stored;
}

TEST_F(SetFolder, KeysReadByTheirRules)
{
    // 300 characters, longer than the 254 that titles and names are cut to.
    const QByteArray longText(300, 'x');
    writeSet(3, "Title=" + longText + "\r\n"
                "G1=Yes\r\nG2=No\r\nG3=no\r\nG4=\r\nG6=Nonsense\r\n"
                "G1Axis=Right\r\nG2Axis=r\r\nG3Axis=Left\r\nG4Axis=RightRightRight\r\n"
                "G1Color=255\r\nG2Color=red\r\nG3Color=-16777201\r\nG4Color=" + QByteArray(25, '1') + "\r\n"
                "G1Style=Star\r\nG2Style=\r\n"
                "G1Name=" + longText + "\r\nG2Name=\r\n");
    const GraphSetFile set = readGraphSet(3, 7);
    EXPECT_TRUE(set.configured);
    EXPECT_EQ(set.title, QString(254, 'x'));
    ASSERT_EQ(set.columns.size(), 7u);
    // Missing, empty, "no" and "Yes" all plot the column. "No" and "Nonsense" do not, so only
    // these two values hide a column in this case set.
    const bool plotted[] = {true, false, true, true, true, false, true};
    // "Right" and "RightRightRight" choose the right axis. "r", "Left" and a missing key do not.
    const bool right[] = {true, false, false, true, false, false, false};
    for (int c = 0; c < 7; ++c) {
        EXPECT_EQ(set.columns[size_t(c)].plotted, plotted[c]) << c;
        EXPECT_EQ(set.columns[size_t(c)].right, right[c]) << c;
    }
    using K = SetColumnKeys::Color;
    EXPECT_EQ(set.columns[0].colorKind, K::Stored);
    EXPECT_EQ(set.columns[0].color, rgb(255, 0, 0));
    // A text colour, a negative number and a 25-digit number are all Invalid, and each falls back
    // to DefaultColor of its column index.
    for (int c : {1, 2, 3}) {
        EXPECT_EQ(set.columns[size_t(c)].colorKind, K::Invalid) << c;
        EXPECT_EQ(set.columns[size_t(c)].color, DefaultColor(c)) << c;
    }
    EXPECT_EQ(set.columns[4].colorKind, K::Missing);
    EXPECT_EQ(set.columns[0].style, "Star");
    EXPECT_EQ(set.columns[0].name, QString(254, 'x'));
    // An optional distinguishes a name key present but empty from one that is absent.
    EXPECT_EQ(set.columns[1].name, QString()) << "present though empty";
    EXPECT_FALSE(set.columns[2].name.has_value());

    // Only G1 decides whether a set is configured; a missing file is an unconfigured set.
    writeSet(4, "Title=T\r\nG1=\r\nG2=No\r\n");
    // G1 is empty and G2 is "No", yet the set is unconfigured, even though an empty G elsewhere
    // counts as plotted.
    EXPECT_FALSE(readGraphSet(4, 2).configured);
    const GraphSetFile missing = readGraphSet(5, 2);
    EXPECT_FALSE(missing.configured);
    EXPECT_TRUE(missing.title.isEmpty());
}

TEST_F(SetFolder, SeriesOfConfiguredAndUnconfiguredSets)
{
    // Unconfigured: every channel, left, diamonds without outline at half-size 3, automatic
    // colours skipping the white background, long default names.
    const std::vector<archive::Channel> six = channels(6);
    // Set 1 has no file, so this is the unconfigured path.
    std::vector<SetSeries> all = buildSetSeries(readGraphSet(1, 6), six, {kWhite, kWhite});
    ASSERT_EQ(all.size(), 6u);
    // The automatic order with white skipped, taken in turn by each channel.
    const Rgb autoColors[] = {rgb(255, 0, 0), rgb(0, 128, 0), rgb(255, 255, 0), rgb(0, 0, 255), rgb(128, 128, 128), rgb(255, 0, 255)};
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(all[size_t(c)].channel, c);
        EXPECT_FALSE(all[size_t(c)].right);
        EXPECT_EQ(all[size_t(c)].style, Diamond);
        EXPECT_FALSE(all[size_t(c)].outlined);
        EXPECT_EQ(all[size_t(c)].halfSize, 3);
        EXPECT_EQ(all[size_t(c)].color, autoColors[c]) << c;
        EXPECT_EQ(all[size_t(c)].title, QString("Ad1D%1").arg(c + 1));
    }

    // Configured: column 2 excluded, the others keep their channels; styles count on from
    // the series before; a missing colour is automatic among the colours used so far; keys
    // past the channel count are ignored.
    writeSet(2, "G1=Yes\r\nG2=No\r\nG3=Yes\r\nG4=yes\r\nG7=Yes\r\nG8=Yes\r\n"
                "G1Color=65280\r\nG3Color=blue\r\nG1Style=Cross\r\nG4Style=Rectangle\r\n"
                "G3Axis=Right\r\nG4Name=Inside\r\n");
    // Only four channels, so G7 and G8 are ignored.
    const std::vector<archive::Channel> four = channels(4);
    const std::vector<SetSeries> s = buildSetSeries(readGraphSet(2, 4), four, {kWhite});
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].channel, 0);
    EXPECT_EQ(s[1].channel, 2);
    EXPECT_EQ(s[2].channel, 3);
    // 65280 is stored green in the low-byte-red order, which gives lime (0, 255, 0).
    EXPECT_EQ(s[0].color, rgb(0, 255, 0));
    // The fallback uses the column index 2, not the series index 1, which gives blue (0, 0, 255).
    EXPECT_EQ(s[1].color, DefaultColor(2)) << "not an integer";
    // Lime and blue are already used and white is the background, so the first free colour in the
    // order is red.
    EXPECT_EQ(s[2].color, rgb(255, 0, 0)) << "automatic: the first not used yet";
    EXPECT_EQ(s[0].style, Cross);
    EXPECT_TRUE(s[0].outlined);
    EXPECT_EQ(s[0].halfSize, 4);
    // G3 has no style, so it counts on from column 1's Cross. The excluded column 2 is not
    // counted.
    EXPECT_EQ(s[1].style, DiagCross) << "counted on from Cross";
    EXPECT_EQ(s[2].style, Rectangle);
    EXPECT_FALSE(s[2].outlined);
    EXPECT_EQ(s[2].halfSize, 3);
    EXPECT_FALSE(s[0].right);
    EXPECT_TRUE(s[1].right);
    EXPECT_EQ(s[1].title, "Ad1D3");
    EXPECT_EQ(s[2].title, "Inside");

    // Zero channels give no series, whatever the file holds.
    EXPECT_TRUE(buildSetSeries(readGraphSet(2, 0), {}, {kWhite}).empty()) << "a process of no channels";
}

TEST_F(SetFolder, RowsShowWhatTheChartPlots)
{
    // A hand-edited "yes" and an empty G are plotted by the chart, so the rows show them
    // checked; a lower-case "right" is the left axis there too.
    writeSet(1, "G1=yes\r\nG2=\r\nG3=No\r\nG1Axis=right\r\nG2Axis=Right\r\nG1Color=text\r\nG2Color=255\r\nG2Style=Star\r\n"
                "G3Name=Third\r\n");
    // G1Color "text" falls back to DefaultColor(0), which is red. G2Color 255 is also red, so two
    // rows may share a colour.
    const std::vector<SetRow> rows = setRows(readGraphSet(1, 3), channels(3), {kWhite});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].plotted);
    EXPECT_TRUE(rows[1].plotted);
    EXPECT_FALSE(rows[2].plotted);
    EXPECT_FALSE(rows[0].right);
    EXPECT_TRUE(rows[1].right);
    EXPECT_EQ(rows[0].color, DefaultColor(0));
    EXPECT_EQ(rows[1].color, rgb(255, 0, 0));
    // Both used colours are red, so this evaluates to green (0, 128, 0). Row 2 gets a colour even
    // though it is not plotted.
    EXPECT_EQ(rows[2].color, automaticColor({DefaultColor(0), rgb(255, 0, 0)}, {kWhite}))
        << "missing: the automatic colour after the plotted ones";
    // Counted on from Rectangle. Row 2 then counts on from row 1's Star, giving Diamond.
    EXPECT_EQ(rows[0].style, Circle);
    EXPECT_EQ(rows[1].style, Star);
    EXPECT_EQ(rows[2].style, Diamond);
    EXPECT_EQ(rows[0].name, "Ad1D1");
    EXPECT_EQ(rows[2].name, "Third");
}

// The configuration window offers what the set window draws: for a set never configured and
// for one whose colours are missing, the same automatic colours and point styles.
TEST_F(SetFolder, RowsAndChartTakeTheSameAutomaticChoice)
{
    // Only G1 is set to Yes and G2 to No, so columns 3 to 5 have no G and count as plotted.
    writeSet(2, "G1=Yes\r\nG2=No\r\nG4Color=255\r\nG3Style=Cross\r\n");
    for (int n : {1, 2}) { // set 1 was never configured
        SCOPED_TRACE(n);
        const GraphSetFile set = readGraphSet(n, 5);
        // The second background is the first automatic colour, red, so the automatic choices start
        // past red.
        const std::vector<Rgb> backgrounds = {kWhite, automaticColor({}, {})};
        const std::vector<SetRow> rows = setRows(set, channels(5), backgrounds);
        const std::vector<SetSeries> drawn = buildSetSeries(set, channels(5), backgrounds);
        ASSERT_EQ(rows.size(), 5u);
        // Walks the drawn series in step with the plotted rows. Unplotted rows have no series.
        size_t s = 0;
        for (size_t c = 0; c < rows.size(); ++c) {
            if (!rows[c].plotted)
                continue;
            ASSERT_LT(s, drawn.size());
            EXPECT_EQ(drawn[s].channel, int(c));
            EXPECT_EQ(rows[c].color, drawn[s].color) << c;
            EXPECT_EQ(rows[c].style, drawn[s].style) << c;
            ++s;
        }
        EXPECT_EQ(s, drawn.size());
    }
    // An unconfigured set starts at Diamond, while a configured set's first unnamed style is
    // Circle.
    EXPECT_EQ(setRows(readGraphSet(1, 5), channels(5), {kWhite})[0].style, Diamond);
}

TEST_F(SetFolder, WritingStoresRowsInOneWriteAndKeepsOtherColumns)
{
    // Column 5, which the two-channel process lacks.
    const QByteArray others = "G5=No\r\nG5Axis=Right\r\nG5Color=12\r\nG5Style=Q\r\nG5Name=Fifth\r\n";
    writeSet(9, "Title=Old\r\nG1=Yes\r\nG2Name=Second\r\n" + others);
    std::vector<SetRow> rows = setRows(readGraphSet(9, 2), channels(2), {kWhite});
    // In field order: plotted, right, colour, style, name.
    rows[0] = {false, true, rgb(1, 2, 3), SmallDot, "Custom"};
    // A name equal to the long default is not stored, so the old "Second" is removed.
    rows[1].name = "Ad1D2"; // back to the long default name
    // Returns whether the write succeeded.
    ASSERT_TRUE(writeGraphSet(9, "New", &rows, channels(2)));
    const IniFile ini(paths::graphSetFile(9));
    const auto value = [&](const char *key) { return ini.readString("GrSet9", key, "<missing>"); };
    EXPECT_EQ(value("Title"), "New");
    EXPECT_EQ(value("G1"), "No");
    EXPECT_EQ(value("G1Axis"), "Right");
    EXPECT_EQ(value("G1Color"), QString::number(1 + 256 * 2 + 65536 * 3));
    EXPECT_EQ(value("G1Style"), "SmallDot");
    EXPECT_EQ(value("G1Name"), "Custom");
    // G2 had no key, which counts as plotted, and it is written back explicitly as "Yes" with a
    // "Left" axis.
    EXPECT_EQ(value("G2"), "Yes");
    EXPECT_EQ(value("G2Axis"), "Left");
    EXPECT_EQ(value("G2Name"), "<missing>");
    EXPECT_TRUE(dir.read("Config/GrSet9").contains(others)) << "columns the process lacks stay byte for byte";

    // Without rows only the title is stored.
    ASSERT_TRUE(writeGraphSet(9, "Only title", nullptr, channels(2)));
    EXPECT_EQ(value("Title"), "Only title");
    EXPECT_EQ(value("G1"), "No");
}

// Sets kept in the program's settings file by older programs move to their files: the keys
// the old sections had, read back as the set window reads them, the section gone once its file
// is written, and kept when the file cannot be.
TEST_F(SetFolder, OldSetsInTheSettingsFileMoveToTheirFiles)
{
    // GrSet41 is beyond the 40 sets, and G256Name shows that columns up to 256 are moved.
    dir.write("Zarvo32.ini", "[Config]\r\nLangId=Eng\r\n"
                             "[GrSet2]\r\nTitle=Boiler\r\nG1=No\r\nG2=Yes\r\nG2Axis=Right\r\nG2Color=65280\r\n"
                             "G2Name=Steam\r\nG2Style=Star\r\nG256Name=Last\r\n"
                             "[GrSet7]\r\nG1=Yes\r\n"
                             "[GrSet9]\r\nTitle=Blocked\r\n"
                             "[GrSet41]\r\nTitle=Beyond the sets\r\n");
    // A folder at the file's path makes the write for set 9 fail.
    QDir().mkpath(dir.file("Config/GrSet9")); // a folder where the file must go
    IniFile main(paths::mainIni());
    ASSERT_TRUE(hasOldGraphSets(main));

    // Returns the number of sets that could not be moved, not the number that were moved.
    EXPECT_EQ(moveOldGraphSets(main), 1) << "set 9 could not be written";

    const GraphSetFile two = readGraphSet(2, 3);
    EXPECT_EQ(two.title, "Boiler");
    ASSERT_TRUE(two.configured);
    EXPECT_FALSE(two.columns[0].plotted);
    EXPECT_TRUE(two.columns[1].plotted);
    EXPECT_TRUE(two.columns[1].right);
    EXPECT_EQ(two.columns[1].colorKind, SetColumnKeys::Color::Stored);
    EXPECT_EQ(two.columns[1].color, rgb(0, 255, 0));
    EXPECT_EQ(two.columns[1].name, QString("Steam"));
    // G2Style=Star was in the old section, but style keys are not carried over.
    EXPECT_TRUE(two.columns[1].style.isEmpty()) << "styles were never moved";
    EXPECT_EQ(IniFile(paths::graphSetFile(2)).readString("GrSet2", "G256Name"), "Last") << "the last column too";
    EXPECT_TRUE(readGraphSet(7, 1).configured);

    // A section is removed only after its file has been written.
    EXPECT_FALSE(main.sectionExists("GrSet2"));
    EXPECT_FALSE(main.sectionExists("GrSet7"));
    EXPECT_EQ(main.readString("GrSet9", "Title"), "Blocked") << "nothing is lost";
    EXPECT_TRUE(main.sectionExists("GrSet41")) << "not a set";
    // Sections other than sets are untouched.
    EXPECT_EQ(main.readString("Config", "LangId"), "Eng");

    // Once moved, nothing is left to move (set 9 still waits for its file).
    QDir(dir.file("Config/GrSet9")).removeRecursively();
    EXPECT_TRUE(hasOldGraphSets(main));
    // With the block gone, set 9 moves and none fail, so the count is 0.
    EXPECT_EQ(moveOldGraphSets(main), 0);
    EXPECT_FALSE(hasOldGraphSets(main));
    EXPECT_EQ(readGraphSet(9, 0).title, "Blocked");
}

TEST(GraphSetRules, ConfigurationWindowLayout)
{
    // Rows are 23 pixels apart starting at 60, so row 19 is at 60 + 19 × 23 = 497.
    EXPECT_EQ(setRowTop(0), 60);
    EXPECT_EQ(setRowTop(19), 497) << "the last of 20 rows";
    // For up to 20 rows the height is 60 + 23n + 8, for example 91 for one row. From 21 rows on it
    // stays at 500.
    EXPECT_EQ(setConfigClientHeight(20), 528);
    EXPECT_EQ(setConfigClientHeight(21), 500);
    EXPECT_EQ(setConfigClientHeight(256), 500);
    EXPECT_EQ(setConfigClientHeight(1), 91);
    const QSize screen(1280, 1024), window(600, 500);
    EXPECT_EQ(setConfigPlacement({50, 50}, window, screen), QPoint(50, 50));
    // The position is clamped so the window fits on screen: 1280 − 600 = 680 and 1024 − 500 = 524.
    // Negative positions become 0.
    EXPECT_EQ(setConfigPlacement({2000, 3000}, window, screen), QPoint(680, 524)) << "at the edges, no lift";
    EXPECT_EQ(setConfigPlacement({-20, -5}, window, screen), QPoint(0, 0));
}
