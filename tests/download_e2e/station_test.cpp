// The station's device work runs off the UI thread: the UI thread's loop keeps turning while a
// download goes on, what the download shows arrives on the UI thread, and its question is
// answered there while the download waits for the answer.
#include "harness.h"

#include "base/lang.h"
#include "base/paths.h"
#include "link/devicelink.h"
#include "station/station.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>
#include <gtest/gtest.h>

namespace {

bool onUiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Records what the station shows, and whether every call came on the UI thread.
class ThreadCheckingUi : public station::StationUi
{
public:
    // LinkUi
    void showLinkStatus(const QString &) override { seen(); }
    void generalStatus(const QString &text) override
    {
        seen();
        general << text;
    }
    void setPortText(const QString &) override { seen(); }
    void setLamp(devlink::Lamp l) override
    {
        seen();
        m_lamp = l;
    }
    devlink::Lamp lamp() const override { return m_lamp; }
    void abortProgram(int) override { seen(); }
    // DownloadUi
    void InitProgress(int) override { seen(); }
    void SetProgress(int) override { progressCalls += seen(); }
    void AddProgress(int) override { progressCalls += seen(); }
    void hideProgress() override { seen(); }
    void EndDataRead() override { seen(); }
    void setLinkPanel(const QString &) override { seen(); }
    void lampIdle() override { seen(); }
    void processListChanged() override { seen(); }
    bool askRetry(const QString &text) override
    {
        seen();
        questions << text;
        return onQuestion ? onQuestion() : false;
    }
    void reportFailure(const QString &text) override
    {
        seen();
        failures << text;
    }
    // StationUi
    void downloadStarting() override { seen(); }

    int seen()
    {
        if (!onUiThread())
            ++offUiThread;
        return 1;
    }

    std::atomic<int> offUiThread{0};
    int progressCalls = 0;
    QStringList general, questions, failures;
    std::function<bool()> onQuestion;

private:
    devlink::Lamp m_lamp = devlink::Lamp::ButtonFace;
};

// A program folder on the simulator, and a station on it connected to the registrar.
class StationJobs : public ::testing::Test
{
protected:
    bool connect(const QString &scenarioJson, const QStringList &simOptions = {})
    {
        lang::set(lang::English);
        paths::setProgramFolder(t.path());
        const QString scenario = t.write("scenario.json", scenarioJson.toUtf8());
        if (!sim.start(scenario, t.file("ttySIM"), t.file("sim.sock"), simOptions))
            return false;
        QDir().mkpath(t.file("Data"));
        QDir().mkpath(t.file("Config"));
        t.write("Zarvo32.ini", ("[Config]\r\nLangId=Eng\r\nClockSynchroAuto=N\r\n[Ports]\r\nAutoScan=No\r\nCOM7=" + sim.link + "\r\n").toUtf8());
        ini = std::make_unique<IniFile>(t.file("Zarvo32.ini"));
        st = std::make_unique<station::Station>(ui, *ini, station::Station::Options{t.path()});
        st->link().startupPortCheck();
        return waitUntil([&] { return st->link().state().connected(); }, 10000);
    }
    // Runs the UI thread's loop until the download in hand has ended.
    void waitForTheEnd()
    {
        QEventLoop loop;
        QObject::connect(st.get(), &station::Station::downloadEnded, &loop, &QEventLoop::quit);
        QTimer cap;
        QObject::connect(&cap, &QTimer::timeout, &loop, &QEventLoop::quit);
        cap.start(120000);
        if (st->downloading())
            loop.exec();
    }
    void TearDown() override
    {
        st.reset();
        ini.reset();
    }

    TempFolder t;
    Simulator sim;
    ScriptedPrompter prompter;
    ThreadCheckingUi ui;
    std::unique_ptr<IniFile> ini;
    std::unique_ptr<station::Station> st;
};

// Processes of about 2 s each on the line at 38400 baud.
QString slowScenario(const char *family, int processes)
{
    QStringList procs;
    for (int i = 0; i < processes; ++i)
        procs << QString("{\"number\":%1,\"start\":\"2023-07-0%2T09:00:00\",\"period\":\"1 min\",\"adapters\":["
                         "{\"code\":\"0x04\",\"off\":0,\"types\":[1,1,19]}],\"readings\":300}")
                     .arg(60 + i)
                     .arg(i + 1);
    return QString("{\"family\":\"%1\",\"firmwareDate\":\"050319\",\"processes\":[%2]}").arg(family, procs.join(','));
}

} // namespace

