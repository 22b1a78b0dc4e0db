/*
 * Checks what the main window does from start-up to close. Each test writes the settings and
 * process files into the program folder, builds a TForm1 there, drives its actions or calls its
 * handlers, and reads the results back. It checks the status bar, the history window, the process
 * list, the table and the files the window writes. Answers to questions come from the prompter the
 * fixture scripts. Tests that change the global language or units set them back at the end.
 */
#include "measure/ui/datatable.h"
#include "measure/units.h"
#include "programfolder.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "reports/ui/reportpreview.h"
#include "reports/ui/reportstune.h"
#include "shell/formmain.h"
#include "shell/status.h"
#include "shell/statusbar.h"
#include "tempdir.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>


TEST_F(ProgramFolder, FirstStartCreatesFoldersAsksLanguageAndPlacesWindow)
{
    // SetUp wrote only the Ports section, so no language is stored and the prompter's answer picks
    // it.
    TForm1 form;
    form.createHistoryWindow();
    EXPECT_TRUE(QFileInfo(t.file("Data")).isDir());
    EXPECT_TRUE(QFileInfo(t.file("Config")).isDir());
    EXPECT_EQ(prompter.languageAsked, 1);
    EXPECT_EQ(iniValue("Config", "LangId"), "Eng");
    // Uses counts start-ups; a first start stores 1.
    EXPECT_EQ(iniValue("Config", "Uses"), "1");
    EXPECT_EQ(form.statusBar1()->generalText(), "English language selected");
    EXPECT_EQ(form.windowTitle(), "Zarvo-3.2");
    EXPECT_EQ(form.action("AExit")->text(), "Exit");
    EXPECT_TRUE(form.action("AUpdateRead")->isEnabled());
    EXPECT_TRUE(form.action("ALambda")->isVisible()); // the calculator is reachable
    EXPECT_TRUE(form.action("ALambda")->isEnabled());
    EXPECT_TRUE(form.action("AGraph")->isEnabled());
    EXPECT_TRUE(form.action("AGraphUnivers")->isEnabled());
    const QSize screen = QGuiApplication::primaryScreen()->size();
    // The window takes the bottom-right quarter: a 1920x1080 screen gives x 960, y 540, size
    // 960x540.
    EXPECT_EQ(form.geometry(), QRect(screen.width() - screen.width() / 2, screen.height() - screen.height() / 2,
                                     screen.width() / 2, screen.height() / 2));
    EXPECT_FALSE(QFile::exists(t.file("Debug.log"))); // the link log is off by default
}

TEST_F(ProgramFolder, StoredChoicesAreReadByTheirRules)
{
    settings("[Config]\r\nLangId=eng\r\nClockSynchroAuto=yes\r\nUses=41\r\nColWidth=10\r\nFlash=Yes\r\n"
                           "ComPortLog=Yes\r\n[FormMain]\r\nSkin=Windows\r\n");
    t.write("Config/Alarm.ini", "[Global]\r\nEnable=Yes\r\nErrorEnable=yes\r\n");
    // English is set beforehand, so the Russian result below can only come from reading the stored
    // value.
    lang::set(lang::English);
    TForm1 form;
    EXPECT_EQ(prompter.languageAsked, 0);
    EXPECT_EQ(lang::current(), lang::Russian); // lower-case "eng" is not English
    EXPECT_EQ(iniValue("Config", "LangId"), "Rus");
    // The stored 41 is raised by one at start-up.
    EXPECT_EQ(iniValue("Config", "Uses"), "42");
    EXPECT_TRUE(form.action("AFlashRd")->isVisible());
    EXPECT_TRUE(form.alarmEnabled());
    // Only the exact "Yes" counts: Enable=Yes is on and ErrorEnable=yes is off.
    EXPECT_FALSE(form.errorEnabled());
    form.action("itmClockSynchroAuto")->trigger(); // "yes" counted as off, so this turns it on
    EXPECT_EQ(iniValue("Config", "ClockSynchroAuto"), "Y");
    // ComPortLog=Yes turns the log on; it starts with a line break and a banner that holds the
    // date.
    const QByteArray log = t.read("Debug.log");
    EXPECT_TRUE(QRegularExpression("^\r\n========== \\d\\d\\.\\d\\d\\.\\d{4} ==========\r\n$").match(QString(log)).hasMatch())
        << log.constData();
}

