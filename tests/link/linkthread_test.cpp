#include "fakedevice.h"
#include "link/devicelink.h"
#include "station/downloader.h"
#include "link/uisync.h"
#include "scriptedprompter.h"
#include "waituntil.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/paths.h"
#include "tempdir.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <cerrno>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace devlink;
using station::Downloader;
using proto::Family;

namespace {

class Recorder : public LinkUi
{
public:
    void showLinkStatus(const QString &t) override { linkTexts << t; }
    void generalStatus(const QString &t) override { general << t; }
    void setPortText(const QString &t) override { portText = t; }
    void setLamp(Lamp l) override
    {
        m_lamp = l;
        lamps.push_back(l);
    }
    Lamp lamp() const override { return m_lamp; }
    void abortProgram(int code) override { aborted = code; }

    QStringList linkTexts, general;
    QString portText;
    std::vector<Lamp> lamps;
    int aborted = -1;

private:
    Lamp m_lamp = Lamp::ButtonFace;
};

QByteArray pageReply(uint16_t page, bool corrupt = false)
{
    QByteArray data(256, 0);
    for (int i = 0; i < 256; ++i)
        data[i] = char(i ^ page);
    const QByteArray req = proto::pageRequest(page);
    uint16_t s = proto::frameChecksum(reinterpret_cast<const uint8_t *>(req.constData()), 4);
    s = proto::frameChecksum(reinterpret_cast<const uint8_t *>(data.constData()), 256, s);
    if (corrupt)
        data[100] = char(data[100] ^ 0x40);
    return data.append(char(uint8_t(s))).append(char(uint8_t(s >> 8)));
}

// A TFT header reply: the lead byte, 88 header bytes and their word checksum; `seed` makes the
// bytes of one header differ from another's.
QByteArray headerReply(bool corrupt = false, int seed = 1)
{
    QByteArray body(proto::kHeaderReply, 0);
    for (int i = 0; i < proto::kHeaderReply - 4; ++i)
        body[i] = char(i * 3 + seed);
    auto *p = reinterpret_cast<uint8_t *>(body.data());
    proto::putLe32(p + proto::kHeaderReply - 4, proto::wordChecksum(p, proto::kHeaderReply - 4));
    if (corrupt)
        body[40] = char(body[40] ^ 0x08);
    return QByteArray(1, char(proto::kLead)) + body;
}

QByteArray readingsReply(uint32_t count, uint32_t actuallySent)
{
    QByteArray r(1, char(0xAA));
    r.append("\x01\x02", 2);
    r.append(QByteArray(256, char(1)));
    for (int i = 0; i < 4; ++i)
        r.append(char(uint8_t(count >> (8 * i))));
    for (uint32_t i = 0; i < actuallySent; ++i)
        r.append(char(uint8_t(i * 7)));
    return r;
}

// How long a wait for the link may last before the test gives up: a cap, not a timing. A
// loaded machine holds bytes on the pseudo-terminal for seconds at a time, and a request that
// ends in the silence limit already takes 2.5 s of it.
constexpr int kLinkWaitMs = 10000;

class Link : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lang::set(lang::English);
        paths::setProgramFolder(t.path());
        ini = std::make_unique<IniFile>(t.file("Zarvo32.ini"));
        ini->writeString("Ports", "AutoScan", "No");
        ini->writeString("Ports", "COM3", dev.path());
    }
    void TearDown() override { link.reset(); }

    void start() { link = std::make_unique<DeviceLink>(ui, *ini); }
    // Start-up with an LCD registrar answering version and pages.
    void connectLcd()
    {
        dev.setHandler([this](const QByteArray &req) -> FakeDevice::Reply {
            if (req[0] == 0x01)
                return {lcdVersionReply("050319")};
            if (req[0] == 0x03)
                return pageHandler ? pageHandler(req) : FakeDevice::Reply{pageReply(proto::getLe16(reinterpret_cast<const uint8_t *>(req.constData()) + 2))};
            if (req[0] == 0x0C && readingsHandler)
                return readingsHandler(req);
            if (req[0] == 0x0B && headerHandler)
                return headerHandler(req);
            if (otherHandler)
                return otherHandler(req);
            return {};
        });
        start();
        link->startupPortCheck();
        ASSERT_TRUE(waitUntil([&] { return link->state().family() == Family::LCD && !ui.general.filter("version: ").isEmpty(); }, kLinkWaitMs));
    }
    // Start-up with a TFT registrar; every other request goes to otherHandler.
    void connectTft()
    {
        dev.setHandler([this](const QByteArray &req) -> FakeDevice::Reply {
            if (req[0] == 0x01)
                return {tftVersionReply("TFT 2.1")};
            return otherHandler ? otherHandler(req) : FakeDevice::Reply{};
        });
        start();
        link->startupPortCheck();
        ASSERT_TRUE(waitUntil([&] { return link->state().family() == Family::TFT && !ui.general.filter("version: ").isEmpty(); }, kLinkWaitMs));
    }

    TempFolder t;
    ScriptedPrompter prompter;
    std::unique_ptr<IniFile> ini;
    Recorder ui;
    FakeDevice dev;
    std::unique_ptr<DeviceLink> link;
    std::function<FakeDevice::Reply(const QByteArray &)> pageHandler, readingsHandler, headerHandler, otherHandler;
};

