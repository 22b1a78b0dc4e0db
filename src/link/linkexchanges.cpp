// The link thread's exchanges: one handler per request (port listing, version, parameters,
// pages, sectors, headers, readings, clock, screen, keys), each checking every length from the
// wire against the buffer it goes into. Link thread.
#include "link/linkthread.h"
#include "link/linkpacing.h"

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

using namespace pacing;

// A failure reading the ini file or listing ports is only reported: the owner still gets the
// listing, and ComPortListCreated is set on every path, so a waiter is always released.
void TLinkThread::GetComPortList()
{
    ports::Listing listing;
    try {
        const IniFile ini(m_mainIniPath);
        listing = ports::listPorts(ini);
    } catch (const std::exception &) {
        reportFailure("GetComPortList");
    }
    m_owner.choosePort(listing);
    m_owner.listingHandled();
    setReply(ComPortListCreated);
}

void TLinkThread::VersionRead()
{
    // m_openedAt holds a steady_clock tick count, and 0 skips the delay. For example, a port
    // opened 200 ms ago with a 500 ms delay sleeps 300 ms first, and a cancel during that sleep
    // ends in failure.
    if (const int64_t opened = m_openedAt) {
        const auto due = steady_clock::time_point(steady_clock::duration(opened)) + milliseconds(kVersionDelayMs);
        const auto left = duration_cast<milliseconds>(due - steady_clock::now()).count();
        if (left > 0 && !sleepUnlessCancelled(int(left)))
            return lampFailed();
    }
    showStatus(tr2("Чтение версии", "Version Read"));
    lampBusy();
    // Bytes of an earlier program's reply can take as long as the longest reply on the line.
    const int64_t boundMs = proto::longestReplyBytes(m_state.family()) * 10 * 1000 / TComm::baudValue(br38400) + kSilenceMs;
    uint8_t reply[proto::kTftVersionMax];
    int n = 0;
    // Two counters bound the retries. attempts counts every garbled reply, while quietAttempts
    // counts only those after a settle that discarded nothing.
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
        // A negative result means nothing answered and becomes the connection hint. Other non-Ok
        // results get the wait-failure message, and n receives the reply's length.
        const int r = receiveVersion(reply, n);
        if (r < 0) {
            generalStatus(tr2("Проверьте подключение", "Check Connection"));
            return lampFailed();
        }
        if (r != Ok)
            return waitFailureMessage(r);
        // The length alone picks the decoder: exactly kLcdVersionReply bytes is read as LCD, and
        // any other length is checked as TFT.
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
    m_owner.rememberPort();
    m_state.announce = true;
    // An LCD reply whose firmware month is impossible is the registrar's own answer, not noise.
    const bool lcd = n == proto::kLcdVersionReply;
    if (lcd && !proto::lcdVersionMonthGood(reply)) {
        m_state.setFamily(Family::None);
        return lampFailed();
    }
    const proto::VersionInfo v = lcd ? proto::decodeLcdVersion(reply) : proto::decodeTftVersion(reply, n);
    m_state.setVersion(v);
    lampOk();
    generalStatus(proto::versionText(v));
    // Published after the version's text is posted: whoever sees the registrar connected can
    // show that text before what it does next.
    m_state.setFamily(v.family);
    m_post.post([this] { m_ui.versionAccepted(); });
}

