// Every write failed in turn. A download (both families; finished processes and a recording
// one; a first copy, an append and a re-copy over the older pair), an import of a project file
// and a settings write run with their N-th write under the program folder failing, for every
// N until a run completes: whatever failed, only complete pairs are left, the failure is said
// with the file it concerns, and a clean run completes the archive; an older file or pair
// stays whole whenever the new one could not be written.
#include "failwrite.h"
#include "stepping.h"

#include "archive/archivecheck.h"
#include "base/inifile.h"

#include <QDir>
#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Three finished processes (one without readings) and one still being recorded.
QByteArray scenarioJson(const char *family)
{
    const char *adapters = R"([{"code":"0x02","off":0,"types":[1,19]},{"code":"0x01","off":2,"types":[16,1,1]}])";
    return QString(R"({"family":"%1","firmwareDate":"050319","processes":[
        {"number":21,"start":"2024-03-01T08:00:00","period":"10 sec","adapters":%2,"readings":40},
        {"number":22,"start":"2024-03-02T08:00:00","period":"1 min","adapters":%2,"readings":0},
        {"number":23,"start":"2024-03-03T08:00:00","period":"10 sec","adapters":%2,"readings":75},
        {"number":24,"start":"2024-03-04T08:00:00","period":"10 sec","adapters":%2,"readings":30,"recording":true}]})")
        .arg(family, adapters)
        .toUtf8();
}

class SteppedDownload : public ::testing::TestWithParam<const char *>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.start(t.write("stepped.json", scenarioJson(GetParam())), t.file("ttySIM"), t.file("sim.sock")));
        // The clock is not set on connect: each TFT run would wait for the start of a second.
        t.write("Zarvo32.ini", ("[Config]\r\nLangId=Eng\r\nClockSynchroAuto=N\r\n[Ports]\r\nAutoScan=No\r\nCOM5=" + t.file("ttySIM") + "\r\n").toUtf8());
        QDir().mkpath(t.file("Data"));
    }
    // Steps the download from the folder state `before` against the simulator as it is now.
    void step(const FolderFiles &before, const char *errnoName)
    {
        Stepping s;
        s.args = {"download"};
        s.errnoName = errnoName;
        s.prepare = [&] { layFiles(t, before); };
        s.check = [&](const WriteStep &st) { return downloadStepFault(t, sim, st, before); };
        const SteppingResult r = stepWrites(t, s);
        EXPECT_TRUE(r.completed) << "no run completed within " << s.maxSteps << " steps";
        EXPECT_GT(r.steps, 5) << "too few writes were failed to mean anything";
        EXPECT_TRUE(r.faults.isEmpty()) << r.faults.join('\n').toStdString();
    }
    FolderFiles cleanDownload()
    {
        const CliRun r = runCli(t, {"download"});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(compareArchive(t, sim), "");
        return takeFiles(t);
    }

    TempFolder t;
    Simulator sim;
};

} // namespace

TEST_P(SteppedDownload, FirstCopyOfEveryProcess)
{
    step(takeFiles(t), "EIO");
}

TEST_P(SteppedDownload, AppendToTheRecordingProcess)
{
    const FolderFiles before = cleanDownload();
    ASSERT_TRUE(sim.command("grow 4").startsWith("ok"));
    step(before, "ENOSPC");
}

TEST_P(SteppedDownload, FinishedProcessCopiedAgainOverItsPairAndANewOneStarted)
{
    cleanDownload();
    // A comment the user typed must survive every failure of the copy that replaces the pair.
    const QString recording = "Data/240304_0800.ini";
    ASSERT_TRUE(IniFile(t.file(recording)).writeString("Note", "Comment", "north wall"));
    const FolderFiles commented = takeFiles(t);
    ASSERT_TRUE(sim.command("finish").startsWith("ok"));
    ASSERT_TRUE(sim.command("start-process").startsWith("ok"));
    ASSERT_TRUE(sim.command("grow 3").startsWith("ok"));
    Stepping s;
    s.args = {"download"};
    s.prepare = [&] { layFiles(t, commented); };
    s.check = [&](const WriteStep &st) -> QString {
        if (!st.failedPath.isEmpty())
            if (const QString report = failedRunReport(t, st, commented); !report.isEmpty())
                return report;
        if (IniFile(t.file(recording)).readString("Note", "Comment") != "north wall")
            return "the comment of " + recording + " is lost";
        if (!st.failedPath.isEmpty() && downloadToTheEnd(t).code != 0)
            return "the clean run failed";
        return compareArchive(t, sim);
    };
    const SteppingResult r = stepWrites(t, s);
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.steps, 5);
    EXPECT_TRUE(r.faults.isEmpty()) << r.faults.join('\n').toStdString();
}

