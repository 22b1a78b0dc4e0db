#include "link/linkthread.h"

#include "link/linkstate.h"
#include "link/linkui.h"
#include "link/portlist.h"
#include "link/protocol.h"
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
// Between two looks at the input queue: a cancel or a closed port ends a wait within this.
constexpr int kPollMs = 1;
// Clearing the input queue: discard, give the rest of a late reply this long to arrive, and
// discard again, at most this many rounds (a registrar still sending is not waited for forever).
constexpr int kPurgeSettleMs = 250;
constexpr int kPurgeRounds = 10;
// The registrar takes a new request only a moment after its last reply: before an LCD page,
// a TFT sector and an LCD screen.
constexpr int kPageSettleMs = 5;
constexpr int kSectorSettleMs = 2;
constexpr int kLcdScreenSettleMs = 10;
// The clock request is built this long after the start of a second: the registrar takes the
// time sent as of the start of that second.
constexpr int kClockSendInSecondMs = 10;
// A TFT screen read stops after this many blocks that failed their check.
constexpr int kTftScreenFailures = 5;
// A readings block is waited for in steps of this many bytes, and whatever is waiting (up to
// the chunk) is taken at once.
constexpr int kReadingsWaitBytes = 1024;
constexpr size_t kReadingsChunk = 64 * 1024;

void sleepMs(int ms) { std::this_thread::sleep_for(milliseconds(ms)); }
const uint8_t *bytes(const QByteArray &b) { return reinterpret_cast<const uint8_t *>(b.constData()); }

int64_t systemNowMs() { return QDateTime::currentMSecsSinceEpoch(); }
const ClockCalls kSystemClock{systemNowMs, sleepMs};
std::atomic<const ClockCalls *> g_clock{&kSystemClock};
} // namespace

void setClockCalls(const ClockCalls *calls) { g_clock = calls ? calls : &kSystemClock; }
const ClockCalls &systemClockCalls() { return kSystemClock; }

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
    if (m_thread.joinable()) {
        post(TerminateEvent);
        m_sync.stop();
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
    m_sync.stop(); // the window is closing: no more calls into it from the link thread
    post(TerminateEvent);
}

bool TLinkThread::finish(int ms)
{
    if (!m_thread.joinable())
        return true;
    post(TerminateEvent);
    const bool inTime = m_ended || waitPumping(m_endedEvent, ms) == 0;
    if (!inTime)
        qCWarning(lcLink) << "link thread did not end within" << ms << "ms";
    // A synchronised call that has not started can no longer be served: drop it so the
    // thread can finish its request (the cancel flag and the closed port end it quickly).
    m_sync.stop();
    m_thread.join();
    return inTime;
}

bool TLinkThread::openPort(const QString &path)
{
    m_port.SetDeviceName(path);
    m_port.Open();
    if (!m_port.Enabled())
        return false;
    m_port.SetRTSState(false);
    m_openedAt = steady_clock::now().time_since_epoch().count();
    return true;
}

void TLinkThread::closePort() { m_port.Close(); }

// ---- requests (UI thread) ----

void TLinkThread::beginRequest(Request r, Reply reply)
{
    m_mailbox.posted[r] = ++m_mailbox.generation;
    m_mailbox.lastResult = Ok;
    m_replies[reply].reset();
}

void TLinkThread::requestPortList()
{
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
        m_mailbox.bytesReceived = 0;
    }
    post(ProcessDataRd);
}

void TLinkThread::requestClock()
{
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
        m_mailbox.screenResult = NoAnswer;
    }
    post(ScreenRdEvent);
}

void TLinkThread::requestKey(uint8_t key)
{
    m_mailbox.key = key;
    post(SendKeyCode);
}

bool TLinkThread::waitReply(Reply reply, int ms) { return waitPumping(m_replies[reply], ms) == 0; }

void TLinkThread::abandon()
{
    std::lock_guard g(m_mailbox.mutex);
    ++m_mailbox.generation;
}

// ---- the thread ----

uint32_t TLinkThread::liveGeneration(Request r) const
{
    return m_mailbox.posted[r] == m_mailbox.generation ? m_mailbox.posted[r] : 0;
}

