/*
 * Drives one serial port through a POSIX descriptor. Open takes the device exclusively and applies
 * the stored line settings; Read and Write loop over the nonblocking descriptor, using poll to
 * keep their time limits; queue and modem-line calls go straight to ioctl. Every method that
 * touches the descriptor takes m_lock, and settings changed while the port is open are reapplied
 * at once through applyLine. Opens and permission checks go through a replaceable table of system
 * calls.
 */
#include "link/comm.h"

#include "base/lang.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace devlink {

namespace {

// A write whose driver queue stays full this long has lost its line: it ends with what went.
constexpr int kWriteStallMs = 1000;

int systemOpen(const char *path, int flags) { return ::open(path, flags); }
int systemAccess(const char *path, int mode) { return ::access(path, mode); }
const DeviceCalls kSystemCalls{systemOpen, systemAccess};
// Atomic, so a table swapped on one thread is seen by an open on another.
std::atomic<const DeviceCalls *> g_calls{&kSystemCalls};

// These two mean this user was refused, as opposed to a missing or busy device.
bool isDenial(int err) { return err == EACCES || err == EPERM; }

[[noreturn]] void raise(const char *text, int code)
{
    throw CommError(QString::fromLatin1(text).arg(code).toStdString());
}

// Rates such as 14400 or 56000 map to B0, and applyLine then leaves the line's speed as it was.
speed_t speedOf(int baud)
{
    switch (baud) {
    case 110: return B110;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B0; // rates termios cannot express
    }
}

// Pseudo-terminals and some adapters have no modem lines; that is no failure of ours.
bool noModemLines(int err) { return err == ENOTTY || err == EINVAL || err == EIO; }

} // namespace

TComm::~TComm() { Close(); }

// b indexes the table in enum order, so it must be a valid TBaudRate.
int TComm::baudValue(TBaudRate b)
{
    static const int values[] = {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600,
                                 115200, 128000, 256000, 230400};
    return values[b];
}

void TComm::SetDeviceName(const QString &name)
{
    std::lock_guard g(m_lock);
    // Ignored while open, so the name always belongs to the open descriptor.
    if (m_fd < 0 && name != m_device)
        m_device = name;
}

QString TComm::DeviceName() const
{
    std::lock_guard g(m_lock);
    return m_device;
}

void TComm::SetBaudRate(TBaudRate b)
{
    std::lock_guard g(m_lock);
    m_baud = b;
    if (m_fd >= 0)
        applyLine();
}

void TComm::SetParity(TParity p)
{
    std::lock_guard g(m_lock);
    m_parity = p;
    if (m_fd >= 0)
        applyLine();
}

void TComm::SetStopBits(TStopBits s)
{
    std::lock_guard g(m_lock);
    m_stop = s;
    if (m_fd >= 0)
        applyLine();
}

void TComm::SetDataBits(TDataBits d)
{
    std::lock_guard g(m_lock);
    m_data = d;
    if (m_fd >= 0)
        applyLine();
}

void TComm::applyLine()
{
    termios t{};
    if (tcgetattr(m_fd, &t) != 0)
        raise("Error updating DataControlBlock (Error: %1)", errno);
    // Raw mode turns off echo, line editing and character translation, so binary frames pass
    // unchanged.
    cfmakeraw(&t);
    const speed_t sp = speedOf(baudValue(m_baud));
    if (sp != B0) {
        cfsetispeed(&t, sp);
        cfsetospeed(&t, sp);
    }
    // Every field set below is cleared first, so e.g. going from odd to no parity leaves no bit
    // behind.
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR);
    static const tcflag_t sizes[] = {CS5, CS5, CS6, CS7, CS8}; // 4 data bits do not exist here
    t.c_cflag |= sizes[m_data] | CLOCAL | CREAD;
    if (m_parity != paNone)
        t.c_cflag |= PARENB;
    if (m_parity == paOdd || m_parity == paMark)
        t.c_cflag |= PARODD;
    // With CMSPAR the parity bit is fixed: PARODD set gives mark, clear gives space.
    if (m_parity == paMark || m_parity == paSpace)
        t.c_cflag |= CMSPAR;
    if (m_stop != sb10)
        t.c_cflag |= CSTOPB;
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    // fcDTR and fcDefault set no flow control here.
    if (m_flow == fcCTS)
        t.c_cflag |= CRTSCTS;
    else if (m_flow == fcSoftware)
        t.c_iflag |= IXON | IXOFF;
    // Reads return at once with what is there; Read and WaitInput do their own waiting with poll.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(m_fd, TCSANOW, &t) != 0)
        raise("Error updating DataControlBlock (Error: %1)", errno);
}

void setDeviceCalls(const DeviceCalls *calls) { g_calls = calls ? calls : &kSystemCalls; }

bool deviceDenied(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    // A missing device fails access with ENOENT, which does not count as denied.
    return g_calls.load()->access(p.constData(), R_OK | W_OK) != 0 && isDenial(errno);
}

QString deviceDeniedText(const QString &path)
{
    return tr2("Нет доступа к порту ", "No permission for ") + path
           + tr2(": добавьте пользователя в группу dialout", ": add the user to the dialout group");
}

