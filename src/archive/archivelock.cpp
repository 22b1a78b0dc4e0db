#include "archivelock.h"

#include "paircommit.h"
#include "prockeys.h"
#include "procfile.h"
#include "base/logging.h"
#include "base/lang.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <thread>
#include <sys/file.h>
#include <unistd.h>

namespace archive {
namespace {

// Between two tries for a lock that is taken.
constexpr int kRetryMs = 20;

std::mutex g_nameMutex;
QString g_programName;

// The change locks this program holds, by lock file. A thread that holds one may take it again
// (an import's commit inside the import), while another thread of the program waits as another
// program would: flock alone cannot tell the threads of one program apart.
struct Held
{
    std::thread::id owner;
    int depth = 0;
    int fd = -1;
};
std::mutex g_heldMutex;
std::condition_variable g_heldFree;
std::map<QString, Held> g_held;
void (*g_waitObserver)(double) = nullptr;

QString heldKey(const QString &lockPath)
{
    const QFileInfo info(lockPath);
    const QString folder = QFileInfo(info.path()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : folder + QLatin1Char('/') + info.fileName();
}

QString lockFile(const QString &dataFolder, ArchiveLock::Kind kind)
{
    QString folder = dataFolder;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + (kind == ArchiveLock::Change ? QStringLiteral(".lock") : QStringLiteral(".download"));
}

int openLockFile(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    int fd = ::open(p.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && errno == EACCES)
        fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    return fd;
}

QString readHolder(int fd)
{
    char buf[256];
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    // The first line: a new holder's name may stand before the end of a longer older one.
    return n > 0 ? QString::fromUtf8(buf, int(n)).section(QLatin1Char('\n'), 0, 0).trimmed() : QString();
}

} // namespace

QString ArchiveLock::path(const QString &dataFolder, Kind kind) { return lockFile(dataFolder, kind); }

void ArchiveLock::observeChangeWaits(void (*observer)(double)) { g_waitObserver = observer; }

void ArchiveLock::setProgramName(const QString &name)
{
    std::lock_guard g(g_nameMutex);
    g_programName = name;
}

namespace {

QString thisProgram()
{
    std::lock_guard g(g_nameMutex);
    return QStringLiteral("%1 (pid %2)").arg(g_programName.isEmpty() ? QCoreApplication::applicationName() : g_programName).arg(::getpid());
}

// The lock file of path opened and flock'ed within waitMs: its descriptor, or -1 with errno
// (EWOULDBLOCK when it stayed taken; `holder` then says by whom).
int lockFileWithin(const QString &path, int waitMs, QString *holder)
{
    if (holder)
        holder->clear();
    const int fd = openLockFile(path);
    if (fd < 0)
        return -1;
    QElapsedTimer waited;
    waited.start();
    // Soon tried again at first: another program's look at the lock (taken()) holds it for
    // microseconds.
    for (int pause = 1;; pause = std::min(2 * pause, kRetryMs)) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return -1;
        }
        if (waited.elapsed() >= waitMs) {
            if (holder)
                *holder = readHolder(fd);
            ::close(fd);
            errno = EWOULDBLOCK;
            return -1;
        }
        QThread::msleep(pause);
    }
    // Who holds it, for the message of the next program that finds it taken: written over the
    // older holder's name and then cut to length, so that the file is never seen empty. A
    // lock file that cannot be written still locks.
    const QByteArray me = (thisProgram() + QLatin1Char('\n')).toUtf8();
    if (::pwrite(fd, me.constData(), size_t(me.size()), 0) == me.size())
        (void)!::ftruncate(fd, me.size());
    return fd;
}

void unlockFile(int fd)
{
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

} // namespace

std::unique_ptr<ArchiveLock> ArchiveLock::acquire(const QString &dataFolder, Kind kind, int waitMs, QString *holder)
{
    const QString file = lockFile(dataFolder, kind);
    if (kind == Download) {
        const int fd = lockFileWithin(file, waitMs, holder);
        return fd < 0 ? nullptr : std::unique_ptr<ArchiveLock>(new ArchiveLock(fd, {}));
    }
    QElapsedTimer waited;
    waited.start();
    const QString key = heldKey(file);
    std::unique_lock g(g_heldMutex);
    Held &held = g_held[key];
    if (held.depth > 0 && held.owner == std::this_thread::get_id()) {
        ++held.depth;
        return std::unique_ptr<ArchiveLock>(new ArchiveLock(-1, key));
    }
    if (!g_heldFree.wait_for(g, std::chrono::milliseconds(waitMs), [&] { return g_held[key].depth == 0; })) {
        if (holder)
            *holder = thisProgram();
        errno = EWOULDBLOCK;
        return nullptr;
    }
    // Taken for this thread while it waits for the other programs, so that the program's other
    // threads queue behind it.
    g_held[key] = Held{std::this_thread::get_id(), 1, -1};
    g.unlock();
    const int fd = lockFileWithin(file, std::max(0, waitMs - int(waited.elapsed())), holder);
    const int err = errno;
    g.lock();
    if (fd < 0) {
        g_held.erase(key);
        g.unlock();
        g_heldFree.notify_all();
        errno = err;
        return nullptr;
    }
    g_held[key].fd = fd;
    g.unlock();
    if (g_waitObserver)
        g_waitObserver(waited.nsecsElapsed() / 1e6);
    return std::unique_ptr<ArchiveLock>(new ArchiveLock(-1, key));
}

bool ArchiveLock::taken(const QString &dataFolder, Kind kind, QString *holder)
{
    const int fd = ::open(QFile::encodeName(lockFile(dataFolder, kind)).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool isTaken = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (isTaken && holder)
        *holder = readHolder(fd);
    ::close(fd);
    return isTaken;
}

ArchiveLock::~ArchiveLock()
{
    if (m_key.isEmpty()) {
        unlockFile(m_fd);
        return;
    }
    {
        std::lock_guard g(g_heldMutex);
        const auto it = g_held.find(m_key);
        if (it == g_held.end() || --it->second.depth > 0)
            return;
        unlockFile(it->second.fd);
        g_held.erase(it);
    }
    g_heldFree.notify_all();
}

HeldFolder::HeldFolder(const QString &dataFolder, int waitMs)
{
    const QString file = lockFile(dataFolder, ArchiveLock::Change);
    {
        std::lock_guard g(g_heldMutex);
        const auto it = g_held.find(heldKey(file));
        m_held = it != g_held.end() && it->second.depth > 0 && it->second.owner == std::this_thread::get_id();
    }
    if (m_held)
        return;
    m_fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    for (int waited = 0; m_fd >= 0; waited += kRetryMs) {
        if (::flock(m_fd, LOCK_SH | LOCK_NB) == 0) {
            m_held = true;
            break;
        }
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= waitMs) {
            // Read as it is rather than not at all: a commit takes milliseconds, so a lock
            // held this long belongs to a program that hangs.
            qCWarning(lcArchive) << "reading without the archive's lock:" << dataFolder << ::strerror(errno);
            ::close(m_fd);
            m_fd = -1;
            break;
        }
        QThread::msleep(kRetryMs);
    }
}

HeldFolder::~HeldFolder()
{
    if (m_fd >= 0)
        unlockFile(m_fd);
}

HeldPair::HeldPair(const QString &iniPath, int waitMs) : m_folder(QFileInfo(iniPath).path(), waitMs)
{
    const QString base = iniPath.left(iniPath.size() - ext::Ini.size());
    const bool aside = iniPath.endsWith(ext::Ini) && !QFileInfo::exists(iniPath) && QFileInfo::exists(base + ext::AsideIni);
    m_ini = aside ? base + ext::AsideIni : iniPath;
    m_bin = aside ? base + ext::AsideBin : readingsPath(iniPath);
}

QString lockFailureText(const QString &dataFolder, ArchiveLock::Kind kind, const QString &holder)
{
    return errno == EWOULDBLOCK ? archiveBusyText(holder) : writeFailureText(ArchiveLock::path(dataFolder, kind), errno);
}

QString archiveBusyText(const QString &holder)
{
    return tr2("архив записывает ", "the archive is being written by ")
           + (holder.isEmpty() ? tr2("другая программа", "another program") : holder);
}

} // namespace archive
