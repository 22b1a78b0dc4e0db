#include "base/inifile.h"
#include "tempdir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

TEST(IniFile, NamesMatchWithoutCaseAndKeepFirstWrittenOrder)
{
    TempFolder t;
    IniFile ini(t.file("a.ini"));
    ASSERT_TRUE(ini.writeString("ProcParam", "StartTime", "14:30:00"));
    ASSERT_TRUE(ini.writeString("procparam", "Point", "720"));
    ASSERT_TRUE(ini.writeString("PROCPARAM", "starttime", "15:00:00")); // overwrite in place
    ASSERT_TRUE(ini.writeString("Note", "Comment", "a=b; \"quoted\" ")); // written as it stands, but for the blank

    EXPECT_EQ(ini.readString("procPARAM", "STARTTIME"), "15:00:00");
    EXPECT_EQ(ini.readSection("ProcParam"), (QStringList{"StartTime", "Point"}));
    EXPECT_EQ(t.read("a.ini"),
              QByteArray("[ProcParam]\r\nStartTime=15:00:00\r\nPoint=720\r\n[Note]\r\nComment=a=b; \"quoted\"\r\n"));
    EXPECT_EQ(ini.readString("note", "comment"), "a=b; \"quoted\""); // blanks around a value are not part of it
}

TEST(IniFile, ReadsDefaultsForMissingFileKeysAndNonNumbers)
{
    TempFolder t;
    t.write("b.ini", "[FormMain]\nWidth=abc\nHeight= 300 \nLeft=-100\nBorder=0\n");
    IniFile ini(t.file("b.ini"));
    EXPECT_EQ(ini.readInteger("FormMain", "Width", 960), 960);
    EXPECT_EQ(ini.readInteger("FormMain", "Height", 540), 300);
    EXPECT_EQ(ini.readInteger("FormMain", "Left", 0), -100);
    EXPECT_FALSE(ini.readBool("FormMain", "Border", true));
    EXPECT_TRUE(ini.readBool("FormMain", "Missing", true));
    IniFile none(t.file("none.ini"));
    EXPECT_EQ(none.readString("X", "Y", "dflt"), "dflt");
    EXPECT_FALSE(QFile::exists(t.file("none.ini"))); // reading creates nothing
}

TEST(IniFile, TwoObjectsOnOneFileSeeEachOthersWrites)
{
    TempFolder t;
    IniFile a(t.file("c.ini"));
    IniFile b(t.file("c.ini"));
    EXPECT_EQ(b.readString("S", "K"), "");
    a.writeString("S", "K", "1");
    EXPECT_EQ(b.readString("S", "K"), "1");
    b.writeString("S", "K", "22"); // same size class of change: identity must still be noticed
    a.writeString("S", "L", "x");
    EXPECT_EQ(b.readString("S", "K"), "22");
    EXPECT_EQ(b.readString("S", "L"), "x");
}

TEST(IniFile, FailedWriteLeavesOldFileIntactAndReportsFailure)
{
    TempFolder t;
    IniFile ini(t.file("ro/d.ini"));
    t.write("ro/d.ini", "[S]\r\nK=old\r\n");
    // A folder where the temporary file must go makes the write fail even for root.
    ASSERT_TRUE(QDir().mkpath(t.file("ro/d.ini.~tmp")));
    EXPECT_FALSE(ini.writeString("S", "K", "new"));
    EXPECT_EQ(t.read("ro/d.ini"), QByteArray("[S]\r\nK=old\r\n"));
    EXPECT_EQ(ini.readString("S", "K"), "old");
}

TEST(IniFile, FailedWriteToMissingFolderKeepsMemoryConsistent)
{
    TempFolder t;
    IniFile ini(t.file("missing/e.ini"));
    EXPECT_FALSE(ini.writeString("S", "K", "v"));
    EXPECT_EQ(ini.readString("S", "K", "def"), "def");
}

TEST(IniFile, WindowsCodePageAndGarbageAreReadSafely)
{
    TempFolder t;
    // "Комментарий" in Windows-1251, CR LF line ends as the Windows program writes them.
    t.write("w.ini", QByteArray("[Note]\r\nComment=\xca\xee\xec\xec\xe5\xed\xf2\xe0\xf0\xe8\xe9\r\n"));
    EXPECT_EQ(IniFile(t.file("w.ini")).readString("Note", "Comment"), QString::fromUtf8("Комментарий"));

    QByteArray junk("[ProcParam]\nPoint=5\n");
    for (int i = 0; i < 512; ++i)
        junk.append(char((i * 37) & 0xFF));
    junk.append("\n[ProcParam\nStartDay=7\n=novalue\nnokey\n");
    t.write("g.ini", junk);
    IniFile g(t.file("g.ini"));
    EXPECT_EQ(g.readInteger("ProcParam", "Point", 0), 5);
    EXPECT_EQ(g.readString("ProcParam", "StartDay"), "7"); // unterminated header still names the section
}