void TComm::Open()
{
    std::lock_guard g(m_lock);
    if (m_fd >= 0)
        raise("Port already assigned (open) (Error: %1)", -1);
    // Cleared so OpenDenied describes only this attempt.
    m_denied = false;
    const QByteArray path = QFile::encodeName(m_device);
    // O_NONBLOCK keeps the open from waiting on the carrier and makes later reads and writes
    // return at once; O_NOCTTY keeps the port from becoming the controlling terminal.
    const int fd = g_calls.load()->open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_denied = isDenial(errno);
        return;
    }
    struct stat st{};
    // Another holder of the lock (or of TIOCEXCL) means the port is in use: stay closed.
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    ioctl(fd, TIOCEXCL);
    m_fd = fd;
    // If the line settings fail, the descriptor is closed again so the port is not left half open.
    try {
        applyLine();
    } catch (...) {
        ::close(m_fd);
        m_fd = -1;
        throw;
    }
    // Drops bytes left in the driver from before this open.
    tcflush(m_fd, TCIOFLUSH);
}

void TComm::Close()
{
    std::lock_guard g(m_lock);
    if (m_fd < 0)
        return;
    // Exclusive mode is released before the descriptor goes.
    ioctl(m_fd, TIOCNXCL);
    ::close(m_fd); // also drops the advisory lock
    m_fd = -1;
}

bool TComm::OpenDenied() const
{
    std::lock_guard g(m_lock);
    return m_denied;
}

bool TComm::Enabled() const
{
    std::lock_guard g(m_lock);
    return m_fd >= 0;
}

int TComm::InQueCount()
{
    std::lock_guard g(m_lock);
    if (m_fd < 0)
        return -1;
    int n = 0;
    // A failed query gives 0, so -1 keeps meaning closed only.
    return ioctl(m_fd, FIONREAD, &n) == 0 ? n : 0;
}

int TComm::OutQueCount()
{
    std::lock_guard g(m_lock);
    if (m_fd < 0)
        return -1;
    int n = 0;
    return ioctl(m_fd, TIOCOUTQ, &n) == 0 ? n : 0;
}

void TComm::PurgeIn()
{
    std::lock_guard g(m_lock);
    if (m_fd >= 0)
        tcflush(m_fd, TCIFLUSH);
}

int TComm::WaitInput(int ms)
{
    std::lock_guard g(m_lock);
    if (m_fd < 0)
        return -1;
    pollfd pfd{m_fd, POLLIN, 0};
    // A poll error counts as 0, the same as no input.
    return std::max(::poll(&pfd, 1, ms), 0);
}

int TComm::Read(void *buffer, int count)
{
    std::lock_guard g(m_lock);
    if (m_fd < 0)
        return -1;
    auto *p = static_cast<char *>(buffer);
    int got = 0;
    // One deadline covers the whole read: with the default 1000 ms and bytes trickling in, it
    // still returns after about a second.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_readTimeout);
    while (got < count) {
        const ssize_t n = ::read(m_fd, p + got, size_t(count - got));
        if (n > 0) {
            got += int(n);
            continue;
        }
        // EAGAIN means nothing has come yet and EINTR an interrupted call; both fall through to
        // wait again.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break; // a device gone away: what came is all there is
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd pfd{m_fd, POLLIN, 0};
        // A timeout, hang-up or device error ends the read with what came.
        if (::poll(&pfd, 1, int(left.count())) <= 0 || (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)))
            break;
    }
    return got;
}

int TComm::Write(const void *buffer, int count)
{
    std::lock_guard g(m_lock);
    if (m_fd < 0)
        return -1;
    const auto *p = static_cast<const char *>(buffer);
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_fd, p + done, size_t(count - done));
        if (n > 0) {
            done += int(n);
            continue;
        }
        // A full driver queue waits up to kWriteStallMs per stall; a longer stall, a hang-up or
        // any other error returns the count written so far.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd pfd{m_fd, POLLOUT, 0};
            if (::poll(&pfd, 1, kWriteStallMs) > 0 && !(pfd.revents & (POLLERR | POLLHUP | POLLNVAL)))
                continue;
        }
        break;
    }
    return done;
}

void TComm::SetRTSState(bool on)
{
    std::lock_guard g(m_lock);
    if (m_fd < 0)
        raise("Port not open (Error: %1)", -1);
    int bits = TIOCM_RTS;
    // Failures that only mean the device has no modem lines are ignored.
    if (ioctl(m_fd, on ? TIOCMBIS : TIOCMBIC, &bits) != 0 && !noModemLines(errno))
        raise("EscapeCommFunction failure (Error: %1)", errno);
}

void TComm::SetDTRState(bool on)
{
    std::lock_guard g(m_lock);
    if (m_fd < 0)
        raise("Port not open (Error: %1)", -1);
    int bits = TIOCM_DTR;
    if (ioctl(m_fd, on ? TIOCMBIS : TIOCMBIC, &bits) != 0 && !noModemLines(errno))
        raise("EscapeCommFunction failure (Error: %1)", errno);
}

} // namespace devlink
