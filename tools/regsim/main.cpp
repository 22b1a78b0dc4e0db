// zarvo-regsim: a registrar of either family on a pseudo-terminal, driven by a scenario file
// and, while it runs, by line commands on a UNIX socket.
#include "registrar.h"
#include "scenario.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace regsim;

namespace {

// Self-pipe for SIGTERM and SIGINT: onSignal writes one byte to the write end, and run polls the
// read end as its first entry and leaves its loop when it turns readable, so a signal still
// reaches the cleanup after the loop.
int g_signalPipe[2] = {-1, -1};

// Only write is called here, which may be used inside a signal handler; its result is dropped
// because a full pipe already holds a byte for run to see.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &c, 1);
}

// Empty on success, else why not.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A short write or a failed flush counts as failure as well as a failed open; the reason comes
    // from QFile's error text.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush())
        return QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
    return {};
}

// Monotonic milliseconds, so pacing, growth and the partial-request limit ignore wall-clock
// changes; for example 5 s and 250000000 ns give 5250.
qint64 nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void usage()
{
    std::fprintf(stderr,
                 "usage: zarvo-regsim SCENARIO.json [--link PATH] [--control PATH] [--baud RATE]\n"
                 "                    [--trickle MS_PER_BYTE] [--grow-every SECONDS] [--grow-by N]\n"
                 "                    [--refuse-clock] [--verbose] [--check]\n"
                 "Prints the pseudo-terminal's path on the first line of standard output.\n");
}

// One control-socket connection; in keeps bytes not yet ended by a newline, and fd set to -1 marks
// it for removal at the end of a loop pass.
struct Client
{
    int fd;
    QByteArray in;
};

// Owns the pseudo-terminal pair, the control socket and the queue of reply bytes: request bytes go
// from readMaster to the Registrar, its replies pass through queueReply's faults into m_out, and
// pumpOutput paces them back out.
class Simulator
{
public:
    Simulator(Registrar &reg) : m_reg(reg) {}

    QString linkPath, controlPath;
    // Bits per second at ten bits per byte; 0 sends queued bytes as fast as the terminal takes
    // them.
    int baud = 0;
    // Above 0 it overrides baud: one byte per this many milliseconds.
    int trickleMs = 0;
    // Seconds between automatic grow calls; 0 turns growth off.
    double growEvery = 0;
    int growBy = 1;
    bool verbose = false;

    bool plug();
    void unplug();
    bool listenControl();
    int run();

private:
    void queueReply(QByteArray r);
    qint64 sendable(qint64 now) const; // bytes the pacing lets go at this moment
    void pumpOutput(qint64 now);
    void readMaster(qint64 now);
    int timeoutMs(qint64 now) const;
    QString command(const QString &line);
    QJsonObject state() const;

    Registrar &m_reg;
    int m_master = -1, m_slave = -1, m_listen = -1;
    QString m_ptyPath;
    std::vector<Client> m_clients;
    bool m_quit = false;

    QByteArray m_out;       // reply bytes not yet written
    qint64 m_bytesIn = 0, m_bytesOut = 0;
    // m_paceStart and m_pacedSent are the start of the current baud window and the bytes sent
    // since; m_nextByteAt is when the next trickled byte may go.
    qint64 m_paceStart = 0, m_pacedSent = 0, m_nextByteAt = 0;
    // m_lastInput is when request bytes last arrived, for the one-second limit on a partial
    // request; m_nextGrow is the next automatic growth.
    qint64 m_lastInput = 0, m_nextGrow = 0;

    bool m_silence = false;
    int m_corruptNext = 0, m_dropNext = 0; // replies still to corrupt or drop
    // -1 for none, else the length the next reply is cut to.
    int m_truncateNext = -1;
};

