#include "link/linkthread.h"

#include "link/devicelink.h"
#include "link/protocol.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/prompter.h"

#include <QDateTime>
#include <chrono>
#include <cstring>
#include <vector>

using namespace std::chrono;
using proto::Family;

namespace {
void sleepMs(int ms) { std::this_thread::sleep_for(milliseconds(ms)); }
const uint8_t *bytes(const QByteArray &b) { return reinterpret_cast<const uint8_t *>(b.constData()); }
} // namespace

TLinkThread::TLinkThread(DeviceLink &link) : m_link(link) {}

TLinkThread::~TLinkThread()
{
    if (m_thread.joinable()) {
        signal(TerminateEvent);
        m_link.sync.stop();
        m_thread.join();
    }
}

void TLinkThread::start()
{
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
}

bool TLinkThread::finish(int ms)
{
    if (!m_thread.joinable())
        return true;
    signal(TerminateEvent);
    const bool inTime = m_ended || waitPumping(m_endedEvent, ms) == 0;
    if (!inTime)
        qCWarning(lcLink) << "link thread did not end within" << ms << "ms";
    // A synchronised call that has not started can no longer be served: drop it so the
    // thread can finish its request (the cancel flag and the closed port end it quickly).
    m_link.sync.stop();
    m_thread.join();
    return inTime;
}

uint32_t TLinkThread::beginRequest()
{
    std::lock_guard g(mailbox.mutex);
    return ++mailbox.generation;
}

void TLinkThread::abandon()
{
    std::lock_guard g(mailbox.mutex);
    ++mailbox.generation;
}

bool TLinkThread::copyOut(uint32_t generation, uint8_t *dest, const uint8_t *src, size_t n)
{
    std::lock_guard g(mailbox.mutex);
    if (generation != mailbox.generation || !dest)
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
        m_link.sync.synchronize([] { reportException(QStringLiteral("Exception in LinkThread::Execute()")); });
    }
}

// ---- synchronised calls ----

void TLinkThread::showStatus(const QString &text)
{
    m_status = text;
    m_link.sync.synchronize([this, text] { m_link.ui.showLinkStatus(text); });
}

void TLinkThread::generalStatus(const QString &text)
{
    m_status = text;
    m_link.sync.synchronize([this, text] { m_link.ui.generalStatus(text); });
}

void TLinkThread::lampBusy()
{
    m_link.sync.synchronize([this] {
        if (m_link.ui.lamp() == Lamp::Red)
            pumpFor(20);
        m_link.ui.setLamp(Lamp::Green);
    });
}

void TLinkThread::lampOk()
{
    m_link.sync.synchronize([this] {
        if (m_link.ui.lamp() == Lamp::Red)
            pumpFor(20);
        m_link.ui.setLamp(Lamp::Grey);
    });
}

void TLinkThread::lampFailed()
{
    m_link.sync.synchronize([this] {
        m_link.ui.setLamp(Lamp::Red);
        pumpFor(20);
        m_link.ui.setLamp(Lamp::Black);
    });
}

void TLinkThread::lampRed()
{
    m_link.sync.synchronize([this] {
        if (m_link.ui.lamp() == Lamp::Red)
            pumpFor(20);
        m_link.ui.setLamp(Lamp::Red);
    });
}

void TLinkThread::waitFailureMessage(int result)
{
    QString text;
    if (result == NoAnswer)
        text = tr2("Ошибка связи", "Link Error");
    else if (result == Cancelled)
        text = tr2("Нажата кнопка отмены", "Cancel button pressed");
    else if (result == PortClosed)
        text = tr2("Прибор отключен", "The instrument is disconnected");
    if (!text.isEmpty())
        m_link.sync.synchronize([text] { prompter().message(text); });
}

// ---- byte-level helpers ----

bool TLinkThread::sleepUnlessCancelled(int ms)
{
    const auto end = steady_clock::now() + milliseconds(ms);
    while (steady_clock::now() < end) {
        if (m_link.state.cancel)
            return false;
        sleepMs(1);
    }
    return true;
}

