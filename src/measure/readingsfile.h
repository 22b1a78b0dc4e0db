// Read access to a process's readings file (records of 4-byte little-endian values, one per
// active channel). Records are read on demand in blocks of about 64 KB and a few recent
// blocks are kept, so opening costs nothing whatever the file's length, only the records
// asked for are read, and memory stays bounded. Reading rather than mapping the file means
// a file cut short by another program meanwhile shows missing values instead of crashing.
// The file is opened for reading only and shared, so a download may append to it; the
// table opens it afresh at every fill, which also follows a file replaced by a download.
// A file shorter than the process says simply has fewer records.
// Owned and used by one thread at a time.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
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
    // The open file's descriptor (-1 when closed), for its identity.
    int handle() const { return m_file.handle(); }

    int channels() const { return m_channels; }
    // Complete records in the file when it was opened (or last followed).
    qint64 recordCount() const { return m_records; }
    // The open file has grown (a commit appended to it in place): the record count becomes
    // its length now, and a block cut by the old end is read again.
    void followGrowth();
    // Whether path names the file that is open (not a file put there since).
    bool samePlaceAs(const QString &path) const;

    // Bit pattern of one value; nothing beyond the end of the file.
    std::optional<uint32_t> pattern(qint64 record, int channel) const;

    // Bulk reading beside the block cache, for passes over long runs of records (graphs):
    // records [first, first + count) are read straight from the file in chunks of about
    // kChunkBytes, and sink gets each chunk of complete records (its first record number,
    // the bytes, the record count); a sink returning false stops the pass. The count is
    // not limited to recordCount(): a file that grew since it was opened is read on to its
    // current end. Returns the number of records delivered.
    using ChunkSink = std::function<bool(qint64 firstRecord, const uchar *data, qint64 records)>;
    qint64 readChunks(qint64 first, qint64 count, const ChunkSink &sink) const;
    // The bit patterns of one channel over records [first, first + count), a chunk at a time
    // (first record number, patterns, count); returns how many were delivered.
    using ColumnSink = std::function<bool(qint64 firstRecord, const uint32_t *patterns, qint64 count)>;
    qint64 readColumnChunks(qint64 first, qint64 count, int channel, const ColumnSink &sink) const;
    // The same into out, which holds count patterns; fewer are read at the end of the file.
    qint64 readColumn(qint64 first, qint64 count, int channel, uint32_t *out) const;
    // Records [first, first + count) straight into out (count × channels × 4 bytes), for
    // short reads that are made often (the edge blocks of a graph's pixel columns); returns
    // the number of complete records read, fewer at the end of the file.
    qint64 readRecords(qint64 first, qint64 count, uchar *out) const;
    static constexpr qint64 kChunkBytes = 4 * 1024 * 1024;

private:
    struct Block
    {
        qint64 first = -1; // first record held, -1 when empty
        qint64 count = 0;  // complete records held
        QByteArray bytes;
    };
    static constexpr int kBlockBytes = 64 * 1024;
    static constexpr int kBlocks = 64;

    const uchar *recordData(qint64 record) const;

    mutable QFile m_file;
    mutable std::array<Block, kBlocks> m_blocks;
    qint64 m_records = 0;
    qint64 m_blockRecords = 1;
    int m_channels = 0;
};

} // namespace measure
