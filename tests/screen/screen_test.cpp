// The registrar's screen without a window: decoding, drawing and frames of both families,
// the settings' reading rules, file names, saving and deleting pictures, and the layouts.
#include "screen/screenfiles.h"
#include "screen/screenimage.h"
#include "screen/screensettings.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "tempdir.h"

#include <QDir>
#include <QFile>
#include <set>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace screen;

namespace {

// Ink and paper differ from each other and from the frame's blue and white, so every pixel shows
// which of the four it came from.
constexpr QRgb kInk = 0xFF102030, kPaper = 0xFFE0D0C0;

// Every image pixel of an LCD picture against the dots expected on; the frame is left out.
void expectLcdPicture(const QImage &p, bool twice, const std::set<std::pair<int, int>> &on, const char *what)
{
    // Each dot becomes a z by z block, and the frame takes 2 * z pixels on every side. That is two
    // rings at single size and four at double.
    const int z = twice ? 2 : 1;
    ASSERT_EQ(p.size(), lcdPictureSize(twice)) << what;
    int wrong = 0;
    for (int y = 2 * z; y < p.height() - 2 * z; ++y)
        for (int x = 2 * z; x < p.width() - 2 * z; ++x) {
            // A pixel maps back to its dot by removing the frame offset and dividing by the zoom.
            // For example, doubled pixel x = 5 gives (5 - 4) / 2 = 0, which is column 0.
            const bool ink = on.count({(x - 2 * z) / z, (y - 2 * z) / z}) > 0;
            // ++wrong runs only on a mismatch, so every bad pixel is counted, but only the first
            // three are reported one by one.
            if (p.pixel(x, y) != (ink ? kInk : kPaper) && ++wrong < 4)
                ADD_FAILURE() << what << (twice ? " double" : " single") << ": pixel (" << x << ", " << y << ")";
        }
    // The total catches any mismatches past the three reported above.
    EXPECT_EQ(wrong, 0) << what;
}

} // namespace

// The cases follow one rule: byte k covers column k % 128 and the eight rows from 8 * (k / 128),
// with bit b at row 8 * (k / 128) + b. For example, byte 130 = 0xA5 sets bits 0, 2, 5 and 7 of
// column 2, band 1, which are rows 8, 10, 13 and 15.
TEST(ScreenDecode, LcdBytesBecomeDotsAtTheirPicturePixels)
{
    struct Case
    {
        const char *what;
        std::vector<std::pair<int, uint8_t>> bytes;
        std::set<std::pair<int, int>> dots; // (column, row)
    } cases[] = {
        {"byte 0 = 0x01: top-left", {{0, 0x01}}, {{0, 0}}},
        {"byte 128 = 0x80: column 0, row 15", {{128, 0x80}}, {{0, 15}}},
        {"last byte, bit 7: bottom-right", {{1023, 0x80}}, {{127, 63}}},
        {"a column byte covers 8 rows", {{130, 0xA5}}, {{2, 8}, {2, 10}, {2, 13}, {2, 15}}},
        {"nothing set", {}, {}},
    };
    for (const Case &c : cases) {
        // The 1024 zeroed bytes are 128 columns by 8 bands, and every dot starts off.
        uint8_t data[1024] = {};
        for (auto [k, v] : c.bytes)
            data[k] = v;
        const LcdMatrix m = FillLCDMatrix(data, sizeof data);
        // Matching the count as well proves that no dot is lit beyond the expected ones.
        EXPECT_EQ(m.count(), c.dots.size()) << c.what;
        for (auto [x, y] : c.dots)
            EXPECT_TRUE(dot(m, x, y)) << c.what;
        expectLcdPicture(drawLcd(m, false, kInk, kPaper), false, c.dots, c.what);
        expectLcdPicture(drawLcd(m, true, kInk, kPaper), true, c.dots, c.what);
    }
    // Byte 0 = 0x01 lands exactly at picture pixel (2, 2), and on the block from (4, 4) doubled.
    uint8_t one[1024] = {1};
    // At single size the two-pixel frame puts dot (0, 0) at picture pixel (2, 2).
    EXPECT_EQ(drawLcd(FillLCDMatrix(one, 1024), false, kInk, kPaper).pixel(2, 2), kInk);
    const QImage twice = drawLcd(FillLCDMatrix(one, 1024), true, kInk, kPaper);
    for (auto [x, y] : {std::pair{4, 4}, {5, 4}, {4, 5}, {5, 5}})
        EXPECT_EQ(twice.pixel(x, y), kInk);
    // Pixel (6, 4) belongs to dot (1, 0), which is off, so the doubled block stops after two
    // pixels.
    EXPECT_EQ(twice.pixel(6, 4), kPaper);
    // Short data reads as what came, the rest off; nothing is read past it.
    EXPECT_EQ(FillLCDMatrix(one, 1).count(), 1u);
    // A null pointer with length zero must give an empty matrix rather than a read.
    EXPECT_EQ(FillLCDMatrix(nullptr, 0).count(), 0u);
}

