/*
 * Tests how bound switches and values are parsed, how binary-coded adapter codes map to numbers
 * and key names, and BoundsFile. BoundsFile reads the [Min] and [Max] keys of Alarm.ini into a
 * BoundSet. Its bounds() picks up writes made through a separate IniFile, and gives no usable
 * bound once the file is removed. The last test checks that usableBounds reads from whichever
 * folder paths::setProgramFolder set last.
 */
#include "bounds/boundset.h"
#include "base/inifile.h"
#include "base/paths.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <cmath>

using bounds::Bound;
using bounds::BoundsFile;

TEST(UsableBound, OnlyYesWithAStrictNumberIsUsable)
{
    struct Case
    {
        const char *on, *val;
        bool usable;
        float value;
    };
    // Each case pairs an _On switch text and a _Val text with the expected result. The value is
    // compared only when the case is usable. Surrounding spaces are accepted, but anything past
    // the number is not.
    const Case cases[] = {
        {"Yes", "12,5", true, 12.5f},
        {"Yes", "-10", true, -10.0f},
        {"Yes", " 25,7 ", true, 25.7f},      // rounded to the readings' precision
        {"Yes", "3,4028234E38", true, 3.4028234e38f},
        {"Y", "12,5", false, 0},             // the window ticks it, the checks do not use it
        {"yes", "12,5", false, 0},
        {"No", "12,5", false, 0},
        {"", "12,5", false, 0},
        {"Yes", "12.5", false, 0},           // a point is not the program's decimal separator
        {"Yes", "", false, 0},
        {"Yes", "-", false, 0},
        {"Yes", "abc", false, 0},
        {"Yes", "nan", false, 0},
        {"Yes", "inf", false, 0},
        {"Yes", "1E39", false, 0},           // beyond a 32-bit float
        {"Yes", "12,5abc", false, 0},
    };
    for (const Case &c : cases) {
        const Bound b = bounds::usableBound(QString::fromUtf8(c.on), QString::fromUtf8(c.val));
        EXPECT_EQ(b.usable, c.usable) << c.on << " / " << c.val;
        if (c.usable) {
            EXPECT_EQ(b.value, c.value) << c.val;
        }
    }
}

TEST(UsableBound, AdapterCodesMapToTheirNumbers)
{
    EXPECT_EQ(bounds::adapterNumber(0x01), 1);
    // 0x12 reads as the decimal digits 1 and 2, giving 12. In these cases the accepted numbers end
    // at 33, so 0x34 gives 0, as does 0x00.
    EXPECT_EQ(bounds::adapterNumber(0x12), 12);
    EXPECT_EQ(bounds::adapterNumber(0x33), 33);
    EXPECT_EQ(bounds::adapterNumber(0x0A), 0); // not binary-coded decimal (a key Adapter10)
    EXPECT_EQ(bounds::adapterNumber(0x34), 0);
    EXPECT_EQ(bounds::adapterNumber(0x00), 0);
    // Sensor indices are zero-based while keys count from one: index 2 gives D3, and index 7 gives
    // D8.
    EXPECT_EQ(bounds::valKey(12, 2), "A12D3_Val");
    EXPECT_EQ(bounds::onKey(33, 7), "A33D8_On");
}

TEST(BoundsFile, ReadsEverySensorAndFollowsEveryWriteOfAnotherWriter)
{
    TempFolder t;
    // A33D8's lower switch is Y, so that bound is unusable despite its value. A12D3 has no Max
    // keys, and A1D1's upper switch is No.
    t.write("Config/Alarm.ini",
            "[Min]\r\nA1D1_Val=10\r\nA1D1_On=Yes\r\nA12D3_Val=-3,9\r\nA12D3_On=Yes\r\nA33D8_Val=1\r\nA33D8_On=Y\r\n"
            "[Max]\r\nA1D1_Val=30\r\nA1D1_On=No\r\nA33D8_Val=99,5\r\nA33D8_On=Yes\r\n");
    BoundsFile file(t.file("Config/Alarm.ini"));
    const bounds::BoundSet &b = file.bounds();
    EXPECT_TRUE(b.at(1, 0).lower.usable);
    EXPECT_EQ(b.at(1, 0).lower.value, 10.0f);
    EXPECT_FALSE(b.at(1, 0).upper.usable);
    // forCode takes the binary-coded adapter code, so 0x12 with index 2 reaches the same sensor as
    // A12D3. The value "-3,9" parses to the float nearest -3.9.
    EXPECT_EQ(b.forCode(0x12, 2).lower.value, -3.9f);
    EXPECT_TRUE(b.forCode(0x12, 2).lower.usable);
    EXPECT_FALSE(b.at(33, 7).lower.usable);
    EXPECT_EQ(b.forCode(0x33, 7).upper.value, 99.5f);
    // Adapter 0, adapter 34, sensor index 8 and the non-decimal code 0x0A all lie outside the set,
    // and each gives a sensor with no bound.
    EXPECT_FALSE(b.at(0, 0).any());
    EXPECT_FALSE(b.at(34, 0).any());
    EXPECT_FALSE(b.at(1, 8).any());
    EXPECT_FALSE(b.forCode(0x0A, 0).any());
    EXPECT_TRUE(b.anyUsable());

    // A write by the settings window (another object on the same file) shows at the next ask,
    // also when the file keeps its size.
    IniFile writer(t.file("Config/Alarm.ini"));
    ASSERT_TRUE(writer.writeString("Min", "A1D1_Val", "11"));
    EXPECT_EQ(file.bounds().at(1, 0).lower.value, 11.0f);
    ASSERT_TRUE(writer.writeString("Max", "a1d1_on", "Yes")); // key names match without case
    EXPECT_TRUE(file.bounds().at(1, 0).upper.usable);
    // Once the file is gone, bounds() gives a set with no usable bound rather than keeping the
    // last one read.
    ASSERT_TRUE(QFile::remove(t.file("Config/Alarm.ini")));
    EXPECT_FALSE(file.bounds().anyUsable());
}

TEST(BoundsFile, ProgramFolderBoundsFollowTheFolder)
{
    TempFolder a, b;
    a.write("Config/Alarm.ini", "[Max]\r\nA2D1_Val=5\r\nA2D1_On=Yes\r\n");
    // usableBounds reads Alarm.ini under the current program folder. Folder b has no such file, so
    // switching to it leaves no usable bound.
    paths::setProgramFolder(a.path());
    EXPECT_TRUE(bounds::usableBounds().at(2, 0).upper.usable);
    paths::setProgramFolder(b.path());
    EXPECT_FALSE(bounds::usableBounds().anyUsable());
}
