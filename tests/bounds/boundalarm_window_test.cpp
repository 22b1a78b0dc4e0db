/*
 * Tests TfrmBoundAlarm, the single bounds editor for one adapter at a time. It loads the adapter's
 * [Min] and [Max] values and switches from Alarm.ini, shows them in the current units, shows "-"
 * in red where there is no number, and ticks or clears each box as text is typed. The shown
 * adapter is stored on close, on Enter, or before switching to another adapter, and the chosen
 * adapter is remembered in the main ini. The fixture opens the window through its static instance,
 * finds fields by object name and reads keys back from the file.
 */
#include "bounds/ui/boundalarm.h"
#include "archive/procfile.h"
#include "waituntil.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace {

class BoundAlarmWindow : public WindowFixture
{
protected:
    // The window gets a callback that returns the fixture's table, which the window treats as the
    // process being shown.
    TfrmBoundAlarm *open()
    {
        TfrmBoundAlarm::open(nullptr, [this] { return &shown; });
        return TfrmBoundAlarm::instance();
    }
    static QLineEdit *edit(TfrmBoundAlarm *w, const char *side, int k)
    {
        return w->findChild<QLineEdit *>(QString("Edit%1%2").arg(side).arg(k));
    }
    static QCheckBox *box(TfrmBoundAlarm *w, const char *side, int k)
    {
        return w->findChild<QCheckBox *>(QString("cb%1%2").arg(side).arg(k));
    }
    // A field counts as red when its text colour has red above 150 and green below it.
    static bool red(QLineEdit *e) { return e->palette().color(QPalette::Text).red() > 150 && e->palette().color(QPalette::Text).green() < 150; }
    void closeWindow(TfrmBoundAlarm *w)
    {
        w->close();
        // Processes the deletion queued by close before the test reads any files.
        flushDeletes();
    }
    QString alarm(const char *section, const QString &key)
    {
        // The "<missing>" default tells an absent key apart from an empty value.
        return IniFile(paths::alarmIni()).readString(section, key, "<missing>");
    }

    archive::AdapterTable shown; // the process the table shows
};

} // namespace

TEST_F(BoundAlarmWindow, NoBoundsShowDashesInRedAndOpeningAndClosingWritesNoBound)
{
    TfrmBoundAlarm *w = open();
    ASSERT_TRUE(w);
    EXPECT_EQ(statusTexts.value(0), "Bounds and Alarm settings");
    for (int k = 1; k <= 8; ++k)
        for (const char *side : {"Min", "Max"}) {
            EXPECT_EQ(edit(w, side, k)->text(), "-");
            EXPECT_TRUE(red(edit(w, side, k)));
            EXPECT_FALSE(box(w, side, k)->isChecked());
        }
    EXPECT_EQ(w->findChild<QLineEdit *>("EditType1")->text(), "-");
    EXPECT_FALSE(w->modified());
    closeWindow(w);
    // Nothing was changed, so no Alarm.ini is created, yet adapter 1 is still remembered in the
    // main ini.
    EXPECT_FALSE(QFile::exists(paths::alarmIni()));
    EXPECT_EQ(mainValue("BoundAlarm", "Adapter"), "1");
    EXPECT_TRUE(table->test()); // the table refresh signal was raised
    EXPECT_TRUE(graph->test()); // and the open graphs', which draw the bounds
}

TEST_F(BoundAlarmWindow, EditingOneFieldOfAdapter7StoresItsKeysAndNoOtherValueChanges)
{
    UnitsGuard::set(units::Fahrenheit, units::Millimetre, units::Degrees, units::Pascal);
    writeMain("[BoundAlarm]\r\nAdapter=7\r\n");
    const QByteArray before = "[Min]\r\nA7D1_Val=25,7\r\nA7D1_On=Yes\r\nA7D2_Val=12.5\r\nA7D2_On=Y\r\nA7D3_Val=25\r\nA7D3_On=Yes\r\n"
                              "A3D1_Val=1,25\r\nA3D1_On=Yes\r\n[Max]\r\nA7D1_Val=40\r\nA7D1_On=No\r\n";
    dir.write("Config/Alarm.ini", before);
    shown.entries[0].code = 0x07;
    shown.entries[0].types = {1, 1, 1, 19, 138, 138, 138, 138};

    TfrmBoundAlarm *w = open();
    ASSERT_EQ(w->adapter(), 7);
    EXPECT_EQ(w->findChild<QLineEdit *>("EditType1")->text(), "Temperature: -40...+257, °F");
    // 25.7 °C × 1.8 + 32 = 78.26 °F, shown with a decimal comma.
    EXPECT_EQ(edit(w, "Min", 1)->text(), "78,26"); // 25,7 °C with its fraction
    // 25 °C is exactly 77 °F, shown without a fraction.
    EXPECT_EQ(edit(w, "Min", 3)->text(), "77");
    EXPECT_EQ(edit(w, "Min", 2)->text(), "-");     // a point written by hand is no number
    EXPECT_TRUE(box(w, "Min", 2)->isChecked());    // but "Y" shows ticked
    EXPECT_FALSE(box(w, "Max", 1)->isChecked());

    // Typed in °F, with the keyboard's point: stored in °C as what reads back as the float.
    edit(w, "Min", 3)->setFocus();
    edit(w, "Min", 3)->selectAll();
    QTest::keyClicks(edit(w, "Min", 3), "100.5");
    EXPECT_EQ(edit(w, "Min", 3)->text(), "100,5");
    EXPECT_FALSE(red(edit(w, "Min", 3)));
    EXPECT_TRUE(w->modified());
    closeWindow(w);

    IniFile after(paths::alarmIni());
    // 100.5 °F gives (100.5 − 32) / 1.8 = 38.0555… °C, stored with the digits of a float and a
    // comma.
    EXPECT_EQ(after.readString("Min", "A7D3_Val"), "38,055557");
    EXPECT_EQ(after.readString("Min", "A7D3_On"), "Yes");
    EXPECT_EQ(after.readString("Min", "A7D1_Val"), "25,7"); // untouched: as stored
    EXPECT_EQ(after.readString("Min", "A7D2_Val"), "12.5");
    EXPECT_EQ(after.readString("Min", "A7D2_On"), "Y");
    EXPECT_EQ(after.readString("Max", "A7D1_Val"), "40");
    EXPECT_EQ(after.readString("Min", "A3D1_Val"), "1,25"); // another adapter is not touched
    // All sixteen values and sixteen switches of adapter 7, absent ones as empty and "No".
    for (const char *section : {"Min", "Max"})
        for (int k = 1; k <= 8; ++k) {
            EXPECT_TRUE(after.valueExists(section, QString("A7D%1_Val").arg(k))) << section << k;
            EXPECT_TRUE(after.valueExists(section, QString("A7D%1_On").arg(k))) << section << k;
        }
    // A value that was absent is written as empty, and its switch as "No".
    EXPECT_EQ(after.readString("Max", "A7D8_Val", "<missing>"), "");
    EXPECT_EQ(after.readString("Max", "A7D8_On"), "No");
}

