/*
 * Implements the whole-file writes with raw POSIX calls so that each step can hand back its own
 * errno. writeFully loops over write() until every byte is taken. writeFileAtomically writes,
 * fsyncs, closes and renames one fixed ".~tmp" sibling. AtomicFile splits the same steps over
 * open() (or openStandardOutput()), any number of write() calls and commit(), keeping the failing
 * errno in m_errno for errorString(). Its destructor closes and unlinks a temporary file that was
 * never committed.
 */
#include "atomicwrite.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Example: 10 bytes with a first write that takes 4 leave 6 for the next write, which either takes
// them or returns the errno that explains the shortfall.
int writeFully(int fd, const char *p, qint64 left)
{
    // A write that takes nothing without saying why counts as a full disk.
    while (left > 0) {
        const ssize_t w = ::write(fd, p, size_t(left));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (w == 0)
            return ENOSPC;
        p += w;
        left -= w;
    }
    return 0;
}

int writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    const QByteArray target = QFile::encodeName(path);
    // The name is fixed here, and O_TRUNC throws away whatever an earlier failed run left under
    // it.
    const QByteArray tmp = target + ".~tmp";
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    int err = writeFully(fd, bytes.constData(), bytes.size());
    // fsync comes before rename so the bytes are on disk before the target's name points at them;
    // otherwise a crash could leave an empty target.
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    // A failing close still counts, but only when no earlier step failed, so the first failure's
    // errno is the one returned.
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(tmp.constData(), target.constData()) != 0)
        err = errno;
    // Rename is the last step, so on any failure the target keeps its old contents and only the
    // temporary file goes.
    if (err != 0)
        ::unlink(tmp.constData());
    return err;
}

AtomicFile::AtomicFile(const QString &path) : m_path(path) {}

// After commit() m_fd is -1 and m_tmp is empty, so this does nothing; without a commit it closes
// and removes the temporary file.
AtomicFile::~AtomicFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_tmp.isEmpty())
        ::unlink(m_tmp.constData());
}

// Always false, so callers can write `return ok || fail(errno)`.
bool AtomicFile::fail(int err)
{
    m_errno = err;
    return false;
}

bool AtomicFile::open()
{
    const QByteArray target = QFile::encodeName(m_path);
    struct stat st;
    // An existing directory is refused; any other non-regular target is opened directly with m_tmp
    // left empty. A failing stat, as for a missing target, takes the temporary-file path.
    if (::stat(target.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode))
            return fail(EISDIR);
        m_fd = ::open(target.constData(), O_WRONLY | O_CLOEXEC);
        return m_fd >= 0 || fail(errno);
    }
    // A name of this program's own beside the target; O_EXCL keeps two writers of one
    // target from sharing it.
    for (int n = 0; n < 100; ++n) {
        // Example: process 1234 writing "out.zrv4" tries "out.zrv4.~1234.0.tmp", then ".1.tmp" on
        // EEXIST, and so on; after 100 taken names open() fails with EEXIST.
        const QByteArray tmp = target + ".~" + QByteArray::number(qint64(::getpid())) + '.' + QByteArray::number(n) + ".tmp";
        m_fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            m_tmp = tmp;
            return true;
        }
        if (errno != EEXIST)
            return fail(errno);
    }
    return fail(EEXIST);
}

bool AtomicFile::openStandardOutput()
{
    // A duplicate, so that commit's close ends the copy and not the program's standard output;
    // m_tmp stays empty, so there is no fsync and no rename.
    m_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    return m_fd >= 0 || fail(errno);
}

bool AtomicFile::write(const char *data, qint64 size)
{
    // A write after a failed open repeats that open's errno, or gives EBADF when open was never
    // called.
    if (m_fd < 0)
        return fail(m_errno ? m_errno : EBADF);
    const int err = writeFully(m_fd, data, size);
    return err == 0 || fail(err);
}

bool AtomicFile::commit()
{
    if (m_fd < 0)
        return fail(m_errno ? m_errno : EBADF);
    int err = 0;
    if (!m_tmp.isEmpty() && ::fsync(m_fd) != 0)
        err = errno;
    if (::close(m_fd) != 0 && err == 0)
        err = errno;
    // Cleared before the rename, so the destructor never closes twice; if the rename fails, m_tmp
    // stays set and the destructor removes the temporary file.
    m_fd = -1;
    if (err != 0)
        return fail(err);
    if (m_tmp.isEmpty())
        return true;
    if (::rename(m_tmp.constData(), QFile::encodeName(m_path).constData()) != 0)
        return fail(errno);
    m_tmp.clear();
    return true;
}

QString AtomicFile::errorString() const { return QString::fromLocal8Bit(std::strerror(m_errno)); }