void TLinkThread::endRequest(uint32_t generation, Reply reply, std::atomic<int> &slot, int result)
{
    std::lock_guard g(m_mailbox.mutex);
    if (generation != m_mailbox.generation)
        return;
    slot = result;
    setReply(reply);
}

bool TLinkThread::copyOut(uint32_t generation, uint8_t *dest, const uint8_t *src, size_t n)
{
    std::lock_guard g(m_mailbox.mutex);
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
        if (r > 0)
            serve(r);
    }
    m_ended = true;
    m_endedEvent.set();
}

void TLinkThread::serve(int request)
{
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
        m_sync.synchronize([] { reportException(QStringLiteral("Exception in LinkThread::Execute()")); });
    }
}

// ---- synchronised calls ----

void TLinkThread::showStatus(const QString &text)
{
    m_status = text;
    m_sync.synchronize([this, text] { m_ui.showLinkStatus(text); });
}

void TLinkThread::generalStatus(const QString &text)
{
    m_status = text;
    m_sync.synchronize([this, text] { m_ui.generalStatus(text); });
}

void TLinkThread::lampBusy()
{
    m_sync.synchronize([this] {
        if (m_ui.lamp() == Lamp::Red)
            pumpFor(kRedLampMs);
        m_ui.setLamp(Lamp::Green);
    });
}

void TLinkThread::lampOk()
{
    m_sync.synchronize([this] {
        if (m_ui.lamp() == Lamp::Red)
            pumpFor(kRedLampMs);
        m_ui.setLamp(Lamp::Grey);
    });
}

void TLinkThread::lampFailed()
{
    m_sync.synchronize([this] {
        m_ui.setLamp(Lamp::Red);
        pumpFor(kRedLampMs);
        m_ui.setLamp(Lamp::Black);
    });
}

void TLinkThread::lampRed()
{
    m_sync.synchronize([this] {
        if (m_ui.lamp() == Lamp::Red)
            pumpFor(kRedLampMs);
        m_ui.setLamp(Lamp::Red);
    });
}

void TLinkThread::waitFailureMessage(int result)
{
    QString text;
    if (result == NoAnswer)
        text = tr2("Ошибка связи", "Link Error");
    else if (result == Cancelled && !m_state.cancelQuietly.exchange(false))
        text = tr2("Нажата кнопка отмены", "Cancel button pressed");
    else if (result == PortClosed)
        text = tr2("Прибор отключен", "The instrument is disconnected");
    if (!text.isEmpty())
        m_sync.synchronize([this, text] {
            m_ui.generalStatus(text); // kept in the history after the box is closed
            prompter().notice(text);
        });
}

// ---- byte-level helpers ----

bool TLinkThread::sleepUnlessCancelled(int ms)
{
    const auto end = steady_clock::now() + milliseconds(ms);
    while (steady_clock::now() < end) {
        if (m_state.cancel)
            return false;
        sleepMs(kPollMs);
    }
    return true;
}

void TLinkThread::RdBufClear()
{
    try {
        for (int round = 0; round < kPurgeRounds; ++round) {
            if (m_port.InQueCount() <= 0)
                return;
            m_port.PurgeIn();
            if (!sleepUnlessCancelled(kPurgeSettleMs))
                return;
        }
    } catch (const std::exception &) {
        m_sync.synchronize([] { reportException(QStringLiteral("Exception in LinkThread::RdBufClear()")); });
    }
}