bool Simulator::plug()
{
    // The master must be granted and unlocked before its slave can be opened.
    int m = posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
        std::perror("posix_openpt");
        if (m >= 0)
            ::close(m);
        return false;
    }
    const char *name = ptsname(m);
    // Holding the slave open ourselves keeps the master from reporting hang-ups between
    // clients, and keeps the raw settings for whoever opens it next.
    int s = name ? ::open(name, O_RDWR | O_NOCTTY) : -1;
    if (s < 0) {
        std::perror("open pty slave");
        ::close(m);
        return false;
    }
    // Raw mode lets reply and request bytes pass unchanged, without echo, line editing or newline
    // translation; the pacing of replies is done by sendable, not by this speed.
    termios t;
    tcgetattr(s, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    tcsetattr(s, TCSANOW, &t);
    // Non-blocking so that read and write in run never stall the loop.
    fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
    m_master = m;
    m_slave = s;
    m_ptyPath = QString::fromLocal8Bit(name);
    if (!linkPath.isEmpty()) {
        // Re-point atomically so a client never sees the link missing while we come back.
        const QByteArray tmp = (linkPath + ".new").toLocal8Bit();
        ::unlink(tmp.constData());
        // symlink fails on an existing name, hence the removal of a leftover .new just before;
        // rename then replaces linkPath in one step.
        if (::symlink(name, tmp.constData()) != 0 || ::rename(tmp.constData(), linkPath.toLocal8Bit().constData()) != 0) {
            std::perror("symlink");
            return false;
        }
    }
    // The path is the first line of standard output, as usage says, and is printed again on each
    // later plug; the flush matters when stdout is a pipe and a waiting reader would otherwise see
    // nothing.
    std::printf("%s\n", name);
    std::fflush(stdout);
    return true;
}

// Removing the link shows clients the device is gone; queued reply bytes and any half-received
// request are dropped so a later plug starts clean.
void Simulator::unplug()
{
    if (!linkPath.isEmpty())
        ::unlink(linkPath.toLocal8Bit().constData());
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
    m_ptyPath.clear();
    m_out.clear();
    m_reg.discardPartialRequest();
}

bool Simulator::listenControl()
{
    if (controlPath.isEmpty())
        return true;
    const QByteArray p = controlPath.toLocal8Bit();
    sockaddr_un addr{};
    // sun_path must also hold the terminating zero, which the zeroed addr supplies.
    if (size_t(p.size()) >= sizeof(addr.sun_path)) {
        std::fprintf(stderr, "control path too long\n");
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    ::unlink(p.constData());
    // bind fails on an existing socket file, hence the unlink just before.
    m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 || ::listen(m_listen, 8) != 0) {
        std::perror("control socket");
        return false;
    }
    return true;
}

// The order matters: silence swallows every reply, then a pending drop consumes one count, then a
// truncation applies once, then corruption hits the middle of what is left. With drop-next 2 the
// next two replies vanish as the count goes 2, 1, 0.
void Simulator::queueReply(QByteArray r)
{
    if (m_silence)
        return;
    if (m_dropNext > 0) {
        --m_dropNext;
        return;
    }
    if (m_truncateNext >= 0) {
        r.truncate(m_truncateNext);
        m_truncateNext = -1;
    }
    if (m_corruptNext > 0 && !r.isEmpty()) {
        // A byte in the middle lies inside the data for every reply, so its check fails.
        r[r.size() / 2] = char(r[r.size() / 2] ^ 0xFF);
        --m_corruptNext;
    }
    // A new pacing window starts only when the queue was empty, so a reply queued behind others
    // continues the running window instead of restarting the baud count.
    if (m_out.isEmpty()) {
        m_paceStart = nowMs();
        m_pacedSent = 0;
        m_nextByteAt = m_paceStart;
    }
    m_out.append(r);
}

// With trickle, one byte once it is due. With baud, the bytes the window allows minus those
// already sent, capped by the queue: at 9600 baud, 50 ms into the window allows 50*9600/10000 = 48
// bytes, and with 40 sent that leaves 8.
qint64 Simulator::sendable(qint64 now) const
{
    if (m_out.isEmpty())
        return 0;
    if (trickleMs > 0)
        return now >= m_nextByteAt ? 1 : 0;
    if (baud > 0)
        return std::min<qint64>(m_out.size(), (now - m_paceStart) * baud / 10000 - m_pacedSent);
    return m_out.size();
}

// The write may take fewer bytes than allowed; the rest stays queued, and a failed write leaves
// the queue as it was for the next pass.
void Simulator::pumpOutput(qint64 now)
{
    const qint64 allowed = m_master < 0 ? 0 : sendable(now);
    if (allowed <= 0)
        return;
    const ssize_t n = ::write(m_master, m_out.constData(), size_t(allowed));
    if (n > 0) {
        m_out.remove(0, int(n));
        m_bytesOut += n;
        m_pacedSent += n;
        m_nextByteAt = now + trickleMs;
    }
}

