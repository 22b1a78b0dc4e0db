// The windowed program downloading: on command, once a minute, and killed at any moment.
#include "handclock.h"
#include "harness.h"
#include "shell/formmain.h"
#include "station/minuteschedule.h"
#include "station/station.h"
#include "shell/status.h"
#include "shell/statusbar.h"
#include "shell/widgetprompter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QTimer>
#include <csignal>
#include <functional>
#include <utility>
#include <gtest/gtest.h>

// A program folder whose COM7 is the simulator, the working directory while it lives.
class SimulatedFolder
{
public:
    // configLines: more lines of [Config] ("Key=Value\r\n" each).
    bool start(const QString &scenario, const QStringList &simOptions = {}, const QString &configLines = {})
    {
        if (!sim.start(scenario, t.file("ttySIM"), t.file("sim.sock"), simOptions))
            return false;
        t.write("Zarvo32.ini",
                ("[Config]\r\nLangId=Eng\r\n" + configLines + "[Ports]\r\nAutoScan=No\r\nCOM7=" + sim.link + "\r\n").toUtf8());
        m_oldCwd = QDir::currentPath();
        QDir::setCurrent(t.path());
        return true;
    }
    ~SimulatedFolder()
    {
        if (!m_oldCwd.isEmpty())
            QDir::setCurrent(m_oldCwd);
    }
    TempFolder t;
    Simulator sim;

private:
    QString m_oldCwd;
};

// The window's device commands run as jobs: the test goes on once the one it started ended.
// atEnd runs as the download ends, right after the window has shown how it ended (what the
// link says afterwards, such as the device watch finding the registrar gone, comes later).
void runCommand(TForm1 &form, const char *action, std::function<void()> atEnd = {})
{
    QMetaObject::Connection ended;
    if (atEnd)
        ended = QObject::connect(form.station(), &station::Station::downloadEnded, [&] { std::exchange(atEnd, nullptr)(); });
    form.action(action)->trigger();
    if (!waitUntil([&] { return form.station()->idle(); }, 120000))
        ADD_FAILURE() << action << " did not end";
    QObject::disconnect(ended);
    if (atEnd)
        ADD_FAILURE() << action << ": no download ended";
}

TEST(DownloadWindow, NextWholeMinute)
{
    EXPECT_EQ(station::MinuteSchedule::nextWholeMinute(((12 * 60) * 60 + 37) * 1000 + 250), ((12 * 60) * 60 + 60) * 1000);
    EXPECT_EQ(station::MinuteSchedule::nextWholeMinute(0), 60000);
}

TEST(DownloadWindow, ReadNewDataFillsTheProcessListAndReportsTheLastRead)
{
    SimulatedFolder f;
    ASSERT_TRUE(f.start(qEnvironmentVariable("ZARVO_SOURCE") + "/tools/regsim/scenarios/basic-tft.json"));
    TempFolder &t = f.t;
    Simulator &sim = f.sim;
    ScriptedPrompter prompter;
    {
        TForm1 form;
        form.createHistoryWindow();
        ASSERT_TRUE(waitUntil([&] { return form.link()->state().connected(); }, 5000));
        runCommand(form, "AUpdateRead");
        ASSERT_TRUE(waitUntil([&] { return !form.processListRebuilding(); }, 5000)); // the list is read on a job
        EXPECT_EQ(form.processList()->count(), 3);
        EXPECT_TRUE(form.statusBar1()->linkText().startsWith("Last Read - ")) << form.statusBar1()->linkText().toStdString();
        EXPECT_EQ(compareArchive(t, sim), "");
        form.close();
    }
}