TLinkThread::Settle TLinkThread::settleLine(int64_t boundMs, bool &discarded)
{
    discarded = false;
    m_state.lineSettling = true;
    const struct Clear {
        std::atomic<bool> &flag;
        ~Clear() { flag = false; }
    } clear{m_state.lineSettling};
    try {
        const auto start = steady_clock::now();
        // A line opened a while ago whose input is still empty has been quiet since it opened
        // (the start-up waits before its first request): no need to wait again.
        const int64_t opened = m_openedAt.exchange(0);
        auto quietSince = start;
        if (opened && m_port.InQueCount() == 0)
            quietSince = std::min(start, steady_clock::time_point(steady_clock::duration(opened)));
        for (;;) {
            if (m_state.cancel)
                return Settle::Cancelled;
            const int waiting = m_port.InQueCount();
            if (waiting < 0)
                return Settle::PortClosed;
            const auto now = steady_clock::now();
            if (waiting > 0) {
                m_port.PurgeIn();
                discarded = true;
                quietSince = now;
            } else if (now - quietSince >= milliseconds(kLineSettleMs)) {
                return Settle::Settled;
            }
            if (now - start > milliseconds(boundMs))
                return Settle::Busy;
            sleepMs(kPollMs);
        }
    } catch (const std::exception &) {
        m_sync.synchronize([] { reportException(QStringLiteral("Exception in LinkThread::RdBufClear()")); });
        return Settle::PortClosed;
    }
}

bool TLinkThread::SendByte(const QByteArray &data)
{
    try {
        TComm &c = m_port;
        if (!c.Enabled())
            return false;
        for (int out = c.OutQueCount(); out > 0 && !m_state.cancel; out = c.OutQueCount()) {
            RdBufClear();
            sleepMs(kPollMs);
        }
        const int n = c.Write(data.constData(), int(data.size()));
        if (n == data.size()) {
            m_crc = proto::frameChecksum(bytes(data), size_t(n), m_crc);
            return true;
        }
        m_sync.synchronize([this] { m_owner.portLost(); });
        m_state.setFamily(Family::None);
        return false;
    } catch (const std::exception &) {
        m_sync.synchronize([] { reportException(QStringLiteral("Exception in LinkThread::SendByte()")); });
        return false;
    }
}

int TLinkThread::receiveWait(int count)
{
    int last = -2;
    auto changed = steady_clock::now();
    for (;;) {
        if (m_state.cancel)
            return Cancelled;
        const int n = m_port.InQueCount();
        if (n >= count)
            return Ok;
        const auto now = steady_clock::now();
        if (n != last) {
            last = n;
            changed = now;
        } else {
            if (n < 0)
                return PortClosed;
            if (now - changed > milliseconds(kSilenceMs))
                return NoAnswer;
        }
        sleepMs(kPollMs);
    }
}

int TLinkThread::receiveInto(uint8_t *buffer, int count)
{
    int got = 0;
    auto changed = steady_clock::now();
    for (;;) {
        if (m_state.cancel)
            return Cancelled;
        const int waiting = m_port.InQueCount();
        if (waiting < 0)
            return PortClosed;
        if (waiting > 0) {
            const int n = m_port.Read(buffer + got, std::min(waiting, count - got));
            if (n > 0) {
                got += n;
                changed = steady_clock::now();
            }
        }
        if (got >= count)
            return Ok;
        if (steady_clock::now() - changed > milliseconds(kSilenceMs))
            return NoAnswer;
        sleepMs(kPollMs);
    }
}

int TLinkThread::receiveVersion(uint8_t *reply, int &n)
{
    n = 0;
    int last = -1;
    auto changed = steady_clock::now();
    for (;;) {
        if (m_state.cancel)
            return Cancelled;
        const int waiting = m_port.InQueCount();
        if (waiting < 0)
            return n >= proto::kLcdVersionReply ? -1 : PortClosed;
        if (waiting > 0 && n < proto::kTftVersionMax) {
            const int got = m_port.Read(reply + n, std::min(waiting, proto::kTftVersionMax - n));
            if (got > 0)
                n += got;
        }
        const auto now = steady_clock::now();
        if (n != last) {
            last = n;
            changed = now;
        }
        const auto quiet = now - changed;
        if (n > proto::kLcdVersionReply && (n == proto::kTftVersionMax || std::memchr(reply + 5, 0, size_t(n - 5))))
            return Ok;
        if (n == proto::kLcdVersionReply && proto::lcdVersionLooksGood(reply) && quiet >= milliseconds(kVersionSettleMs))
            return Ok;
        if (quiet > milliseconds(kSilenceMs))
            return n >= proto::kLcdVersionReply ? Ok : NoAnswer;
        sleepMs(kPollMs);
    }
}

