// The windowed program downloading: on command, once a minute, and killed at any moment.
#include "harness.h"
#include "shell/formmain.h"
#include "shell/statusbar.h"

#include <QDir>
#include <QListWidget>
#include <QProcess>
#include <QRandomGenerator>
#include <csignal>
#include <gtest/gtest.h>

TEST(DownloadWindow, NextMinuteInterval)
{
    EXPECT_EQ(TForm1::msToNextMinute(((12 * 60) * 60 + 37) * 1000 + 250), 22750);
    EXPECT_EQ(TForm1::msToNextMinute(0), 60000);
}

TEST(DownloadWindow, ReadNewDataFillsTheProcessListAndReportsTheLastRead)
{
    TempFolder t;
    Simulator sim;
    ASSERT_TRUE(sim.start(qEnvironmentVariable("ZARVO_SOURCE") + "/tools/regsim/scenarios/basic-tft.json", t.file("ttySIM"),
                          t.file("sim.sock")));
    t.write("Zarvo32.ini", ("[Config]\r\nLangId=Eng\r\n[Ports]\r\nAutoScan=No\r\nCOM7=" + sim.link + "\r\n").toUtf8());
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(t.path());
    ScriptedPrompter prompter;
    {
        TForm1 form;
        form.createHistoryWindow();
        ASSERT_TRUE(waitUntil([&] { return form.link()->state().connected(); }, 5000));
        form.action("AUpdateRead")->trigger();
        EXPECT_EQ(form.processList()->count(), 3);
        EXPECT_TRUE(form.statusBar1()->linkText().startsWith("Last Read - ")) << form.statusBar1()->linkText().toStdString();
        EXPECT_EQ(compareArchive(t, sim), "");
        form.close();
    }
    QDir::setCurrent(oldCwd);
}

// The program is killed at random moments of a slow download, each kill inside a download in
// progress, started again each time, and the archive ends equal to the registrar's memory
// byte for byte.
class KilledDownload : public ::testing::TestWithParam<const char *>
{
};

TEST_P(KilledDownload, ArchiveEndsEqualToTheRegistrar)
{
    TempFolder t;
    // Six processes of about 2 s each at 38400 baud: every kill ends at most one copy, so each
    // start still finds a download to be killed in.
    QStringList procs;
    for (int i = 0; i < 6; ++i)
        procs << QString("{\"number\":%1,\"start\":\"2023-07-0%2T09:00:00\",\"period\":\"1 min\",\"adapters\":["
                         "{\"code\":\"0x04\",\"off\":0,\"types\":[1,1,19]},{\"code\":\"0x02\",\"off\":0,\"types\":[16,16,1]}],"
                         "\"readings\":300}")
                     .arg(60 + i)
                     .arg(i + 1);
    const QString scenario = t.write("slow.json", QString("{\"family\":\"%1\",\"firmwareDate\":\"050319\",\"processes\":[%2]}")
                                                      .arg(GetParam(), procs.join(','))
                                                      .toUtf8());
    Simulator sim;
    ASSERT_TRUE(sim.start(scenario, t.file("ttySIM"), t.file("sim.sock"), {"--baud", "38400"}));
    t.write("Zarvo32.ini", ("[Config]\r\nLangId=Eng\r\n[Ports]\r\nAutoScan=No\r\nCOM7=" + sim.link + "\r\n").toUtf8());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    auto startProgram = [&](QProcess &p) {
        p.setWorkingDirectory(t.path());
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("ZARVO_BIN") + "/zarvo", {});
        return p.waitForStarted(5000);
    };
    auto copying = [&] {
        for (const QString &name : QDir(t.file("Data")).entryList(QDir::Files))
            if (name.endsWith(".b") || name.endsWith(".i"))
                return true;
        return false;
    };
    QRandomGenerator random(GetParam()[0]);
    for (int kill = 0; kill < 3; ++kill) {
        QProcess p;
        ASSERT_TRUE(startProgram(p));
        // The restarted window removes the working files it finds before it downloads again.
        ASSERT_TRUE(waitUntil([&] { return !copying(); }, 30000)) << kill;
        ASSERT_TRUE(waitUntil(copying, 60000)) << "kill " << kill << ": no download started";
        // A random moment of the copy in hand (or of the next one); the wait ends early only if
        // the program does.
        waitUntil([&] { return p.state() == QProcess::NotRunning; }, int(random.bounded(1500)));
        ASSERT_EQ(p.state(), QProcess::Running) << kill;
        ::kill(pid_t(p.processId()), SIGKILL);
        ASSERT_TRUE(p.waitForFinished(5000));
        EXPECT_NE(compareArchive(t, sim), "") << "kill " << kill << " came after the download had ended";
        sim.command("plug"); // the killed program may leave the line mid-reply
    }
    QProcess p;
    ASSERT_TRUE(startProgram(p));
    const bool done = waitUntil([&] { return compareArchive(t, sim).isEmpty(); }, 90000);
    p.terminate();
    p.waitForFinished(10000);
    EXPECT_TRUE(done) << compareArchive(t, sim).toStdString();
    EXPECT_EQ(compareArchive(t, sim), "");
}

INSTANTIATE_TEST_SUITE_P(Families, KilledDownload, ::testing::Values("lcd", "tft"));
