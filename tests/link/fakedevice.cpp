/*
 * Plays a registrar on the master side of a pseudo-terminal while the code under test opens the
 * slave path. A background thread cuts the incoming bytes into requests by command byte, records
 * each one and answers it with the test's handler. The reply can go out at once, byte by byte, or
 * with pauses, and the sent and left counters follow it. The helper functions build version reply
 * frames for the handlers.
 */
#include "fakedevice.h"

#include "link/checksum.h"
#include "link/protocol.h"

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

// An unknown command byte counts as a one-byte request, so run() consumes it alone and looks for a
// request again at the next byte.
int requestLength(uint8_t c)
{
    switch (c) {
    case 0x01: case 0x02: return 2;
    case 0x03: case 0x0B: case 0x08: case 0x09: return 4;
    case 0x0C: return 6;
    case 0x0A: return 8;
    default: return 1;
    }
}

// Six digit bytes, then the 16-bit checksum low byte first. The checksum runs on from the
// request's two bytes into the digits, so "050319" gives an 8-byte reply that checks only against
// the version request.
QByteArray lcdVersionReply(const char *digits)
{
    QByteArray r(digits, 6);
    const QByteArray req = proto::versionRequest();
    uint16_t s = proto::frameChecksum(reinterpret_cast<const uint8_t *>(req.constData()), 2);
    s = proto::frameChecksum(reinterpret_cast<const uint8_t *>(r.constData()), 6, s);
    r.append(char(uint8_t(s))).append(char(uint8_t(s >> 8)));
    return r;
}

// Five fixed bytes, the text and a zero byte, then cut to 31 bytes: "TFT 2.1" gives 13 bytes, and
// text beyond 25 bytes loses its zero.
QByteArray tftVersionReply(const QByteArray &text)
{
    QByteArray r;
    r.append(char(0x22)).append(char(0x03)).append(char(0x00)).append(char(0x10)).append(char(0x21));
    r.append(text).append('\0');
    return r.left(31);
}

FakeDevice::FakeDevice()
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(m_master);
    unlockpt(m_master);
    m_path = QString::fromLatin1(ptsname(m_master));
    m_slave = ::open(ptsname(m_master), O_RDWR | O_NOCTTY);
    termios t;
    tcgetattr(m_slave, &t);
    // Raw mode turns off echo and line editing, so every byte passes between master and slave
    // unchanged.
    cfmakeraw(&t);
    tcsetattr(m_slave, TCSANOW, &t);
    // The thread starts last, after every field it reads has been set.
    m_thread = std::thread([this] { run(); });
}

FakeDevice::~FakeDevice()
{
    // The thread polls in 10 ms steps and checks the flag before each reply byte, so the join does
    // not wait out a long trickled reply.
    m_stop = true;
    m_thread.join();
    ::close(m_slave);
    ::close(m_master);
}

void FakeDevice::setHandler(Handler h)
{
    std::lock_guard g(m_mutex);
    m_handler = std::move(h);
}

std::vector<QByteArray> FakeDevice::requests() const
{
    std::lock_guard g(m_mutex);
    return m_requests;
}

int FakeDevice::requestCount() const
{
    std::lock_guard g(m_mutex);
    return int(m_requests.size());
}

void FakeDevice::run()
{
    QByteArray in;
    while (!m_stop) {
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN))
            continue;
        char buf[256];
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0)
            continue;
        in.append(buf, int(n));
        while (!in.isEmpty() && in.size() >= requestLength(uint8_t(in[0]))) {
            const QByteArray req = in.left(requestLength(uint8_t(in[0])));
            in.remove(0, int(req.size()));
            Handler h;
            {
                std::lock_guard g(m_mutex);
                m_requests.push_back(req);
                m_sent = 0; // from here on the counts are this request's reply
                m_left = 0;
                // The handler is copied under the lock and then called outside it, so a handler
                // may call requestCount() or requests() without a deadlock.
                h = m_handler;
            }
            // Without a handler, a request is recorded but left unanswered.
            if (!h)
                continue;
            const Reply r = h(req);
            m_left = int(r.bytes.size());
            for (int i = 0; i < r.bytes.size() && !m_stop;) {
                // A reply goes out in one write unless a trickle or a pause is set; then it goes
                // one byte per write.
                const int chunk = r.msPerByte > 0 || r.pauseAfter >= 0 ? 1 : int(r.bytes.size());
                if (::write(m_master, r.bytes.constData() + i, size_t(chunk)) <= 0)
                    break;
                i += chunk;
                m_sent += chunk;
                m_left -= chunk;
                if (r.msPerByte > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(r.msPerByte));
                // A pause follows every pauseAt-th byte, at most `pauses` times. For a 258-byte
                // page with pauseAt 100 and pauses 2, it pauses after bytes 100 and 200 only.
                if (r.pauseAfter >= 0 && r.pauseAt > 0 && i % r.pauseAt == 0 && i / r.pauseAt <= r.pauses)
                    std::this_thread::sleep_for(std::chrono::milliseconds(r.pauseAfter));
            }
        }
    }
}
