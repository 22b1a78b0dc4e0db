// Helpers of the fuzz targets: the input taken apart in fixed pieces (short inputs give zero
// bytes), and files in a private folder on a memory file system for readers that take paths.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef ZARVO_LIBFUZZER
// libFuzzer's own main runs the target: the application object Qt's file and text code expects.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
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

// A folder of its own below /dev/shm (else the temporary folder), emptied for each input.
inline QString fuzzFolder()
{
    static const QString folder = [] {
        const QString base = QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        const QString f = base + QStringLiteral("/zarvo-fuzz-") + QString::number(QCoreApplication::applicationPid()) + '/';
        QDir().mkpath(f);
        return f;
    }();
    QDir d(folder);
    d.removeRecursively();
    QDir().mkpath(folder);
    return folder;
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(path.section('/', 0, -2));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}
