/*
 * LinkProc turns the link thread's post-and-signal requests into calls that return a result. Each
 * method posts a request through TLinkThread, waits on that request's reply event, and then reads
 * the result the thread left in its mailbox. When a wait runs out, abandon() moves the mailbox
 * generation on, so the late request neither writes the caller's buffer nor signals a reply that a
 * later wait would take. Page and sector reads share memoryRead's retry loop. Readings and TFT
 * screen reads keep waiting for as long as a byte or block counter still moves.
 */
#include "link/linkprocedures.h"

#include "link/linkstate.h"
#include "base/failuretexts.h"
#include "base/lang.h"
#include "base/prompter.h"

#include <QElapsedTimer>
#include <exception>

namespace devlink {

QString busyRefusalText() { return tr2("Прибор занят чтением данных", "The device is busy reading data"); }

// Up to six attempts of a page or sector request: 0, 1 and 2 end at once; 3, 4 or no reply
// try again.
int LinkProc::memoryRead(Post post, uint16_t number, uint8_t *buffer, failures::Handler name)
{
    try {
        int result = TLinkThread::NoAnswer;
        for (int attempt = 0; attempt < kPageAttempts; ++attempt) {
            if (!m_thread.running())
                return TLinkThread::PortClosed;
            (m_thread.*post)(number, buffer);
            if (!m_thread.waitReply(TLinkThread::DataReadedEvent, kPageWaitMs)) {
                // This stops a late reply from writing buffer, which matters most after the last
                // attempt, when the caller may free buffer as soon as this returns.
                m_thread.abandon();
                result = TLinkThread::NoAnswer; // a missing reply is a failure, never a success
                continue;
            }
            result = m_thread.lastResult();
            // Ok, NoAnswer and Cancelled end the loop at once; PortClosed and CheckFailed try
            // again. The last attempt's code is returned, so six CheckFailed replies return 4.
            if (result <= TLinkThread::Cancelled)
                return result;
        }
        return result;
    } catch (const std::exception &) {
        // An exception from posting or waiting is reported under the caller's name and ends the
        // read as NoAnswer, with no further attempts.
        reportException(failureText(name));
        return TLinkThread::NoAnswer;
    }
}

int LinkProc::FlashPageRd(uint16_t page, uint8_t *buffer)
{
    return memoryRead(&TLinkThread::requestPage, page, buffer, "LinkProc::FlashPageRd");
}

int LinkProc::FlashSectorRd(uint16_t sector, uint8_t *buffer)
{
    return memoryRead(&TLinkThread::requestSector, sector, buffer, "LinkProc::FlashSectorRd");
}

bool LinkProc::HeaderRd(uint16_t index, uint8_t *record)
{
    // Unlike page reads, a header read also needs a known family, and any result other than Ok
    // counts as false.
    if (!m_state.connected() || !m_thread.running())
        return false;
    m_thread.requestHeader(index, record);
    if (!m_thread.waitReply(TLinkThread::HeaderReaded, kHeaderWaitMs)) {
        m_thread.abandon();
        return false;
    }
    return m_thread.lastResult() == TLinkThread::Ok;
}

LinkProc::DataResult LinkProc::ProcessDataRd(uint16_t index, uint16_t first, uint8_t *field2, uint8_t *types,
                                             uint8_t *buffer, uint32_t capacity)
{
    DataResult out;
    if (!m_state.connected() || !m_thread.running())
        return out;
    m_thread.requestReadings(index, first, field2, types, buffer, capacity);
    // A block takes as long as its bytes need on the line (a minute for 240 kB at 38400 baud),
    // so the wait goes on while bytes keep arriving; only a link that stopped moving ends it.
    uint32_t seen = 0;
    // Each timeout compares the byte count with the count at the previous timeout. With 30000 ms,
    // a block that gains at least one byte in each 30 s window is waited for without end; one
    // window with no new byte abandons it and returns bytes 0 and NoAnswer.
    while (!m_thread.waitReply(TLinkThread::DataReadedEvent, m_dataWaitMs)) {
        const uint32_t now = m_thread.bytesReceived();
        if (now == seen) {
            m_thread.abandon();
            return out;
        }
        seen = now;
    }
    out.bytes = m_thread.bytesReceived();
    out.result = m_thread.lastResult();
    return out;
}

bool LinkProc::ParamRd()
{
    // Each attempt posts the request again. The reply comes only on success, so a failed read
    // shows here as a timeout, and five timeouts give false.
    for (int attempt = 0; attempt < kParamAttempts; ++attempt) {
        if (!m_state.connected() || !m_thread.running())
            return false;
        m_thread.requestParameters();
        if (m_thread.waitReply(TLinkThread::DataReadedEvent, kParamWaitMs))
            return true;
    }
    return false;
}

void LinkProc::VersionRd() { m_thread.requestVersion(); }

void LinkProc::KeyCodeSend(uint8_t key) { m_thread.requestKey(key); }

void LinkProc::requestClock()
{
    // Nothing is posted when no thread would serve it.
    if (m_thread.running())
        m_thread.requestClock();
}

int LinkProc::SyncDateTime(int waitMs)
{
    if (!m_thread.running())
        return -1;
    m_thread.requestClock();
    // requestClock sets the reply to -1 before posting, so a reply event with no byte behind it
    // still reads as -1.
    return m_thread.waitReply(TLinkThread::DateTimeSynchronized, waitMs) ? m_thread.clockReply() : -1;
}

int LinkProc::ScreenRd(uint8_t *buffer, uint32_t capacity, const std::function<void(int)> &progress)
{
    if (!m_thread.running())
        return TLinkThread::PortClosed;
    // The family is read once, before posting; LCD and TFT reads then wait in different ways.
    const bool tft = m_state.family() == proto::Family::TFT;
    m_thread.requestScreen(buffer, capacity);
    if (!tft) {
        if (m_thread.waitReply(TLinkThread::ScrReadedEvent, kScreenWaitMs))
            return m_thread.screenResult();
        m_thread.abandon();
        return TLinkThread::NoAnswer;
    }
    // The wait lasts while blocks keep coming: only a read that stopped moving ends it.
    uint32_t seen = 0;
    // quiet measures the time since the block count last changed. With 100 ms steps and a 5000 ms
    // limit, a read stuck at block 37 gives up about 5 s after block 37 arrived.
    QElapsedTimer quiet;
    quiet.start();
    while (!m_thread.waitReply(TLinkThread::ScrReadedEvent, kScreenProgressMs)) {
        const uint32_t blocks = m_thread.screenBlocks();
        if (progress)
            progress(int(blocks));
        if (blocks != seen) {
            seen = blocks;
            quiet.restart();
        } else if (quiet.elapsed() >= kScreenWaitMs) {
            m_thread.abandon();
            return TLinkThread::NoAnswer;
        }
    }
    // A last report after the reply gives the caller the final count, which the periodic reports
    // may have missed.
    if (progress)
        progress(int(m_thread.screenBlocks()));
    return m_thread.screenResult();
}

} // namespace devlink
