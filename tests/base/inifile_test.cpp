#include "base/inifile.h"
#include "tempdir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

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