// The LCD screen reply: 1024 image bytes and their checksum from a fresh start.
QByteArray lcdScreenReply(bool corrupt = false)
{
    QByteArray r(1024, 0);
    for (int i = 0; i < 1024; ++i)
        r[i] = char(i * 13 + 5);
    const uint16_t s = proto::frameChecksum(reinterpret_cast<const uint8_t *>(r.constData()), 1024);
    if (corrupt)
        r[512] = char(r[512] ^ 0x01);
    return r.append(char(uint8_t(s))).append(char(uint8_t(s >> 8)));
}

// TFT screen block b: 480 bytes that name their block, and the word checksum.
QByteArray tftBlockReply(int block, bool corrupt = false)
{
    QByteArray r(484, 0);
    auto *p = reinterpret_cast<uint8_t *>(r.data());
    for (int i = 0; i < 480; ++i)
        p[i] = uint8_t(block + i);
    proto::putLe32(p + 480, proto::wordChecksum(p, 480));
    if (corrupt)
        p[200] ^= 0x10;
    return r;
}
int argOf(const QByteArray &req) { return proto::getLe16(reinterpret_cast<const uint8_t *>(req.constData()) + 2); }

} // namespace

TEST(LinkEvents, LowestSignalledFirstAndAutoReset)
{
    LinkEvents e;
    e.set(6);
    e.set(2);
    e.set(6);
    EXPECT_EQ(e.waitAny(0), 2);
    EXPECT_EQ(e.waitAny(0), 6);
    EXPECT_EQ(e.waitAny(10), -1);
    e.set(0);
    e.reset(0);
    EXPECT_FALSE(e.wait(0, 5));
}

TEST(UiSync, RunsOnTheUiThreadAndIsDroppedAfterStop)
{
    UiSync sync;
    bool ran = false, onUi = false;
    std::thread worker([&] {
        sync.synchronize([&] {
            ran = true;
            onUi = QThread::currentThread() == QCoreApplication::instance()->thread();
        });
    });
    ASSERT_TRUE(waitUntil([&] { return ran; }, 2000));
    worker.join();
    EXPECT_TRUE(onUi);

    // The UI thread no longer serves calls (it is shutting down): stop() releases the caller.
    bool late = false;
    std::atomic<bool> calling{false}, returned{false};
    std::thread blocked([&] {
        calling = true;
        sync.synchronize([&] { late = true; });
        returned = true;
    });
    while (!calling) // without serving events: the call cannot be answered
        std::this_thread::yield();
    EXPECT_FALSE(returned);
    sync.stop();
    blocked.join();
    QCoreApplication::processEvents();
    EXPECT_FALSE(late) << "a dropped call never runs later";
}

TEST_F(Link, StartupFindsLcdRemembersPortAndShowsVersion)
{
    connectLcd();
    EXPECT_EQ(link->openPort(), 3);
    EXPECT_EQ(ui.portText, "COM3");
    EXPECT_EQ(link->state().deviceId(), "LCD050319");
    EXPECT_TRUE(ui.general.contains("Zarvo-3.2 version: 5 march 2019"));
    EXPECT_TRUE(ui.linkTexts.contains("Version Read"));
    EXPECT_EQ(ini->readInteger("Config", "COMPortNumber", 0), 3);
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('|').toStdString();
    EXPECT_EQ(ui.lamp(), Lamp::Grey);
    EXPECT_EQ(dev.requests().front().toHex(), "01fe");
}

// Counts the turns of this thread's event loop (a zero timer) while a condition holds.
class Turns
{
public:
    explicit Turns(std::function<bool()> counting) : m_counting(std::move(counting))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_counting())
                ++count;
        });
        m_timer.start(0);
    }
    int count = 0;

private:
    std::function<bool()> m_counting;
    QTimer m_timer;
};

// The window's start-up check returns at once and reports on the UI thread once the link
// thread listed the ports; with the link thread held up past the limit by a slow reply, the
// limit's message comes while the loop keeps turning.
TEST_F(Link, StartupCheckReportsLaterWhileTheUiThreadTurns)
{
    dev.setHandler([this](const QByteArray &req) -> FakeDevice::Reply {
        if (req[0] == 0x01)
            return {lcdVersionReply("050319")};
        return pageHandler ? pageHandler(req) : FakeDevice::Reply{};
    });
    start();
    int checked = 0;
    link->beginStartupPortCheck([&] { ++checked; });
    EXPECT_TRUE(link->startupCheckPending()) << "the check ended before the UI thread turned: it waited";
    ASSERT_TRUE(waitUntil([&] { return checked == 1; }, kLinkWaitMs));
    EXPECT_EQ(link->openPort(), 3);
    ASSERT_TRUE(waitUntil([&] { return link->state().family() == Family::LCD; }, kLinkWaitMs));
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('|').toStdString();

    // A page of 258 bytes at 20 ms a byte keeps the link thread past the listing's limit.
    pageHandler = [](const QByteArray &req) { return FakeDevice::Reply{pageReply(uint16_t(argOf(req))), 20}; };
    uint8_t buf[proto::kPageReply];
    const int before = dev.requestCount();
    std::thread job([&] { link->proc().FlashPageRd(1, buf); });
    ASSERT_TRUE(waitUntil([&] { return dev.requestCount() > before && dev.replyBytesSent() > 0; }, kLinkWaitMs));
    Turns turns([&] { return link->startupCheckPending(); });
    link->beginStartupPortCheck([&] { ++checked; });
    ASSERT_TRUE(waitUntil([&] { return checked == 2; }, kLinkWaitMs));
    EXPECT_GE(turns.count, 100) << "the UI thread stood still while the listing was waited for";
    EXPECT_EQ(prompter.messages, QStringList{"Could not detect the presence of COM ports!\nWorking with the device is impossible!"});
    EXPECT_TRUE(link->portEnabled());
    link->cancelPressed();
    job.join();
}

