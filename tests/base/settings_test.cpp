#include "base/inifile.h"
#include "base/programsettings.h"
#include "sourcelines.h"
#include "tempdir.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include <gtest/gtest.h>

namespace {
constexpr settings::YesNo kYesNoOff{{"S", "YesNoOff"}};
constexpr settings::YesNo kYesNoOn{{"S", "YesNoOn"}, true};
constexpr settings::YN kYNOn{{"S", "YNOn"}, true};
constexpr settings::YN kYNOff{{"S", "YNOff"}};
constexpr settings::Flag kFlagOn{{"S", "FlagOn"}, true};
constexpr settings::Number kNumber{{"S", "Number"}, 65};
constexpr settings::Text kText{{"S", "Text"}, "No"};
} // namespace

// Each form reads what the programs have always written and what users type by hand the way
// the key's readers always did, and a missing key as its default.
TEST(SettingsForms, ReadStoredMissingAndMalformedValuesAsTheirReadersDid)
{
    struct Case
    {
        const char *stored; // nullptr: the key is missing
        bool yesNoOff, yesNoOn, ynOn, ynOff, flagOn;
    };
    const Case cases[] = {
        {nullptr, false, true, true, false, true},
        {"Yes", true, true, true, true, true},
        {"No", false, false, false, false, true},
        {"Y", false, false, true, true, true},
        {"N", false, false, false, false, true},
        {"yes", false, false, false, false, true}, // values compare with their case
        {"Yesterday", false, false, true, true, true},
        {"", false, false, false, false, true},
        {"0", false, false, false, false, false},
        {" 7 ", false, false, false, false, true},
    };
    for (const Case &c : cases) {
        TempFolder t;
        QByteArray text = "[S]\r\n";
        if (c.stored)
            for (const char *k : {"YesNoOff", "YesNoOn", "YNOn", "YNOff", "FlagOn"})
                text += QByteArray(k) + '=' + c.stored + "\r\n";
        t.write("a.ini", text);
        const IniFile ini(t.file("a.ini"));
        const std::string what = c.stored ? c.stored : "(missing)";
        EXPECT_EQ(settings::get(ini, kYesNoOff), c.yesNoOff) << what;
        EXPECT_EQ(settings::get(ini, kYesNoOn), c.yesNoOn) << what;
        EXPECT_EQ(settings::get(ini, kYNOn), c.ynOn) << what;
        EXPECT_EQ(settings::get(ini, kYNOff), c.ynOff) << what;
        EXPECT_EQ(settings::get(ini, kFlagOn), c.flagOn) << what;
        // A key of the caller's section reads by the same rule.
        EXPECT_EQ(settings::get(ini, "S", settings::YesNo{{nullptr, "YesNoOn"}, true}), c.yesNoOn) << what;
    }

    TempFolder t;
    t.write("b.ini", "[S]\r\nNumber=12a\r\n");
    IniFile ini(t.file("b.ini"));
    EXPECT_EQ(settings::get(ini, kNumber), 65) << "not a number";
    EXPECT_EQ(settings::get(ini, kText), "No") << "missing";
    ASSERT_TRUE(ini.writeString("S", "Number", " -3 "));
    EXPECT_EQ(settings::get(ini, kNumber), -3);
}

// What each form writes is what the other program and older versions read.
TEST(SettingsForms, WriteTheirHistoricalWords)
{
    TempFolder t;
    IniFile ini(t.file("c.ini"));
    ASSERT_TRUE(settings::set(ini, kYesNoOff, true));
    ASSERT_TRUE(settings::set(ini, kYesNoOn, false));
    ASSERT_TRUE(settings::set(ini, kYNOn, false));
    ASSERT_TRUE(settings::set(ini, kYNOff, true));
    ASSERT_TRUE(settings::set(ini, kFlagOn, false));
    ASSERT_TRUE(settings::set(ini, kNumber, 150));
    ASSERT_TRUE(settings::set(ini, kText, "Eng"));
    ASSERT_TRUE(settings::set(ini, "W", settings::window::Points, false));
    EXPECT_EQ(t.read("c.ini"), QByteArray("[S]\r\nYesNoOff=Yes\r\nYesNoOn=No\r\nYNOn=N\r\nYNOff=Y\r\nFlagOn=0\r\n"
                                          "Number=150\r\nText=Eng\r\n[W]\r\nPoints=No\r\n"));
}

