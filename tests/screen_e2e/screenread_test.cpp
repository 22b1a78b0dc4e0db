// The screen read a station owns, against the simulator and without a window: what arrives
// is the screen the window draws, a key is followed by one read after the redraw time, a
// cancelled read lets the link go, and a read while a download holds the link is refused.
#include "harness.h"
#include "link/linkprocedures.h"
#include "link/linkstate.h"
#include "screen/screenimage.h"
#include "station/station.h"
#include "base/lang.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

namespace {

constexpr int kConnectCapMs = 30000;
// A paced TFT read takes about 8 s; a cap many times that, not a timing.
constexpr int kPacedReadCapMs = 120000;

// The station's interface onto the harness's recorder.
class StationRecorder : public station::StationUi
{
public:
    explicit StationRecorder(Recorder &r) : m_r(r) {}
    void showLinkStatus(const QString &text) override { m_r.showLinkStatus(text); }
    void generalStatus(const QString &text) override { m_r.generalStatus(text); }
    void setPortText(const QString &text) override { m_r.setPortText(text); }
    void setLamp(devlink::Lamp lamp) override { m_r.setLamp(lamp); }
    devlink::Lamp lamp() const override { return m_r.lamp(); }
    void abortProgram(int code) override { m_r.abortProgram(code); }
    void InitProgress(int maximum) override { m_r.InitProgress(maximum); }
    void SetProgress(int value) override { m_r.SetProgress(value); }
    void AddProgress(int step) override { m_r.AddProgress(step); }
    void hideProgress() override { m_r.hideProgress(); }
    void EndDataRead() override { m_r.EndDataRead(); }
    void setLinkPanel(const QString &text) override { m_r.setLinkPanel(text); }
    void lampIdle() override { m_r.lampIdle(); }
    void processListChanged() override { m_r.processListChanged(); }
    bool askRetry(const QString &text) override { return m_r.askRetry(text); }
    void reportFailure(const QString &text) override { m_r.reportFailure(text); }
    void downloadStarting() override {}

private:
    Recorder &m_r;
};

// What the station's screen read said, signal by signal.
struct Heard
{
    std::vector<int> started;
    std::vector<int> progress;
    std::vector<station::Screen> screens;
    std::vector<bool> finished;
    QElapsedTimer sinceKey;
    qint64 startedAfterKeyMs = -1;
    std::vector<qint64> startedAtMs; // since the test began, every start
    std::vector<bool> shots;         // the series'
    int lost = 0;
};

class StationScreen : public ::testing::Test
{
protected:
    // The simulator on a scenario and a station connected to it.
    void start(const char *scenario)
    {
        lang::set(lang::English);
        clock.start();
        ASSERT_TRUE(sim.start(qEnvironmentVariable("ZARVO_SOURCE") + "/tools/regsim/scenarios/" + scenario, t.file("ttySIM"),
                              t.file("sim.sock")));
        QDir().mkpath(t.file("Data"));
        QDir().mkpath(t.file("Config"));
        t.write("Zarvo32.ini",
                ("[Config]\r\nLangId=Eng\r\nClockSynchroAuto=N\r\n[Ports]\r\nAutoScan=No\r\nCOM7=" + sim.link + "\r\n").toUtf8());
        ini = std::make_unique<IniFile>(t.file("Zarvo32.ini"));
        st = std::make_unique<station::Station>(ui, *ini, station::Station::Options{t.path(), false});
        station::ScreenRead &r = st->screen();
        QObject::connect(&r, &station::ScreenRead::started, [this](int blocks) {
            heard.started.push_back(blocks);
            if (heard.sinceKey.isValid() && heard.startedAfterKeyMs < 0)
                heard.startedAfterKeyMs = heard.sinceKey.elapsed();
            heard.startedAtMs.push_back(clock.elapsed());
        });
        QObject::connect(&r, &station::ScreenRead::seriesShot, [this](bool read) { heard.shots.push_back(read); });
        QObject::connect(&r, &station::ScreenRead::seriesLost, [this] { ++heard.lost; });
        QObject::connect(&r, &station::ScreenRead::progress, [this](int blocks) { heard.progress.push_back(blocks); });
        QObject::connect(&r, &station::ScreenRead::screenRead, [this](const station::Screen &s) { heard.screens.push_back(s); });
        QObject::connect(&r, &station::ScreenRead::finished, [this](bool read) { heard.finished.push_back(read); });
        st->link().startupPortCheck();
        st->link().startDeviceWatch();
        ASSERT_TRUE(waitUntil([&] { return st->link().state().connected(); }, kConnectCapMs));
    }
    station::ScreenRead &reader() { return st->screen(); }
    int requests() { return sim.state()["requests"].toInt(); }
    int said(const QString &text) const { return int(rec.general.count(text)); }