// A port chosen from a menu is closed at once and opened again after its pause, which passes
// on a timer while the UI thread turns; a second choice during the pause replaces the first.
TEST_F(Link, PortSwitchPausesOnATimerAndTheLastChoiceWins)
{
    connectLcd();
    const int requests = dev.requestCount();
    link->COM_PortSelect(3, true);
    EXPECT_FALSE(link->portEnabled()) << "the port is closed at once";
    EXPECT_TRUE(link->reopenPending());
    Turns turns([&] { return link->reopenPending(); });
    link->COM_PortSelect(3, true); // again during the pause: one reopen, as the last choice
    ASSERT_TRUE(waitUntil([&] { return !link->reopenPending(); }, kLinkWaitMs));
    EXPECT_GE(turns.count, 10) << "the pause before the reopen held the UI thread";
    EXPECT_TRUE(link->portEnabled());
    EXPECT_EQ(link->openPort(), 3);
    EXPECT_TRUE(ui.general.contains("Port selected (COM3)"));
    ASSERT_TRUE(waitUntil([&] { return link->state().family() == Family::LCD; }, kLinkWaitMs));
    EXPECT_EQ(dev.requestCount(), requests + 1) << "one version request after the one reopen";
}

// A request from a worker thread is answered while the UI thread serves nothing at all: the
// link thread never waits for the UI (its lamp and texts are posted and shown later, in order).
TEST_F(Link, AWorkersRequestIsAnsweredWhileTheUiThreadServesNothing)
{
    connectLcd();
    ui.lamps.clear();
    int result = -1;
    uint8_t buf[proto::kPageReply];
    std::thread worker([&] { result = link->proc().FlashPageRd(0x0042, buf); });
    worker.join(); // the UI thread is blocked here, as a window inside a long handler would be
    EXPECT_EQ(result, 0);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(buf), proto::kPageReply), pageReply(0x0042));
    EXPECT_TRUE(ui.lamps.empty()) << "a lamp change ran off the UI thread";
    ASSERT_TRUE(waitUntil([&] { return ui.lamps.size() >= 2; }, kLinkWaitMs));
    EXPECT_EQ(ui.lamps.front(), Lamp::Green);
    EXPECT_EQ(ui.lamp(), Lamp::Grey);
}

TEST_F(Link, VersionRepliesClassifiedByLengthEvenWhenTrickled)
{
    const FakeDevice::Reply garbage{QByteArray("\x01\x02\x03\x04\x05" "abcdef", 11)};
    struct Case
    {
        const char *what;
        FakeDevice::Reply reply;
        Family family;
        QString text;
        int asks = 1;                  // version requests on the line
        FakeDevice::Reply first = {};  // the first request's reply, when not `reply`
    } cases[] = {
        {"LCD at once", {lcdVersionReply("050319")}, Family::LCD, "5 march 2019"},
        {"LCD trickled", {lcdVersionReply("011224"), 15}, Family::LCD, "1 december 2024"},
        // Eight bytes, then a pause far beyond the settle time, then the rest of a TFT reply.
        {"TFT stalled after 8 bytes", {tftVersionReply("TFT 3.0 \xE2\x84\x96" "77"), 0, 300, 8}, Family::TFT, QString::fromUtf8("TFT 3.0 №77")},
        {"TFT trickled", {tftVersionReply("Slow TFT"), 20}, Family::TFT, "Slow TFT"},
        // The registrar's own answer with an impossible month is not asked again.
        {"LCD month 13", {lcdVersionReply("051319")}, Family::None, {}},
        // Garbage on a quiet line is asked again; only a registrar that keeps sending it is
        // not answering.
        {"TFT bad marker every time", garbage, Family::None, {}, TLinkThread::kVersionAttempts},
        {"garbage once, then TFT", {tftVersionReply("TFT 2.2")}, Family::TFT, "TFT 2.2", 2, garbage},
    };
    start();
    link->startupPortCheck(); // no answer yet: the port opens and the first request fails
    ASSERT_TRUE(waitUntil([&] { return !prompter.messages.isEmpty(); }, kLinkWaitMs));
    EXPECT_EQ(prompter.messages.value(0), "Link Error");
    for (const Case &c : cases) {
        link->state().setFamily(Family::None);
        const int before = dev.requestCount();
        dev.setHandler([&](const QByteArray &) { return dev.requestCount() == before + 1 && !c.first.bytes.isEmpty() ? c.first : c.reply; });
        ui.general.clear();
        ui.lamps.clear();
        link->proc().VersionRd();
        // The family is published before the version text reaches the window: wait for the end.
        ASSERT_TRUE(waitUntil([&] {
            return dev.requestCount() >= before + c.asks && !ui.lamps.empty() && ui.lamp() != Lamp::Green
                   && (c.family == Family::None ? ui.lamp() == Lamp::Black : !ui.general.filter("version: ").isEmpty());
        }, kLinkWaitMs)) << c.what;
        EXPECT_EQ(link->state().family(), c.family) << c.what;
        EXPECT_EQ(dev.requestCount() - before, c.asks) << c.what;
        if (c.family != Family::None)
            EXPECT_TRUE(ui.general.contains("Zarvo-3.2 version: " + c.text)) << c.what << ui.general.join('|').toStdString();
        else
            EXPECT_EQ(ui.lamp(), Lamp::Black) << c.what;
    }
}

