// The main window's clock command, the automatic clock setting after a connection, the
// screenshot command, and the program closing while the screenshot window reads.
#include "harness.h"
#include "screen/ui/screenshots.h"
#include "shell/formmain.h"
#include "shell/status.h"
#include "shell/statusbar.h"

#include <QAction>
#include <QDir>
#include <QJsonObject>
#include <QProgressBar>
#include <QTimer>
#include <gtest/gtest.h>
#include <atomic>

namespace {

// The computer's clock as the program reads it, its last reading kept: the moment the clock
// request was built. The moment the request reached the simulator trails it by as long as the
// line held the request, seconds at a time on a loaded machine.
std::atomic<int64_t> g_lastClockRead{0};
int64_t keptNowMs()
{
    const int64_t ms = QDateTime::currentMSecsSinceEpoch();
    g_lastClockRead = ms;
    return ms;
}
// The wait for the next second stays the link's own; the moment it was to end is kept. How
// late after that moment the request is built is up to the machine's load, not the program.
std::atomic<int64_t> g_sleepMeantToEnd{0};
void keptSleepMs(int ms)
{
    g_sleepMeantToEnd = g_lastClockRead + ms;
    devlink::systemClockCalls().sleepMs(ms);
}
const devlink::ClockCalls kKeptClock{keptNowMs, keptSleepMs};

struct KeepClockReads
{
    KeepClockReads() { devlink::setClockCalls(&kKeptClock); }
    ~KeepClockReads() { devlink::setClockCalls(nullptr); }
};

// The device clock's offset from this computer once a request built at builtMs was taken: 0
// but for the whole seconds the line held the request.
int setClockOffsetAllowed(const QJsonObject &state, int64_t builtMs)
{
    return 1 + int((qint64(state["lastClockAtMs"].toDouble()) - builtMs) / 1000);
}

// The program started in a temporary folder whose COM7 is the simulator.
class Program : public ::testing::Test
{
protected:
    bool start(const QString &scenario, const QByteArray &config = {}, const QStringList &simOptions = {})
    {
        const QString path = scenario.contains('/') ? scenario : qEnvironmentVariable("ZARVO_SOURCE") + "/tools/regsim/scenarios/" + scenario;
        if (!sim.start(path, t.file("ttySIM"), t.file("sim.sock"), simOptions))
            return false;
        t.write("Zarvo32.ini", "[Config]\r\nLangId=Eng\r\n" + config + "[Ports]\r\nAutoScan=No\r\nCOM7=" + sim.link.toUtf8() + "\r\n");
        oldCwd = QDir::currentPath();
        QDir::setCurrent(t.path());
        form = std::make_unique<TForm1>();
        form->createHistoryWindow();
        return waitUntil([&] { return form->link()->state().connected(); }, 5000);
    }
    void TearDown() override
    {
        if (form) {
            form->close();
            form.reset();
        }
        if (!oldCwd.isEmpty())
            QDir::setCurrent(oldCwd);
    }
    QString general() const { return form->statusBar1()->generalText(); }
    QString historyText() const;
    QString scenarioWithClockOffset(qint64 seconds)
    {
        return t.write("offset.json", QString(R"({"family": "tft", "clockOffset": %1, "processes": []})").arg(seconds).toUtf8());
    }