// Ten minutes of the station's looks for new data in the window, with timers that wake up to
// 5 % early or a little late: one look per whole minute, counted in requests at the registrar.
TEST(DownloadWindow, OneLookForNewDataPerWholeMinute)
{
    SimulatedFolder f;
    ASSERT_TRUE(f.start(qEnvironmentVariable("ZARVO_SOURCE") + "/tools/regsim/scenarios/basic-tft.json"));
    TempFolder &t = f.t;
    Simulator &sim = f.sim;
    ScriptedPrompter prompter;
    {
        TForm1 form;
        form.createHistoryWindow();
        const qint64 startUp = QDateTime(QDate(2026, 12, 13), QTime(12, 0, 7, 300)).toMSecsSinceEpoch();
        HandClock clock(startUp);
        form.downloadSchedule()->setClock(&clock);
        ASSERT_TRUE(waitUntil([&] { return form.link()->state().connected(); }, 5000));
        auto requests = [&] { return sim.state()["requests"].toInt(); };

        // The first look, a few seconds after start-up, copies the archive.
        ASSERT_TRUE(clock.pending());
        EXPECT_LT(clock.deadline() - startUp, 60000);
        clock.fire(0);
        ASSERT_TRUE(waitUntil([&] { return form.station()->idle(); }, 60000));
        ASSERT_EQ(compareArchive(t, sim), "");
        // What a look that finds nothing new costs, asked for by hand.
        const int before = requests();
        runCommand(form, "AUpdateRead");
        const int perLook = requests() - before;
        ASSERT_GT(perLook, 0);

        const int atStart = requests();
        LookCounter looks(clock, startUp + 10 * 60000, requests, [&] { ASSERT_TRUE(waitUntil([&] { return form.station()->idle(); }, 60000)); });
        while (looks.step()) {
        }
        EXPECT_EQ(requests() - atStart, 10 * perLook) << "looks at minutes " << looks.minutes.size();
        ASSERT_EQ(looks.minutes.size(), 10);
        for (int m = 0; m < 10; ++m)
            EXPECT_EQ(looks.minutes[m], station::MinuteSchedule::nextWholeMinute(startUp) + m * 60000) << m;
        form.close();
    }
}

// The same download through the window and through zarvo-cli: the same archive, byte for byte,
// and the same status messages of the download in the same order (the window's history
// against the command's lines, its progress and the line that announces the download aside).
// The clock is left alone, so its reply cannot fall among the download's messages.
class SameRunThroughBothDrivers : public ::testing::TestWithParam<const char *>
{
protected:
    struct Run
    {
        FolderFiles data;
        QStringList messages;
    };
    static FolderFiles dataOf(const TempFolder &t)
    {
        FolderFiles data;
        const FolderFiles all = takeFiles(t);
        for (auto it = all.begin(); it != all.end(); ++it)
            if (it.key().startsWith("Data/") && !it.key().startsWith("Data/.")) // the locks name their holder
                data.insert(it.key(), it.value());
        return data;
    }
    QString scenario() const { return qEnvironmentVariable("ZARVO_SOURCE") + "/tools/regsim/scenarios/" + GetParam(); }
};

TEST_P(SameRunThroughBothDrivers, GiveTheSameArchiveAndMessages)
{
    Run window, cli;
    {
        SimulatedFolder f;
        ASSERT_TRUE(f.start(scenario(), {}, "ClockSynchroAuto=N\r\n"));
        ScriptedPrompter prompter;
        TForm1 form;
        form.createHistoryWindow();
        // Connected, and the version's message (which zarvo-cli prints before it downloads) is in.
        auto history = [&] { return form.history()->lines().join('\n'); };
        ASSERT_TRUE(waitUntil([&] { return form.link()->state().connected() && history().contains(" version: "); }, 5000))
            << history().toStdString();
        const qsizetype before = form.history()->lines().size();
        runCommand(form, "AUpdateRead");
        for (const QString &line : form.history()->lines().mid(before))
            window.messages << line.section(QStringLiteral(": "), 1); // without its time
        EXPECT_EQ(compareArchive(f.t, f.sim), "");
        window.data = dataOf(f.t);
        form.close();
    }
    {
        SimulatedFolder f;
        ASSERT_TRUE(f.start(scenario(), {}, "ClockSynchroAuto=N\r\n"));
        const CliRun r = runCli(f.t, {"download"});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        const qsizetype start = lines.indexOf("Reading new data from the device...");
        ASSERT_GE(start, 0) << r.out.toStdString();
        for (const QString &line : lines.mid(start + 1))
            if (!line.startsWith("progress "))
                cli.messages << line;
        EXPECT_EQ(compareArchive(f.t, f.sim), "");
        cli.data = dataOf(f.t);
    }
    ASSERT_FALSE(window.messages.isEmpty());
    EXPECT_EQ(window.messages, cli.messages) << window.messages.join('|').toStdString() << "\n" << cli.messages.join('|').toStdString();
    ASSERT_FALSE(window.data.isEmpty());
    EXPECT_EQ(window.data.keys(), cli.data.keys());
    for (auto it = window.data.begin(); it != window.data.end(); ++it)
        EXPECT_EQ(it.value(), cli.data.value(it.key())) << it.key().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Families, SameRunThroughBothDrivers, ::testing::Values("basic-lcd.json", "basic-tft.json"));