TEST_F(Link, PageReadGoodCorruptAndTrickledWithAGap)
{
    connectLcd();
    uint8_t buf[proto::kPageReply + 8];
    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(link->proc().FlashPageRd(0x0123, buf), 0);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(buf), proto::kPageReply), pageReply(0x0123));
    EXPECT_EQ(buf[proto::kPageReply], 0xEE) << "nothing beyond the page";

    // A bad checksum is tried six times in all, then fails with 4.
    pageHandler = [](const QByteArray &req) { return FakeDevice::Reply{pageReply(proto::getLe16(reinterpret_cast<const uint8_t *>(req.constData()) + 2), true)}; };
    const int before = dev.requestCount();
    EXPECT_EQ(link->proc().FlashPageRd(5, buf), 4);
    EXPECT_EQ(dev.requestCount() - before, 6);
    EXPECT_EQ(ui.lamp(), Lamp::Black);

    // Two gaps of 1.5 s keep the wait alive though the reply takes longer than the silence limit:
    // the limit counts from the last byte, not from the request.
    static_assert(2 * 1500 > TLinkThread::kSilenceMs && 1500 < TLinkThread::kSilenceMs);
    pageHandler = [](const QByteArray &) {
        FakeDevice::Reply r{pageReply(7)};
        r.pauseAt = 100;
        r.pauseAfter = 1500;
        r.pauses = 2;
        return r;
    };
    EXPECT_EQ(link->proc().FlashPageRd(7, buf), 0);
    EXPECT_TRUE(prompter.messages.isEmpty());
}

// A page begun and never finished, one byte every 100 ms: the wait for it stays alive for
// 20 s, so only what is tested can end it sooner, however slowly a loaded machine runs.
namespace {
FakeDevice::Reply endlessPage(const QByteArray &req)
{
    return {pageReply(uint16_t(argOf(req))).left(200), 100};
}

// Runs `act` on the UI thread (which pumps events while it waits for the link) once the
// device has begun to answer a request made after this was set up, not at a moment guessed
// on the clock: whatever ends the wait then ends it with most of the reply still to come.
class OnceTheReplyBegins
{
public:
    OnceTheReplyBegins(const FakeDevice &dev, std::function<void()> act) : m_before(dev.requestCount())
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this, &dev, act = std::move(act)] {
            if (!done && dev.requestCount() > m_before && dev.replyBytesSent() > 0) {
                done = true;
                m_poll.stop();
                act();
            }
        });
        m_poll.start(10);
    }
    bool done = false;

private:
    const int m_before;
    QTimer m_poll;
};
// A request as the station's jobs make it: from a thread of its own while this (UI) thread
// turns, so what the link posts and the timers of the test run meanwhile.
int fromAJob(const std::function<int()> &request)
{
    std::atomic<bool> done = false;
    int result = -1;
    std::thread job([&] {
        result = request();
        done = true;
    });
    waitUntil([&] { return done.load(); }, 120000);
    job.join();
    return result;
}
} // namespace

TEST_F(Link, SilenceEndsWithNoAnswerAndCancelEndsTheWaitAtOnce)
{
    connectLcd();
    pageHandler = [](const QByteArray &) { return FakeDevice::Reply{}; };
    uint8_t buf[proto::kPageReply];
    const int before = dev.requestCount();
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(link->proc().FlashPageRd(1, buf), 1);
    EXPECT_GE(t.elapsed(), TLinkThread::kSilenceMs);
    EXPECT_EQ(dev.requestCount() - before, 1) << "no answer is not retried";

    pageHandler = endlessPage;
    const OnceTheReplyBegins press(dev, [&] { link->cancelPressed(); });
    EXPECT_EQ(fromAJob([&] { return link->proc().FlashPageRd(1, buf); }), 2);
    ASSERT_TRUE(press.done);
    EXPECT_GT(dev.replyBytesLeft(), 0) << "ended by the press, not by the page running out";
    EXPECT_TRUE(ui.general.contains("Pressed the cancel button"));
}

TEST_F(Link, ClosingThePortDuringAWaitEndsItAsPortClosed)
{
    connectLcd();
    pageHandler = endlessPage;
    uint8_t buf[proto::kPageReply];
    const OnceTheReplyBegins close(dev, [&] { link->PortClose(); });
    EXPECT_EQ(fromAJob([&] { return link->proc().FlashPageRd(1, buf); }), 3);
    ASSERT_TRUE(close.done);
    EXPECT_GT(dev.replyBytesLeft(), 0) << "ended by the close, not by the page running out";
    EXPECT_EQ(ui.portText, "COMx");
    EXPECT_EQ(link->state().family(), Family::None);
}