TEST_F(ProgramFolder, FolderThatCannotBeCreatedAsksRetryOrCancel)
{
    // A file named Data stands where the folder must go, so creating it fails.
    t.write("Data", "a file where the folder should be");
    // Answers are taken in order: Retry fails again and asks once more, then Cancel gives up,
    // which makes two questions.
    prompter.answers = {Prompter::Retry, Prompter::Cancel};
    TForm1 form;
    ASSERT_EQ(prompter.asked.size(), 2u);
    EXPECT_EQ(prompter.asked[0].text, QString::fromUtf8("Не могу создать папку ") + t.file("Data/"));
    EXPECT_EQ(prompter.asked[0].buttons, Prompter::Retry | Prompter::Cancel);
    EXPECT_EQ(prompter.asked[0].defaultButton, Prompter::Cancel);
    EXPECT_TRUE(QFileInfo(t.file("Config")).isDir()); // start-up went on
}

TEST_F(ProgramFolder, NewConfigFolderReceivesOldGraphSetsExistingOneIsLeftAlone)
{
    settings("[Config]\r\nLangId=Eng\r\n[GrSet3]\r\nTitle=Walls\r\nG1=2\r\nG1Name=North\r\nG2Color=255\r\n"
                           "[GrSet4]\r\nG5=\r\n");
    {
        // The block ends the form's life before the files are checked.
        TForm1 form;
    }
    EXPECT_EQ(IniFile(t.file("Config/GrSet3")).readString("GrSet3", "G1Name"), "North");
    // The moved keys keep their names, order and values.
    EXPECT_EQ(IniFile(t.file("Config/GrSet3")).readSection("GrSet3"), (QStringList{"Title", "G1", "G1Name", "G2Color"}));
    EXPECT_FALSE(IniFile(t.file("Zarvo32.ini")).sectionExists("GrSet3"));
    // GrSet4 holds only an empty key, so it stays in the main file and gets no file of its own.
    EXPECT_TRUE(IniFile(t.file("Zarvo32.ini")).sectionExists("GrSet4")); // empty set: nothing to move
    EXPECT_FALSE(QFile::exists(t.file("Config/GrSet4")));

    // The Config folder exists now, so a set added later is not moved at this start.
    IniFile(t.file("Zarvo32.ini")).writeString("GrSet5", "Title", "Later");
    TForm1 again;
    EXPECT_FALSE(QFile::exists(t.file("Config/GrSet5")));
    EXPECT_TRUE(IniFile(t.file("Zarvo32.ini")).sectionExists("GrSet5"));
}

TEST_F(ProgramFolder, ClosingStoresWindowStateAndHistoryLinesCarryTimeStamps)
{
    settings("[Config]\r\nLangId=Eng\r\n[FormMain]\r\nWidth=500\r\nHeight=350\r\nLeft=10\r\nTop=20\r\n");
    TForm1 form;
    form.createHistoryWindow();
    form.SetStatusBarGeneral("first");
    form.SetStatusBarGeneral("second");
    const QStringList lines = form.history()->lines();
    ASSERT_EQ(lines.size(), 2);
    // Each history line starts with the time as hh:mm:ss,mmm.
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d,\\d{3}: second$").match(lines[1]).hasMatch()) << lines[1].toStdString();
    // The history window's size is stored under frmStatus on close.
    form.history()->resize(444, 333);
    form.close();
    EXPECT_EQ(iniValue("FormMain", "Maximized"), "No");
    EXPECT_EQ(iniValue("FormMain", "Width"), "500");
    EXPECT_EQ(iniValue("FormMain", "Left"), "10");
    EXPECT_EQ(iniValue("frmStatus", "Width"), "444");
    EXPECT_EQ(iniValue("frmStatus", "Height"), "333");
    // With no skin stored, the default skin name and Border 1 are written on close.
    EXPECT_EQ(iniValue("FormMain", "Skin"), "Elegant (internal)");
    EXPECT_EQ(iniValue("FormMain", "Border"), "1");
}