    TempFolder t;
    ScriptedPrompter prompter;
    Simulator sim;
    Recorder rec;
    StationRecorder ui{rec};
    std::unique_ptr<IniFile> ini;
    std::unique_ptr<station::Station> st;
    Heard heard;
    QElapsedTimer clock;
};

TEST_F(StationScreen, LcdPatternArrivesAsTheDotsTheWindowDraws)
{
    start("basic-lcd.json");
    sim.command("screen pattern");
    ASSERT_EQ(reader().start(), station::ScreenRead::Start::Began);
    // The read ends on its job, after start() returned.
    ASSERT_TRUE(waitUntil([&] { return !heard.finished.empty(); }, 10000));
    EXPECT_EQ(heard.finished, std::vector<bool>{true});
    EXPECT_EQ(heard.started, std::vector<int>{0}) << "one answer: nothing to count";
    ASSERT_EQ(heard.screens.size(), 1u);
    const station::Screen &s = heard.screens[0];
    EXPECT_EQ(s.family, proto::Family::LCD);
    EXPECT_EQ(s.firmwareDate, st->link().state().version().firmwareDate);
    ASSERT_EQ(s.bytes.size(), 1024);
    const QImage p = screen::drawLcd(screen::FillLCDMatrix(reinterpret_cast<const uint8_t *>(s.bytes.constData()), 1024), false,
                                     screen::kDefaultInk, screen::kDefaultBackground);
    // The window test's dots: the corners of the pattern and its checkerboard band.
    for (auto [x, y] : {std::pair{0, 0}, {0, 15}, {127, 0}, {127, 63}, {32, 32}, {32, 38}, {33, 33}, {95, 39}})
        EXPECT_EQ(p.pixel(x + 2, y + 2), screen::kDefaultInk) << x << "," << y;
    for (auto [x, y] : {std::pair{1, 0}, {0, 1}, {0, 14}, {33, 32}, {32, 33}, {31, 32}, {96, 33}})
        EXPECT_EQ(p.pixel(x + 2, y + 2), screen::kDefaultBackground) << x << "," << y;
    // Said after the screen was handed over, and the read's end through the interface.
    EXPECT_EQ(said("Screenshot read"), 1);
    EXPECT_EQ(rec.ends, 1);
    EXPECT_FALSE(st->link().state().busy());
}

TEST_F(StationScreen, TftPatternArrivesWholeWithItsBlocksCounted)
{
    start("basic-tft.json");
    sim.command("screen pattern");
    ASSERT_EQ(reader().start(), station::ScreenRead::Start::Began);
    ASSERT_TRUE(waitUntil([&] { return !heard.finished.empty(); }, kPacedReadCapMs));
    EXPECT_EQ(heard.finished, std::vector<bool>{true});
    EXPECT_EQ(heard.started, std::vector<int>{320});
    ASSERT_FALSE(heard.progress.empty());
    EXPECT_EQ(heard.progress.back(), 320);
    EXPECT_EQ(rec.progressMax, 320);
    EXPECT_EQ(rec.progressValues.back(), 320);
    ASSERT_EQ(heard.screens.size(), 1u);
    const station::Screen &s = heard.screens[0];
    EXPECT_EQ(s.family, proto::Family::TFT);
    ASSERT_EQ(s.bytes.size(), 320 * 480);
    const QImage p = screen::drawTft(reinterpret_cast<const uint8_t *>(s.bytes.constData()), size_t(s.bytes.size()), false);
    const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
    const QRgb colours[] = {white, qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), black};
    auto at = [&](int x, int y) { return p.pixel(x + 2, y + 2); };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(at(i, 0), colours[i]) << i;
        EXPECT_EQ(at(48 * i + 20, 15), colours[i]) << i;
    }
    EXPECT_EQ(at(239, 319), white);
    EXPECT_EQ(at(5, 0), black);
}