TEST_F(Link, ReadingsCountBeyondTheBufferIsAFailedCheck)
{
    connectLcd();
    link->state().setFamily(Family::TFT); // readings are a TFT request; the fake answers any family
    uint8_t field[2], types[256];
    std::vector<uint8_t> buf(1000 + 16, 0xEE);
    struct Case
    {
        uint32_t declared, sent;
        int result;
        uint32_t bytes;
    } cases[] = {{0, 0, 0, 0}, {700, 700, 0, 700}, {1000, 1000, 0, 1000}, {1001, 1001, 4, 0}, {0x7FFFFFFF, 10, 4, 0}};
    for (const Case &c : cases) {
        readingsHandler = [&](const QByteArray &) { return FakeDevice::Reply{readingsReply(c.declared, c.sent)}; };
        std::fill(buf.begin(), buf.end(), 0xEE);
        const auto r = link->proc().ProcessDataRd(0, 0, field, types, buf.data(), 1000);
        EXPECT_EQ(r.result, c.result) << c.declared;
        EXPECT_EQ(r.bytes, c.bytes) << c.declared;
        EXPECT_EQ(buf[1000], 0xEE) << "never past the buffer: " << c.declared;
        if (c.bytes > 1) {
            EXPECT_EQ(buf[1], 7);
        }
    }
    EXPECT_EQ(field[0], 1);
    EXPECT_EQ(types[255], 1);
}

TEST_F(Link, HeaderReplyThatFailsItsCheckEndsTheRequestAtOnce)
{
    connectLcd();
    QByteArray wrongLead = headerReply();
    wrongLead[0] = char(0x55);
    struct Case
    {
        const char *what;
        QByteArray reply;
        bool good;
    } cases[] = {
        {"good", headerReply(), true},
        {"lead byte not 0xAA", wrongLead, false},
        {"bad checksum", headerReply(true), false},
    };
    for (const Case &c : cases) {
        headerHandler = [&](const QByteArray &) { return FakeDevice::Reply{c.reply}; };
        uint8_t record[proto::kHeaderReply + 4];
        std::memset(record, 0xEE, sizeof record);
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(link->proc().HeaderRd(3, record), c.good) << c.what;
        // The caller waits up to 5 s for the reply event; a failed check must not make it wait
        // that out (the reply itself may be held on the line for seconds of a loaded machine).
        EXPECT_LT(t.elapsed(), LinkProc::kHeaderWaitMs) << c.what;
        const QByteArray got(reinterpret_cast<const char *>(record), proto::kHeaderReply);
        if (c.good) {
            EXPECT_EQ(got, c.reply.mid(1)) << c.what;
            EXPECT_EQ(ui.lamp(), Lamp::Grey) << c.what;
        } else {
            EXPECT_EQ(got, QByteArray(proto::kHeaderReply, char(0xEE))) << "a failed reply is not used: " << c.what;
            EXPECT_EQ(ui.lamp(), Lamp::Black) << c.what;
        }
        EXPECT_EQ(record[proto::kHeaderReply], 0xEE) << c.what;
    }
    EXPECT_EQ(dev.requests().back().toHex(), "0bf40300");
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('|').toStdString();
}

// A reply that comes after its caller stopped waiting (a registrar or a machine too slow for
// the wait) is no longer anybody's: it must neither complete the caller's next request nor land
// in a buffer that was handed back, which may by then be another function's stack. The first
// header reply here outlasts its wait; the second read either gets its own reply or is given
// up too, depending on whether the first reply ends within the second's wait.
TEST_F(Link, AReplyGivenUpOnNeverCompletesALaterRequestNorFillsItsBuffer)
{
    connectTft();
    struct Case
    {
        const char *what;
        int firstReplyMs;
    } cases[] = {
        {"the late reply ends while the next read waits", 7500},
        {"the next read is given up before its turn", 12500},
    };
    for (const Case &c : cases) {
        std::atomic<int> headersAsked{0};
        otherHandler = [&](const QByteArray &req) -> FakeDevice::Reply {
            if (req[0] == proto::CmdParameters) {
                QByteArray p(proto::kTftParamsReply, 0);
                p[0] = 2;
                auto *b = reinterpret_cast<uint8_t *>(p.data());
                proto::putLe32(b + 8, proto::wordChecksum(b, 8));
                return {p};
            }
            if (req[0] != proto::CmdHeader)
                return {};
            FakeDevice::Reply r{headerReply(false, argOf(req) + 1)};
            if (headersAsked++ == 0) { // slow, with every gap within the silence limit
                r.pauseAt = 10;
                r.pauses = 9;
                r.pauseAfter = c.firstReplyMs / r.pauses;
            }
            return r;
        };
        std::vector<uint8_t> first(proto::kHeaderReply, 0xEE), second(proto::kHeaderReply, 0xEE);
        ASSERT_FALSE(link->proc().HeaderRd(0, first.data())) << c.what << ": the first reply was to outlast its wait";
        const bool secondRead = link->proc().HeaderRd(1, second.data());
        auto bytes = [](const std::vector<uint8_t> &b) { return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size())); };
        const QByteArray secondAtReturn = bytes(second);
        // The parameters come after every header request still pending, so once they are in,
        // whatever the link was to do with the two header reads is done.
        ASSERT_TRUE(link->proc().ParamRd()) << c.what;
        const QByteArray untouched(proto::kHeaderReply, char(0xEE)), own = headerReply(false, 2).mid(1);
        EXPECT_EQ(bytes(first), untouched) << c.what;
        if (secondRead) {
            EXPECT_EQ(secondAtReturn, own) << c.what << ": reported read before its own reply came";
        }
        EXPECT_EQ(bytes(second), secondRead ? own : untouched) << c.what << ": written after it was given up";
    }
}

