// A registrar stand-in on a pseudo-terminal, scripted per test: it reads whole requests and
// answers each with whatever the test's handler returns, optionally byte by byte.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class FakeDevice
{
public:
    struct Reply
    {
        QByteArray bytes;
        int msPerByte = 0;       // 0: all at once
        int pauseAfter = -1;     // pause this long after byte pauseAt (trickle with a gap)
        int pauseAt = 0;
        int pauses = 1;          // that many gaps, pauseAt bytes apart
    };
    using Handler = std::function<Reply(const QByteArray &request)>;

    FakeDevice();
    ~FakeDevice();
    QString path() const { return m_path; }
    void setHandler(Handler h);
    std::vector<QByteArray> requests() const;
    int requestCount() const;
    // The reply to the last request as the device itself counts it: bytes written so far and
    // bytes still to write (0 once it is all out). A wait that ends while bytes are still to
    // come was ended by something other than the reply.
    int replyBytesSent() const { return m_sent; }
    int replyBytesLeft() const { return m_left; }

private:
    void run();
    int m_master = -1, m_slave = -1;
    QString m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_sent{0}, m_left{0};
    mutable std::mutex m_mutex;
    Handler m_handler;
    std::vector<QByteArray> m_requests;
    std::thread m_thread;
};

// Request length by command byte, as the registrar frames them.
int requestLength(uint8_t command);
// The LCD version reply for six digits, with its checksum.
QByteArray lcdVersionReply(const char *digits);
// A TFT version reply carrying text (zero-ended).
QByteArray tftVersionReply(const QByteArray &text);