void TLinkThread::RdBufClear()
{
    try {
        for (int round = 0; round < 10; ++round) {
            if (m_link.Comm1.InQueCount() <= 0)
                return;
            m_link.Comm1.PurgeIn();
            if (!sleepUnlessCancelled(250))
                return;
        }
    } catch (const std::exception &) {
        m_link.sync.synchronize([] { reportException(QStringLiteral("Exception in LinkThread::RdBufClear()")); });
    }
}

bool TLinkThread::SendByte(const QByteArray &data)
{
    try {
        TComm &c = m_link.Comm1;
        if (!c.Enabled())
            return false;
        for (int out = c.OutQueCount(); out > 0 && !m_link.state.cancel; out = c.OutQueCount()) {
            RdBufClear();
            sleepMs(1);
        }
        const int n = c.Write(data.constData(), int(data.size()));
        if (n == data.size()) {
            m_crc = proto::frameChecksum(bytes(data), size_t(n), m_crc);
            return true;
        }
        m_link.sync.synchronize([this] { m_link.portLost(); });
        m_link.state.setFamily(Family::None);
        return false;
    } catch (const std::exception &) {
        m_link.sync.synchronize([] { reportException(QStringLiteral("Exception in LinkThread::SendByte()")); });
        return false;
    }
}

int TLinkThread::receiveWait(int count)
{
    int last = -2;
    auto changed = steady_clock::now();
    for (;;) {
        if (m_link.state.cancel)
            return Cancelled;
        const int n = m_link.Comm1.InQueCount();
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
        sleepMs(1);
    }
}

int TLinkThread::receiveInto(uint8_t *buffer, int count)
{
    int got = 0;
    auto changed = steady_clock::now();
    for (;;) {
        if (m_link.state.cancel)
            return Cancelled;
        const int waiting = m_link.Comm1.InQueCount();
        if (waiting < 0)
            return PortClosed;
        if (waiting > 0) {
            const int n = m_link.Comm1.Read(buffer + got, std::min(waiting, count - got));
            if (n > 0) {
                got += n;
                changed = steady_clock::now();
            }
        }
        if (got >= count)
            return Ok;
        if (steady_clock::now() - changed > milliseconds(kSilenceMs))
            return NoAnswer;
        sleepMs(1);
    }
}