TEST_F(BoundAlarmWindow, TypingTicksOrClearsTheBoxAndEnterClosesAndStores)
{
    writeMain("[BoundAlarm]\r\nAdapter=34\r\n");
    TfrmBoundAlarm *w = open();
    // The stored adapter 34 is not used; the window falls back to adapter 1.
    EXPECT_EQ(w->adapter(), 1);
    QLineEdit *e = edit(w, "Max", 5);
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, "12,5");
    // Typing a number ticks the box; text that is not a number clears it and turns the field red.
    EXPECT_TRUE(box(w, "Max", 5)->isChecked());
    EXPECT_FALSE(red(e));
    e->selectAll();
    QTest::keyClicks(e, "abc");
    EXPECT_FALSE(box(w, "Max", 5)->isChecked());
    EXPECT_TRUE(red(e));
    e->selectAll();
    QTest::keyClicks(e, "-7.25"); // a typed point is the decimal comma
    EXPECT_EQ(e->text(), "-7,25");
    QTest::mouseClick(box(w, "Min", 5), Qt::LeftButton); // a box ticked by hand beside "-"
    // Releasing Return closes the window and stores its values.
    QTest::keyRelease(e, Qt::Key_Return);
    flushDeletes();
    EXPECT_FALSE(TfrmBoundAlarm::instance());
    EXPECT_EQ(alarm("Max", "A1D5_Val"), "-7,25");
    EXPECT_EQ(alarm("Max", "A1D5_On"), "Yes");
    // The Min field still shows "-" and so is stored empty, but the box ticked by hand is stored
    // as "Yes".
    EXPECT_EQ(alarm("Min", "A1D5_Val"), "");
    EXPECT_EQ(alarm("Min", "A1D5_On"), "Yes");
}

TEST_F(BoundAlarmWindow, ChoosingAnotherAdapterStoresTheShownOneFirst)
{
    TfrmBoundAlarm *w = open();
    QLineEdit *e = edit(w, "Min", 1);
    e->setFocus();
    QTest::keyClicks(e, "5");
    // Row 11 selects adapter 12, and adapter 1's edit is stored before the switch.
    w->findChild<QListWidget *>("ListBox1")->setCurrentRow(11);
    EXPECT_EQ(w->adapter(), 12);
    // Switching stored the edit, so nothing is left unsaved.
    EXPECT_FALSE(w->modified());
    EXPECT_EQ(alarm("Min", "A1D1_Val"), "-5"); // "-" then 5 typed at its end
    EXPECT_EQ(edit(w, "Min", 1)->text(), "-");
    closeWindow(w);
    EXPECT_EQ(mainValue("BoundAlarm", "Adapter"), "12");
}

TEST_F(BoundAlarmWindow, AUnitChangeReshowsTheFieldsWithoutLosingAnEdit)
{
    shown.entries[0].code = 0x01;
    // Channels 1 and 2 both have type 1, the type that shows as temperature in this file.
    shown.entries[0].types = {1, 1, 138, 138, 138, 138, 138, 138};
    dir.write("Config/Alarm.ini", "[Max]\r\nA1D2_Val=100\r\nA1D2_On=Yes\r\n");
    TfrmBoundAlarm *w = open();
    QLineEdit *e = edit(w, "Max", 1);
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, "20"); // °C
    // The fields are shown again in °F: the stored 100 becomes 212 and the unsaved 20 becomes 68.
    units::setCurrent(units::Temperature, units::Fahrenheit);
    ASSERT_TRUE(waitUntil([&] { return edit(w, "Max", 2)->text() == "212"; }, 3000));
    EXPECT_EQ(e->text(), "68");
    EXPECT_TRUE(w->modified());
    closeWindow(w);
    // The edit is kept in °C and is not converted twice, while the other value stays as it was
    // stored.
    EXPECT_EQ(alarm("Max", "A1D1_Val"), "20");
    EXPECT_EQ(alarm("Max", "A1D2_Val"), "100");
}