TEST_F(ProgramFolder, SkinChoiceIsPostedAndStored)
{
    settings("[Config]\r\nLangId=Eng\r\n[FormMain]\r\nSkin=Lucky\r\n");
    TForm1 form;
    QAction *topaz = nullptr;
    // The skin action is found by its caption; its object name is not used.
    for (QAction *a : form.findChildren<QAction *>())
        if (a->text() == "Topaz")
            topaz = a;
    ASSERT_NE(topaz, nullptr);
    for (QAction *a : form.findChildren<QAction *>())
        if (a->isCheckable() && a->actionGroup()) {
            // Only the grouped, checkable skin entries are looked at.
            EXPECT_FALSE(a->isChecked()) << a->text().toStdString(); // "Lucky" matches no stored name
        }
    topaz->trigger();
    EXPECT_EQ(form.statusBar1()->generalText(), "Skin selected: \"Topaz\"");
    form.action("itmExtraBorder")->trigger();
    form.close();
    // The Topaz choice is stored with the internal suffix; the border trigger switched Border from
    // 1 to 0.
    EXPECT_EQ(iniValue("FormMain", "Skin"), "Topaz (internal)");
    EXPECT_EQ(iniValue("FormMain", "Border"), "0");
}

TEST_F(ProgramFolder, ProcessListSelectsLatestKeepsPositionAndFillsTable)
{
    settings("[Config]\r\nLangId=Eng\r\n");
    addProcess("230301_1430", 1, 3);
    addProcess("230302_1430", 2, 4);
    addProcess("230303_1430", 3, 5);
    // Without StartDay the start cannot be read, so the line is marked damaged.
    t.write("Data/230304_1430.ini", "[ProcParam]\r\nStartMonth=3\r\n"); // no StartDay: listed as damaged
    TForm1 form;
    ASSERT_EQ(form.processList()->count(), 4);
    EXPECT_EQ(form.fileNames().size(), 4);
    // The last line is selected, which here is the damaged file.
    EXPECT_EQ(form.selectedIndex(), 3);
    // The label is built from StartDay 1, March 2023 and the start and stop times that processIni
    // writes.
    EXPECT_EQ(form.processList()->item(0)->text(), "1 march 2023, 14:30:00 - 1 march 2023, 14:40:00");
    EXPECT_EQ(form.processList()->item(3)->text(), "damaged: 230304_1430");
    form.selectIndex(1);
    EXPECT_EQ(form.table()->shownPath(), t.file("Data/230302_1430.ini"));
    // Four readings plus two extra rows.
    EXPECT_EQ(form.table()->rowCount(), 4 + 2);

    // The list is read on a job; rebuilds asked while one runs end in one more, which sees
    // what came meanwhile.
    addProcess("230305_1430", 5, 2);
    // The first call starts the job, and the test checks it is still running before the next file
    // is added.
    form.ListBoxChoiceProcFill();
    EXPECT_TRUE(form.processListRebuilding());
    addProcess("230306_1430", 6, 2);
    // Both calls come while the job runs; they end in one more rebuild, which sees the sixth file.
    form.ListBoxChoiceProcFill();
    form.ListBoxChoiceProcFill();
    ASSERT_TRUE(waitFor([&] { return !form.processListRebuilding(); }));
    EXPECT_EQ(form.processList()->count(), 6);
    // The selection follows the same file and stays at index 1 although the list grew.
    EXPECT_EQ(form.selectedIndex(), 1);
    EXPECT_EQ(form.selectedFileName(), "230302_1430.ini");

    // A rebuild that finds what is listed (the folder's echo of a commit) keeps the lines it
    // has; a label that changed with the same files (a stop time moved on) refills them.
    form.processList()->item(0)->setData(Qt::UserRole, "kept");
    form.ListBoxChoiceProcFill();
    ASSERT_TRUE(waitFor([&] { return !form.processListRebuilding(); }));
    EXPECT_EQ(form.processList()->item(0)->data(Qt::UserRole).toString(), "kept");
    // The stop moves to 15:10, so one label changes while the file names stay the same.
    t.write("Data/230306_1430.ini", processIni(6, "14:30:00", "15:10:00", 2));
    form.ListBoxChoiceProcFill();
    ASSERT_TRUE(waitFor([&] { return !form.processListRebuilding(); }));
    EXPECT_EQ(form.processList()->item(5)->text(), "6 march 2023, 14:30:00 - 6 march 2023, 15:10:00");
    EXPECT_TRUE(form.processList()->item(0)->data(Qt::UserRole).isNull());
    EXPECT_EQ(form.selectedFileName(), "230302_1430.ini");
}