// A download that the link ends says so in the status bar and in the history, never that the
// reading finished, and leaves neither "Reading new data" nor a request's text behind.
class InterruptedDownload : public ::testing::TestWithParam<const char *>
{
};

TEST_P(InterruptedDownload, SaysSoInTheStatusAndTheHistory)
{
    SimulatedFolder f;
    TempFolder &t = f.t;
    QStringList procs;
    for (int i = 0; i < 4; ++i)
        procs << QString("{\"number\":%1,\"start\":\"2023-07-0%2T09:00:00\",\"period\":\"1 min\",\"adapters\":["
                         "{\"code\":\"0x04\",\"off\":0,\"types\":[1,1,19]}],\"readings\":300}")
                     .arg(60 + i)
                     .arg(i + 1);
    const QString scenario = t.write("slow.json", QString("{\"family\":\"%1\",\"firmwareDate\":\"050319\",\"processes\":[%2]}")
                                                      .arg(GetParam(), procs.join(','))
                                                      .toUtf8());
    ASSERT_TRUE(f.start(scenario, {"--baud", "38400"}));
    Simulator &sim = f.sim;
    ScriptedPrompter prompter;
    {
        TForm1 form;
        form.createHistoryWindow();
        ASSERT_TRUE(waitUntil([&] { return form.link()->state().connected(); }, 5000));
        auto history = [&] { return form.history()->lines().join('\n'); };

        // Unplugged while pages or readings come (longer than any other reply), in a full
        // re-read, which announces its outcome.
        QTimer unplug;
        bool unplugged = false;
        QObject::connect(&unplug, &QTimer::timeout, [&] {
            if (!unplugged && sim.state()["queuedBytes"].toInt() > 93) {
                sim.command("unplug");
                unplugged = true;
            }
        });
        unplug.start(10);
        runCommand(form, "ARetryRd", [&] {
            EXPECT_FALSE(history().contains("Reading finished")) << history().toStdString();
            EXPECT_TRUE(history().contains("Reading of new data interrupted")) << history().toStdString();
            EXPECT_EQ(form.statusBar1()->generalText(), "Reading of new data interrupted") << history().toStdString();
            EXPECT_TRUE(form.statusBar1()->linkText().startsWith("Reading interrupted - ")) << form.statusBar1()->linkText().toStdString();
            EXPECT_TRUE(form.statusBar1()->progressBar()->isHidden());
        });
        unplug.stop();
        ASSERT_TRUE(unplugged);
        EXPECT_NE(compareArchive(t, sim), "") << "the download was not cut short";

        // Plugged again: the next full re-read gets through and says so.
        sim.command("plug");
        ASSERT_TRUE(waitUntil([&] { return form.link()->state().connected(); }, 10000));
        runCommand(form, "ARetryRd");
        EXPECT_EQ(compareArchive(t, sim), "");
        EXPECT_TRUE(history().endsWith("Reading finished")) << history().toStdString();
        EXPECT_TRUE(form.statusBar1()->linkText().startsWith("Last Read - "));

        // A registrar that stops answering before its parameters: the link's error goes into
        // the history as well as into its box, and the panels are cleared.
        sim.command("silence on");
        prompter.messages.clear();
        runCommand(form, "AUpdateRead");
        EXPECT_TRUE(prompter.messages.contains("Link Error")) << prompter.messages.join('|').toStdString();
        EXPECT_TRUE(history().contains(QRegularExpression(": Link Error\n"))) << history().toStdString();
        EXPECT_TRUE(history().endsWith("Reading of new data interrupted"));
        EXPECT_EQ(form.statusBar1()->generalText(), "Reading of new data interrupted");
        EXPECT_TRUE(form.statusBar1()->linkText().startsWith("Reading interrupted - ")) << form.statusBar1()->linkText().toStdString();
        form.close();
    }
}

INSTANTIATE_TEST_SUITE_P(Families, InterruptedDownload, ::testing::Values("lcd", "tft"));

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
        runCommand(form, "AUpdateRead");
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
                runCommand(form, "AUpdateRead");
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
