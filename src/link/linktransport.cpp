// The link thread's transport: the line cleared and settled, bytes sent, and replies waited
// for and received, each wait ended by a cancel, a closed port or its time limit. Link thread.
#include "link/linkthread.h"
#include "link/linkpacing.h"

#include "link/linkstate.h"
#include "link/protocol.h"
#include "base/failuretexts.h"
#include "base/logging.h"
#include "base/prompter.h"

#include <chrono>
#include <cstring>

using namespace std::chrono;
using proto::Family;

namespace devlink {

using namespace pacing;

// Sleeps in slices of kPollMs and checks the cancel flag before each one, returning false as soon
// as a cancel is seen and true once ms have passed. With ms of zero or less the loop never runs,
// so it returns true at once. The end can overshoot by up to one slice.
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
        // Purges up to kPurgeRounds times. It stops early when the queue is empty, when a negative
        // count reports a closed port, or when a cancel cuts the settle pause short. The pause
        // between rounds lets bytes still in flight land, so the next round catches them.
        for (int round = 0; round < kPurgeRounds; ++round) {
            if (m_port.InQueCount() <= 0)
                return;
            m_port.PurgeIn();
            if (!sleepUnlessCancelled(kPurgeSettleMs))
                return;
        }
    } catch (const std::exception &) {
        // Exceptions are reported here and swallowed, so callers of RdBufClear never see a
        // failure.
        reportFailure("LinkThread::RdBufClear");
    }
}

// Succeeds once the input has stayed empty for kLineSettleMs, throwing away whatever arrives in
// the meantime. It returns Busy when boundMs pass from the start without such a quiet stretch, and
// Cancelled or PortClosed as soon as either is seen.
TLinkThread::Settle TLinkThread::settleLine(int64_t boundMs, bool &discarded)
{
    discarded = false;
    m_state.lineSettling = true;
    // The guard lowers lineSettling on every return path, including the exception path.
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
            // The bound is checked after the settled test, so a line that turns quiet exactly at
            // the bound still counts as settled.
            if (now - start > milliseconds(boundMs))
                return Settle::Busy;
            sleepMs(kPollMs);
        }
    } catch (const std::exception &) {
        reportFailure("LinkThread::RdBufClear");
        return Settle::PortClosed;
    }
}

bool TLinkThread::SendByte(const QByteArray &data)
{
    try {
        TComm &c = m_port;
        if (!c.Enabled())
            return false;
        // Waits for earlier output to drain, dropping input that arrives meanwhile. A cancel ends
        // the wait, but the write below still happens.
        for (int out = c.OutQueCount(); out > 0 && !m_state.cancel; out = c.OutQueCount()) {
            RdBufClear();
            sleepMs(kPollMs);
        }
        const int n = c.Write(data.constData(), int(data.size()));
        if (n == data.size()) {
            // The running checksum is chained over exactly the bytes written, and only when the
            // whole frame went out.
            m_crc = proto::frameChecksum(bytes(data), size_t(n), m_crc);
            return true;
        }
        // A short write is treated as a lost port: the owner is told and the registrar family
        // falls back to None.
        m_owner.portLost();
        m_state.setFamily(Family::None);
        return false;
    } catch (const std::exception &) {
        reportFailure("LinkThread::SendByte");
        return false;
    }
}

void TLinkThread::settleAfterReply(int ms)
{
    // Measures from the end of the most recent receive, whatever that receive returned. If the due
    // time has already passed, no sleep happens. This wait does not check for a cancel.
    const auto due = m_receiveEnded + milliseconds(ms);
    const auto now = steady_clock::now();
    if (now < due)
        std::this_thread::sleep_for(due - now);
}

int TLinkThread::receiveWait(int count)
{
    const int r = waitForBytes(count);
    m_receiveEnded = steady_clock::now();
    return r;
}

int TLinkThread::receiveInto(uint8_t *buffer, int count)
{
    const int r = takeBytes(buffer, count);
    m_receiveEnded = steady_clock::now();
    return r;
}

int TLinkThread::receiveVersion(uint8_t *reply, int &n)
{
    const int r = takeVersion(reply, n);
    m_receiveEnded = steady_clock::now();
    return r;
}

// Returns Ok once count bytes are queued, without reading them. Silence is counted from the last
// change in the queue count, not from the start, so a slow but steady reply keeps the wait going.
// Starting last at -2 makes the first pass count as a change. A negative count therefore becomes
// PortClosed only when it is seen twice in a row.
int TLinkThread::waitForBytes(int count)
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

int TLinkThread::takeBytes(uint8_t *buffer, int count)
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
            // Reads no more than the bytes still needed, so the next reply's bytes stay queued.
            // For example, with count 258 and 200 waiting, it reads 200 now and 58 on a later
            // pass.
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
        // Woken by the next bytes as they come, so the end of a reply is seen when it comes.
        m_port.WaitInput(kPollMs);
    }
}

// Collects up to kTftVersionMax bytes and decides from their number which family answered.
int TLinkThread::takeVersion(uint8_t *reply, int &n)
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
        // The TFT text starts at byte 5, so a zero byte from there on ends it. For example, n = 12
        // with a zero at byte 9 returns Ok.
        if (n > proto::kLcdVersionReply && (n == proto::kTftVersionMax || std::memchr(reply + 5, 0, size_t(n - 5))))
            return Ok;
        // An exact 8-byte LCD reply is accepted only after kVersionSettleMs of quiet, so that TFT
        // bytes following it are not cut off.
        if (n == proto::kLcdVersionReply && proto::lcdVersionLooksGood(reply) && quiet >= milliseconds(kVersionSettleMs))
            return Ok;
        if (quiet > milliseconds(kSilenceMs))
            return n >= proto::kLcdVersionReply ? Ok : NoAnswer;
        sleepMs(kPollMs);
    }
}

} // namespace devlink