TEST_F(ProgramFolder, DeletingTheLastSelectsTheNewLastAndCommentsFollowTheirProcess)
{
    settings("[Config]\r\nLangId=Eng\r\n");
    addProcess("230301_1430", 1, 3);
    addProcess("230302_1430", 2, 3);
    addProcess("230303_1430", 3, 3);
    TForm1 form;
    form.selectIndex(0);
    form.commentField()->setPlainText("first\nsecond");
    // Leaving a process stores its comment; the line break is written as \x01 in the ini.
    form.selectIndex(1); // typing, then choosing another process, stores into the first
    EXPECT_EQ(IniFile(t.file("Data/230301_1430.ini")).readString("Note", "Comment"), QString("first\x01second"));
    EXPECT_TRUE(IniFile(t.file("Data/230302_1430.ini")).readString("Note", "Comment").isEmpty());
    form.selectIndex(0);
    EXPECT_EQ(form.commentField()->toPlainText(), "first\nsecond");

    form.selectIndex(2);
    prompter.answers = {Prompter::Yes};
    // The last of the three is deleted once the Yes answer is given.
    form.ADeleteProcessExecute();
    EXPECT_FALSE(QFile::exists(t.file("Data/230303_1430.ini")));
    EXPECT_FALSE(QFile::exists(t.file("Data/230303_1430.bin")));
    // The new last line, index 1, is selected and its file fills the table.
    EXPECT_EQ(form.selectedIndex(), 1);
    EXPECT_EQ(form.table()->shownPath(), t.file("Data/230302_1430.ini"));
    EXPECT_EQ(form.statusBar1()->generalText(), "Deletion 230303_1430.ini");
    // A No answer leaves the list at two processes.
    prompter.answers = {Prompter::No};
    form.ADeleteProcessExecute();
    EXPECT_EQ(form.processList()->count(), 2);
}


TEST_F(ProgramFolder, UnitAndLanguageChangesReachTheTableThroughItsRefreshSignal)
{
    settings("[Config]\r\nLangId=Eng\r\n");
    addProcess("230301_1430", 1, 3);
    TForm1 form;
    ASSERT_TRUE(waitFor([&] { return form.table()->rowCount() == 5; }));
    // 20,00 is the first reading's first value, shown with a decimal comma.
    EXPECT_EQ(form.table()->cellText(2, 2), "20,00");
    EXPECT_EQ(form.table()->cellText(2, 1), QString::fromUtf8("Temperature, °C"));

    form.action("itmDimensionsTune")->trigger();
    QWidget *units = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "frmDimensions")
            units = w;
    ASSERT_NE(units, nullptr);
    auto *fahrenheit = units->findChild<QAbstractButton *>("rbFahrenheit");
    ASSERT_NE(fahrenheit, nullptr);
    fahrenheit->click();
    // 20 °C becomes 68 °F: 20 × 9/5 + 32.
    EXPECT_TRUE(waitFor([&] { return form.table()->cellText(2, 2) == "68,00"; })) << form.table()->cellText(2, 2).toStdString();
    EXPECT_TRUE(waitFor([&] { return form.table()->cellText(2, 1) == QString::fromUtf8("Temperature, °F"); }));
    // Humidity keeps 50,0 with one decimal.
    EXPECT_EQ(form.table()->cellText(3, 2), "50,0"); // humidity is not converted
    units->close();

    form.ALangRusExecute();
    EXPECT_TRUE(waitFor([&] { return form.table()->cellText(2, 1) == QString::fromUtf8("Температура, °Ф"); }))
        << form.table()->cellText(2, 1).toStdString();
    EXPECT_EQ(form.table()->cellText(0, 0), QString::fromUtf8("Дата"));
    // The units and language are global, so they are reset for the tests that follow.
    units::setCurrent(units::Temperature, units::Celsius);
    lang::set(lang::English);
}

TEST_F(ProgramFolder, ReportMenuFollowsReportsIniAndBuildsFromTheTableAsShown)
{
    settings("[Config]\r\nLangId=Eng\r\n");
    addProcess("230301_1430", 1, 3);
    t.write("Config/Reports.ini", "[Report2]\r\nVisible=Yes\r\nAddComment=Yes\r\nChBox1=Yes\r\nAd1=1\r\nD1=2\r\n");
    TForm1 form;
    ASSERT_TRUE(waitFor([&] { return form.table()->rowCount() == 5; }));
    auto *menu = form.findChild<QMenu *>("mnuReports");
    // Emitting aboutToShow makes the menu read Reports.ini the way opening it would.
    Q_EMIT menu->aboutToShow();
    QAction *item = form.findChild<QAction *>("itmReport2");
    EXPECT_TRUE(item->isVisible());
    EXPECT_EQ(item->text(), QString::fromUtf8("Report №2"));
    EXPECT_FALSE(form.findChild<QAction *>("itmReport1")->isVisible());

    form.commentField()->setPlainText("north wall\nsecond floor");
    item->trigger();
    ReportPreview *preview = ReportPreview::current();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(form.statusBar1()->generalText(), "Building a Report");
    // The preview has one row for each of the three readings.
    EXPECT_EQ(preview->rowCount(), 3);
    EXPECT_EQ(preview->pageCount(), 1);
    preview->close();

    form.action("itmReportsTune")->trigger();
    ASSERT_NE(TfrmReportsTune::instance(), nullptr);
    EXPECT_EQ(form.statusBar1()->generalText(), "Configuring Print Reports");
    TfrmReportsTune::instance()->close();
}

