#include "archivelock.h"

#include "base/lang.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace archive {
namespace {

// Between two tries for a lock that is taken.
constexpr int kRetryMs = 20;

std::mutex g_nameMutex;
QString g_programName;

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
    return n > 0 ? QString::fromUtf8(buf, int(n)).trimmed() : QString();
}

} // namespace

QString ArchiveLock::path(const QString &dataFolder, Kind kind) { return lockFile(dataFolder, kind); }

void ArchiveLock::setProgramName(const QString &name)
{
    std::lock_guard g(g_nameMutex);
    g_programName = name;
}

std::unique_ptr<ArchiveLock> ArchiveLock::acquire(const QString &dataFolder, Kind kind, int waitMs, QString *holder)
{
    const int fd = openLockFile(lockFile(dataFolder, kind));
    if (fd < 0) {
        if (holder)
            holder->clear();
        return nullptr;
    }
    for (int waited = 0;; waited += kRetryMs) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            const int err = errno;
            ::close(fd);
            errno = err;
            if (holder)
                holder->clear();
            return nullptr;
        }
        if (waited >= waitMs) {
            if (holder)
                *holder = readHolder(fd);
            ::close(fd);
            errno = EWOULDBLOCK;
            return nullptr;
        }
        QThread::msleep(kRetryMs);
    }
    QString name;
    {
        std::lock_guard g(g_nameMutex);
        name = g_programName.isEmpty() ? QCoreApplication::applicationName() : g_programName;
    }
    // Who holds it, for the message of the next program that finds it taken; a lock file that
    // cannot be written still locks.
    const QByteArray me = QStringLiteral("%1 (pid %2)\n").arg(name).arg(::getpid()).toUtf8();
    if (::ftruncate(fd, 0) == 0)
        (void)!::pwrite(fd, me.constData(), size_t(me.size()), 0);
    return std::unique_ptr<ArchiveLock>(new ArchiveLock(fd));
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
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
}

QString archiveBusyText(const QString &holder)
{
    return tr2("архив записывает ", "the archive is being written by ")
           + (holder.isEmpty() ? tr2("другая программа", "another program") : holder);
}

} // namespace archive
