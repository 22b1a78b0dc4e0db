// Short sensor codes, settings keys, display names from Config/Alias.ini, column width.
#include "measure/aliases.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/paths.h"
#include "tempdir.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace measure;

namespace {
// Captures the language when built, through the member initializer, and sets it back when
// destroyed, so a test that switches language leaves the next test unchanged.
class LanguageGuard
{
public:
    ~LanguageGuard() { lang::set(m_saved); }

private:
    lang::Index m_saved = lang::current();
};
} // namespace

TEST(SensorCodes, ShortCodeAndKeyFromTheAdapterByte)
{
    LanguageGuard guard;
    // The adapter byte's hex digits are read as the adapter number, so 0x12 gives 12, not 18, and
    // the index counts from 0, so index 1 gives D2.
    const struct
    {
        uint8_t adapter;
        int index;
        const char *en, *ru, *key;
    } cases[] = {
        {0x07, 1, "Ad7D2", "Ад7Д2", "A7D2"},
        {0x12, 2, "Ad12D3", "Ад12Д3", "A12D3"},
        {0x09, 0, "Ad9D1", "Ад9Д1", "A9D1"},
        {0x10, 0, "Ad10D1", "Ад10Д1", "A10D1"},
        {0x33, 7, "Ad33D8", "Ад33Д8", "A33D8"},
    };
    for (const auto &c : cases) {
        lang::set(lang::English);
        EXPECT_EQ(shortSensorCode(c.adapter, c.index), QString::fromUtf8(c.en));
        EXPECT_EQ(sensorKey(c.adapter, c.index), QLatin1String(c.key));
        lang::set(lang::Russian);
        EXPECT_EQ(shortSensorCode(c.adapter, c.index), QString::fromUtf8(c.ru));
        EXPECT_EQ(sensorKey(c.adapter, c.index), QLatin1String(c.key)); // same in both languages
    }
}

class DisplayName : public ::testing::Test
{
protected:
    void SetUp() override { paths::setProgramFolder(dir.path()); }
    void writeAlias(const QByteArray &text) { dir.write(QStringLiteral("Config/Alias.ini"), text); }

    LanguageGuard guard;
    TempFolder dir;
};

TEST_F(DisplayName, CodeAloneWithoutAFileAndNoFileIsMade)
{
    lang::set(lang::English);
    EXPECT_EQ(GetGaugeDisplayName(0x07, 1), QLatin1String("Ad7D2"));
    EXPECT_FALSE(QFileInfo::exists(paths::aliasIni()));
}

TEST_F(DisplayName, NameThenCodeInBothLanguages)
{
    // The lowercase key a5d1 still names adapter 5 sensor 1, so keys match without regard to case.
    writeAlias("[Alias]\r\nA12D3=Roof\r\nA12D4=\r\na5d1=Wall north\r\n");
    lang::set(lang::English);
    EXPECT_EQ(GetGaugeDisplayName(0x12, 2), QLatin1String("Roof (Ad12D3)"));
    EXPECT_EQ(GetGaugeDisplayName(0x12, 3), QLatin1String("Ad12D4")); // empty name
    EXPECT_EQ(GetGaugeDisplayName(0x12, 4), QLatin1String("Ad12D5")); // no key
    EXPECT_EQ(GetGaugeDisplayName(0x05, 0), QLatin1String("Wall north (Ad5D1)"));
    lang::set(lang::Russian);
    EXPECT_EQ(GetGaugeDisplayName(0x12, 2), QString::fromUtf8("Roof (Ад12Д3)"));
}

TEST_F(DisplayName, FollowsTheFileAndTheProgramFolder)
{
    lang::set(lang::English);
    writeAlias("[Alias]\r\nA1D1=First\r\n");
    EXPECT_EQ(GetGaugeDisplayName(0x01, 0), QLatin1String("First (Ad1D1)"));

    // A write through another IniFile object, as the names window does.
    IniFile(paths::aliasIni()).writeString(QStringLiteral("Alias"), QStringLiteral("A1D1"), QStringLiteral("Second"));
    EXPECT_EQ(GetGaugeDisplayName(0x01, 0), QLatin1String("Second (Ad1D1)"));

    // Removing the file leaves the short code, even though a parsed copy was kept.
    QFile::remove(paths::aliasIni());
    EXPECT_EQ(GetGaugeDisplayName(0x01, 0), QLatin1String("Ad1D1"));

    TempFolder other;
    other.write(QStringLiteral("Config/Alias.ini"), "[Alias]\r\nA1D1=Elsewhere\r\n");
    // Changing the program folder switches to the other folder's names file at once.
    paths::setProgramFolder(other.path());
    EXPECT_EQ(GetGaugeDisplayName(0x01, 0), QLatin1String("Elsewhere (Ad1D1)"));
}

TEST_F(DisplayName, LongNamesAreCutTo254Characters)
{
    lang::set(lang::English);
    writeAlias("[Alias]\r\nA2D2=" + QByteArray(300, 'x') + "\r\n");
    // Only the name is cut: 300 characters become 254, and the code is still added after it.
    EXPECT_EQ(GetGaugeDisplayName(0x02, 1), QString(254, QChar(u'x')) + QLatin1String(" (Ad2D2)"));
}

TEST(ColumnWidth, AlwaysWithin30To150)
{
    const int saved = minColumnWidth();
    EXPECT_EQ(saved, 65); // nothing in this process set it yet
    const struct
    {
        int set, expected;
    } cases[] = {{100, 100}, {30, 30}, {150, 150}, {29, 30}, {151, 150}, {-5, 30}, {100000, 150}};
    // Values outside 30 to 150 clamp to the nearer end: -5 gives 30 and 100000 gives 150.
    for (const auto &c : cases) {
        setMinColumnWidth(c.set);
        EXPECT_EQ(minColumnWidth(), c.expected) << c.set;
    }
    // Restores the global width for later tests.
    setMinColumnWidth(saved);
}