// One read of up to 4096 bytes per call; zero or an error is ignored. feed may return several
// replies, and each goes through queueReply in turn.
void Simulator::readMaster(qint64 now)
{
    char buf[4096];
    const ssize_t n = ::read(m_master, buf, sizeof buf);
    if (n <= 0)
        return;
    m_bytesIn += n;
    // Each arrival restarts the one-second limit on a partial request.
    m_lastInput = now;
    const QByteArray in(buf, int(n));
    for (QByteArray &r : m_reg.feed(in)) {
        if (verbose)
            std::fprintf(stderr, "regsim: reply %lld bytes\n", static_cast<long long>(r.size()));
        queueReply(std::move(r));
    }
}

// The poll wait is the time to the soonest due event, never negative. With nothing due t stays -1
// and poll waits without limit; otherwise the wait is at most 60 s.
int Simulator::timeoutMs(qint64 now) const
{
    qint64 t = -1;
    auto soonest = [&](qint64 at) {
        const qint64 d = std::max<qint64>(0, at - now);
        t = t < 0 ? d : std::min(t, d);
    };
    // The baud case rounds up: at 9600 baud with 47 bytes sent it waits until (48*10000 +
    // 9599)/9600 = 50 ms, when sendable allows 48 - 47 = 1 byte.
    if (!m_out.isEmpty() && m_master >= 0) {
        if (trickleMs > 0)
            soonest(m_nextByteAt);
        else if (baud > 0) // the first whole millisecond at which pumpOutput may send the next byte
            soonest(m_paceStart + ((m_pacedSent + 1) * 10000 + baud - 1) / baud);
    }
    if (growEvery > 0)
        soonest(m_nextGrow);
    if (m_reg.hasPartialRequest())
        soonest(m_lastInput + 1000);
    return int(std::min<qint64>(t, 60000));
}

// Adds the simulator's settings and counters to the registrar's own state for the state command
// and for --check.
QJsonObject Simulator::state() const
{
    QJsonObject o = m_reg.state();
    o["plugged"] = m_master >= 0;
    o["pty"] = m_ptyPath;
    o["link"] = linkPath;
    o["silence"] = m_silence;
    o["trickleMs"] = trickleMs;
    o["baud"] = baud;
    o["growEvery"] = growEvery;
    o["growBy"] = growBy;
    o["queuedBytes"] = int(m_out.size());
    // Byte counters go out as doubles, since JSON numbers are doubles.
    o["bytesIn"] = double(m_bytesIn);   // request bytes received so far
    o["bytesOut"] = double(m_bytesOut); // reply bytes sent so far
    QJsonObject pending;
    pending["corrupt"] = m_corruptNext;
    pending["drop"] = m_dropNext;
    pending["truncate"] = m_truncateNext;
    o["pending"] = pending;
    return o;
}