// Each 5-bit part becomes part * 255 / 31, truncated. Green uses only the upper five of its six
// bits. For example, 0x0841 has red 1, green 2 (1 after the shift) and blue 1, and each becomes 8.
TEST(ScreenDecode, TftColoursTruncateAndTakeGreenFromItsUpperFiveBits)
{
    struct Case
    {
        uint16_t v;
        int r, g, b;
    } cases[] = {
        {0xFFFF, 255, 255, 255}, {0xF800, 255, 0, 0}, {0x07E0, 0, 255, 0}, {0x001F, 0, 0, 255},
        {0x0020, 0, 0, 0},       // only the lowest green bit
        {0x0841, 8, 8, 8},       // 1 * 255 / 31 = 8.2, truncated
        {0x7BEF, 123, 123, 123}, // 15 * 255 / 31 = 123.4
    };
    // Zero bytes are colour 0x0000, so every pixel not set below should draw black.
    std::vector<uint8_t> data(kTftBytes, 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QRgb c = tftColor(cases[i].v);
        EXPECT_EQ(qRed(c), cases[i].r) << std::hex << cases[i].v;
        EXPECT_EQ(qGreen(c), cases[i].g) << std::hex << cases[i].v;
        EXPECT_EQ(qBlue(c), cases[i].b) << std::hex << cases[i].v;
        // Pixel (i, 7) of the screen: little-endian at 2 * (240 * 7 + i).
        data[2 * (240 * 7 + i)] = uint8_t(cases[i].v);
        data[2 * (240 * 7 + i) + 1] = uint8_t(cases[i].v >> 8);
    }
    // Lighting the last pixel, (239, 319), shows that the decoder uses the buffer to its very end.
    data[2 * (240 * 319 + 239)] = 0xFF;
    data[2 * (240 * 319 + 239) + 1] = 0xFF;
    const QImage single = drawTft(data.data(), data.size(), false);
    const QImage twice = drawTft(data.data(), data.size(), true);
    // The image is the 240 x 320 screen plus a two-pixel frame on each side, and twice that when
    // doubled.
    ASSERT_EQ(single.size(), QSize(244, 324));
    ASSERT_EQ(twice.size(), QSize(488, 648));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QRgb c = tftColor(cases[i].v);
        // Screen row 7 plus the frame offset of 2 gives picture row 9.
        EXPECT_EQ(single.pixel(int(i) + 2, 9), c) << i;
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
                EXPECT_EQ(twice.pixel(2 * int(i) + 4 + dx, 2 * 7 + 4 + dy), c) << i;
    }
    // The last screen pixel, (239, 319), lies at (241, 321) after the offset of 2.
    EXPECT_EQ(single.pixel(241, 321), 0xFFFFFFFFu) << "the last pixel";
    EXPECT_EQ(single.pixel(100, 100), 0xFF000000u);
    // A screen cut short draws what came and black after it.
    EXPECT_EQ(drawTft(data.data(), 2 * (240 * 7 + 1), false).pixel(2, 9), tftColor(0xFFFF));
    EXPECT_EQ(drawTft(data.data(), 2 * (240 * 7 + 1), false).pixel(3, 9), 0xFF000000u);
}

