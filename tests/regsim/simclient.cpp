/*
 * Drives the register simulator from tests: it finds the binary through ZARVO_BIN or a build
 * default, runs it once for an exit code, or keeps it running on a scenario written into a
 * temporary folder. SimProcess starts it with a link path and a control socket path, waits for the
 * printed terminal line, then sends each control command over its own Unix socket connection;
 * state() parses the reply to "state" as JSON. Port opens the link as a raw, nonblocking terminal
 * and reads with poll. With `sim` set, exchange compares the simulator's byte counters from before
 * and after a request to tell when the whole reply has come.
 */
#include "simclient.h"

#include "tempdir.h"
#include "waituntil.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

QString simulatorPath()
{
    QString bin = QString::fromLocal8Bit(qgetenv("ZARVO_BIN"));
    if (bin.isEmpty())
        bin = QStringLiteral(REGSIM_DEFAULT_BIN);
    return bin + "/zarvo-regsim";
}

QString sourceFolder()
{
    QString src = QString::fromLocal8Bit(qgetenv("ZARVO_SOURCE"));
    return src.isEmpty() ? QStringLiteral(REGSIM_DEFAULT_SOURCE) : src;
}

int runSimulator(const QStringList &args, QByteArray *out, QByteArray *err)
{
    QProcess p;
    p.start(simulatorPath(), args);
    // Twenty seconds at most; a hung simulator is killed and reaped, and the caller gets -1 just
    // as for a crash.
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out)
        *out = p.readAllStandardOutput();
    if (err)
        *err = p.readAllStandardError();
    // A crash or signal death gives -1 instead of whatever exitCode holds.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

SimProcess::~SimProcess()
{
    // Only a live process is stopped, so destroying an object whose start failed sends no signal.
    if (proc.state() != QProcess::NotRunning)
        stop();
}

bool SimProcess::start(const TempFolder &dir, const QByteArray &scenarioJson, const QStringList &extra)
{
    const QString scenario = dir.write("scenario.json", scenarioJson);
    link = dir.file("ttyREG");
    control = dir.file("ctl");
    // The scenario is the first positional argument; extra arguments go last, so a test can add
    // options such as --baud.
    proc.start(simulatorPath(), QStringList{scenario, "--link", link, "--control", control} + extra);
    if (!proc.waitForStarted(5000)) {
        errors = QStringLiteral("cannot start %1: %2").arg(simulatorPath(), proc.errorString());
        return false;
    }
    // The first output line is the terminal's path; the link and the socket exist by then.
    QElapsedTimer t;
    t.start();
    // Waits in 200 ms slices, so a simulator that exits early ends the loop at once instead of
    // after the full ten seconds.
    while (!proc.canReadLine() && t.elapsed() < 10000 && proc.state() == QProcess::Running)
        proc.waitForReadyRead(200);
    if (!proc.canReadLine()) {
        // Gives an exited or stuck process a moment so that its exit code and standard error can
        // go into the message.
        proc.waitForFinished(2000);
        errors = QStringLiteral("no terminal path; exit %1: %2").arg(proc.exitCode()).arg(QString::fromLocal8Bit(proc.readAllStandardError()));
        return false;
    }
    const QByteArray tty = proc.readLine().trimmed();
    // Tests open the link, not the printed terminal, so a missing link counts as a failed start.
    if (!QFileInfo(link).exists()) {
        errors = QStringLiteral("terminal %1 but no link at %2").arg(QString::fromLocal8Bit(tty), link);
        return false;
    }
    return true;
}

bool SimProcess::stop()
{
    // Not running: a signal to process 0 would reach this whole process group.
    if (proc.processId() <= 0)
        return false;
    ::kill(pid_t(proc.processId()), SIGTERM);
    // SIGTERM gets five seconds for a clean shutdown; after that the process is killed and the
    // result is false.
    if (!proc.waitForFinished(5000)) {
        proc.kill();
        proc.waitForFinished();
        return false;
    }
    return proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0;
}