    TempFolder t;
    ScriptedPrompter prompter;
    Simulator sim;
    QString oldCwd;
    std::unique_ptr<TForm1> form;
};

QString Program::historyText() const { return form->history()->lines().join('\n'); }

TEST_F(Program, ClockCommandSetsATftRegistrarAtTheStartOfASecondAndTellsItsReply)
{
    KeepClockReads keep;
    ASSERT_TRUE(start(scenarioWithClockOffset(3600), "ClockSynchroAuto=N\r\n"));
    QAction *clock = form->action("ATimeSinc");
    ASSERT_TRUE(clock->isEnabled());
    EXPECT_EQ(clock->text(), QString::fromUtf8("Синхронизация времени прибора")) << "its one text";
    clock->trigger();
    ASSERT_TRUE(waitUntil([&] { return sim.state()["clockSets"].toInt() == 1; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return historyText().contains("The clock of the device is synchronized with the Computer"); }, 5000));
    EXPECT_TRUE(historyText().contains("Setting the device clock..."));
    QJsonObject s = sim.state();
    const QDateTime built = QDateTime::fromMSecsSinceEpoch(g_lastClockRead);
    EXPECT_EQ(s["lastClock"].toString(), built.toString("yyyy-MM-ddTHH:mm:ss")) << "the computer's second when it was built";
    // Built after a wait that was to end early in a second (the registrar takes the time sent
    // as of the start of that second).
    EXPECT_EQ(g_sleepMeantToEnd % 1000, 10) << "the wait was to end 10 ms into a second";
    EXPECT_GE(g_lastClockRead, g_sleepMeantToEnd) << "built after that wait";
    EXPECT_LE(std::abs(s["clockOffset"].toInt()), setClockOffsetAllowed(s, g_lastClockRead)) << "the hour's offset is gone";

    sim.command("refuse-clock on");
    clock->trigger();
    EXPECT_TRUE(waitUntil([&] { return historyText().contains("The clock has not been set, there is a big time difference"); }, 5000));

    sim.command("silence on");
    auto replies = [&] { return historyText().count("synchronized with the Computer") + historyText().count("big time difference"); };
    const int said = replies();
    clock->trigger();
    EXPECT_TRUE(waitUntil([&] { return form->statusBar1()->lamp() == QColor(Qt::black); }, 8000)) << "no reply is a failure";
    EXPECT_EQ(replies(), said);
}

TEST_F(Program, ClockCommandOnAnLcdRegistrarOrNoneSendsNothing)
{
    ASSERT_TRUE(start("basic-lcd.json"));
    const int requests = sim.state()["requests"].toInt();
    form->action("ATimeSinc")->trigger();
    EXPECT_EQ(general(), "The clock setting command is not supported by the device");
    // A clock request would be served before this one (it outranks it): one request in all.
    ASSERT_TRUE(form->link()->proc().ParamRd());
    EXPECT_EQ(sim.state()["requests"].toInt(), requests + 1);

    sim.command("unplug");
    ASSERT_TRUE(waitUntil([&] { return !form->link()->state().connected(); }, 5000));
    form->action("ATimeSinc")->trigger();
    EXPECT_EQ(prompter.messages.last(), "The instrument is not connected");
}

TEST_F(Program, ConnectingATftRegistrarSetsItsClockWhenTheSwitchIsOn)
{
    KeepClockReads keep;
    ASSERT_TRUE(start(scenarioWithClockOffset(3600)));
    EXPECT_TRUE(form->clockSynchroAuto());
    ASSERT_TRUE(waitUntil([&] { return sim.state()["clockSets"].toInt() == 1; }, 5000));
    const QJsonObject s = sim.state();
    EXPECT_LE(std::abs(s["clockOffset"].toInt()), setClockOffsetAllowed(s, g_lastClockRead));
    EXPECT_TRUE(waitUntil([&] { return historyText().contains("The clock of the device is synchronized with the Computer"); }, 3000));

    // Reconnected: set again.
    sim.command("clock-offset 600");
    sim.command("unplug");
    ASSERT_TRUE(waitUntil([&] { return !form->link()->state().connected(); }, 5000));
    sim.command("plug");
    ASSERT_TRUE(waitUntil([&] { return sim.state()["clockSets"].toInt() == 2; }, 10000));
}

TEST_F(Program, WithTheSwitchOffTheClockIsLeftAlone)
{
    ASSERT_TRUE(start(scenarioWithClockOffset(3600), "ClockSynchroAuto=N\r\n"));
    EXPECT_FALSE(form->clockSynchroAuto());
    // An automatic setting is posted when the version is accepted and outranks this request,
    // so it would have reached the registrar before this one is answered.
    ASSERT_TRUE(form->link()->proc().ParamRd());
    const QJsonObject s = sim.state();
    EXPECT_EQ(s["clockRequests"].toInt(), 0);
    EXPECT_EQ(s["clockOffset"].toInt(), 3600);
}

TEST_F(Program, ScreenshotCommandReusesItsWindowAndClosingTheProgramDuringAReadIsSafe)
{
    ASSERT_TRUE(start("basic-tft.json", "ClockSynchroAuto=N\r\n[Screenshot]\r\nAutoSave=No\r\nAutoCopy=No\r\n"));
    QAction *shot = form->action("AGetScreenshot");
    ASSERT_TRUE(shot->isEnabled());
    shot->trigger();
    QPointer<TfrmScreenshot> w = TfrmScreenshot::instance();
    ASSERT_FALSE(w.isNull());
    ASSERT_TRUE(waitUntil([&] { return w->imagePresent(); }, 5000));
    shot->trigger(); // brought forward and read again
    EXPECT_EQ(TfrmScreenshot::instance(), w.data());
    EXPECT_TRUE(waitUntil([&] { return historyText().count("Screenshot read") == 2; }, 10000)) << historyText().toStdString();

    // The program closes while a slow read runs: the read is cancelled, nothing crashes.
    sim.command("baud 200000");
    bool closed = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!closed && form->statusBar1()->progressBar()->value() > 30) {
            closed = true;
            form->close();
        }
    });
    poll.start(20);
    w->BtnGetPictureClick();
    EXPECT_TRUE(waitUntil([&] { return closed; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return w.isNull(); }, 5000));
    EXPECT_FALSE(form->link()->threadRunning());
}

} // namespace