// The outer half of the frame's rings is blue and the inner half white. At single size that is
// ring 0 blue and ring 1 white; doubled, rings 0-1 are blue and rings 2-3 white.
TEST(ScreenDecode, FrameRingsAtBothSizes)
{
    // Ring index of a pixel: its distance from the nearest edge.
    auto ringOf = [](const QImage &p, int x, int y) { return std::min({x, y, p.width() - 1 - x, p.height() - 1 - y}); };
    const uint8_t none[1] = {};
    for (bool twice : {false, true})
        for (const QImage &p : {drawLcd(LcdMatrix(), twice, kInk, kPaper), drawTft(none, 0, twice)}) {
            const int rings = twice ? 4 : 2;
            int checked = 0;
            for (int y = 0; y < p.height(); ++y)
                for (int x = 0; x < p.width(); ++x) {
                    const int ring = ringOf(p, x, y);
                    if (ring >= rings)
                        continue;
                    const QRgb expected = ring < rings / 2 ? 0xFF0000FFu : 0xFFFFFFFFu;
                    ASSERT_EQ(p.pixel(x, y), expected) << p.width() << "x" << p.height() << " at " << x << "," << y;
                    ++checked;
                }
            EXPECT_GT(checked, 0);
            EXPECT_NE(p.pixel(rings, rings), 0xFFFFFFFFu) << "the image starts inside the frame";
        }
    // The LCD is 128 x 64 plus 4 pixels of frame, or 256 x 128 plus 8 when doubled.
    EXPECT_EQ(lcdPictureSize(false), QSize(132, 68));
    EXPECT_EQ(lcdPictureSize(true), QSize(264, 136));
}

TEST(ScreenSettings, ColoursAreStoredRedInTheLowByteWithSafeDefaults)
{
    // A setting is the decimal number of 0xBBGGRR, the reverse of QRgb's order.
    EXPECT_EQ(settingFromColor(kDefaultInk), 2436127u);
    EXPECT_EQ(settingFromColor(kDefaultBackground), 15395553u);
    EXPECT_EQ(colorFromSetting("2436127", 0), kDefaultInk);
    EXPECT_EQ(colorFromSetting("255", 0), 0xFFFF0000u) << "0x0000FF is red";
    EXPECT_EQ(colorFromSetting("16711680", 0), 0xFF0000FFu) << "0xFF0000 is blue";
    EXPECT_EQ(colorFromSetting("16777215", 0), 0xFFFFFFFFu);
    // Negative and too-large numbers, hex notation, words and the empty string all fall back to
    // the default passed in.
    for (const char *bad : {"-1", "16777216", "4294967295", "0x10", "red", ""})
        EXPECT_EQ(colorFromSetting(bad, kDefaultInk), kDefaultInk) << bad;
    // Storing and reading back must return the same colour at black, white and a mixed value.
    for (QRgb c : {0xFF000000u, 0xFF123456u, 0xFFFFFFFFu}) {
        EXPECT_EQ(colorFromSetting(QString::number(settingFromColor(c)), 0), c);
        EXPECT_EQ(fromRgbValue(rgbValue(c)), c);
    }
    EXPECT_EQ(rgbValue(0xFF123456u), 0x123456u);
}