TEST(IniFile, BatchWritesOnceAndEraseSectionRemovesIt)
{
    TempFolder t;
    IniFile ini(t.file("f.ini"));
    {
        IniFile::Batch batch(ini);
        for (int i = 1; i <= 50; ++i)
            ini.writeString("G", QString("G%1").arg(i), QString::number(i));
        EXPECT_FALSE(QFile::exists(t.file("f.ini")));
        EXPECT_EQ(ini.readString("G", "G50"), "50");
    }
    IniFile other(t.file("f.ini"));
    EXPECT_EQ(other.readSection("G").size(), 50);
    ASSERT_TRUE(other.eraseSection("g"));
    EXPECT_FALSE(ini.sectionExists("G"));
}

// Several objects on one settings file (the window's, the link's on its own thread, a
// window's local one, another program's) each write only what they set: none loses another's
// keys, and the file keeps its order, its sections and its CR LF.
TEST(IniFileSharedFile, AnOpenBatchDoesNotOverwriteWhatAnotherObjectWroteMeanwhile)
{
    TempFolder t;
    t.write("z.ini", "[FormMain]\r\nLeft=10\r\n[Ports]\r\nCOM3=/dev/ttyUSB0\r\n");
    IniFile link(t.file("z.ini"));
    IniFile window(t.file("z.ini"));
    {
        IniFile::Batch batch(link);
        ASSERT_TRUE(link.writeString("Ports", "COM4", "/dev/ttyUSB1"));
        ASSERT_TRUE(link.deleteKey("Ports", "COM3"));
        ASSERT_TRUE(window.writeString("FormMain", "Top", "20"));
        ASSERT_TRUE(window.writeString("FormMain", "Left", "11"));
        ASSERT_TRUE(window.writeString("Config", "Lang", "1"));
        EXPECT_EQ(link.readString("Ports", "COM4"), "/dev/ttyUSB1"); // the batch sees its own writes
    }
    EXPECT_EQ(t.read("z.ini"), QByteArray("[FormMain]\r\nLeft=11\r\nTop=20\r\n[Ports]\r\nCOM4=/dev/ttyUSB1\r\n"
                                          "[Config]\r\nLang=1\r\n"));
    EXPECT_EQ(link.readString("FormMain", "Top"), "20");
    EXPECT_EQ(window.readString("Ports", "COM4"), "/dev/ttyUSB1");
    EXPECT_FALSE(window.valueExists("Ports", "COM3"));

    // A section the batch erases goes with what others wrote into it; one they erase while a
    // batch writes into it comes back with the batch's keys only.
    {
        IniFile::Batch batch(link);
        ASSERT_TRUE(link.eraseSection("Config"));
        ASSERT_TRUE(link.writeString("FormMain", "Width", "640"));
        ASSERT_TRUE(window.writeString("Config", "Skin", "3"));
        ASSERT_TRUE(window.eraseSection("FormMain"));
    }
    EXPECT_EQ(t.read("z.ini"), QByteArray("[Ports]\r\nCOM4=/dev/ttyUSB1\r\n[FormMain]\r\nWidth=640\r\n"));
}

namespace {

// Writes `count` keys of its own, one write each, and says whether every write reached the disk.
bool writeOwnKeys(const QString &path, const QString &who, int count)
{
    IniFile ini(path);
    bool ok = true;
    for (int i = 0; i < count; ++i)
        ok = ini.writeString(i % 2 ? "Shared" : who, QString("%1_%2").arg(who).arg(i), QString::number(i)) && ok;
    return ok;
}

void expectAllKeys(const QString &path, const QStringList &writers, int count)
{
    IniFile ini(path);
    for (const QString &who : writers)
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(ini.readString(i % 2 ? "Shared" : who, QString("%1_%2").arg(who).arg(i)), QString::number(i))
                << qPrintable(who) << " key " << i;
}

} // namespace

TEST(IniFileSharedFile, ThreadsAndProgramsWritingAtOnceLoseNoKey)
{
    constexpr int kKeys = 150;
    TempFolder t;
    const QString path = t.file("Zarvo32.ini");

    // Two threads of one program, each with its own object.
    bool okA = false, okB = false;
    std::thread a([&] { okA = writeOwnKeys(path, "LinkThread", kKeys); });
    std::thread b([&] { okB = writeOwnKeys(path, "UiThread", kKeys); });
    a.join();
    b.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
    expectAllKeys(path, {"LinkThread", "UiThread"}, kKeys);

    // Two programs on one folder.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(writeOwnKeys(path, "Cli", kKeys) ? 0 : 1);
    EXPECT_TRUE(writeOwnKeys(path, "Window", kKeys));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    expectAllKeys(path, {"LinkThread", "UiThread", "Cli", "Window"}, kKeys);
    EXPECT_TRUE(t.read("Zarvo32.ini").endsWith("\r\n"));
    EXPECT_EQ(QDir(t.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Zarvo32.ini"}); // nothing left beside it
}