// ---- handlers ----

void TLinkThread::GetComPortList()
{
    ports::Listing listing;
    try {
        const IniFile ini(m_mainIniPath);
        listing = ports::listPorts(ini);
    } catch (const std::exception &) {
        m_sync.synchronize([] { reportException(QStringLiteral("Exception in GetComPortList()")); });
    }
    m_sync.synchronize([this, &listing] { m_owner.choosePort(listing); });
    setReply(ComPortListCreated);
}

void TLinkThread::VersionRead()
{
    showStatus(tr2("Чтение версии", "Version Read"));
    lampBusy();
    // Bytes of an earlier program's reply can take as long as the longest reply on the line.
    const int64_t boundMs = proto::longestReplyBytes(m_state.family()) * 10 * 1000 / TComm::baudValue(br38400) + kSilenceMs;
    uint8_t reply[proto::kTftVersionMax];
    int n = 0;
    for (int attempts = 0, quietAttempts = 0;;) {
        bool discarded = false;
        const Settle settled = settleLine(boundMs, discarded);
        if (settled == Settle::Cancelled || settled == Settle::PortClosed)
            return lampFailed();
        if (settled == Settle::Busy) {
            generalStatus(tr2("Проверьте подключение", "Check Connection"));
            return lampFailed();
        }
        m_crc = 0x5AA5;
        SendByte(proto::versionRequest());
        if (!m_port.Enabled())
            return lampFailed();
        const int r = receiveVersion(reply, n);
        if (r < 0) {
            generalStatus(tr2("Проверьте подключение", "Check Connection"));
            return lampFailed();
        }
        if (r != Ok)
            return waitFailureMessage(r);
        if (n == proto::kLcdVersionReply ? proto::lcdVersionLooksGood(reply) : proto::tftVersionGood(reply, n))
            break;
        // Garbage after a line that was still carrying an old reply is most likely that reply's
        // tail (the terminal held some of it back): it counts against the registrar only in the
        // larger allowance, which a device that talks on its own (not a registrar) soon uses up.
        quietAttempts += discarded ? 0 : 1;
        if (quietAttempts >= kVersionAttempts || ++attempts >= kVersionAttemptsInAll) {
            m_state.setFamily(Family::None);
            return lampFailed();
        }
        qCDebug(lcLink) << "version reply garbled (" << n << "bytes ), asking again";
    }
    m_sync.synchronize([this] { m_owner.rememberPort(); });
    m_state.announce = true;
    // An LCD reply whose firmware month is impossible is the registrar's own answer, not noise.
    const bool lcd = n == proto::kLcdVersionReply;
    if (lcd && !proto::lcdVersionMonthGood(reply)) {
        m_state.setFamily(Family::None);
        return lampFailed();
    }
    const proto::VersionInfo v = lcd ? proto::decodeLcdVersion(reply) : proto::decodeTftVersion(reply, n);
    m_state.setVersion(v);
    m_state.setFamily(v.family);
    lampOk();
    generalStatus(proto::versionText(v));
    m_sync.synchronize([this] { m_ui.versionAccepted(); });
}

void TLinkThread::ParametersRead()
{
    uint32_t gen = 0;
    {
        std::lock_guard g(m_mailbox.mutex);
        gen = liveGeneration(ParamRdEvent);
    }
    const Family family = m_state.family();
    if (family == Family::None || !gen)
        return;
    showStatus(tr2("Чтение параметров", "Parameters Read"));
    lampBusy();
    RdBufClear();
    m_crc = 0x5AA5;
    SendByte(proto::parametersRequest());
    const int size = family == Family::LCD ? proto::kLcdParamsReply : proto::kTftParamsReply;
    const int r = receiveWait(size);
    if (r != Ok) {
        waitFailureMessage(r);
        lampFailed();
        return;
    }
    uint8_t reply[proto::kLcdParamsReply];
    if (m_port.Read(reply, size) != size) {
        lampFailed();
        return;
    }
    if (family == Family::LCD) {
        proto::LcdParams p;
        if (proto::decodeLcdParams(reply, p) != proto::ParamsCheck::Ok) {
            lampRed();
            return;
        }
        m_state.setLcdParams(p);
    } else {
        const auto count = proto::decodeTftParams(reply);
        if (!count) {
            lampFailed();
            return;
        }
        m_state.setTftProcessCount(*count);
    }
    lampOk();
    endRequest(gen, DataReadedEvent, m_mailbox.lastResult, Ok);
}