TEST(ScreenSettings, ReadingRulesAndTheirWriters)
{
    TempFolder t;
    {
        // Nothing has been written to this folder's file yet, so every field takes its default.
        IniFile ini(t.file("Zarvo32.ini"));
        const ScreenshotSettings d = ScreenshotSettings::read(ini);
        EXPECT_FALSE(d.doubleSize);
        EXPECT_FALSE(d.autoInc);
        EXPECT_TRUE(d.autoCopy);
        EXPECT_TRUE(d.autoSave);
        EXPECT_EQ(d.fileType, FileType::Jpeg);
        EXPECT_EQ(d.ink, kDefaultInk);
        EXPECT_EQ(d.background, kDefaultBackground);
        EXPECT_EQ(d.seriesInterval, 60);
    }
    struct Case
    {
        const char *key, *value;
        std::function<bool(const ScreenshotSettings &)> holds;
    } cases[] = {
        {"Double", "Yes", [](auto &s) { return s.doubleSize; }},
        {"Double", "Y", [](auto &s) { return s.doubleSize; }},
        {"Double", "yes", [](auto &s) { return !s.doubleSize; }},
        {"Autocopy", "No", [](auto &s) { return !s.autoCopy; }},
        {"AUTOSAVE", "N", [](auto &s) { return !s.autoSave; }},
        {"AutoSave", "Yep", [](auto &s) { return s.autoSave; }},
        {"AutoInc", "1", [](auto &s) { return s.autoInc; }},
        {"AutoInc", "Yes", [](auto &s) { return !s.autoInc; }},
        {"FileType", ".bmpx", [](auto &s) { return s.fileType == FileType::Bmp; }},
        {"FileType", ".png", [](auto &s) { return s.fileType == FileType::Png; }},
        {"FileType", "bmp", [](auto &s) { return s.fileType == FileType::Jpeg; }},
        {"PenColor", "99999999", [](auto &s) { return s.ink == kDefaultInk; }},
        {"BackgroundColor", "0", [](auto &s) { return s.background == 0xFF000000u; }},
        {"SeriesInterval", "4", [](auto &s) { return s.seriesInterval == 60; }},
        {"SeriesInterval", "86400", [](auto &s) { return s.seriesInterval == 86400; }},
        {"SeriesInterval", "ten", [](auto &s) { return s.seriesInterval == 60; }},
    };
    for (const Case &c : cases) {
        // A fresh folder for each case keeps one case's key from reaching another case.
        TempFolder f;
        f.write("Zarvo32.ini", QByteArray("[Screenshot]\r\n") + c.key + '=' + c.value + "\r\n");
        EXPECT_TRUE(c.holds(ScreenshotSettings::read(IniFile(f.file("Zarvo32.ini"))))) << c.key << '=' << c.value;
    }
    IniFile ini(t.file("Zarvo32.ini"));
    // Each writer's text must read back through the same rules used above.
    storeDouble(ini, true);
    storeAutoInc(ini, true);
    storeInk(ini, 0xFF0000FFu);
    storeFileType(ini, FileType::Png);
    storeAutoCopy(ini, false);
    storeAutoSave(ini, false);
    storeSeriesInterval(ini, 5);
    EXPECT_EQ(ini.readString("Screenshot", "Double"), "Yes");
    // Blue 0xFF0000FF is stored as 0xFF0000, which is 16711680.
    EXPECT_EQ(ini.readString("Screenshot", "PenColor"), "16711680");
    EXPECT_EQ(ini.readString("Screenshot", "FileType"), ".png");
    EXPECT_EQ(ini.readString("Screenshot", "AutoCopy"), "No");
    const ScreenshotSettings s = ScreenshotSettings::read(ini);
    EXPECT_TRUE(s.doubleSize && s.autoInc && !s.autoCopy && !s.autoSave);
    EXPECT_EQ(s.ink, 0xFF0000FFu);
    EXPECT_EQ(s.fileType, FileType::Png);
    EXPECT_EQ(s.seriesInterval, 5);
    // Surrounding spaces are accepted. 86401 is past the maximum and a fraction is not a whole
    // number, so both give no value.
    EXPECT_EQ(seriesIntervalFrom(" 300 "), 300);
    EXPECT_EQ(seriesIntervalFrom("86401"), std::nullopt);
    EXPECT_EQ(seriesIntervalFrom("5.5"), std::nullopt);
}

