// Read access to a process's readings file (records of 4-byte little-endian values, one per
// active channel). The file is memory-mapped and read in place, so opening costs nothing
// whatever its length and only the records asked for are touched. The file is opened for
// reading only and shared, so a download may append to it meanwhile; the table opens it
// afresh at every fill, which maps what was appended (or a file that replaced it).
// A file shorter than the process says simply has fewer records.
// Owned and used by one thread at a time.
#pragma once

#include <QFile>
#include <QString>
#include <cstdint>
#include <optional>

namespace measure {

class ReadingsFile
{
public:
    ReadingsFile() = default;
    ~ReadingsFile();
    ReadingsFile(const ReadingsFile &) = delete;
    ReadingsFile &operator=(const ReadingsFile &) = delete;

    // Opens path with records of `channels` values. False when the file cannot be opened;
    // the object is then closed.
    bool open(const QString &path, int channels);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_file.fileName(); }

    int channels() const { return m_channels; }
    // Complete records in the file when it was opened.
    qint64 recordCount() const { return m_records; }

    // Bit pattern of one value; nothing beyond the end of the file.
    std::optional<uint32_t> pattern(qint64 record, int channel) const
    {
        if (record < 0 || record >= m_records || channel < 0 || channel >= m_channels)
            return std::nullopt;
        const uchar *p = m_map + (record * m_channels + channel) * 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }

private:
    void unmap();
    bool map();

    QFile m_file;
    uchar *m_map = nullptr;
    qint64 m_mapped = 0;
    qint64 m_records = 0;
    int m_channels = 0;
};

} // namespace measure