TEST_F(Link, ShutdownDuringAWaitEndsTheThreadQuickly)
{
    connectLcd();
    pageHandler = endlessPage;
    uint8_t buf[proto::kPageReply];
    bool shutDown = false;
    const OnceTheReplyBegins shutdown(dev, [&] {
        link->shutdownBegin();
        link->shutdownEnd();
        EXPECT_FALSE(link->threadRunning());
        // The thread was not left to wait the page out (20 s, then the silence limit).
        EXPECT_GT(dev.replyBytesLeft(), 0) << "the thread ended only when the page ran out";
        shutDown = true;
    });
    fromAJob([&] { return link->proc().FlashPageRd(1, buf); });
    EXPECT_TRUE(shutDown);
    EXPECT_FALSE(link->portEnabled());
}

namespace {
QString g_refusingDevice;
int refusingOpen(const char *path, int flags)
{
    if (QString::fromLocal8Bit(path) == g_refusingDevice) {
        errno = EACCES;
        return -1;
    }
    return ::open(path, flags);
}
int refusingAccess(const char *path, int mode)
{
    if (QString::fromLocal8Bit(path) == g_refusingDevice) {
        errno = EACCES;
        return -1;
    }
    return ::access(path, mode);
}
const DeviceCalls kRefusing{refusingOpen, refusingAccess};
} // namespace

// The test runs as root, whom no file mode keeps out: the port layer's calls refuse instead.
TEST_F(Link, DeviceThatRefusesTheUserIsNamedOnceAndLeftClosed)
{
    g_refusingDevice = dev.path();
    setDeviceCalls(&kRefusing);
    struct Restore
    {
        ~Restore() { setDeviceCalls(nullptr); }
    } restore;
    start();
    link->startupPortCheck();
    const QString text = "No permission for " + dev.path() + ": add the user to the dialout group";
    EXPECT_EQ(ui.general.filter("permission"), QStringList{text});
    EXPECT_EQ(link->openPort(), 0);
    EXPECT_EQ(ui.portText, "COMx");
    EXPECT_TRUE(deviceDenied(dev.path()));
    EXPECT_FALSE(deviceDenied(t.file("Zarvo32.ini")));
    ASSERT_EQ(prompter.messages.size(), 1);
    EXPECT_TRUE(prompter.messages[0].startsWith("The COM  could not be opened!"));

    EXPECT_FALSE(link->PortOpen(3, true));
    EXPECT_EQ(ui.general.filter("permission").size(), 1) << "named once, not at every try";
    setDeviceCalls(nullptr);
    EXPECT_TRUE(link->PortOpen(3, true));
    EXPECT_FALSE(link->deniedDevice(dev.path()));

    lang::set(lang::Russian);
    EXPECT_EQ(deviceDeniedText("/dev/ttyUSB0"), "Нет доступа к порту /dev/ttyUSB0: добавьте пользователя в группу dialout");
    lang::set(lang::English);
}

TEST_F(Link, LcdScreenIsTakenOnlyWhenWholeAndChecked)
{
    connectLcd();
    struct Case
    {
        const char *what;
        QByteArray reply;
        int result;
    } cases[] = {
        {"good", lcdScreenReply(), 0},
        {"bad checksum", lcdScreenReply(true), 4},
        {"longer than a screen", lcdScreenReply() + "xyz", 0},
    };
    for (const Case &c : cases) {
        otherHandler = [&](const QByteArray &req) { return req[0] == 0x08 ? FakeDevice::Reply{c.reply} : FakeDevice::Reply{}; };
        std::vector<uint8_t> buf(1024 + 4, 0xEE);
        EXPECT_EQ(link->proc().ScreenRd(buf.data(), 1024), c.result) << c.what;
        const QByteArray got(reinterpret_cast<const char *>(buf.data()), 1024);
        EXPECT_EQ(got, c.result == 0 ? c.reply.left(1024) : QByteArray(1024, char(0xEE))) << "a failed check is not used: " << c.what;
        EXPECT_EQ(buf[1024], 0xEE) << c.what;
        EXPECT_EQ(ui.lamp(), c.result == 0 ? Lamp::Grey : Lamp::Black) << c.what;
    }
    EXPECT_EQ(dev.requests().back().toHex(), "08f71bf9");
    EXPECT_TRUE(ui.linkTexts.contains("Screenshot Read"));

    // Fewer bytes than a screen: the silence limit ends it as no answer, with its message.
    otherHandler = [](const QByteArray &) { return FakeDevice::Reply{lcdScreenReply().left(1000)}; };
    uint8_t buf[1024];
    EXPECT_EQ(link->proc().ScreenRd(buf, sizeof buf), 1);
    EXPECT_EQ(prompter.messages, QStringList{"Link Error"});
}

