// zarvo-cli download --watch, run in this process against the simulator with the station's
// schedule on a clock the test moves: the command downloads through the station's schedule,
// one look per whole minute (or per test interval), never on a timer of its own.
#include "cli/cliargs.h"
#include "cli/commands.h"
#include "handclock.h"
#include "harness.h"

#include "base/paths.h"
#include "station/station.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// The first look is due at once after the connection, which comes within the connect timeout.
constexpr qint64 kFirstLookWithinMs = 30000;

struct WatchRun
{
    int code = -1;
    bool firstAtOnce = false; // the first look was due at once after the connection
    QString archiveAfterFirst = QStringLiteral("not fired");
    QList<qint64> lookMinutes;
    QList<int> lookRequests;
    QList<qint64> gaps; // from the end of each look to the moment the next one is due
};

// Runs the command; each tick of a driver timer inside its wait fires the schedule's pending
// look, until the clock's next look lies past `minutes` minutes after start-up; then SIGTERM
// ends the command as it would a service.
WatchRun watch(TempFolder &t, Simulator &sim, const QStringList &args, qint64 startUp, int minutes)
{
    WatchRun run;
    HandClock clock(startUp);
    station::Station *made = nullptr;
    // A look's download runs as a job: what it did is counted once it has ended.
    auto lookEnded = [&] {
        if (!waitUntil([&] { return made && made->idle(); }, 60000))
            ADD_FAILURE() << "the look did not end";
    };
    LookCounter counter(clock, startUp + minutes * 60000, [&] { return sim.state()["requests"].toInt(); }, lookEnded);
    station::Station::setCreatedHook([&](station::Station &s) {
        made = &s;
        s.schedule()->setClock(&clock);
    });
    bool started = false;
    qint64 lastLookEnd = -1; // the clock at the end of the last look, until the next is armed
    QTimer driver;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (!started && !clock.pending() && waited.elapsed() > kFirstLookWithinMs) {
            driver.stop();
            std::raise(SIGTERM); // nothing asked the station's schedule for a look
            return;
        }
        if (!clock.pending())
            return;
        if (lastLookEnd >= 0)
            run.gaps << clock.deadline() - std::exchange(lastLookEnd, -1);
        if (!started) {
            started = true;
            run.firstAtOnce = clock.deadline() - clock.now() <= 0;
            clock.fire(0);
            lookEnded();
            lastLookEnd = clock.now();
            run.archiveAfterFirst = compareArchive(t, sim);
            return;
        }
        const qsizetype looks = counter.minutes.size();
        if (!counter.step()) {
            driver.stop();
            std::raise(SIGTERM);
            return;
        }
        if (counter.minutes.size() > looks)
            lastLookEnd = clock.now();
    });
    driver.start(20);
    paths::setProgramFolder(t.path());
    run.code = cli::runDownload(cli::parse(QStringList{QStringLiteral("download"), QStringLiteral("--watch")} + args));
    station::Station::setCreatedHook(nullptr);
    run.lookMinutes = counter.minutes;
    run.lookRequests = counter.requests;
    return run;
}

class CliWatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.start(qEnvironmentVariable("ZARVO_SOURCE") + "/tools/regsim/scenarios/basic-tft.json", t.file("ttySIM"),
                              t.file("sim.sock")));
        t.write("Zarvo32.ini", ("[Config]\r\nLangId=Eng\r\n[Ports]\r\nAutoScan=No\r\nCOM7=" + sim.link + "\r\n").toUtf8());
    }
    TempFolder t;
    Simulator sim;
    const qint64 startUp = QDateTime(QDate(2026, 12, 13), QTime(12, 0, 7, 300)).toMSecsSinceEpoch();
};

} // namespace

// Ten minutes of watching with timers that wake up early or late: the first download at once,
// then one per whole minute, each asking the registrar as much as a look that finds nothing
// new does.
TEST_F(CliWatch, DownloadsOncePerWholeMinuteOnTheStationsSchedule)
{
    const WatchRun run = watch(t, sim, {}, startUp, 10);
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.firstAtOnce);
    EXPECT_EQ(run.archiveAfterFirst, "");
    ASSERT_EQ(run.lookMinutes.size(), 10) << "no look of the station's schedule: the command keeps a timer of its own";
    for (int m = 0; m < 10; ++m) {
        EXPECT_EQ(run.lookMinutes[m], station::MinuteSchedule::nextWholeMinute(startUp) + m * 60000) << m;
        EXPECT_EQ(run.lookRequests[m], run.lookRequests[0]) << m;
    }
    EXPECT_GT(run.lookRequests[0], 0);
}

// --interval: each look that long after the end of the one before, whatever the minute.
TEST_F(CliWatch, TestIntervalCountsFromTheEndOfEachLook)
{
    const WatchRun run = watch(t, sim, {QStringLiteral("--interval"), QStringLiteral("25")}, startUp, 2);
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.firstAtOnce);
    EXPECT_EQ(run.archiveAfterFirst, "");
    ASSERT_GE(run.lookRequests.size(), 4) << "no look of the station's schedule: the command keeps a timer of its own";
    ASSERT_GE(run.gaps.size(), run.lookRequests.size());
    for (const qint64 gap : run.gaps)
        EXPECT_NEAR(double(gap), 25000.0, 50.0);
}
