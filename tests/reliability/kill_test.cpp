// zarvo-cli download killed at random moments: a few kills per family here (the soak runs a
// hundred); each must land while a download runs, leave no inconsistent pair, and the archive
// must end equal to the registrar.
#include "killing.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

class KilledCli : public ::testing::TestWithParam<const char *>
{
};

TEST_P(KilledCli, NoInconsistentPairAfterAnyKillAndTheArchiveEndsEqual)
{
    TempFolder t;
    Simulator sim;
    // About 70 kB of readings; at 200000 baud a full download takes a few seconds.
    ASSERT_TRUE(sim.start(t.write("kill.json", killScenario(GetParam())), t.file("ttySIM"), t.file("sim.sock"), {"--baud", "200000"}));
    t.write("Zarvo32.ini", ("[Config]\r\nLangId=Eng\r\n[Ports]\r\nAutoScan=No\r\nCOM5=" + t.file("ttySIM") + "\r\n").toUtf8());
    const KillResult r = killDownloads(t, sim, 3, quint32(QString(GetParam()).at(0).unicode()));
    EXPECT_EQ(r.kills, 3) << "kills that landed while a download ran";
    EXPECT_EQ(r.inconsistent, 0) << r.problems.join('\n').toStdString();
    EXPECT_EQ(r.finalDifference, "");
}

INSTANTIATE_TEST_SUITE_P(Families, KilledCli, ::testing::Values("lcd", "tft"));

// A program killed in the middle of a reply leaves the registrar still sending it; the next
// start meets those bytes where it expects the version reply. It must wait for the line to
// fall silent and ask again, not call the registrar absent.
class RestartMidReply : public ::testing::TestWithParam<const char *>
{
};

TEST_P(RestartMidReply, ADownloadStartedWhileTheRegistrarStillSendsCompletesTheArchive)
{
    const bool tft = QString(GetParam()) == "tft";
    TempFolder t;
    Simulator sim;
    // TFT: one readings block of 24 kB, 6.3 s on the line; the kill leaves at least 4 s of it,
    // longer than the input is ever cleared before a request. LCD: pages of 258 bytes at 4800
    // baud, half a second each.
    const QString adapters = R"([{"code":"0x01","off":0,"types":[1,1,19,16]},{"code":"0x03","off":0,"types":[1,1,1,1]}])";
    const QByteArray scenario = QString(R"({"family":"%1","processes":[
        {"number":7,"start":"2024-05-01T07:00:00","period":"10 sec","adapters":%2,"readings":%3}]})")
                                    .arg(GetParam(), adapters)
                                    .arg(tft ? 750 : 120)
                                    .toUtf8();
    ASSERT_TRUE(sim.start(t.write("restart.json", scenario), t.file("ttySIM"), t.file("sim.sock"), {"--baud", tft ? "38400" : "4800"}));
    t.write("Zarvo32.ini", ("[Config]\r\nLangId=Eng\r\n[Ports]\r\nAutoScan=No\r\nCOM5=" + t.file("ttySIM") + "\r\n").toUtf8());
    const int stillToSend = tft ? 16000 : 150;

    QProcess p;
    p.start(qEnvironmentVariable("ZARVO_BIN") + "/zarvo-cli", {"--dir", t.path(), "download"});
    ASSERT_TRUE(p.waitForStarted(5000));
    // The bytes counted before the kill are the ones the registrar has yet to put on the line.
    auto queued = [&] { return int(sim.state()["queuedBytes"].toDouble()); };
    ASSERT_TRUE(waitUntil([&] { return p.state() == QProcess::NotRunning || queued() >= stillToSend; }, 120000));
    ASSERT_EQ(p.state(), QProcess::Running) << "the download ended before a long reply was in flight";
    ::kill(pid_t(p.processId()), SIGKILL);
    p.waitForFinished(10000);
    const int left = queued();
    EXPECT_GT(left, 0) << "the kill did not land while a reply was being sent";

    const CliRun again = runCli(t, {"download"}, 180000);
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_EQ(compareArchive(t, sim), "");
}

INSTANTIATE_TEST_SUITE_P(Families, RestartMidReply, ::testing::Values("lcd", "tft"));

// Programs sharing one folder: readers never take a download's working files away, and a
// second download says which program is writing and ends with its own code.
TEST(SharedFolder, ReadersLeaveADownloadsWorkingFilesAndASecondDownloadNamesTheFirst)
{
    TempFolder t;
    Simulator sim;
    // LCD pages at 9600 baud: the first process takes about ten seconds to come.
    const QByteArray scenario = R"({"family":"lcd","processes":[
        {"number":3,"start":"2024-06-01T07:00:00","period":"10 sec","adapters":[{"code":"0x01","off":0,"types":[1,1,19,16]}],"readings":600}]})";
    ASSERT_TRUE(sim.start(t.write("shared.json", scenario), t.file("ttySIM"), t.file("sim.sock"), {"--baud", "9600"}));
    t.write("Zarvo32.ini", ("[Config]\r\nLangId=Eng\r\n[Ports]\r\nAutoScan=No\r\nCOM5=" + t.file("ttySIM") + "\r\n").toUtf8());
    QProcess first;
    first.start(qEnvironmentVariable("ZARVO_BIN") + "/zarvo-cli", {"--dir", t.path(), "download"});
    ASSERT_TRUE(first.waitForStarted(5000));
    const QString working = t.file("Data/240601_0700.b");
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(working) || first.state() == QProcess::NotRunning; }, 60000));
    ASSERT_EQ(first.state(), QProcess::Running) << "the download ended before it wrote its working files";
    for (const QStringList &reader : {QStringList{"list"}, QStringList{"verify"}}) {
        const CliRun r = runCli(t, reader);
        EXPECT_TRUE(QFile::exists(working)) << reader.join(' ').toStdString() << " took the working file away";
        EXPECT_EQ(r.code, 0) << reader.join(' ').toStdString() << ": " << r.out.toStdString() << r.err.toStdString();
    }
    const CliRun second = runCli(t, {"download"});
    EXPECT_EQ(second.code, 4) << second.err.toStdString();
    EXPECT_TRUE(second.err.contains(QStringLiteral("the archive is being written by zarvo-cli download (pid %1)").arg(first.processId())))
        << second.err.toStdString();
    ASSERT_TRUE(first.waitForFinished(120000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    EXPECT_EQ(compareArchive(t, sim), "");
}