TEST_F(Link, TftScreenCountsItsBlocksAndEndsOnFailures)
{
    std::atomic<int> corruptBlock{-1}, dropFamilyAt{-1};
    std::atomic<int> requestsOfCorrupt{0};
    otherHandler = [&](const QByteArray &req) -> FakeDevice::Reply {
        if (req[0] != 0x08)
            return {};
        const int b = argOf(req);
        if (b == dropFamilyAt)
            link->state().setFamily(Family::None); // the registrar is gone while this block travels
        if (b == corruptBlock)
            ++requestsOfCorrupt;
        return {tftBlockReply(b, b == corruptBlock)};
    };
    connectTft();
    std::vector<uint8_t> buf(proto::kTftScreenData + 4, 0xEE);
    std::vector<int> progress;
    EXPECT_EQ(link->proc().ScreenRd(buf.data(), proto::kTftScreenData, [&](int n) { progress.push_back(n); }), 0);
    EXPECT_EQ(link->proc().ScreenRd(buf.data(), proto::kTftScreenData), 0);
    for (int b : {0, 1, 177, 319})
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(buf.data()) + b * 480, 480), tftBlockReply(b).left(480)) << b;
    EXPECT_EQ(buf[proto::kTftScreenData], 0xEE);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 320);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(ui.lamp(), Lamp::Grey);

    // A block that never passes its check: asked five times, then the read ends as failed.
    corruptBlock = 100;
    EXPECT_EQ(link->proc().ScreenRd(buf.data(), proto::kTftScreenData), 4);
    EXPECT_EQ(requestsOfCorrupt, 5);
    EXPECT_EQ(link->state().family(), Family::TFT);

    // The registrar gone: the block loop stops instead of asking the rest.
    corruptBlock = -1;
    dropFamilyAt = 50;
    const int before = dev.requestCount();
    EXPECT_EQ(link->proc().ScreenRd(buf.data(), proto::kTftScreenData), 3);
    EXPECT_LE(dev.requestCount() - before, 52);
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('|').toStdString();
}

TEST_F(Link, CancelEndsATftScreenReadWithItsMessage)
{
    otherHandler = [](const QByteArray &req) -> FakeDevice::Reply {
        return req[0] == 0x08 ? FakeDevice::Reply{tftBlockReply(argOf(req)), 0, 40, 100} : FakeDevice::Reply{};
    };
    connectTft();
    std::vector<uint8_t> buf(proto::kTftScreenData);
    int lastProgress = 0;
    // Pressed once blocks have come, whenever a loaded machine lets the first ones through.
    auto progress = [&](int n) {
        if (lastProgress == 0 && n > 0)
            link->cancelPressed();
        lastProgress = n;
    };
    EXPECT_EQ(link->proc().ScreenRd(buf.data(), proto::kTftScreenData, progress), 2);
    EXPECT_GT(lastProgress, 0);
    EXPECT_LT(lastProgress, 320);
    EXPECT_EQ(prompter.messages, QStringList{"Cancel button pressed"});
}

namespace {
// A computer clock the test moves: the link's waits move it on, and nothing else does, so the
// moment a clock request is built is known exactly however late it reaches the line.
std::atomic<int64_t> g_testNowMs{0};
int64_t testNowMs() { return g_testNowMs; }
void testSleepMs(int ms) { g_testNowMs += ms; }
const ClockCalls kTestClock{testNowMs, testSleepMs};
} // namespace

TEST_F(Link, ClockIsSentAtTheStartOfASecondAndItsReplyTold)
{
    setClockCalls(&kTestClock);
    struct Restore
    {
        ~Restore() { setClockCalls(nullptr); }
    } restore;
    std::atomic<int> reply{0xAA};
    otherHandler = [&](const QByteArray &req) -> FakeDevice::Reply {
        if (req[0] != 0x0A)
            return {};
        return reply < 0 ? FakeDevice::Reply{} : FakeDevice::Reply{QByteArray(1, char(reply.load()))};
    };
    connectTft();
    struct Case
    {
        int reply;
        const char *status;
        Lamp lamp;
        QDateTime asked;     // the computer's clock when the request is made
        int fields[6];       // second, minute, hour, day, month, year - 2000 on the line
    } cases[] = {
        {0xAA, "The clock of the device is synchronized with the Computer", Lamp::Grey,
         QDateTime(QDate(2024, 3, 5), QTime(14, 30, 15, 700)), {16, 30, 14, 5, 3, 24}},
        // The next second is in the next year: every field moves with it.
        {0x02, "The clock has not been set, there is a big time difference", Lamp::Grey,
         QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 990)), {0, 0, 0, 1, 1, 25}},
        {0x55, nullptr, Lamp::Grey, QDateTime(QDate(2025, 6, 30), QTime(8, 0, 41, 300)), {42, 0, 8, 30, 6, 25}},
        // silence is a failure, never a success
        {-1, nullptr, Lamp::Black, QDateTime(QDate(2025, 2, 28), QTime(23, 59, 59, 500)), {0, 0, 0, 1, 3, 25}},
    };
    for (const Case &c : cases) {
        reply = c.reply;
        ui.general.clear();
        g_testNowMs = c.asked.toMSecsSinceEpoch();
        EXPECT_EQ(link->proc().SyncDateTime(LinkProc::kClockExchangeMs), c.reply) << c.reply;
        const QByteArray sent = dev.requests().back();
        ASSERT_EQ(sent.size(), 8);
        EXPECT_EQ(sent.left(2).toHex(), "0af5");
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(uint8_t(sent[2 + i]), c.fields[i]) << c.reply << " field " << i;
        // Built early in that second and sent as built: no wait on the clock came after it.
        const QDateTime built = QDateTime::fromMSecsSinceEpoch(g_testNowMs);
        EXPECT_EQ(built.toString("ss mm HH dd MM yy"),
                  QString::asprintf("%02d %02d %02d %02d %02d %02d", c.fields[0], c.fields[1], c.fields[2], c.fields[3],
                                    c.fields[4], c.fields[5]))
            << c.reply;
        EXPECT_GE(built.time().msec(), 10) << c.reply;
        EXPECT_LT(built.time().msec(), 250) << c.reply;
        EXPECT_EQ(ui.general.filter("clock").size(), c.status ? 1 : 0) << c.reply;
        if (c.status) {
            EXPECT_TRUE(ui.general.contains(c.status)) << c.reply;
        }
        EXPECT_EQ(ui.lamp(), c.lamp) << c.reply;
    }

    // An LCD registrar has no clock command: nothing goes on the line.
    link->state().setFamily(Family::LCD);
    const int before = dev.requestCount();
    EXPECT_EQ(link->proc().SyncDateTime(), -1);
    // Served after the clock request: had that sent anything, it would be on the line first.
    link->proc().KeyCodeSend(77);
    ASSERT_TRUE(waitUntil([&] { return dev.requestCount() > before; }, kLinkWaitMs));
    EXPECT_EQ(dev.requests().back().toHex(), "09f64db2");
    EXPECT_EQ(dev.requestCount(), before + 1);
}