void TLinkThread::endDataRequest(uint32_t generation, int result)
{
    if (result == Ok)
        lampOk();
    else
        lampFailed();
    endRequest(generation, DataReadedEvent, m_mailbox.lastResult, result);
}

void TLinkThread::PageRead()
{
    uint32_t gen = 0;
    uint16_t page = 0;
    uint8_t *dest = nullptr;
    {
        std::lock_guard g(m_mailbox.mutex);
        gen = liveGeneration(FlashPageRd);
        page = m_mailbox.page;
        dest = m_mailbox.pageBuf;
    }
    if (!gen)
        return;
    if (m_state.family() != Family::LCD)
        return endRequest(gen, DataReadedEvent, m_mailbox.lastResult, PortClosed);
    lampBusy();
    sleepMs(kPageSettleMs);
    RdBufClear();
    const QByteArray req = proto::pageRequest(page);
    m_crc = 0x5AA5;
    SendByte(req);
    int r = receiveWait(proto::kPageReply);
    uint8_t reply[proto::kPageReply];
    if (r == Ok) {
        const int got = m_port.Read(reply, proto::kPageReply);
        if (got < 0)
            r = PortClosed;
        else if (got != proto::kPageReply || !proto::frameChecksumGood(req, reply, proto::kPageReply))
            r = CheckFailed;
    }
    if (r == Ok)
        copyOut(gen, dest, reply, proto::kPageReply);
    endDataRequest(gen, r);
}

void TLinkThread::SectorRead()
{
    uint32_t gen = 0;
    uint16_t sector = 0;
    uint8_t *dest = nullptr;
    {
        std::lock_guard g(m_mailbox.mutex);
        gen = liveGeneration(FlashSectorRd);
        sector = m_mailbox.sector;
        dest = m_mailbox.sectorBuf;
    }
    if (!gen)
        return;
    if (m_state.family() == Family::None)
        return endRequest(gen, DataReadedEvent, m_mailbox.lastResult, PortClosed);
    lampBusy();
    sleepMs(kSectorSettleMs);
    RdBufClear();
    SendByte(proto::sectorRequest(sector));
    std::vector<uint8_t> reply(proto::kSectorReply);
    int r = receiveInto(reply.data(), proto::kSectorReply);
    if (r == Ok && !proto::wordChecksumGood(reply.data(), proto::kSectorReply))
        r = CheckFailed;
    if (r == Ok)
        copyOut(gen, dest, reply.data(), proto::kSectorReply);
    endDataRequest(gen, r);
}

void TLinkThread::HeaderRead()
{
    uint32_t gen = 0;
    uint16_t index = 0;
    uint8_t *dest = nullptr;
    {
        std::lock_guard g(m_mailbox.mutex);
        gen = liveGeneration(HeaderRd);
        index = m_mailbox.headerIndex;
        dest = m_mailbox.headerBuf;
    }
    if (!gen)
        return;
    lampBusy();
    RdBufClear();
    SendByte(proto::headerRequest(index));
    // Every ending signals the reply: a caller left waiting for a reply that cannot come
    // would only learn of the failure when its own limit runs out.
    auto fail = [&](int r, bool message) {
        if (message)
            waitFailureMessage(r);
        lampFailed();
        endRequest(gen, HeaderReaded, m_mailbox.lastResult, r);
    };
    int r = receiveWait(1);
    if (r != Ok)
        return fail(r, true);
    uint8_t lead = 0;
    if (m_port.Read(&lead, 1) != 1 || lead != proto::kLead)
        return fail(NoAnswer, false);
    r = receiveWait(proto::kHeaderReply);
    if (r != Ok)
        return fail(r, true);
    uint8_t reply[proto::kHeaderReply];
    if (m_port.Read(reply, proto::kHeaderReply) != proto::kHeaderReply
        || !proto::wordChecksumGood(reply, proto::kHeaderReply))
        return fail(CheckFailed, false);
    copyOut(gen, dest, reply, proto::kHeaderReply);
    lampOk();
    endRequest(gen, HeaderReaded, m_mailbox.lastResult, Ok);
}