QString SimProcess::command(const QString &line) const
{
    // Each command opens its own connection, so no socket state is kept between calls and a const
    // object can send commands.
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray p = control.toLocal8Bit();
    // At most sizeof(sun_path)-1 bytes are copied, so the zeroed struct keeps a terminating zero.
    std::memcpy(addr.sun_path, p.constData(), std::min(sizeof(addr.sun_path) - 1, size_t(p.size())));
    if (::connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        ::close(s);
        // This text comes back as the reply, so state() then fails to parse it and returns an
        // empty object.
        return QStringLiteral("no control socket");
    }
    const QByteArray l = line.toUtf8() + '\n';
    [[maybe_unused]] auto w = ::write(s, l.constData(), size_t(l.size()));
    QByteArray reply;
    char buf[4096];
    pollfd pfd{s, POLLIN, 0};
    // Reads until the reply holds a line end, the peer closes, or a poll waits five seconds with
    // no data; a partial reply is returned as it is.
    while (!reply.contains('\n') && ::poll(&pfd, 1, 5000) > 0) {
        const ssize_t n = ::read(s, buf, sizeof buf);
        if (n <= 0)
            break;
        reply.append(buf, int(n));
    }
    ::close(s);
    return QString::fromUtf8(reply).trimmed();
}

QJsonObject SimProcess::state() const
{
    return QJsonDocument::fromJson(command("state").toUtf8()).object();
}

bool Port::open(const QString &path)
{
    // Closes any earlier descriptor and clears lostDevice, so a reopened port starts fresh.
    close();
    lostDevice = false;
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal; O_NONBLOCK leaves
    // every wait to poll in receive().
    fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    termios t;
    tcgetattr(fd, &t);
    // Raw mode passes bytes through unchanged, with no echo or line editing, at 38400 baud in both
    // directions.
    cfmakeraw(&t);
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    tcsetattr(fd, TCSANOW, &t);
    // Drops anything already queued either way before the first request.
    tcflush(fd, TCIOFLUSH);
    return true;
}

void Port::close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool Port::send(const QByteArray &bytes)
{
    // A short write counts as a failure, and so does a closed port.
    return fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

QByteArray Port::receive(int n, int gapMs)
{
    QByteArray out;
    char buf[65536];
    // Stops at n bytes, at a poll that waits gapMs with no data, or on a closed port; with gapMs 0
    // it takes only what has already arrived.
    while (fd >= 0 && out.size() < n) {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, gapMs) <= 0)
            break;
        // Never asks for more than is still missing: with n 10 and 4 bytes held, at most 6 are
        // read, so the result never exceeds n.
        const ssize_t got = ::read(fd, buf, size_t(std::min<qsizetype>(sizeof buf, n - out.size())));
        // Readiness with nothing to read; the loop polls again.
        if (got < 0 && errno == EAGAIN)
            continue;
        // End of file or any other error means the terminal behind the link is gone.
        if (got <= 0) {
            lostDevice = true;
            break;
        }
        out.append(buf, int(got));
    }
    return out;
}

namespace {
// How long the simulator may take to take a request and write out its reply, and the longest
// pause within a reply it has written: caps, not timings.
constexpr int kSimulatorCapMs = 30000;
} // namespace

QByteArray Port::exchange(const QByteArray &request, int n, int gapMs)
{
    // Stale input from an earlier reply is dropped, so it cannot be taken as part of this one.
    if (fd >= 0)
        tcflush(fd, TCIFLUSH);
    if (!sim) {
        if (!send(request))
            return {};
        return receive(n, gapMs);
    }
    // The simulator reads a request and queues its reply in one step, so once it counts the
    // request's bytes in and has nothing left queued, its reply is out on the line whole.
    // What has come is taken meanwhile (up to n bytes), so a reply larger than the terminal
    // holds is not held back waiting for a reader.
    auto count = [](const QJsonObject &state, const char *key) { return qint64(state.value(key).toDouble()); };
    // Counters are read before sending, so the differences belong to this request alone.
    const QJsonObject before = sim->state();
    if (!send(request))
        return {};
    QByteArray got;
    QJsonObject after;
    const bool settled = waitUntil([&] {
        // Each round drains what has arrived without waiting, so the simulator is never held up by
        // a full terminal buffer.
        got += receive(n - int(got.size()), 0);
        after = sim->state();
        return count(after, "bytesIn") >= count(before, "bytesIn") + request.size()
               && (count(after, "queuedBytes") == 0 || got.size() >= n);
    }, kSimulatorCapMs);
    // When the counts never settle, the caller gets what came plus one more read bounded by gapMs.
    if (!settled)
        return got + receive(n - int(got.size()), gapMs);
    // Example: bytesOut grows by 500 and n is 300, so 300 bytes are expected; with 120 already
    // read, the last read asks for 180.
    const qint64 sent = std::min<qint64>(count(after, "bytesOut") - count(before, "bytesOut"), n);
    // The max with 0 covers the case where got already holds all the counted bytes; that last read
    // then asks for nothing.
    return got + receive(int(std::max<qint64>(0, sent - got.size())), kSimulatorCapMs);
}