// Handles one control line and returns the reply text, which starts with ok or error. Words are
// split on whitespace, and the command and its first argument are lowercased.
QString Simulator::command(const QString &line)
{
    const QStringList w = line.simplified().split(' ', Qt::SkipEmptyParts);
    if (w.isEmpty())
        return QStringLiteral("error empty command");
    const QString c = w[0].toLower();
    // w.value gives an empty string when the argument is missing.
    const QString a = w.value(1).toLower();
    bool ok = true;
    QString err;
    // The flag changes only for on or off; anything else leaves it as it was and returns an error.
    auto onOff = [&](bool &flag) {
        if (a != "on" && a != "off")
            return QStringLiteral("error expected on or off");
        flag = a == "on";
        return QStringLiteral("ok %1 %2").arg(c, a);
    };
    if (c == "state")
        return QString::fromUtf8(QJsonDocument(state()).toJson(QJsonDocument::Compact));
    if (c == "grow") {
        // With no argument the count is 1 and ok stays true.
        const int n = w.size() > 1 ? a.toInt(&ok) : 1;
        if (!ok || !m_reg.grow(n, err))
            return QStringLiteral("error %1").arg(ok ? err : QStringLiteral("bad count"));
        return QStringLiteral("ok readings %1").arg(m_reg.processes().last().readings);
    }
    if (c == "grow-every") {
        const double s = a.toDouble(&ok);
        if (!ok || s < 0)
            return QStringLiteral("error bad seconds");
        growEvery = s;
        // The next automatic growth is counted from now; 0 seconds turns it off.
        m_nextGrow = nowMs() + qint64(s * 1000);
        return QStringLiteral("ok grow-every %1").arg(s);
    }
    if (c == "finish")
        return m_reg.finish(err) ? QStringLiteral("ok finished") : QStringLiteral("error %1").arg(err);
    if (c == "start-process") {
        if (!m_reg.startProcess(err))
            return QStringLiteral("error %1").arg(err);
        return QStringLiteral("ok process %1").arg(m_reg.processes().last().number);
    }
    if (c == "unplug") {
        unplug();
        return QStringLiteral("ok unplugged");
    }
    if (c == "plug") {
        if (m_master >= 0)
            return QStringLiteral("ok already plugged %1").arg(m_ptyPath);
        return plug() ? QStringLiteral("ok plugged %1").arg(m_ptyPath) : QStringLiteral("error cannot open a pseudo-terminal");
    }
    if (c == "silence")
        return onOff(m_silence);
    // Sets the count rather than adding to it; with no argument it is 1.
    if (c == "corrupt-next" || c == "drop-next") {
        const int n = w.size() > 1 ? a.toInt(&ok) : 1;
        if (!ok || n < 0)
            return QStringLiteral("error bad count");
        (c == "corrupt-next" ? m_corruptNext : m_dropNext) = n;
        return QStringLiteral("ok %1 %2").arg(c).arg(n);
    }
    if (c == "fault") {
        if (a == "off") {
            m_reg.clearFault();
            return QStringLiteral("ok fault off");
        }
        // The position in kinds becomes the FaultKind value. "fault sector 3 drop" gives kind 1, n
        // 3 and drop; "fault clock corrupt" gives kind 3, n 0 and takes how from the third word.
        static const QStringList kinds = {"page", "sector", "block", "clock", "header"};
        const int kind = int(kinds.indexOf(a));
        // The clock has no address: "fault clock drop".
        const bool clock = a == "clock";
        // A missing or non-numeric address sets ok to false and so ends in the error reply.
        const int n = clock ? 0 : w.value(2).toInt(&ok);
        const QString how = w.value(clock ? 2 : 3).toLower();
        if (kind < 0 || !ok || n < 0 || (how != "corrupt" && how != "drop"))
            return QStringLiteral("error expected fault page|sector|block|header N corrupt|drop, fault clock corrupt|drop, or fault off");
        m_reg.setFault(Registrar::FaultKind(kind), n, how == "drop");
        return clock ? QStringLiteral("ok fault clock %1").arg(how) : QStringLiteral("ok fault %1 %2 %3").arg(a).arg(n).arg(how);
    }
    if (c == "clock-offset") {
        const qint64 s = a.toLongLong(&ok);
        if (!ok)
            return QStringLiteral("error bad seconds");
        m_reg.setClockOffset(s);
        return QStringLiteral("ok clock-offset %1").arg(s);
    }
    if (c == "screen") {
        if (a != "pattern" && a != "menu")
            return QStringLiteral("error expected pattern or menu");
        m_reg.setScreenPattern(a == "pattern");
        return QStringLiteral("ok screen %1").arg(a);
    }
    if (c == "memory") {
        // The folder as given (case kept), written as the registrar serves it.
        const QString dir = line.simplified().section(' ', 1);
        if (dir.isEmpty())
            return QStringLiteral("error expected a folder");
        const QByteArray eeprom = m_reg.eepromImage();
        err = writeFile(dir + "/Flash.bin", m_reg.flashImage());
        // EEPROM.bin is written only when the registrar has an EEPROM image and the flash file was
        // written.
        if (err.isEmpty() && !eeprom.isEmpty())
            err = writeFile(dir + "/EEPROM.bin", eeprom);
        return err.isEmpty() ? QStringLiteral("ok memory %1").arg(dir) : QStringLiteral("error %1").arg(err);
    }
    if (c == "truncate-next") {
        const int n = a.toInt(&ok);
        if (!ok || n < 0)
            return QStringLiteral("error bad length");
        m_truncateNext = n;
        return QStringLiteral("ok truncate-next %1").arg(n);
    }
    if (c == "trickle") {
        if (a == "off") {
            trickleMs = 0;
            return QStringLiteral("ok trickle off");
        }
        if (a != "on")
            return QStringLiteral("error expected on or off");
        // Defaults to 10 ms per byte.
        const int ms = w.size() > 2 ? w[2].toInt(&ok) : 10;
        // Slower than the receiver's silence limit would turn a trickle into a link error.
        if (!ok || ms < 1 || ms >= 2500)
            return QStringLiteral("error milliseconds per byte must be 1 to 2499");
        trickleMs = ms;
        // The first trickled byte may go at once.
        m_nextByteAt = nowMs();
        return QStringLiteral("ok trickle %1").arg(ms);
    }
    if (c == "baud") {
        const int b = a.toInt(&ok);
        if (!ok || b < 0)
            return QStringLiteral("error bad rate");
        baud = b;
        // A new rate starts a new window, so bytes sent at the old rate do not count against it.
        m_paceStart = nowMs();
        m_pacedSent = 0;
        return QStringLiteral("ok baud %1").arg(b);
    }
    if (c == "refuse-clock") {
        // onOff changes on only for a valid argument, so an error writes the old setting back.
        bool on = m_reg.refuseClock();
        const QString r = onOff(on);
        m_reg.setRefuseClock(on);
        return r;
    }
    if (c == "quit") {
        // The loop sees this at the top of its next pass, after the reply has been sent.
        m_quit = true;
        return QStringLiteral("ok quit");
    }
    return QStringLiteral("error unknown command %1").arg(c);
}