// The program's keys keep the names, sections and defaults older versions wrote and read.
TEST(SettingsForms, ProgramKeysKeepTheirFileForm)
{
    using namespace settings::program;
    TempFolder t;
    IniFile ini(t.file("Zarvo32.ini"));
    EXPECT_TRUE(settings::get(ini, ClockSynchroAuto));
    EXPECT_TRUE(settings::get(ini, AutoScan));
    EXPECT_FALSE(settings::get(ini, Flash));
    EXPECT_TRUE(settings::get(ini, Border));
    EXPECT_EQ(settings::get(ini, ColWidth), 65);
    EXPECT_EQ(settings::get(ini, ReportNumber), 1);
    EXPECT_EQ(settings::get(ini, ComPortLog), "No");
    ASSERT_TRUE(settings::set(ini, ClockSynchroAuto, false));
    ASSERT_TRUE(settings::set(ini, LangId, "Rus"));
    ASSERT_TRUE(ini.writeString(PortDevice.section(), PortDevice.name(3), "/dev/ttyUSB0"));
    ASSERT_TRUE(ini.writeInteger(RememberedPortN.section(), RememberedPortN.name(2), 3));
    EXPECT_EQ(t.read("Zarvo32.ini"), QByteArray("[Config]\r\nClockSynchroAuto=N\r\nLangId=Rus\r\nCOMPortNumber2=3\r\n"
                                                "[Ports]\r\nCOM3=/dev/ttyUSB0\r\n"));
}

namespace {
// The files that declare the keys of the settings files.
const char *const kSchemaFiles[] = {"base/programsettings.h", "bounds/alarmsettings.h", "charts/chartkeys.h", "measure/measurekeys.h",
                                    "reports/reportkeys.h"};

// The literal text of a line before its comment.
QString code(const QString &line)
{
    const qsizetype comment = line.indexOf(QLatin1String("//"));
    return comment < 0 ? line : line.left(comment);
}
} // namespace

// A key name written again outside its schema would drift from it unseen: another default,
// another value form, a typo only one program makes. A window's text pair may use the same
// English word (its Russian half comes first), and the menus and the status bar show port n
// as "COM<n>", the form of its [Ports] key.
TEST(SettingsSchema, NoSourceFileSpellsAKeyNameOfTheSchema)
{
    const auto isSchema = [](const QString &rel) {
        return std::any_of(std::begin(kSchemaFiles), std::end(kSchemaFiles), [&](const char *s) { return rel == QLatin1String(s); });
    };
    const QRegularExpression declared(
        QStringLiteral(R"re(\b(?:Key|Text|Number|Flag|YesNo|YN)\s+\w+\s*\{\{?\s*(?:nullptr|\w+)\s*,\s*"([^"]+)")re"));
    QSet<QString> names;
    forEachSourceLine([&](const QString &rel) { return !isSchema(rel); },
                      [&](const QString &, int, const QString &text) {
                          for (auto m = declared.globalMatch(code(text)); m.hasNext();)
                              names.insert(m.next().captured(1));
                      });
    // The scan found the declarations of every schema file.
    for (const char *known : {"ClockSynchroAuto", "Left", "COM%1", "ErrorEnable", "A%1D%2_On", "G%1Axis", "%1_Auto", "ChBox%1", "A%1D%2", "AirPressure"})
        ASSERT_TRUE(names.contains(QLatin1String(known))) << known;
    names.remove(QStringLiteral("COM%1"));

    const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re"));
    const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    QStringList found;
    const int files = forEachSourceLine(
        isSchema,
        [&](const QString &rel, int line, const QString &text) {
            bool afterRussian = false;
            for (auto m = literal.globalMatch(code(text)); m.hasNext();) {
                const QString word = m.next().captured(1);
                if (names.contains(word) && !afterRussian)
                    found << rel + QLatin1Char(':') + QString::number(line) + QLatin1Char(' ') + word;
                afterRussian = word.contains(cyrillic);
            }
        });
    EXPECT_GT(files, 100); // the tree was found
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1String(", ")).toStdString();
}