TEST_F(StationScreen, KeyIsFollowedByOneReadAfterTheRedrawTime)
{
    start("basic-lcd.json");
    const int before = requests();
    heard.sinceKey.start();
    reader().pressKey(68);
    EXPECT_TRUE(heard.started.empty()) << "the registrar gets its time to redraw first";
    EXPECT_TRUE(reader().keyPending());
    ASSERT_TRUE(waitUntil([&] { return !heard.finished.empty(); }, 10000));
    EXPECT_EQ(heard.finished, std::vector<bool>{true});
    // A timer may fire up to 5 % early.
    EXPECT_GE(heard.startedAfterKeyMs, devlink::LinkProc::kKeyRedrawMs * 95 / 100);
    EXPECT_EQ(sim.state()["lastKey"].toInt(), 68);
    EXPECT_EQ(requests(), before + 2) << "the key and one screen";
    EXPECT_FALSE(reader().keyPending());

    // Two keys in a row: the screen is read once, after the second (the link may send only
    // the later of two keys posted at once, so the keys are not counted here).
    reader().pressKey(68);
    reader().pressKey(8);
    ASSERT_TRUE(waitUntil([&] { return heard.finished.size() == 2; }, 10000));
    EXPECT_EQ(sim.state()["lastKey"].toInt(), 8);
    EXPECT_EQ(heard.started.size(), 2u);
    EXPECT_EQ(said("The device is busy reading data"), 0) << "no second read ran into the first";
    EXPECT_EQ(said("Screenshot read"), 2);
    EXPECT_FALSE(reader().keyPending()) << "nothing more to come";

    // Abandoned before its read began, a key reads nothing.
    reader().pressKey(68);
    reader().abandon();
    EXPECT_FALSE(reader().keyPending());
    EXPECT_EQ(heard.started.size(), 2u);
}