// The toolkit appends the application's display name to a window title that differs from it,
// when the title is set: a title set while the display name was still the other language's
// read "Zarvo-3.2 — Зарво-3.2".
TEST_F(ProgramFolder, TitleIsOneLanguagesAfterEverySwitch)
{
    settings("[Config]\r\nLangId=Eng\r\n");
    TForm1 form;
    // Each title change is stored together with the application display name at that moment.
    struct Seen : QObject
    {
        QList<QPair<QString, QString>> titles; // the title and the display name when it was set
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::WindowTitleChange)
                titles << qMakePair(static_cast<QWidget *>(o)->windowTitle(), QGuiApplication::applicationDisplayName());
            // Returning false lets the title change go on as normal.
            return false;
        }
    } seen;
    form.installEventFilter(&seen);
    form.ALangRusExecute();
    form.ALangEngExecute();
    form.ALangRusExecute();
    const QString ru = QString::fromUtf8("Зарво-3.2");
    // Each switch must give one title change, with the title and the display name in the same
    // language.
    EXPECT_EQ(seen.titles, (QList<QPair<QString, QString>>{{ru, ru}, {"Zarvo-3.2", "Zarvo-3.2"}, {ru, ru}}));
    lang::set(lang::English);
}

// Damaged process files: the readings that exist, "..." past them, one status line naming the
// file and what is wrong however often the table refills, and a list line for a start that
// cannot be read.
TEST_F(ProgramFolder, DamagedProcessFilesAreShownAsFarAsTheyGoAndNamedOnce)
{
    settings("[Config]\r\nLangId=Eng\r\n");
    t.write("Data/230301_1430.ini", processIni(1, "14:30:00", "14:40:00", 4));
    t.write("Data/230301_1430.bin", readings(2));
    QByteArray noYear = processIni(2, "09:10:00", "09:20:00", 1);
    // The second file loses its year while its other keys stay.
    noYear.replace("StartYear=2023\r\n", "");
    t.write("Data/230302_0910.ini", noYear);
    t.write("Data/230302_0910.bin", readings(1));
    TForm1 form;
    form.createHistoryWindow();
    ASSERT_EQ(form.processList()->count(), 2);
    EXPECT_EQ(form.processList()->item(1)->text(), "damaged: 230302_0910");
    EXPECT_TRUE(form.processList()->item(0)->text().startsWith("1 march 2023, 14:30:00"));

    form.selectIndex(0);
    // The ini claims four readings, so the table has 4 + 2 rows although the readings file holds
    // two.
    ASSERT_TRUE(waitFor([&] { return form.table()->rowCount() == 6; }));
    // 21,00 is the second reading's first value (20 + 1 as readings builds it); cells past the two
    // stored readings show dots.
    EXPECT_EQ(form.table()->cellText(2, 3), "21,00");
    EXPECT_EQ(form.table()->cellText(2, 4), "...");
    EXPECT_EQ(form.table()->cellText(3, 5), "...");
    const QString said = "Damaged process 230301_1430.ini: the readings file holds 2 of 4 readings";
    EXPECT_EQ(form.statusBar1()->generalText(), said);
    // Refills of the redraw timer and a new choice of the same process.
    form.StringGrid1Fill("Form1::TimerRedrawTimer");
    form.StringGrid1Fill("Form1::TimerRedrawTimer");
    form.selectIndex(0);
    // Two refills and a new choice of the same process still leave one history line.
    EXPECT_EQ(form.history()->lines().filter(said).size(), 1) << form.history()->lines().join('\n').toStdString();

    // The missing year is named too; the readings are shown under the year the table assumes.
    form.selectIndex(1);
    EXPECT_EQ(form.statusBar1()->generalText(), "Damaged process 230302_0910.ini: keys missing: StartYear");
    // The readings of the file with no year are still shown.
    EXPECT_EQ(form.table()->cellText(2, 2), "20,00");
}