// A zero timer on the UI thread fires again and again while the download goes on: the UI
// thread is not inside the download. Its progress arrives there meanwhile, and the download
// ends with the whole archive.
class StationJobsFamilies : public StationJobs, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(StationJobsFamilies, TheUiThreadTurnsWhileADownloadRuns)
{
    {
        ASSERT_TRUE(connect(slowScenario(GetParam(), 3), {"--baud", "38400"}));
        ASSERT_TRUE(st->download());
        ASSERT_TRUE(st->downloading()) << "download() returned with the download done: it ran on the UI thread";

        int beats = 0, progressAtFirstBeat = -1;
        QEventLoop loop;
        QTimer beat;
        beat.setInterval(0);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            if (++beats == 1)
                progressAtFirstBeat = ui.progressCalls;
            // Beats counted while the download's progress comes in between them.
            if (beats >= 200 && ui.progressCalls > progressAtFirstBeat)
                loop.quit();
        });
        QObject::connect(st.get(), &station::Station::downloadEnded, &loop, &QEventLoop::quit);
        beat.start();
        loop.exec();
        beat.stop();
        EXPECT_GE(beats, 200);
        EXPECT_GT(ui.progressCalls, progressAtFirstBeat) << "no progress reached the UI thread between its beats";
        EXPECT_TRUE(st->downloading()) << "the loop only turned once the download had ended";

        waitForTheEnd();
        ASSERT_FALSE(st->downloading());
        EXPECT_TRUE(st->lastDownload().ended);
        EXPECT_EQ(compareArchive(t, sim), "");
        EXPECT_EQ(ui.offUiThread, 0) << "the station's interface was called off the UI thread";
    }
}

INSTANTIATE_TEST_SUITE_P(Families, StationJobsFamilies, ::testing::Values("lcd", "tft"));

// A file the download cannot create: its Retry/Cancel is asked on the UI thread while the
// download waits (still in hand, nothing more written); Retry, once the obstacle is gone,
// lets the same download finish the archive.
TEST_F(StationJobs, ADownloadsQuestionIsAnsweredOnTheUiThreadWhileItWaits)
{
    ASSERT_TRUE(connect(slowScenario("tft", 1)));
    // A folder where the process's working readings file is to be created: no user, root
    // included, can open it as a file.
    const QString blocker = t.file("Data/230701_0900.b");
    ASSERT_TRUE(QDir().mkpath(blocker));
    bool askedOnUi = false, downloadWaited = false;
    int requestsWhenAsked = -1, requestsAfterWait = -2;
    ui.onQuestion = [&] {
        askedOnUi = onUiThread();
        downloadWaited = st->downloading();
        requestsWhenAsked = sim.state()["requests"].toInt();
        // The download asks nothing more while its question is open: a loop turned here for
        // a while sees no new request.
        int turns = 0;
        QEventLoop loop;
        QTimer turn;
        turn.setInterval(0);
        QObject::connect(&turn, &QTimer::timeout, [&] {
            if (++turns >= 50)
                loop.quit();
        });
        turn.start();
        loop.exec();
        requestsAfterWait = sim.state()["requests"].toInt();
        QDir(blocker).removeRecursively();
        return true; // Retry
    };
    ASSERT_TRUE(st->download());
    waitForTheEnd();
    ASSERT_EQ(ui.questions.size(), 1) << ui.general.join('|').toStdString();
    EXPECT_TRUE(askedOnUi);
    EXPECT_TRUE(downloadWaited);
    EXPECT_EQ(requestsAfterWait, requestsWhenAsked) << "the download went on while its question was open";
    EXPECT_TRUE(st->lastDownload().ended);
    EXPECT_EQ(st->lastDownload().failure, "");
    EXPECT_EQ(compareArchive(t, sim), "");
    EXPECT_EQ(ui.offUiThread, 0);
}

// Closing while a question waits and the UI thread does not serve it: the station ends
// without an answer from the UI thread (the question gets Cancel) and never shows it later.
TEST_F(StationJobs, ShutdownDuringAQuestionDoesNotWaitForTheUi)
{
    ASSERT_TRUE(connect(slowScenario("tft", 1)));
    ASSERT_TRUE(QDir().mkpath(t.file("Data/230701_0900.b")));
    bool asked = false;
    ui.onQuestion = [&] {
        asked = true;
        return true;
    };
    ASSERT_TRUE(st->download());
    // The UI thread serves nothing from here on, as a window inside its close does not.
    QElapsedTimer cap;
    cap.start();
    while (!st->askingUi() && cap.elapsed() < 60000)
        std::this_thread::yield();
    ASSERT_TRUE(st->askingUi()) << "the download never asked";
    st->shutdownBegin();
    st->shutdownEnd(); // returns only once the download's job has ended
    EXPECT_FALSE(st->link().threadRunning());
    QCoreApplication::processEvents();
    EXPECT_FALSE(asked) << "a question reached the UI after shutdown began";
    EXPECT_FALSE(QFile::exists(t.file("Data/230701_0900.ini"))) << "Cancel ends the download without the process";
}