int TLinkThread::receiveVersion(uint8_t *reply, int &n)
{
    n = 0;
    int last = -1;
    auto changed = steady_clock::now();
    for (;;) {
        if (m_link.state.cancel)
            return Cancelled;
        const int waiting = m_link.Comm1.InQueCount();
        if (waiting < 0)
            return n >= proto::kLcdVersionReply ? -1 : PortClosed;
        if (waiting > 0 && n < proto::kTftVersionMax) {
            const int got = m_link.Comm1.Read(reply + n, std::min(waiting, proto::kTftVersionMax - n));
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
        sleepMs(1);
    }
}

// ---- handlers ----

void TLinkThread::GetComPortList()
{
    ports::Listing listing;
    try {
        const IniFile ini(m_link.mainIni().path());
        listing = ports::listPorts(ini);
    } catch (const std::exception &) {
        m_link.sync.synchronize([] { reportException(QStringLiteral("Exception in GetComPortList()")); });
    }
    m_link.sync.synchronize([this, &listing] { m_link.choosePort(listing); });
    ComPortListCreated.set();
}

void TLinkThread::VersionRead()
{
    showStatus(tr2("Чтение версии", "Version Read"));
    lampBusy();
    RdBufClear();
    m_crc = 0x5AA5;
    SendByte(proto::versionRequest());
    if (!m_link.Comm1.Enabled()) {
        lampFailed();
        return;
    }
    uint8_t reply[proto::kTftVersionMax];
    int n = 0;
    const int r = receiveVersion(reply, n);
    if (r < 0) {
        generalStatus(tr2("Проверьте подключение", "Check Connection"));
        lampFailed();
        return;
    }
    if (r != Ok) {
        waitFailureMessage(r);
        return;
    }
    proto::VersionInfo v;
    bool good = false;
    if (n == proto::kLcdVersionReply) {
        if (proto::lcdVersionLooksGood(reply)) {
            m_link.sync.synchronize([this] { m_link.rememberPort(); });
            m_link.state.announce = true;
            good = proto::lcdVersionMonthGood(reply);
            if (good)
                v = proto::decodeLcdVersion(reply);
        }
    } else if (proto::tftVersionGood(reply, n)) {
        m_link.sync.synchronize([this] { m_link.rememberPort(); });
        m_link.state.announce = true;
        v = proto::decodeTftVersion(reply, n);
        good = true;
    }
    if (!good) {
        m_link.state.setFamily(Family::None);
        lampFailed();
        return;
    }
    m_link.state.setVersion(v);
    m_link.state.setFamily(v.family);
    lampOk();
    generalStatus(proto::versionText(v));
    m_link.sync.synchronize([this] { m_link.ui.versionAccepted(); });
}

void TLinkThread::ParametersRead()
{
    const Family family = m_link.state.family();
    if (family == Family::None)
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
    if (m_link.Comm1.Read(reply, size) != size) {
        lampFailed();
        return;
    }
    if (family == Family::LCD) {
        proto::LcdParams p;
        if (proto::decodeLcdParams(reply, p) != proto::ParamsCheck::Ok) {
            lampRed();
            return;
        }
        m_link.state.setLcdParams(p);
    } else {
        const auto count = proto::decodeTftParams(reply);
        if (!count) {
            lampFailed();
            return;
        }
        m_link.state.setTftProcessCount(*count);
    }
    lampOk();
    DataReadedEvent.set();
}

void TLinkThread::endDataRequest(int result)
{
    mailbox.lastResult = result;
    if (result == Ok)
        lampOk();
    else
        lampFailed();
    DataReadedEvent.set();
}

void TLinkThread::PageRead()
{
    const uint32_t gen = mailbox.generation;
    const uint16_t page = mailbox.page;
    uint8_t *dest = mailbox.pageBuf;
    if (m_link.state.family() != Family::LCD) {
        mailbox.lastResult = PortClosed;
        DataReadedEvent.set();
        return;
    }
    lampBusy();
    sleepMs(5);
    RdBufClear();
    const QByteArray req = proto::pageRequest(page);
    m_crc = 0x5AA5;
    SendByte(req);
    int r = receiveWait(proto::kPageReply);
    uint8_t reply[proto::kPageReply];
    if (r == Ok) {
        const int got = m_link.Comm1.Read(reply, proto::kPageReply);
        if (got < 0)
            r = PortClosed;
        else if (got != proto::kPageReply || !proto::frameChecksumGood(req, reply, proto::kPageReply))
            r = CheckFailed;
    }
    if (r == Ok)
        copyOut(gen, dest, reply, proto::kPageReply);
    endDataRequest(r);
}

void TLinkThread::SectorRead()
{
    const uint32_t gen = mailbox.generation;
    const uint16_t sector = mailbox.sector;
    uint8_t *dest = mailbox.sectorBuf;
    if (m_link.state.family() == Family::None) {
        mailbox.lastResult = PortClosed;
        DataReadedEvent.set();
        return;
    }
    lampBusy();
    sleepMs(2);
    RdBufClear();
    SendByte(proto::sectorRequest(sector));
    std::vector<uint8_t> reply(proto::kSectorReply);
    int r = receiveInto(reply.data(), proto::kSectorReply);
    if (r == Ok && !proto::wordChecksumGood(reply.data(), proto::kSectorReply))
        r = CheckFailed;
    if (r == Ok)
        copyOut(gen, dest, reply.data(), proto::kSectorReply);
    endDataRequest(r);
}

void TLinkThread::HeaderRead()
{
    const uint32_t gen = mailbox.generation;
    const uint16_t index = mailbox.headerIndex;
    uint8_t *dest = mailbox.headerBuf;
    lampBusy();
    RdBufClear();
    SendByte(proto::headerRequest(index));
    // Every ending signals the reply: a caller left waiting for a reply that cannot come
    // would only learn of the failure when its own limit runs out.
    auto fail = [&](int r, bool message) {
        if (message)
            waitFailureMessage(r);
        mailbox.lastResult = r;
        lampFailed();
        HeaderReaded.set();
    };
    int r = receiveWait(1);
    if (r != Ok)
        return fail(r, true);
    uint8_t lead = 0;
    if (m_link.Comm1.Read(&lead, 1) != 1 || lead != proto::kLead)
        return fail(NoAnswer, false);
    r = receiveWait(proto::kHeaderReply);
    if (r != Ok)
        return fail(r, true);
    uint8_t reply[proto::kHeaderReply];
    if (m_link.Comm1.Read(reply, proto::kHeaderReply) != proto::kHeaderReply
        || !proto::wordChecksumGood(reply, proto::kHeaderReply))
        return fail(CheckFailed, false);
    copyOut(gen, dest, reply, proto::kHeaderReply);
    mailbox.lastResult = Ok;
    lampOk();
    HeaderReaded.set();
}

void TLinkThread::ReadingsRead()
{
    const uint32_t gen = mailbox.generation;
    const uint16_t index = mailbox.procIndex, first = mailbox.firstReading;
    uint8_t *field2 = mailbox.field2, *types = mailbox.typeTable, *dest = mailbox.readings;
    const uint32_t capacity = dest ? mailbox.readingsCapacity : 0;
    mailbox.bytesReceived = 0;
    auto end = [&](int r, bool message) {
        if (message)
            waitFailureMessage(r);
        endDataRequest(r);
    };
    lampBusy();
    RdBufClear();
    SendByte(proto::readingsRequest(index, first));
    int r = receiveWait(1);
    if (r != Ok)
        return end(r, true);
    uint8_t lead = 0;
    if (m_link.Comm1.Read(&lead, 1) != 1 || lead != proto::kLead)
        return end(NoAnswer, false);
    uint8_t head[2 + proto::kTypeTable + 4];
    r = receiveWait(int(sizeof head));
    if (r != Ok)
        return end(r, true);
    if (m_link.Comm1.Read(head, int(sizeof head)) != int(sizeof head))
        return end(CheckFailed, false);
    copyOut(gen, field2, head, 2);
    copyOut(gen, types, head + 2, proto::kTypeTable);
    const uint32_t total = proto::getLe32(head + 2 + proto::kTypeTable);
    // A count the caller's buffer cannot hold is a broken reply, not a reason to write past it.
    if (total > capacity)
        return end(CheckFailed, false);
    // Whatever is waiting is taken at once: a terminal holds back its sender until its queue
    // is nearly empty, so reading only the 1024 bytes waited for would stall the transfer.
    std::vector<uint8_t> chunk(64 * 1024);
    uint32_t received = 0;
    while (received < total) {
        const uint32_t remaining = total - received;
        const int want = int(std::min<uint32_t>(remaining, 1024));
        r = receiveWait(want);
        const int waiting = m_link.Comm1.InQueCount();
        if (waiting <= 0) {
            if (r == Ok)
                r = NoAnswer;
            return end(r, true);
        }
        const int take = int(std::min<uint32_t>({uint32_t(waiting), remaining, uint32_t(chunk.size())}));
        const int got = m_link.Comm1.Read(chunk.data(), take);
        if (got <= 0)
            return end(got < 0 ? PortClosed : NoAnswer, true);
        {
            std::lock_guard g(mailbox.mutex);
            if (gen != mailbox.generation)
                return; // the caller gave up: its buffer is gone
            std::memcpy(dest + received, chunk.data(), size_t(got));
        }
        received += uint32_t(got);
        mailbox.bytesReceived = received;
    }
    end(Ok, false);
}

void TLinkThread::ClockSet()
{
    if (m_link.state.family() != Family::TFT) {
        DateTimeSynchronized.set();
        return;
    }
    lampBusy();
    RdBufClear();
    // The registrar takes the time as of the start of a second.
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    sleepMs(int(1000 - ms % 1000));
    const QDateTime now = QDateTime::currentDateTime();
    SendByte(proto::clockRequest(now.time().second(), now.time().minute(), now.time().hour(), now.date().day(),
                                 now.date().month(), now.date().year()));
    uint8_t reply = 0;
    if (receiveWait(1) == Ok && m_link.Comm1.Read(&reply, 1) == 1) {
        if (reply == proto::kLead)
            generalStatus(tr2("Часы прибора синхронизированы с ПК", "The clock of the device is synchronized with the Computer"));
        else if (reply == 0x02)
            generalStatus(tr2("Установка часов не выполнена, большая разница во времени",
                              "The clock has not been set, there is a big time difference"));
        lampOk();
    } else {
        lampFailed();
    }
    DateTimeSynchronized.set();
}

void TLinkThread::ScreenRead()
{
    const uint32_t gen = mailbox.generation;
    uint8_t *dest = mailbox.screen;
    const uint32_t capacity = dest ? mailbox.screenCapacity : 0;
    const Family family = m_link.state.family();
    showStatus(tr2("Чтение образа экрана", "Screenshot Read"));
    lampBusy();
    if (family == Family::LCD) {
        sleepMs(10);
        RdBufClear();
        SendByte(proto::lcdScreenRequest());
        const int r = receiveWait(proto::kLcdScreenReply);
        if (r != Ok) {
            waitFailureMessage(r);
            lampFailed();
        } else {
            uint8_t reply[proto::kLcdScreenReply];
            const bool good = m_link.Comm1.Read(reply, proto::kLcdScreenReply) == proto::kLcdScreenReply
                              && proto::frameChecksum(reply, 1024) == proto::getLe16(reply + 1024);
            if (good && capacity >= 1024) {
                copyOut(gen, dest, reply, 1024);
                lampOk();
            } else {
                lampFailed();
            }
        }
    } else if (family == Family::TFT) {
        int failures = 0;
        const uint32_t blockData = proto::kTftScreenBlockReply - 4;
        for (int block = 0; block < proto::kTftScreenBlocks && failures < 5;) {
            RdBufClear();
            SendByte(proto::tftScreenBlockRequest(uint16_t(block)));
            const int r = receiveWait(proto::kTftScreenBlockReply);
            if (r != Ok) {
                waitFailureMessage(r);
                lampFailed();
                break;
            }
            uint8_t reply[proto::kTftScreenBlockReply];
            if (m_link.Comm1.Read(reply, proto::kTftScreenBlockReply) != proto::kTftScreenBlockReply
                || !proto::wordChecksumGood(reply, proto::kTftScreenBlockReply)) {
                lampFailed();
                ++failures;
                continue;
            }
            if (uint64_t(block + 1) * blockData <= capacity)
                copyOut(gen, dest + block * blockData, reply, blockData);
            ++block;
        }
        if (failures < 5)
            lampOk();
    }
    ScrReadedEvent.set();
}

void TLinkThread::KeyCodeSend()
{
    const uint8_t key = mailbox.key;
    RdBufClear();
    SendByte(proto::keyRequest(key));
    receiveWait(2);
    uint8_t reply[2] = {};
    if (m_link.Comm1.InQueCount() >= 2 && m_link.Comm1.Read(reply, 2) == 2 && reply[0] == proto::CmdKey && reply[1] == key)
        lampOk();
    else
        lampFailed();
}