// Every write of a download killed in turn: LCD copying every process (the recording one
// included) into an empty archive and then appending to the recording one, TFT copying a
// finished process over its older pair (the older pair set aside and put back) and a new one.
// After each kill what was there is kept and the next download completes the archive.
TEST_P(SteppedDownload, KilledAtEveryWrite)
{
    const bool lcd = QString(GetParam()) == "lcd";
    int kills = 0;
    const auto killEveryWrite = [&](const FolderFiles &before) {
        Stepping s;
        s.args = {"download"};
        s.kill = true;
        s.prepare = [&] { layFiles(t, before); };
        s.check = [&](const WriteStep &st) { return killStepFault(t, sim, st, before); };
        const SteppingResult r = stepWrites(t, s);
        kills += r.steps;
        EXPECT_TRUE(r.completed);
        EXPECT_GT(r.steps, 5);
        EXPECT_TRUE(r.faults.isEmpty()) << r.faults.join('\n').toStdString();
    };
    if (lcd)
        killEveryWrite(takeFiles(t));
    const FolderFiles copied = cleanDownload();
    if (lcd) {
        ASSERT_TRUE(sim.command("grow 4").startsWith("ok"));
    } else {
        ASSERT_TRUE(sim.command("finish").startsWith("ok"));
        ASSERT_TRUE(sim.command("start-process").startsWith("ok"));
        ASSERT_TRUE(sim.command("grow 3").startsWith("ok"));
    }
    killEveryWrite(copied);
    std::printf("reliability.kill_steps.%s: %d kills\n", GetParam(), kills);
}

INSTANTIATE_TEST_SUITE_P(Families, SteppedDownload, ::testing::Values("lcd", "tft"));

// An import over an existing process: each failed run leaves the older pair byte for byte.
TEST(SteppedImport, TheOlderPairStaysWholeUntilTheNewOneIsInPlace)
{
    TempFolder source, t;
    const QByteArray oldIni = "[ProcParam]\r\nStartTime=08:00:00\r\nStartDay=1\r\nStartMonth=3\r\nStartYear=2024\r\n"
                              "StopTime=08:00:10\r\nStopDay=1\r\nStopMonth=3\r\nStopYear=2024\r\nPoint=2\r\nPeriod=10 sec\r\n"
                              "Adapter01=0,1\r\n[Note]\r\nComment=old\r\n";
    QByteArray newIni = oldIni;
    newIni.replace("Point=2", "Point=3").replace("StopTime=08:00:10", "StopTime=08:00:20").replace("Comment=old", "Comment=new");
    source.write("Data/240301_0800.ini", newIni);
    source.write("Data/240301_0800.bin", QByteArray(12, '\x42'));
    ASSERT_EQ(runCli(source, {"pack", "240301_0800", source.file("p.zrv4")}).code, 0);
    const FolderFiles older{{"Data/240301_0800.ini", oldIni}, {"Data/240301_0800.bin", QByteArray(8, '\x17')}};
    Stepping s;
    s.args = {"unpack", source.file("p.zrv4")};
    s.prepare = [&] { layFiles(t, older); };
    s.check = [&](const WriteStep &st) -> QString {
        // A run that got through put the new pair in place. One that could not remove the
        // aside copies after that may leave them, as leftovers the next writer clears.
        if (st.failedPath.isEmpty() || st.run.code == 0) {
            if (t.read("Data/240301_0800.ini") != newIni || t.read("Data/240301_0800.bin") != QByteArray(12, '\x42'))
                return "the new pair is not in place: " + QStringList(takeFiles(t).keys()).join(' ');
            return verifyArchive(t, st.run.code == 0 && !st.failedPath.isEmpty());
        }
        return failedRunReport(t, st, older);
    };
    const SteppingResult r = stepWrites(t, s);
    EXPECT_TRUE(r.completed);
    EXPECT_GE(r.steps, 6); // two files created, written, synced and renamed
    EXPECT_TRUE(r.faults.isEmpty()) << r.faults.join('\n').toStdString();
}

// A settings write through IniFile, in this process: the old file stays as it was, byte for
// byte, whenever the new one could not be written, and no temporary file is left.
TEST(SteppedSettings, TheOldFileStaysWholeWheneverTheNewOneCouldNotBeWritten)
{
    TempFolder t;
    const QByteArray before = "[Config]\r\nLangId=Eng\r\nSkin=Elegant\r\n";
    for (const int err : {EIO, ENOSPC}) {
        int n = 1;
        for (;; ++n) {
            ASSERT_LT(n, 100);
            t.write("Zarvo32.ini", before);
            IniFile ini(t.file("Zarvo32.ini"));
            ASSERT_EQ(ini.readString("Config", "Skin"), "Elegant");
            failwrite_arm(t.path().toLocal8Bit().constData(), "", n, err);
            const bool written = ini.writeString("Config", "Skin", "DarkGlass");
            const bool injected = failwrite_injected();
            failwrite_arm("", "", 0, 0);
            EXPECT_EQ(QDir(t.path()).entryList(QDir::Files), QStringList{"Zarvo32.ini"}) << n;
            if (!injected) {
                EXPECT_TRUE(written);
                EXPECT_EQ(IniFile(t.file("Zarvo32.ini")).readString("Config", "Skin"), "DarkGlass");
                break;
            }
            EXPECT_FALSE(written) << n;
            EXPECT_EQ(t.read("Zarvo32.ini"), before) << n;
            EXPECT_EQ(ini.errorString(), QString::fromLocal8Bit(std::strerror(err))) << n;
            EXPECT_EQ(ini.readString("Config", "Skin"), "Elegant") << n; // memory follows the disk
        }
        EXPECT_EQ(n, 5) << "open, write, fsync and rename each failed once";
    }
}
