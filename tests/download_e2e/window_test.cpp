// The windowed program downloading: on command, once a minute, and killed at any moment.
#include "harness.h"
#include "shell/formmain.h"
#include "shell/statusbar.h"
#include "shell/widgetprompter.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>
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

// A reply that does not come while the window downloads on its own (a registrar or a machine
// too busy to answer within the silence limit) is reported in the window's own box, and the
// download goes on: with nobody there to close a box, the window must keep following the
// process being recorded.
class LinkErrorWhileFollowing : public ::testing::TestWithParam<const char *>
{
};

TEST_P(LinkErrorWhileFollowing, TheBoxWaitsForNobodyAndTheRecordingIsFollowed)
{
    TempFolder t;
    const QString scenario = t.write("recording.json", QString(R"({"family":"%1","firmwareDate":"050319","processes":[
        {"number":3,"start":"2024-05-01T08:00:00","period":"10 sec","adapters":[{"code":"0x01","off":0,"types":[1,19,16]}],"readings":50},
        {"number":4,"start":"2024-05-02T08:00:00","period":"1 sec","adapters":[{"code":"0x01","off":0,"types":[1,19,16]}],"readings":100,"recording":true}]})")
                                                                  .arg(GetParam())
                                                                  .toUtf8());
    Simulator sim;
    ASSERT_TRUE(sim.start(scenario, t.file("ttySIM"), t.file("sim.sock")));
    t.write("Zarvo32.ini", ("[Config]\r\nLangId=Eng\r\n[Ports]\r\nAutoScan=No\r\nCOM7=" + sim.link + "\r\n").toUtf8());
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(t.path());
    {
        TForm1 form;
        WidgetPrompter boxes(&form);
        setPrompter(&boxes);
        struct Restore
        {
            ~Restore() { setPrompter(nullptr); }
        } restore;
        ASSERT_TRUE(waitUntil([&] { return form.link()->state().connected(); }, 5000));
        form.action("AUpdateRead")->trigger();
        ASSERT_EQ(compareArchive(t, sim), "");

        // Nobody is there to press a button: a box that waits for one is noted and closed, so
        // that the download it holds up can end and the test with it.
        QStringList waitedForAClick;
        QTimer nobody;
        nobody.setInterval(20);
        QObject::connect(&nobody, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                waitedForAClick << box->text();
                box->close();
            }
        });
        nobody.start();
        // The looks for new data of the minutes to come, until the archive equals the registrar
        // (a loaded machine may miss the silence limit once more: a look that ends early is
        // taken up by the next, as the minute timer would).
        auto followed = [&] {
            for (int look = 0; look < 3; ++look) {
                form.action("AUpdateRead")->trigger();
                if (compareArchive(t, sim).isEmpty())
                    return true;
            }
            return false;
        };
        sim.command("grow 5");
        sim.command("drop-next 1"); // the parameters request of the next download
        EXPECT_TRUE(followed()) << compareArchive(t, sim).toStdString();
        EXPECT_EQ(waitedForAClick, QStringList());
        auto linkErrorBoxes = [] {
            int n = 0;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible() && box->text() == "Link Error")
                    ++n;
            return n;
        };
        EXPECT_EQ(linkErrorBoxes(), 1) << "the link error was not shown";

        // The next look for new data follows the recording on, with the box still open; its
        // own link error adds no second box (a night without the registrar is one box).
        sim.command("grow 3");
        sim.command("drop-next 1");
        EXPECT_TRUE(followed()) << compareArchive(t, sim).toStdString();
        EXPECT_EQ(waitedForAClick, QStringList());
        EXPECT_EQ(linkErrorBoxes(), 1);
        nobody.stop();
        form.close();
    }
    QDir::setCurrent(oldCwd);
}

INSTANTIATE_TEST_SUITE_P(Families, LinkErrorWhileFollowing, ::testing::Values("lcd", "tft"));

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
    // A download is in hand while the simulator paces a reply longer than any the program asks
    // for outside one (a version, the parameters, a header, the clock): a page or a block of
    // readings. The working files say less: a TFT process is written only once its readings are
    // in, and they are there for a few milliseconds that a poll on a loaded machine misses.
    constexpr int kLongestOtherReply = 93;
    auto pagesOrReadingsComing = [&] { return sim.state()["queuedBytes"].toInt() > kLongestOtherReply; };
    QRandomGenerator random(GetParam()[0]);
    for (int kill = 0; kill < 3; ++kill) {
        QProcess p;
        ASSERT_TRUE(startProgram(p));
        // The restarted window removes the working files it finds before it downloads again.
        ASSERT_TRUE(waitUntil([&] { return !copying(); }, 30000)) << kill;
        ASSERT_TRUE(waitUntil(pagesOrReadingsComing, 60000)) << "kill " << kill << ": no download started";
        // A random moment of the copy in hand (a process takes longer than the longest wait) or
        // of the next one; the wait ends early only if the program does.
        waitUntil([&] { return p.state() == QProcess::NotRunning; }, int(random.bounded(1500)));
        ASSERT_EQ(p.state(), QProcess::Running) << kill;
        // Every process here is finished: a pair committed before the kill stays as it was.
        const FolderFiles committed = takeFiles(t);
        ::kill(pid_t(p.processId()), SIGKILL);
        ASSERT_TRUE(p.waitForFinished(5000));
        EXPECT_NE(compareArchive(t, sim), "") << "kill " << kill << " came after the download had ended";
        EXPECT_EQ(keptWhatWasThere(t, committed, true), "") << "kill " << kill;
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
