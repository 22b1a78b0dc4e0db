// The main window's warning switches and the bounds entries of its menus.
#include "programfolder.h"
#include "link/devicelink.h"
#include "shell/formmain.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>

TEST_F(ProgramFolder, WarningSwitchesAreStoredAtOnceAndARefusedWriteIsReported)
{
    t.write("Config/Alarm.ini", "[Global]\r\nEnable=Yes\r\nErrorEnable=yes\r\n");
    TForm1 form;
    // Start-up's word on the ports comes once the link thread has listed them.
    ASSERT_TRUE(waitUntil([&] { return !form.link()->startupCheckPending(); }, 5000));
    prompter.messages.clear();
    auto *alarm = form.findChild<QCheckBox *>("cbAlarmEnable");
    auto *errors = form.findChild<QCheckBox *>("cbErrorEnable");
    ASSERT_TRUE(alarm && errors);
    EXPECT_TRUE(alarm->isChecked());
    EXPECT_FALSE(errors->isChecked()); // only "Yes" switches on
    auto stored = [&](const char *key) { return IniFile(t.file("Config/Alarm.ini")).readString("Global", key); };

    QTest::mouseClick(alarm, Qt::LeftButton, {}, QPoint(4, alarm->height() / 2));
    EXPECT_EQ(stored("Enable"), "No");
    QTest::mouseClick(errors, Qt::LeftButton, {}, QPoint(4, errors->height() / 2));
    EXPECT_EQ(stored("ErrorEnable"), "Yes");
    EXPECT_TRUE(prompter.messages.isEmpty());

    // A folder where the temporary file must go makes every write fail.
    ASSERT_TRUE(QDir().mkpath(t.file("Config/Alarm.ini.~tmp")));
    QTest::mouseClick(alarm, Qt::LeftButton, {}, QPoint(4, alarm->height() / 2));
    EXPECT_TRUE(alarm->isChecked()); // the user's choice holds for this run
    EXPECT_EQ(prompter.messages, QStringList{"Exception in Form1::cbAlarmEnableClick()"});
    EXPECT_EQ(stored("Enable"), "No");

    EXPECT_TRUE(form.action("itmBoundAlarm")->isEnabled());
    EXPECT_TRUE(form.action("ACheckBoundsAlarm")->isEnabled());
    EXPECT_NE(form.newRowsListener(), nullptr);
}