TEST(ScreenFiles, SavedNamesTakeTheFormatsExtension)
{
    struct Case
    {
        const char *name;
        FileType type;
        const char *saved;
    } cases[] = {
        {"/d/shot.png", FileType::Jpeg, "/d/shot.jpg"}, {"/d/shot", FileType::Jpeg, "/d/shot.jpg"},
        {"/d/shot.jpg", FileType::Jpeg, "/d/shot.jpg"}, {"/d/shot.bmp", FileType::Png, "/d/shot.png"},
        {"/d/shot.JPG", FileType::Jpeg, "/d/shot.JPG.jpg"}, // exactly these letters
        {"/d/shot.jpeg", FileType::Bmp, "/d/shot.jpeg.bmp"}, {"/d/a.b.c", FileType::Bmp, "/d/a.b.c.bmp"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(nameWithExtension(c.name, c.type), c.saved) << c.name;
}

// Only names with the same extension occupy a number, so the gap at 000002 is free for .jpg even
// though a .bmp holds it.
TEST(ScreenFiles, CounterSearchTakesTheFirstFreeNumber)
{
    TempFolder t;
    EXPECT_EQ(autoSaveName(t.path(), FileType::Jpeg, false), t.file("Screenshot.jpg"));
    EXPECT_EQ(autoSaveName(t.path(), FileType::Png, true), t.file("Screenshot000000.png"));
    t.write("Screenshot000000.jpg", "x");
    t.write("Screenshot000001.jpg", "x");
    t.write("Screenshot000003.jpg", "x");
    t.write("Screenshot000002.bmp", "x");
    EXPECT_EQ(autoSaveName(t.path(), FileType::Jpeg, true), t.file("Screenshot000002.jpg"));
    EXPECT_EQ(autoSaveName(t.path(), FileType::Bmp, true), t.file("Screenshot000000.bmp"));
    t.write("Screenshot.jpg", "x");
    // Without the counter the fixed name is returned even when that file exists, and the file is
    // then overwritten.
    EXPECT_EQ(autoSaveName(t.path(), FileType::Jpeg, false), t.file("Screenshot.jpg")) << "replaced";
}

TEST(ScreenFiles, PicturesSaveAsTheirFormatAndFailuresSayWhy)
{
    TempFolder t;
    uint8_t data[1024] = {0x01};
    const QImage p = drawLcd(FillLCDMatrix(data, 1024), false, kInk, kPaper);

    EXPECT_EQ(savePicture(p, t.file("a.bmp"), FileType::Bmp), "");
    const QByteArray bmp = t.read("a.bmp");
    ASSERT_GT(bmp.size(), 30);
    EXPECT_EQ(bmp.left(2), "BM");
    // Bytes 28-29 of a bitmap header hold the bits per pixel, little-endian.
    EXPECT_EQ(uint8_t(bmp[28]) | uint8_t(bmp[29]) << 8, 24) << "bits per pixel";
    EXPECT_EQ(QImage(t.file("a.bmp")).convertToFormat(QImage::Format_RGB32), p);

    const QDateTime taken(QDate(2024, 3, 5), QTime(14, 30, 15), Qt::UTC);
    EXPECT_EQ(savePicture(p, t.file("a.png"), FileType::Png, taken), "");
    const QImage png(t.file("a.png"));
    // The PNG carries the time it was taken as text in RFC 2822 form.
    EXPECT_EQ(png.text("Creation Time"), taken.toString(Qt::RFC2822Date));
    EXPECT_EQ(png.convertToFormat(QImage::Format_RGB32), p) << "pixel for pixel";

    EXPECT_EQ(savePicture(p, t.file("a.jpg"), FileType::Jpeg), "");
    const QImage jpeg(t.file("a.jpg"));
    EXPECT_EQ(jpeg.size(), p.size());
    // A JPEG file starts with the FF D8 marker. Its pixels are lossy, so only the size is
    // compared.
    EXPECT_EQ(t.read("a.jpg").left(2), QByteArray("\xFF\xD8"));

    // A save that fails leaves the file it would have replaced as it was, and says why.
    t.write("old.png", "old bytes");
    // A null image cannot be written, and the existing file keeps its bytes.
    EXPECT_NE(savePicture(QImage(), t.file("old.png"), FileType::Png), "");
    EXPECT_EQ(t.read("old.png"), "old bytes");
    QDir().mkpath(t.file("Screenshot.jpg"));
    EXPECT_NE(savePicture(p, t.file("Screenshot.jpg"), FileType::Jpeg), "") << "a folder in the way";
    EXPECT_NE(savePicture(p, t.file("missing/x.png"), FileType::Png), "");
}

TEST(ScreenFiles, DeleteTakesOnlyScreenshotFilesDirectlyInTheFolder)
{
    TempFolder t;
    // Files go when the name starts with "Screenshot", exactly as written, and ends in one of the
    // picture extensions in any case.
    const QStringList gone = {"Screenshot.jpg", "Screenshot000001.bmp", "Screenshot.png", "ScreenshotX.JPG"};
    const QStringList kept = {"screenshot.txt", "MyScreenshot.jpg", "Screenshots/240305_143015/000001.png",
                              "Screenshot.jpg.keep", "target.jpg"};
    for (const QString &f : gone + kept)
        t.write(f, "x");
    // A folder and a link that match the name pattern are neither counted nor removed. The link's
    // target, whose name does not match, also stays.
    QDir().mkpath(t.file("Screenshotdir.jpg"));
    ASSERT_EQ(::symlink(QFile::encodeName(t.file("target.jpg")).constData(),
                        QFile::encodeName(t.file("Screenshotlink.jpg")).constData()), 0);

    const Deleted d = deleteScreenshotFiles(t.path());
    // Found and removed are both 4, the regular files only.
    EXPECT_EQ(d.found, 4);
    EXPECT_EQ(d.removed, 4);
    for (const QString &f : gone)
        EXPECT_FALSE(QFileInfo::exists(t.file(f))) << f.toStdString();
    for (const QString &f : kept)
        EXPECT_TRUE(QFileInfo::exists(t.file(f))) << f.toStdString();
    EXPECT_TRUE(QFileInfo(t.file("Screenshotdir.jpg")).isDir());
    EXPECT_TRUE(QFileInfo(t.file("Screenshotlink.jpg")).isSymLink());
    // Running it again finds nothing, so a repeat is harmless.
    EXPECT_EQ(deleteScreenshotFiles(t.path()).found, 0);
}

TEST(ScreenFiles, LongNamesShortenAtTheirPositionAndShortOnesStop)
{
    // The width callback lets the test count characters instead of measuring with a font.
    auto chars = [](const QString &s) { return int(s.size()); }; // one unit per character
    EXPECT_EQ(elideFileName("/home/user/Screenshot000001.jpg", 100, 16, chars), "/home/user/Screenshot000001.jpg");
    const QString shortened = elideFileName("/home/user/a/b/c/d/e/Screenshot000001.jpg", 30, 16, chars);
    // The kept text is 15 characters, then the 4-character " ..." mark, then 11 from the end,
    // which fills the 30 exactly.
    EXPECT_EQ(shortened, "/home/user/a/b/ ...t000001.jpg") << "the first 15 characters, the mark, the end";
    // Position 24 keeps the first 23 characters before the mark.
    EXPECT_EQ(elideFileName("/home/user/a/b/c/d/e/Screenshot000001.jpg", 30, 24, chars).left(27), "/home/user/a/b/c/d/e/Sc ...");
    // Sixteen characters or fewer wider than the label: nothing to remove, so it stops as it is.
    EXPECT_EQ(elideFileName("/d/Screenshot.jp", 3, 16, chars), "/d/Screenshot.jp");
    // Wider than any room: it stops with only the mark after the position.
    EXPECT_EQ(elideFileName("/home/user/a/b/c/d/e/Screenshot000001.jpg", 1, 16, chars), "/home/user/a/b/ ...");
}

// On LCD the keypad appears from firmware 6773 upward, and zero counts as older. TFT shows neither
// the keypad nor the colour buttons. Family None lays out as an old LCD, whatever its firmware.
TEST(ScreenLayouts, FamilyZoomAndFirmwareChooseOneOfSix)
{
    using proto::Family;
    struct Case
    {
        Family family;
        bool twice;
        int firmware;
        int number, width;
        bool keypad, colours;
    } cases[] = {
        {Family::LCD, false, 6772, 1, 230, false, true}, {Family::LCD, false, 6773, 2, 400, true, true},
        {Family::LCD, true, 0, 3, 320, false, true},     {Family::LCD, true, 10000, 4, 420, true, true},
        {Family::TFT, false, 10000, 5, 284, false, false}, {Family::TFT, true, 0, 6, 524, false, false},
        {Family::None, false, 10000, 1, 230, false, true}, {Family::None, true, 10000, 3, 320, false, true},
    };
    for (const Case &c : cases) {
        const Layout l = layoutFor(c.family, c.twice, c.firmware);
        EXPECT_EQ(l.number, c.number);
        EXPECT_EQ(l.clientWidth, c.width) << c.number;
        EXPECT_EQ(l.keypad, c.keypad) << c.number;
        EXPECT_EQ(l.colorButtons, c.colours) << c.number;
        // Only the TFT family sets the tft flag; None and LCD do not.
        EXPECT_EQ(l.tft, c.family == Family::TFT) << c.number;
    }
}
