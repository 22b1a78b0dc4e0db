#include "measure/ui/datatable.h"
#include "programfolder.h"
#include "base/refreshsignals.h"
#include "shell/formmain.h"
#include "shell/statusbar.h"

#include <QAction>
#include <QListWidget>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

TEST_F(ProgramFolder, SavedProjectOpensAgainAfterDeletionAndFoldersAreRemembered)
{
    settings("[Config]\r\nLangId=Eng\r\n");
    addProcess("230301_1430", 1, 3);
    addProcess("230302_1430", 2, 4);
    // A stop where start, Point and period put it: an import checks that.
    t.write("Data/230302_1430.ini", processIni(2, "14:30:00", "14:30:30", 4));
    const QByteArray ini = t.read("Data/230302_1430.ini");
    const QByteArray bin = t.read("Data/230302_1430.bin");
    QDir().mkpath(t.file("out"));
    TForm1 form;
    prompter.fileAnswers = {t.file("out/moved.zrv4")};
    form.action("ASave")->trigger();
    EXPECT_EQ(form.statusBar1()->generalText(), "Saving file \"" + t.file("out/moved.zrv4") + "\"");
    EXPECT_EQ(iniValue("Config", "LastSavePath"), t.file("out/"));
    ASSERT_TRUE(waitFor([&] { return !form.projectBusy(); })); // written on a job

    prompter.answers = {Prompter::Yes};
    form.ADeleteProcessExecute();
    ASSERT_EQ(form.processList()->count(), 1);

    prompter.fileAnswers = {t.file("out/moved.zrv4")};
    form.action("AOpen")->trigger();
    EXPECT_EQ(iniValue("Config", "LastReadPath"), t.file("out/"));
    ASSERT_TRUE(waitFor([&] { return !form.projectBusy() && !form.processListRebuilding(); }));
    ASSERT_EQ(form.processList()->count(), 2);
    EXPECT_EQ(t.read("Data/230302_1430.ini"), ini);
    EXPECT_EQ(t.read("Data/230302_1430.bin"), bin);
}

TEST_F(ProgramFolder, DamagedProjectIsRefusedWithTheFileName)
{
    settings("[Config]\r\nLangId=Eng\r\n");
    const QString bad = t.write("bad.zrv4", QByteArray("23030A_1430\0\0\0\0\0\0\0\0\0\0\0\0\0", 24));
    TForm1 form;
    prompter.fileAnswers = {bad};
    form.AOpenExecute();
    ASSERT_TRUE(waitFor([&] { return !form.projectBusy(); }));
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].text, "File is not readable or damaged: bad.zrv4");
    EXPECT_EQ(prompter.asked[0].icon, Prompter::Exclamation);
    EXPECT_EQ(QDir(t.file("Data")).entryList(QDir::Files).size(), 0);
}

TEST_F(ProgramFolder, ImportOverALongerProcessAsksInTheWindowAndImportsAgainOnYes)
{
    // The import runs on a job; the archive's question comes back to the window's prompter,
    // and only a Yes starts the import again, over the longer process.
    settings("[Config]\r\nLangId=Eng\r\n");
    addProcess("230302_1430", 2, 4);
    t.write("Data/230302_1430.ini", processIni(2, "14:30:00", "14:30:30", 4));
    const QByteArray shortIni = t.read("Data/230302_1430.ini"), shortBin = t.read("Data/230302_1430.bin");
    QDir().mkpath(t.file("out"));
    TForm1 form;
    prompter.fileAnswers = {t.file("out/short.zrv4")};
    form.ASaveExecute();
    ASSERT_TRUE(waitFor([&] { return !form.projectBusy(); }));
    t.write("Data/230302_1430.ini", processIni(2, "14:30:00", "14:31:00", 7));
    t.write("Data/230302_1430.bin", readings(7));
    const QByteArray longIni = t.read("Data/230302_1430.ini"), longBin = t.read("Data/230302_1430.bin");

    for (const Prompter::Button answer : {Prompter::No, Prompter::Yes}) {
        SCOPED_TRACE(answer == Prompter::Yes ? "yes" : "no");
        prompter.asked.clear();
        prompter.answers = {answer};
        form.importProjectFile(t.file("out/short.zrv4"));
        ASSERT_TRUE(waitFor([&] { return !form.projectBusy() && !form.processListRebuilding(); }));
        ASSERT_EQ(prompter.asked.size(), 1u);
        EXPECT_EQ(prompter.asked[0].icon, Prompter::Question);
        EXPECT_EQ(prompter.asked[0].buttons, Prompter::Yes | Prompter::No);
        EXPECT_EQ(prompter.asked[0].defaultButton, Prompter::No);
        EXPECT_TRUE(prompter.asked[0].text.startsWith("The archive's process 230302_1430 is longer"))
            << prompter.asked[0].text.toStdString();
        EXPECT_EQ(t.read("Data/230302_1430.bin"), answer == Prompter::Yes ? shortBin : longBin);
        EXPECT_EQ(t.read("Data/230302_1430.ini"), answer == Prompter::Yes ? shortIni : longIni);
    }
}