void TLinkThread::ParametersRead()
{
    uint32_t gen = 0;
    {
        // The generation is read under the mailbox mutex, and 0 means no request is live, so the
        // handler does nothing.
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
    // The expected length follows the family already known from the version read.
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

// Shared ending for the page, sector and readings reads: the lamp follows the result, then
// DataReadedEvent is signalled with the result placed in m_mailbox.lastResult.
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
        // The request's fields are copied under the mutex together with its generation, so the
        // rest of the exchange works on one consistent request.
        std::lock_guard g(m_mailbox.mutex);
        gen = liveGeneration(FlashPageRd);
        page = m_mailbox.page;
        dest = m_mailbox.pageBuf;
    }
    if (!gen)
        return;
    // Pages are only read from LCD registrars. Any other family ends the request at once with
    // PortClosed, so the waiter is not left until its own limit.
    if (m_state.family() != Family::LCD)
        return endRequest(gen, DataReadedEvent, m_mailbox.lastResult, PortClosed);
    lampBusy();
    settleAfterReply(kPageSettleMs);
    RdBufClear();
    const QByteArray req = proto::pageRequest(page);
    m_crc = 0x5AA5;
    SendByte(req);
    uint8_t reply[proto::kPageReply];
    int r = receiveInto(reply, proto::kPageReply);
    // The page check takes the request as well as the reply, while sectors and headers are checked
    // on the reply alone with wordChecksumGood.
    if (r == Ok && !proto::frameChecksumGood(req, reply, proto::kPageReply))
        r = CheckFailed;
    // Data reaches the caller's buffer only after its check passed.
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
    // Unlike pages, sectors are read from any connected family.
    if (m_state.family() == Family::None)
        return endRequest(gen, DataReadedEvent, m_mailbox.lastResult, PortClosed);
    lampBusy();
    settleAfterReply(kSectorSettleMs);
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
    // A header reply comes in two waits: first one lead byte that must equal kLead, then the
    // checksummed body. A wrong lead counts as NoAnswer without a message.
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
    // The head holds 2 bytes for field2, then the type table, then a little-endian 32-bit count.
    // For example, the count bytes 00 10 00 00 give 4096.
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
    // Each pass waits for at most kReadingsWaitBytes, or for less when less remains, then reads
    // whatever is queued. The read is bounded by what remains and by the chunk size, so received
    // never passes total.
    while (received < total) {
        const uint32_t remaining = total - received;
        const int want = int(std::min<uint32_t>(remaining, kReadingsWaitBytes));
        r = receiveWait(want);
        const int waiting = m_port.InQueCount();
        // A wait that ends with nothing queued fails. An Ok wait with an empty queue becomes
        // NoAnswer so that a message still appears.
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
            // The generation is checked again for every chunk under the mutex. Because total <=
            // capacity and received + got <= total, the copy stays inside dest.
            if (gen != m_mailbox.generation)
                return; // the caller gave up: its buffer is gone
            std::memcpy(dest + received, chunk.data(), size_t(got));
        }
        received += uint32_t(got);
        // The progress count is updated after each chunk for the caller to show.
        m_mailbox.bytesReceived = received;
    }
    end(Ok, false);
}

void TLinkThread::ClockSet()
{
    // Only TFT registrars take the clock. Other families get the reply at once, with nothing sent.
    if (m_state.family() != Family::TFT) {
        setReply(DateTimeSynchronized);
        return;
    }
    lampBusy();
    // The queue is cleared before the wait for the second, not after it: a clear takes up to
    // 2.5 s, and the time sent would be that much late.
    RdBufClear();
    const ClockCalls &clock = currentClockCalls();
    // The sleep lasts until the next whole second plus kClockSendInSecondMs. For example, at 300
    // ms into a second it sleeps 700 ms plus the offset, and the time is read again after the
    // sleep.
    clock.sleepMs(int(1000 - clock.nowMs() % 1000) + kClockSendInSecondMs);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock.nowMs());
    SendByte(proto::clockRequest(now.time().second(), now.time().minute(), now.time().hour(), now.date().day(),
                                 now.date().month(), now.date().year()));
    uint8_t reply = 0;
    // The reply byte is kept in clockReply. kLead means accepted and kClockRefused means refused;
    // any other byte shows no text but still lights the lamp green.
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
    // An LCD screen is one reply: its check covers the whole frame, but only the first
    // kLcdScreenData bytes are copied, and the buffer must hold them.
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
        // A negative read means the port closed. A short reply, a failed check or a buffer that is
        // too small all give CheckFailed.
        if (got < 0)
            r = PortClosed;
        else if (got != proto::kLcdScreenReply || !proto::lcdScreenGood(reply, size_t(got)) || capacity < proto::kLcdScreenData)
            r = CheckFailed;
        // copyOut's result also decides the lamp, so a copy it refuses shows as a failure even
        // though the result is Ok.
        if (r == Ok && copyOut(gen, dest, reply, proto::kLcdScreenData))
            lampOk();
        else
            lampFailed();
        return end(r);
    }
    int failures = 0;
    // The block index advances only on a good block, and a bad block is asked for again. The
    // failures counter is never reset, so kTftScreenFailures bad blocks over the whole screen end
    // it, while a failed wait ends it at once.
    for (int block = 0; block < proto::kTftScreenBlocks;) {
        // The family is checked again before every block, so a disconnect during the transfer ends
        // it with PortClosed.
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
        // The product is taken in 64 bits. With 512-byte blocks and a 2048-byte buffer, blocks 0
        // to 3 fit and block 4 would need 2560.
        if (uint64_t(block + 1) * proto::kTftScreenBlockData > capacity
            || !copyOut(gen, dest + size_t(block) * proto::kTftScreenBlockData, reply, proto::kTftScreenBlockData))
            return end(CheckFailed); // nowhere to put it: the caller gave up or its buffer is short
        ++block;
        // The count of finished blocks is kept in the mailbox for the caller's progress.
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
    // The wait's result is not used: the key counts as taken only if at least two bytes are queued
    // and they echo CmdKey followed by the key. No reply event is signalled either way.
    receiveWait(2);
    uint8_t reply[2] = {};
    if (m_port.InQueCount() >= 2 && m_port.Read(reply, 2) == 2 && reply[0] == proto::CmdKey && reply[1] == key)
        lampOk();
    else
        lampFailed();
}

} // namespace devlink
