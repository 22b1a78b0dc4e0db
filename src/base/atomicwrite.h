// Whole-file writes that a crash, a full disk or a failing device never leave half done: the
// bytes go to a temporary file beside the target, which is flushed to the disk and renamed
// over the target. On failure the temporary file is removed and the target is as it was.
#pragma once

#include <QByteArray>
#include <QString>

// Writes all bytes to fd: 0, or the errno that stopped it. A short write is followed by
// another write, which says why the rest did not fit (ENOSPC, EFBIG, EIO ...); the count a
// short write returns alone never reaches the user as an unknown error.
int writeFully(int fd, const char *data, qint64 size);

// 0 when the file reached the disk, else the errno of the step that failed.
int writeFileAtomically(const QString &path, const QByteArray &bytes);

// The same for a file written piece by piece (an export the user named): open(), write() as
// often as needed, commit(). Until commit() succeeds the target keeps its older contents;
// the temporary file is removed when the object goes without a commit. A target that exists
// and is not a regular file (a device, a pipe) is written directly: it cannot be replaced.
class AtomicFile
{
public:
    explicit AtomicFile(const QString &path);
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    bool open();
    // Writes to the program's standard output instead (the target "-").
    bool openStandardOutput();
    bool write(const char *data, qint64 size);
    bool write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }
    bool commit();
    // The system's text for the step that failed ("No space left on device").
    QString errorString() const;
    int error() const { return m_errno; }

private:
    bool fail(int err);

    QString m_path;
    QByteArray m_tmp; // empty while the target is written directly
    int m_fd = -1;
    int m_errno = 0;
};