void TLinkThread::ReadingsRead()
{
    uint32_t gen = 0, capacity = 0;
    uint16_t index = 0, first = 0;
    uint8_t *field2 = nullptr, *types = nullptr, *dest = nullptr;
    {
        std::lock_guard g(m_mailbox.mutex);
        gen = liveGeneration(ProcessDataRd);
        index = m_mailbox.procIndex;
        first = m_mailbox.firstReading;
        field2 = m_mailbox.field2;
        types = m_mailbox.typeTable;
        dest = m_mailbox.readings;
        capacity = dest ? m_mailbox.readingsCapacity : 0;
    }
    if (!gen)
        return;
    auto end = [&](int r, bool message) {
        if (message)
            waitFailureMessage(r);
        endDataRequest(gen, r);
    };
    lampBusy();
    RdBufClear();
    SendByte(proto::readingsRequest(index, first));
    int r = receiveWait(1);
    if (r != Ok)
        return end(r, true);
    uint8_t lead = 0;
    if (m_port.Read(&lead, 1) != 1 || lead != proto::kLead)
        return end(NoAnswer, false);
    uint8_t head[2 + proto::kTypeTable + 4];
    r = receiveWait(int(sizeof head));
    if (r != Ok)
        return end(r, true);
    if (m_port.Read(head, int(sizeof head)) != int(sizeof head))
        return end(CheckFailed, false);
    copyOut(gen, field2, head, 2);
    copyOut(gen, types, head + 2, proto::kTypeTable);
    const uint32_t total = proto::getLe32(head + 2 + proto::kTypeTable);
    // A count the caller's buffer cannot hold is a broken reply, not a reason to write past it.
    if (total > capacity)
        return end(CheckFailed, false);
    // Whatever is waiting is taken at once: a terminal holds back its sender until its queue
    // is nearly empty, so reading only the 1024 bytes waited for would stall the transfer.
    std::vector<uint8_t> chunk(kReadingsChunk);
    uint32_t received = 0;
    while (received < total) {
        const uint32_t remaining = total - received;
        const int want = int(std::min<uint32_t>(remaining, kReadingsWaitBytes));
        r = receiveWait(want);
        const int waiting = m_port.InQueCount();
        if (waiting <= 0) {
            if (r == Ok)
                r = NoAnswer;
            return end(r, true);
        }
        const int take = int(std::min<uint32_t>({uint32_t(waiting), remaining, uint32_t(chunk.size())}));
        const int got = m_port.Read(chunk.data(), take);
        if (got <= 0)
            return end(got < 0 ? PortClosed : NoAnswer, true);
        {
            std::lock_guard g(m_mailbox.mutex);
            if (gen != m_mailbox.generation)
                return; // the caller gave up: its buffer is gone
            std::memcpy(dest + received, chunk.data(), size_t(got));
        }
        received += uint32_t(got);
        m_mailbox.bytesReceived = received;
    }
    end(Ok, false);
}