TEST_F(ProgramFolder, FilesGivenDuringAnImportWaitTheirTurn)
{
    settings("[Config]\r\nLangId=Eng\r\n");
    addProcess("230301_1430", 1, 3);
    addProcess("230302_1430", 2, 4);
    t.write("Data/230301_1430.ini", processIni(1, "14:30:00", "14:30:20", 3));
    t.write("Data/230302_1430.ini", processIni(2, "14:30:00", "14:30:30", 4));
    QDir().mkpath(t.file("out"));
    TForm1 form;
    // The start-up's table refresh is taken before the files go: a refresh of a process
    // whose files were deleted asks about its readings file.
    ASSERT_TRUE(waitFor([&] { return !tableRefreshSignal()->pending(); }));
    for (int k : {0, 1}) {
        form.selectIndex(k);
        prompter.fileAnswers = {t.file(QString("out/%1.zrv4").arg(k))};
        form.ASaveExecute();
        ASSERT_TRUE(waitFor([&] { return !form.projectBusy(); }));
    }
    for (const QString &f : QDir(t.file("Data")).entryList(QDir::Files))
        QFile::remove(t.file("Data/" + f));
    // Both handed over at once, as a second copy of the program may: neither is dropped.
    form.importProjectFile(t.file("out/0.zrv4"));
    form.importProjectFile(t.file("out/1.zrv4"));
    ASSERT_TRUE(waitFor([&] { return !form.projectBusy() && !form.processListRebuilding(); }));
    EXPECT_EQ(form.fileNames(), (QStringList{"230301_1430.ini", "230302_1430.ini"}));
    for (const auto &question : prompter.asked)
        ADD_FAILURE() << "asked: " << question.text.toStdString();
}

TEST_F(ProgramFolder, CommentIsStoredOnceTheDelayAfterTheFirstChange)
{
    settings("[Config]\r\nLangId=Eng\r\n");
    addProcess("230301_1430", 1, 3);
    TForm1 form;
    form.setCommentStoreDelay(2000);
    ASSERT_TRUE(waitFor([&] { return !form.table()->shownPath().isEmpty(); })); // the first fill shows the process
    auto stored = [&] { return IniFile(t.file("Data/230301_1430.ini")).readString("Note", "Comment"); };
    form.commentField()->setPlainText("a");
    // Once a quarter of the wait has gone, a further change must leave the wait where it is: a
    // wait that each change started again would never end while typing lasts.
    const auto waiting = [&] { return form.commentStoreRemainingMs(); };
    ASSERT_TRUE(waitFor([&] { return waiting() >= 0 && waiting() < 1500; }));
    const QString typed = "ab";
    form.commentField()->setPlainText(typed);
    EXPECT_GE(waiting(), 0);
    EXPECT_LT(waiting(), 1500) << "the change started the wait again";
    EXPECT_TRUE(stored().isEmpty());
    ASSERT_TRUE(waitFor([&] { return !stored().isEmpty(); }, 5000));
    EXPECT_EQ(stored(), typed);
    form.commentField()->setPlainText(typed + "!");
    EXPECT_EQ(stored(), typed); // a new change waits again
    form.close();               // and closing stores it at once
    EXPECT_EQ(stored(), typed + "!");
}

TEST_F(ProgramFolder, CommentWrittenByTheWindowsVersionShowsAsLines)
{
    settings("[Config]\r\nLangId=Eng\r\n");
    addProcess("230301_1430", 1, 3);
    QByteArray ini = t.read("Data/230301_1430.ini");
    ini += "[Note]\r\nComment=\xcf\xf0\xe8\xec\xe5\xf0\x01\xe4\xe2\xe0\r\n"; // Windows-1251, two lines
    t.write("Data/230301_1430.ini", ini);
    TForm1 form;
    ASSERT_TRUE(waitFor([&] { return !form.table()->shownPath().isEmpty(); }));
    EXPECT_EQ(form.commentField()->toPlainText(), QString::fromUtf8("Пример\nдва"));
    EXPECT_EQ(t.read("Data/230301_1430.ini"), ini); // showing it rewrites nothing
}