TEST_F(Link, KeyCodeLampFollowsTheEchoAndNothingIsSentWithoutARegistrar)
{
    std::atomic<bool> rightEcho{true};
    otherHandler = [&](const QByteArray &req) -> FakeDevice::Reply {
        if (req[0] != 0x09)
            return {};
        return {QByteArray(1, char(0x09)) + char(rightEcho ? req[2] : char(req[2] + 1))};
    };
    connectTft();
    auto press = [&](uint8_t key) {
        ui.lamps.clear();
        link->proc().KeyCodeSend(key);
        return waitUntil([&] { return !ui.lamps.empty() && ui.lamp() != Lamp::Green && ui.lamp() != Lamp::Red; }, kLinkWaitMs);
    };
    ASSERT_TRUE(press(85));
    EXPECT_EQ(dev.requests().back().toHex(), "09f655aa");
    EXPECT_EQ(ui.lamp(), Lamp::Grey);
    rightEcho = false;
    ASSERT_TRUE(press(68));
    EXPECT_EQ(ui.lamp(), Lamp::Black);

    link->state().setFamily(Family::None);
    const int before = dev.requestCount();
    ASSERT_TRUE(press(77));
    EXPECT_EQ(ui.lamp(), Lamp::Black);
    // The next key, with a registrar again, is the only request since.
    link->state().setFamily(Family::TFT);
    rightEcho = true;
    ASSERT_TRUE(press(70));
    EXPECT_EQ(ui.lamp(), Lamp::Grey);
    EXPECT_EQ(dev.requestCount(), before + 1);
    EXPECT_EQ(dev.requests().back().toHex(), "09f646b9");
}

TEST_F(Link, BusyFlagRefusesOverlapsAndARefusedDownloadRunsOnceItIsFree)
{
    connectLcd();
    LinkState &state = link->state();
    struct Ui : DownloadUi
    {
        void InitProgress(int) override {}
        void SetProgress(int) override {}
        void AddProgress(int) override {}
        void hideProgress() override {}
        void EndDataRead() override {}
        void setLinkPanel(const QString &) override {}
        void generalStatus(const QString &t) override { general << t; }
        void lampIdle() override {}
        void processListChanged() override {}
        bool askRetry(const QString &) override { return false; }
        void reportFailure(const QString &) override {}
        QStringList general;
    } dui;
    Downloader downloader(link->proc(), state, dui, t.path());
    int deferredStarts = 0;
    downloader.setDeferredStart([&] { ++deferredStarts; });
    {
        BusyGuard screen(state, Operation::Screen);
        ASSERT_TRUE(screen);
        EXPECT_FALSE(BusyGuard(state, Operation::Dump)) << "one holder at a time";
        const int before = dev.requestCount();
        downloader.run();
        EXPECT_EQ(dev.requestCount(), before) << "nothing sent while busy";
        EXPECT_EQ(dui.general, QStringList{"The device is busy reading data"});
        QCoreApplication::processEvents();
        EXPECT_EQ(deferredStarts, 0);
    }
    EXPECT_FALSE(state.busy());
    EXPECT_TRUE(waitUntil([&] { return deferredStarts == 1; }, kLinkWaitMs)) << "started once the screen read ended";
    { BusyGuard again(state, Operation::Screen); }
    QCoreApplication::processEvents();
    EXPECT_EQ(deferredStarts, 1) << "only once";

    // Refused by a download in hand: nothing is deferred (the download in hand is the one).
    {
        BusyGuard download(state, Operation::Download);
        downloader.run();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(deferredStarts, 1);
}