// The user's Cancel ends the read with its box; a viewer that went away ends it without one.
// Either way nothing is handed over and the link is free: the next read and a download run.
TEST_F(StationScreen, CancelledReadLetsTheLinkGo)
{
    start("basic-tft.json");
    struct Case
    {
        const char *name;
        bool quiet;
    } cases[] = {{"Cancel", false}, {"abandon", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        heard = Heard();
        prompter.messages.clear();
        sim.command("baud 200000");
        QTimer press;
        bool pressed = false;
        QObject::connect(&press, &QTimer::timeout, [&] {
            if (pressed || heard.progress.empty() || heard.progress.back() < 20)
                return;
            pressed = true;
            if (c.quiet)
                reader().abandon();
            else
                reader().cancel();
        });
        press.start(20);
        ASSERT_EQ(reader().start(), station::ScreenRead::Start::Began);
        ASSERT_TRUE(waitUntil([&] { return !heard.finished.empty(); }, kPacedReadCapMs));
        press.stop();
        ASSERT_TRUE(pressed);
        EXPECT_EQ(heard.finished, std::vector<bool>{false});
        EXPECT_TRUE(heard.screens.empty());
        EXPECT_LT(heard.progress.back(), 320) << "cancelled, not read to its end";
        EXPECT_EQ(prompter.messages.contains("Cancel button pressed"), !c.quiet);
        EXPECT_FALSE(st->link().state().busy());
        EXPECT_FALSE(st->link().state().cancelQuietly);

        sim.command("baud 0");
        ASSERT_EQ(reader().start(), station::ScreenRead::Start::Began);
        ASSERT_TRUE(waitUntil([&] { return heard.finished.size() == 2; }, kPacedReadCapMs));
        EXPECT_TRUE(heard.finished.back()) << "a cancel left set does not end the next read";
    }
    ASSERT_TRUE(st->download());
    ASSERT_TRUE(waitUntil([&] { return !st->downloading(); }, kPacedReadCapMs));
    EXPECT_TRUE(st->lastDownload().ended);
    EXPECT_FALSE(st->lastDownload().interrupted());
}

TEST_F(StationScreen, ReadWhileADownloadHoldsTheLinkIsRefusedAndSaysSo)
{
    start("basic-lcd.json");
    std::optional<station::ScreenRead::Start> during;
    rec.onProgress = [&] {
        if (!during)
            during = reader().start();
    };
    ASSERT_TRUE(st->download());
    ASSERT_TRUE(waitUntil([&] { return !st->downloading(); }, kPacedReadCapMs));
    rec.onProgress = nullptr;
    ASSERT_TRUE(during.has_value()) << "the download moved its progress";
    EXPECT_EQ(*during, station::ScreenRead::Start::Busy);
    EXPECT_EQ(said("The device is busy reading data"), 1);
    EXPECT_TRUE(heard.started.empty());
    EXPECT_TRUE(heard.finished.empty());
    EXPECT_TRUE(st->lastDownload().ended) << "the download went on";

    // And with no registrar at all.
    sim.command("unplug");
    ASSERT_TRUE(waitUntil([&] { return !st->link().state().connected(); }, kConnectCapMs));
    EXPECT_EQ(reader().start(), station::ScreenRead::Start::NotConnected);
    EXPECT_EQ(said("The instrument is not connected"), 1);
    EXPECT_TRUE(heard.started.empty());
}

TEST_F(StationScreen, SeriesKeepsItsIntervalSkipsWhileTheLinkIsHeldAndEndsOnUnplug)
{
    start("basic-tft.json");
    constexpr int kIntervalMs = 300;
    reader().startSeries(kIntervalMs);
    EXPECT_TRUE(reader().seriesRunning());
    ASSERT_TRUE(waitUntil([&] { return heard.shots.size() >= 2; }, kPacedReadCapMs));
    EXPECT_EQ(heard.shots, (std::vector<bool>{true, true}));
    ASSERT_GE(heard.startedAtMs.size(), 2u);
    // From the start of one read to the next; a timer may fire up to 5 % early.
    EXPECT_GE(heard.startedAtMs[1] - heard.startedAtMs[0], kIntervalMs * 95 / 100);

    // A read of its own holds the link (slowly) until the series has skipped a shot. It starts
    // between two shots of the series: a shot's read holds the link while it runs.
    ASSERT_TRUE(waitUntil([&] { return !reader().reading(); }, kPacedReadCapMs));
    sim.command("baud 200000");
    const size_t shotsBefore = heard.shots.size(), startsBefore = heard.started.size();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (heard.shots.size() > shotsBefore && reader().reading())
            reader().cancel();
    });
    watch.start(20);
    ASSERT_EQ(reader().start(), station::ScreenRead::Start::Began);
    ASSERT_TRUE(waitUntil([&] { return !reader().reading(); }, kPacedReadCapMs));
    watch.stop();
    ASSERT_GT(heard.shots.size(), shotsBefore);
    EXPECT_FALSE(heard.shots[shotsBefore]) << "skipped";
    EXPECT_EQ(heard.started.size(), startsBefore + 1) << "a skipped shot starts no read";
    EXPECT_GE(said("The device is busy reading data"), 1);
    EXPECT_TRUE(reader().seriesRunning());

    // The link free again: the series goes on.
    sim.command("baud 0");
    const size_t shotsNow = heard.shots.size();
    ASSERT_TRUE(waitUntil([&] { return heard.shots.size() > shotsNow && heard.shots.back(); }, kPacedReadCapMs));

    sim.command("unplug");
    ASSERT_TRUE(waitUntil([&] { return heard.lost == 1; }, kConnectCapMs));
    EXPECT_FALSE(reader().seriesRunning());
    const size_t shotsAtEnd = heard.shots.size();
    sim.command("plug");
    ASSERT_TRUE(waitUntil([&] { return st->link().state().connected(); }, kConnectCapMs));
    EXPECT_EQ(heard.shots.size(), shotsAtEnd) << "stopped for good";
}

} // namespace
