// Helpers of the fuzz targets: the input taken apart in fixed pieces (short inputs give zero
// bytes), and files in a private folder on a memory file system for readers that take paths.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#ifdef ZARVO_LIBFUZZER
#include <QLoggingCategory>

// libFuzzer's own main runs the target: the application object Qt's file and text code expects,
// made once. The product's warnings about refused input are silenced: written for every one of
// millions of inputs they cost more than the parsing they report on.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    return 0;
}
#endif

class FuzzInput
{
public:
    FuzzInput(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    // The next n bytes, zero-padded past the end.
    std::vector<uint8_t> take(size_t n)
    {
        std::vector<uint8_t> out(n, 0);
        const size_t have = m_pos < m_size ? std::min(n, m_size - m_pos) : 0;
        if (have)
            std::memcpy(out.data(), m_data + m_pos, have);
        m_pos += n;
        return out;
    }
    uint8_t byte() { return take(1)[0]; }
    uint16_t word() { const auto b = take(2); return uint16_t(b[0] | b[1] << 8); }
    QByteArray rest() const
    {
        return m_pos < m_size ? QByteArray(reinterpret_cast<const char *>(m_data + m_pos), qsizetype(m_size - m_pos)) : QByteArray();
    }

private:
    const uint8_t *m_data;
    size_t m_size, m_pos = 0;
};

namespace fuzzdetail {

// Empties a folder without removing it: files unlinked, subfolders emptied and removed.
inline void clearFolder(const QByteArray &path)
{
    DIR *dir = ::opendir(path.constData());
    if (!dir)
        return;
    while (const dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        const QByteArray child = path + '/' + e->d_name;
        if (::unlink(child.constData()) != 0 && errno == EISDIR) {
            clearFolder(child);
            ::rmdir(child.constData());
        }
    }
    ::closedir(dir);
}

} // namespace fuzzdetail

// A folder of its own below /dev/shm (else the temporary folder), emptied for each input. Made
// once and emptied in place: creating and removing the folder tree for every input cost more
// than the readers it feeds.
inline QString fuzzFolder()
{
    static const QString folder = [] {
        const QString base = QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        const QString f = base + QStringLiteral("/zarvo-fuzz-") + QString::number(QCoreApplication::applicationPid()) + '/';
        QDir().mkpath(f);
        return f;
    }();
    static const QByteArray encoded = QFile::encodeName(folder.chopped(1));
    fuzzdetail::clearFolder(encoded);
    return folder;
}

// Writes with plain system calls; the parent folder is made only when it is missing.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 && errno == ENOENT) {
        QDir().mkpath(path.section('/', 0, -2));
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    if (fd < 0)
        return;
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
}
