// The link thread's life, its request mailbox (the caller's side) and its loop, and what it
// posts to the UI thread. The byte-level transport is in
// linktransport.cpp, the exchanges of each request in linkexchanges.cpp.
#include "link/linkthread.h"

#include "link/linkstate.h"
#include "link/linkui.h"
#include "link/portlist.h"
#include "link/protocol.h"
#include "base/failuretexts.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/logging.h"
#include "base/prompter.h"

#include <QDateTime>
#include <chrono>
#include <cstring>
#include <vector>

using namespace std::chrono;
using proto::Family;

namespace devlink {

namespace {
int64_t systemNowMs() { return QDateTime::currentMSecsSinceEpoch(); }
void systemSleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
const ClockCalls kSystemClock{systemNowMs, systemSleepMs};
// The pointer is atomic, so the link thread takes whichever clock was put in last without a lock;
// a null pointer puts the system clock back.
std::atomic<const ClockCalls *> g_clock{&kSystemClock};
} // namespace

void setClockCalls(const ClockCalls *calls) { g_clock = calls ? calls : &kSystemClock; }
const ClockCalls &systemClockCalls() { return kSystemClock; }
const ClockCalls &currentClockCalls() { return *g_clock; }

TLinkThread::TLinkThread(LinkState &state, LinkUi &ui, PortOwner &owner, QString mainIniPath)
    : m_state(state), m_ui(ui), m_owner(owner), m_mainIniPath(std::move(mainIniPath))
{
    // The registrar's line: 38400 baud, 8 data bits, no parity, 1 stop bit, no flow control.
    m_port.SetReadTimeout(kPortReadTimeoutMs);
    m_port.SetBaudRate(br38400);
    m_port.SetParity(paNone);
    m_port.SetStopBits(sb10);
    m_port.SetDataBits(da8);
    m_port.SetFlowControl(fcNone);
}

TLinkThread::~TLinkThread()
{
    // The destructor waits for the thread with no time limit. TerminateEvent goes in before the
    // posting to the UI stops, so the loop sees it.
    if (m_thread.joinable()) {
        post(TerminateEvent);
        m_post.stop();
        m_thread.join();
    }
}

void TLinkThread::start()
{
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
}

void TLinkThread::stop()
{
    // stop() neither waits nor joins; finish() or the destructor does that later.
    m_post.stop(); // the window is closing: nothing more is shown in it
    post(TerminateEvent);
}

bool TLinkThread::finish(int ms)
{
    if (!m_thread.joinable())
        return true;
    post(TerminateEvent);
    // m_ended is checked first, so a thread that has already ended is not waited for again.
    const bool inTime = m_ended || m_endedEvent.wait(ms);
    if (!inTime)
        qCWarning(lcLink) << "link thread did not end within" << ms << "ms";
    m_post.stop();
    m_thread.join();
    return inTime;
}

bool TLinkThread::openPort(const QString &path)
{
    m_port.SetDeviceName(path);
    m_port.Open();
    if (!m_port.Enabled())
        return false;
    // The open time is noted in steady ticks, so the first settle can count kVersionDelayMs from
    // the moment the port opened.
    m_port.SetRTSState(false);
    m_openedAt = steady_clock::now().time_since_epoch().count();
    return true;
}

void TLinkThread::closePort() { m_port.Close(); }

// ---- requests (UI thread) ----

void TLinkThread::beginRequest(Request r, Reply reply)
{
    // This runs with the mailbox locked. Each request takes a fresh generation, recorded under its
    // kind. lastResult goes back to Ok, and the reply is reset so that a signal meant for an
    // earlier request cannot end this wait.
    m_mailbox.posted[r] = ++m_mailbox.generation;
    m_mailbox.lastResult = Ok;
    m_replies[reply].reset();
}

void TLinkThread::requestPortList()
{
    // Port listing and version requests take no generation, so abandon() does not stop them.
    m_replies[ComPortListCreated].reset();
    post(CheckDeviceConnect);
}

void TLinkThread::requestVersion() { post(RdVersion); }

void TLinkThread::requestParameters()
{
    {
        std::lock_guard g(m_mailbox.mutex);
        beginRequest(ParamRdEvent, DataReadedEvent);
    }
    post(ParamRdEvent);
}

void TLinkThread::requestPage(uint16_t page, uint8_t *buffer)
{
    {
        std::lock_guard g(m_mailbox.mutex);
        beginRequest(FlashPageRd, DataReadedEvent);
        m_mailbox.page = page;
        m_mailbox.pageBuf = buffer;
    }
    post(FlashPageRd);
}

void TLinkThread::requestSector(uint16_t sector, uint8_t *buffer)
{
    {
        std::lock_guard g(m_mailbox.mutex);
        beginRequest(FlashSectorRd, DataReadedEvent);
        m_mailbox.sector = sector;
        m_mailbox.sectorBuf = buffer;
    }
    post(FlashSectorRd);
}

void TLinkThread::requestHeader(uint16_t index, uint8_t *record)
{
    {
        std::lock_guard g(m_mailbox.mutex);
        beginRequest(HeaderRd, HeaderReaded);
        m_mailbox.headerIndex = index;
        m_mailbox.headerBuf = record;
    }
    post(HeaderRd);
}

void TLinkThread::requestReadings(uint16_t index, uint16_t first, uint8_t *field2, uint8_t *types, uint8_t *buffer,
                                  uint32_t capacity)
{
    {
        std::lock_guard g(m_mailbox.mutex);
        beginRequest(ProcessDataRd, DataReadedEvent);
        m_mailbox.procIndex = index;
        m_mailbox.firstReading = first;
        m_mailbox.field2 = field2;
        m_mailbox.typeTable = types;
        m_mailbox.readings = buffer;
        m_mailbox.readingsCapacity = capacity;
        // The count starts at zero, so ProcessDataRd's stall check measures only this request's
        // bytes.
        m_mailbox.bytesReceived = 0;
    }
    post(ProcessDataRd);
}

void TLinkThread::requestClock()
{
    // The clock request has no generation: -1 marks no reply yet, and resetting the event keeps an
    // earlier request's signal from ending the next wait.
    m_mailbox.clockReply = -1;
    m_replies[DateTimeSynchronized].reset();
    post(SyncDateTimeEvent);
}

void TLinkThread::requestScreen(uint8_t *buffer, uint32_t capacity)
{
    {
        std::lock_guard g(m_mailbox.mutex);
        beginRequest(ScreenRdEvent, ScrReadedEvent);
        m_mailbox.screen = buffer;
        m_mailbox.screenCapacity = capacity;
        m_mailbox.screenBlocks = 0;
        // Until the thread records an outcome, screenResult reads NoAnswer.
        m_mailbox.screenResult = NoAnswer;
    }
    post(ScreenRdEvent);
}

void TLinkThread::requestKey(uint8_t key)
{
    m_mailbox.key = key;
    post(SendKeyCode);
}

bool TLinkThread::waitReply(Reply reply, int ms)
{
    const bool came = m_replies[reply].wait(ms);
    // A caller on the UI thread itself (a test) sees what the link showed meanwhile.
    if (m_post.onUiThread())
        m_post.flush();
    return came;
}

void TLinkThread::abandon()
{
    std::lock_guard g(m_mailbox.mutex);
    // All kinds share one counter, so this makes whichever request is in flight stale, whatever
    // its kind.
    ++m_mailbox.generation;
}

// ---- the thread ----

uint32_t TLinkThread::liveGeneration(Request r) const
{
    // A request is live only if no request of any kind and no abandon() came after it. For
    // example, a page posted at generation 7 followed by abandon() (8) gives 0, and the page is
    // never sent.
    return m_mailbox.posted[r] == m_mailbox.generation ? m_mailbox.posted[r] : 0;
}

void TLinkThread::endRequest(uint32_t generation, Reply reply, std::atomic<int> &slot, int result)
{
    std::lock_guard g(m_mailbox.mutex);
    // This check holds the same lock that abandon() takes, so once abandon() returns, no result or
    // reply for the old request can land.
    if (generation != m_mailbox.generation)
        return;
    slot = result;
    setReply(reply);
}

bool TLinkThread::copyOut(uint32_t generation, uint8_t *dest, const uint8_t *src, size_t n)
{
    std::lock_guard g(m_mailbox.mutex);
    // A caller that named no buffer is treated like a stale request: nothing is copied and false
    // is returned.
    if (generation != m_mailbox.generation || !dest)
        return false;
    std::memcpy(dest, src, n);
    return true;
}

void TLinkThread::run()
{
    for (;;) {
        const int r = m_requests.waitAny();
        if (r == TerminateEvent)
            break;
        // Codes below 1 other than TerminateEvent are ignored.
        if (r > 0)
            serve(r);
    }
    // m_ended is set before the replies are aborted, so a caller woken by the abort sees running()
    // false. m_endedEvent is set last, for finish().
    m_ended = true;
    for (LinkEvent &reply : m_replies)
        reply.abort(); // nobody is left to answer a caller still waiting
    m_endedEvent.set();
}

void TLinkThread::serve(int request)
{
    // A failing handler is logged and reported, and the loop goes on to the next request. serve
    // itself signals no reply, so a caller still waiting runs out its own timeout.
    try {
        switch (request) {
        case CheckDeviceConnect: GetComPortList(); break;
        case RdVersion: VersionRead(); break;
        case HeaderRd: HeaderRead(); break;
        case ProcessDataRd: ReadingsRead(); break;
        case SyncDateTimeEvent: ClockSet(); break;
        case FlashPageRd: PageRead(); break;
        case FlashSectorRd: SectorRead(); break;
        case ParamRdEvent: ParametersRead(); break;
        case ScreenRdEvent: ScreenRead(); break;
        case SendKeyCode: KeyCodeSend(); break;
        default: break;
        }
    } catch (const std::exception &e) {
        qCWarning(lcLink) << "request" << request << "failed:" << e.what();
        reportFailure("LinkThread::Execute");
    }
}

// ---- what the link posts to the UI thread ----

void TLinkThread::showStatus(const QString &text)
{
    m_status = text;
    // text is captured by value because the post runs later on the UI thread; m_status keeps it on
    // the link thread.
    m_post.post([this, text] { m_ui.showLinkStatus(text); });
}

void TLinkThread::generalStatus(const QString &text)
{
    m_status = text;
    m_post.post([this, text] { m_ui.generalStatus(text); });
}

void TLinkThread::reportFailure(failures::Handler name)
{
    // The failure text is built here on the link thread; only showing it is posted.
    m_post.post([text = failureText(name)] { reportException(text); });
}

void TLinkThread::setLamp(Lamp lamp)
{
    // After red, the link thread sleeps until kRedLampMs has passed before posting any colour. Red
    // at 0 ms and grey asked at 100 ms is posted at kRedLampMs.
    if (m_redSince != steady_clock::time_point{})
        std::this_thread::sleep_until(m_redSince + milliseconds(kRedLampMs));
    m_redSince = lamp == Lamp::Red ? steady_clock::now() : steady_clock::time_point{};
    m_post.post([this, lamp] { m_ui.setLamp(lamp); });
}

void TLinkThread::lampBusy() { setLamp(Lamp::Green); }

void TLinkThread::lampOk() { setLamp(Lamp::Grey); }

void TLinkThread::lampFailed()
{
    // The second call waits out the red period, so the red is visible before black replaces it.
    setLamp(Lamp::Red);
    setLamp(Lamp::Black);
}

void TLinkThread::lampRed() { setLamp(Lamp::Red); }

void TLinkThread::waitFailureMessage(int result)
{
    QString text;
    // Cancelled gives a box only when cancelQuietly was clear; exchange() clears the flag as it
    // reads it, so a quiet cancel silences one message. Ok and CheckFailed show nothing.
    if (result == NoAnswer)
        text = tr2("Ошибка связи", "Link Error");
    else if (result == Cancelled && !m_state.cancelQuietly.exchange(false))
        text = tr2("Нажата кнопка отмены", "Cancel button pressed");
    else if (result == PortClosed)
        text = tr2("Прибор отключен", "The instrument is disconnected");
    if (!text.isEmpty())
        m_post.post([this, text] {
            m_ui.generalStatus(text); // kept in the history after the box is closed
            prompter().notice(text);
        });
}

} // namespace devlink