void TLinkThread::ClockSet()
{
    if (m_state.family() != Family::TFT) {
        setReply(DateTimeSynchronized);
        return;
    }
    lampBusy();
    // The queue is cleared before the wait for the second, not after it: a clear takes up to
    // 2.5 s, and the time sent would be that much late.
    RdBufClear();
    const ClockCalls &clock = *g_clock;
    clock.sleepMs(int(1000 - clock.nowMs() % 1000) + kClockSendInSecondMs);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock.nowMs());
    SendByte(proto::clockRequest(now.time().second(), now.time().minute(), now.time().hour(), now.date().day(),
                                 now.date().month(), now.date().year()));
    uint8_t reply = 0;
    if (receiveWait(1) == Ok && m_port.Read(&reply, 1) == 1) {
        m_mailbox.clockReply = reply;
        if (reply == proto::kLead)
            generalStatus(tr2("Часы прибора синхронизированы с ПК", "The clock of the device is synchronized with the Computer"));
        else if (reply == proto::kClockRefused)
            generalStatus(tr2("Установка часов не выполнена, большая разница во времени",
                              "The clock has not been set, there is a big time difference"));
        lampOk();
    } else {
        // A silent registrar is a failure, not a success.
        lampFailed();
    }
    setReply(DateTimeSynchronized);
}

void TLinkThread::ScreenRead()
{
    uint32_t gen = 0, capacity = 0;
    uint8_t *dest = nullptr;
    {
        std::lock_guard g(m_mailbox.mutex);
        gen = liveGeneration(ScreenRdEvent);
        dest = m_mailbox.screen;
        capacity = dest ? m_mailbox.screenCapacity : 0;
    }
    if (!gen)
        return;
    const Family family = m_state.family();
    auto end = [&](int result) { endRequest(gen, ScrReadedEvent, m_mailbox.screenResult, result); };
    if (family == Family::None)
        return end(PortClosed);
    showStatus(tr2("Чтение образа экрана", "Screenshot Read"));
    lampBusy();
    if (family == Family::LCD) {
        sleepMs(kLcdScreenSettleMs);
        RdBufClear();
        SendByte(proto::lcdScreenRequest());
        int r = receiveWait(proto::kLcdScreenReply);
        if (r != Ok) {
            waitFailureMessage(r);
            lampFailed();
            return end(r);
        }
        uint8_t reply[proto::kLcdScreenReply];
        const int got = m_port.Read(reply, proto::kLcdScreenReply);
        if (got < 0)
            r = PortClosed;
        else if (got != proto::kLcdScreenReply || !proto::lcdScreenGood(reply, size_t(got)) || capacity < proto::kLcdScreenData)
            r = CheckFailed;
        if (r == Ok && copyOut(gen, dest, reply, proto::kLcdScreenData))
            lampOk();
        else
            lampFailed();
        return end(r);
    }
    int failures = 0;
    for (int block = 0; block < proto::kTftScreenBlocks;) {
        if (m_state.family() == Family::None)
            return end(PortClosed);
        RdBufClear();
        SendByte(proto::tftScreenBlockRequest(uint16_t(block)));
        const int r = receiveWait(proto::kTftScreenBlockReply);
        if (r != Ok) {
            waitFailureMessage(r);
            lampFailed();
            return end(r);
        }
        uint8_t reply[proto::kTftScreenBlockReply];
        const int got = m_port.Read(reply, proto::kTftScreenBlockReply);
        if (got < 0)
            return end(PortClosed);
        if (got != proto::kTftScreenBlockReply || !proto::wordChecksumGood(reply, proto::kTftScreenBlockReply)) {
            lampFailed();
            if (++failures >= kTftScreenFailures)
                return end(CheckFailed);
            continue;
        }
        if (uint64_t(block + 1) * proto::kTftScreenBlockData > capacity
            || !copyOut(gen, dest + size_t(block) * proto::kTftScreenBlockData, reply, proto::kTftScreenBlockData))
            return end(CheckFailed); // nowhere to put it: the caller gave up or its buffer is short
        ++block;
        m_mailbox.screenBlocks = uint32_t(block);
    }
    lampOk();
    end(Ok);
}

void TLinkThread::KeyCodeSend()
{
    const uint8_t key = m_mailbox.key;
    if (m_state.family() == Family::None) {
        lampFailed();
        return;
    }
    RdBufClear();
    SendByte(proto::keyRequest(key));
    receiveWait(2);
    uint8_t reply[2] = {};
    if (m_port.InQueCount() >= 2 && m_port.Read(reply, 2) == 2 && reply[0] == proto::CmdKey && reply[1] == key)
        lampOk();
    else
        lampFailed();
}

} // namespace devlink