int Simulator::run()
{
    // The first automatic growth comes one period after start.
    m_nextGrow = nowMs() + qint64(growEvery * 1000);
    while (!m_quit) {
        std::vector<pollfd> fds;
        fds.push_back({g_signalPipe[0], POLLIN, 0});
        // The master and listening entries are optional, so their positions in fds are recorded;
        // -1 means absent.
        const int masterAt = m_master >= 0 ? int(fds.size()) : -1;
        if (m_master >= 0)
            // Room on the line is asked for only when the pacing lets a byte go now: a paced
            // reply would otherwise spin this loop (the terminal is nearly always writable) and
            // starve the kernel's terminal work that hands the bytes to the reader.
            fds.push_back({m_master, short(POLLIN | (sendable(nowMs()) > 0 ? POLLOUT : 0)), 0});
        const int listenAt = m_listen >= 0 ? int(fds.size()) : -1;
        if (m_listen >= 0)
            fds.push_back({m_listen, POLLIN, 0});
        const int clientsAt = int(fds.size());
        for (const Client &c : m_clients)
            fds.push_back({c.fd, POLLIN, 0});

        // EINTR from a signal is not an error; the pass goes on and the signal pipe is seen on the
        // next poll.
        const int rc = ::poll(fds.data(), fds.size(), timeoutMs(nowMs()));
        if (rc < 0 && errno != EINTR) {
            std::perror("poll");
            return 1;
        }
        const qint64 now = nowMs();
        // Leaves the loop for the cleanup below.
        if (fds[0].revents & POLLIN)
            break;
        if (masterAt >= 0 && (fds[masterAt].revents & POLLIN))
            readMaster(now);
        if (m_reg.hasPartialRequest() && now - m_lastInput >= 1000)
            m_reg.discardPartialRequest();   // a request cut short never completes
        // Growth happens only while the registrar is recording, and the next one is counted from
        // now, so missed periods are not caught up.
        if (growEvery > 0 && now >= m_nextGrow) {
            QString err;
            if (m_reg.recording())
                m_reg.grow(growBy, err);
            m_nextGrow = now + qint64(growEvery * 1000);
        }
        // Called on every pass with a fresh time, whether or not poll reported room to write.
        pumpOutput(nowMs());
        if (listenAt >= 0 && (fds[listenAt].revents & POLLIN)) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                m_clients.push_back({fd, {}});
        }
        // The bound on fds.size() skips clients accepted in this pass, which have no poll entry
        // yet.
        for (size_t i = 0; i < m_clients.size() && clientsAt + i < fds.size(); ++i) {
            if (!(fds[clientsAt + i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Client &c = m_clients[i];
            char buf[1024];
            const ssize_t n = ::read(c.fd, buf, sizeof buf);
            // End of file or an error closes the client; the entry is erased after the loop.
            if (n <= 0) {
                ::close(c.fd);
                c.fd = -1;
                continue;
            }
            c.in.append(buf, int(n));
            int nl;
            // A read may carry several commands; each complete line is answered in order, and an
            // unfinished tail waits in c.in.
            while ((nl = c.in.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(c.in.left(nl)).trimmed();
                c.in.remove(0, nl + 1);
                const QByteArray reply = command(line).toUtf8() + '\n';
                if (verbose)
                    std::fprintf(stderr, "regsim: %s -> %s", qPrintable(line), reply.constData());
                // MSG_NOSIGNAL, together with SIGPIPE ignored in main, keeps a vanished client
                // from ending the process.
                [[maybe_unused]] auto w = ::send(c.fd, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
            }
        }
        // Removes the clients closed in this pass, after the index loop is finished with them.
        std::erase_if(m_clients, [](const Client &c) { return c.fd < 0; });
    }
    unplug();
    for (const Client &c : m_clients)
        ::close(c.fd);
    if (m_listen >= 0) {
        ::close(m_listen);
        ::unlink(controlPath.toLocal8Bit().constData());
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QString scenarioPath, linkPath, controlPath;
    // -1 for growBy and growEvery means not given, so the scenario's values apply.
    int baud = 0, trickle = 0, growBy = -1;
    double growEvery = -1;
    bool refuseClock = false, verbose = false, check = false;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        // Takes the next argument and advances i past it; a flag without a value exits with status
        // 2.
        auto value = [&]() -> QString {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", argv[i]);
                std::exit(2);
            }
            return QString::fromLocal8Bit(argv[++i]);
        };
        if (a == "--link") linkPath = value();
        else if (a == "--control") controlPath = value();
        else if (a == "--baud") baud = value().toInt();
        else if (a == "--trickle") trickle = value().toInt();
        else if (a == "--grow-every") growEvery = value().toDouble();
        else if (a == "--grow-by") growBy = value().toInt();
        else if (a == "--scenario") scenarioPath = value();
        else if (a == "--refuse-clock") refuseClock = true;
        else if (a == "--verbose") verbose = true;
        else if (a == "--check") check = true;
        else if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else if (!a.startsWith("--") && scenarioPath.isEmpty())
            scenarioPath = a;
        else {
            usage();
            return 2;
        }
    }
    // The trickle range matches the trickle command's; a baud or trickle that is not a number
    // reads as 0, which turns that pacing off.
    if (scenarioPath.isEmpty() || baud < 0 || trickle < 0 || trickle >= 2500) {
        usage();
        return 2;
    }
    Scenario scenario;
    QString error;
    if (!Scenario::load(scenarioPath, scenario, error)) {
        std::fprintf(stderr, "zarvo-regsim: %s: %s\n", qPrintable(scenarioPath), qPrintable(error));
        return 1;
    }
    // The command-line flag can only turn refusal on, and it must reach the scenario before the
    // Registrar is built from it.
    if (refuseClock)
        scenario.refuseClock = true;
    Registrar reg(scenario);
    if (!reg.build(error)) {
        std::fprintf(stderr, "zarvo-regsim: %s: %s\n", qPrintable(scenarioPath), qPrintable(error));
        return 1;
    }
    // --check only validates the scenario and prints the state, without opening a pseudo-terminal.
    if (check) {
        std::printf("%s\n", QJsonDocument(reg.state()).toJson(QJsonDocument::Compact).constData());
        return 0;
    }

    // The pipe exists before the handlers are installed, so onSignal never writes to -1.
    if (::pipe2(g_signalPipe, O_CLOEXEC) != 0)
        return 1;
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    Simulator sim(reg);
    sim.linkPath = linkPath;
    sim.controlPath = controlPath;
    sim.baud = baud;
    sim.trickleMs = trickle;
    sim.growEvery = growEvery >= 0 ? growEvery : scenario.growEvery;
    // Only a positive --grow-by overrides the scenario's value.
    sim.growBy = growBy > 0 ? growBy : scenario.growBy;
    sim.verbose = verbose;
    // The control socket first: whoever waits for the first output line may use it at once.
    if (!sim.listenControl() || !sim.plug())
        return 1;
    return sim.run();
}
