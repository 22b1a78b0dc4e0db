/*
 * Reads fixed-size records of 4-byte little-endian values, one per channel, from a file opened
 * read-only and unbuffered. Single values go through recordData, which places each block of
 * records in one of kBlocks slots by block number modulo kBlocks and reloads the slot when it
 * holds another block. The bulk readers (readChunks, readColumnChunks, readColumn, readRecords)
 * bypass the slots and read straight into their own buffers. open sets the channel count, record
 * count and records per block that every reader relies on; followGrowth renews the count and drops
 * partial blocks; close empties everything.
 */
#include "readingsfile.h"

#include <QFileInfo>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace measure {

ReadingsFile::~ReadingsFile() { close(); }

bool ReadingsFile::open(const QString &path, int channels)
{
    // Closing first means a failed open leaves the object closed, with no blocks left from the
    // previous file.
    close();
    m_file.setFileName(path);
    // Only a regular file: opening a pipe would wait for a writer for ever.
    if (!QFileInfo(path).isFile())
        return false;
    // Unbuffered: the blocks are the buffer.
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    // A negative channel count becomes zero; recordBytes is then 0, the record count stays 0 and
    // every reader returns nothing.
    m_channels = channels < 0 ? 0 : channels;
    const qint64 recordBytes = qint64(m_channels) * 4;
    m_records = recordBytes ? m_file.size() / recordBytes : 0;
    // Example: 3 channels give 12-byte records and 65536 / 12 = 5461 records per block; a record
    // wider than a block still gets a block of one.
    m_blockRecords = recordBytes ? qMax<qint64>(1, kBlockBytes / recordBytes) : 1;
    return true;
}

void ReadingsFile::followGrowth()
{
    const qint64 recordBytes = qint64(m_channels) * 4;
    if (!m_file.isOpen() || recordBytes == 0)
        return;
    m_records = m_file.size() / recordBytes;
    // A block holding fewer than a full block of records was cut by the old end; emptying it makes
    // recordData read it again with the new bytes. Full blocks stay, since appending does not
    // change them.
    for (Block &b : m_blocks)
        if (b.first >= 0 && b.count < m_blockRecords)
            b = Block();
}

bool ReadingsFile::samePlaceAs(const QString &path) const
{
    struct stat open, named;
    // Compares device and inode of the open descriptor with those of the path, so a different file
    // now at the same name gives false.
    return m_file.isOpen() && ::fstat(m_file.handle(), &open) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0
           && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

void ReadingsFile::close()
{
    if (m_file.isOpen())
        m_file.close();
    for (Block &b : m_blocks)
        b = Block();
    m_records = 0;
    m_channels = 0;
}

const uchar *ReadingsFile::recordData(qint64 record) const
{
    const qint64 recordBytes = qint64(m_channels) * 4;
    // Example with 5461 records per block: record 10000 lies in the block starting at 5461, held
    // in slot 1 % 64 = 1; a record 64 blocks further on maps to the same slot and replaces it.
    const qint64 first = record / m_blockRecords * m_blockRecords;
    Block &block = m_blocks[size_t(record / m_blockRecords % kBlocks)];
    if (block.first != first) {
        block.first = first;
        block.count = 0;
        block.bytes.resize(qsizetype(m_blockRecords * recordBytes));
        qint64 got = 0;
        if (m_file.seek(first * recordBytes)) {
            got = m_file.read(block.bytes.data(), block.bytes.size());
            if (got < 0)
                got = 0;
        }
        // Integer division drops a trailing partial record, and a failed seek or read leaves count
        // 0.
        block.count = got / recordBytes;
    }
    if (record - first >= block.count)
        return nullptr; // the file was cut short since it was opened
    return reinterpret_cast<const uchar *>(block.bytes.constData()) + (record - first) * recordBytes;
}

qint64 ReadingsFile::readChunks(qint64 first, qint64 count, const ChunkSink &sink) const
{
    const qint64 recordBytes = qint64(m_channels) * 4;
    if (!m_file.isOpen() || recordBytes == 0 || first < 0 || count <= 0)
        return 0;
    // Example: 4 MiB / 12-byte records = 349525 records per chunk.
    const qint64 chunkRecords = qMax<qint64>(1, kChunkBytes / recordBytes);
    QByteArray buffer;
    // One buffer, sized for the smaller of count and a chunk, is reused for every chunk.
    buffer.resize(qsizetype(qMin(count, chunkRecords) * recordBytes));
    qint64 done = 0;
    while (done < count) {
        const qint64 want = qMin(count - done, chunkRecords);
        if (!m_file.seek((first + done) * recordBytes))
            break;
        qint64 got = 0;
        // A read may return less than asked before the end of the file (signals, pipes).
        while (got < want * recordBytes) {
            const qint64 n = m_file.read(buffer.data() + got, want * recordBytes - got);
            if (n <= 0)
                break;
            got += n;
        }
        const qint64 records = got / recordBytes;
        // A chunk the sink refuses still counts as delivered.
        if (records > 0 && !sink(first + done, reinterpret_cast<const uchar *>(buffer.constData()), records)) {
            done += records;
            break;
        }
        done += records;
        // A chunk shorter than asked ends the pass; done counts only complete records.
        if (records < want)
            break; // end of the file
    }
    return done;
}

qint64 ReadingsFile::readRecords(qint64 first, qint64 count, uchar *out) const
{
    const qint64 recordBytes = qint64(m_channels) * 4;
    if (!m_file.isOpen() || recordBytes == 0 || first < 0 || count <= 0 || !m_file.seek(first * recordBytes))
        return 0;
    qint64 got = 0;
    // A read may return less than asked before the end of the file (signals, pipes).
    while (got < count * recordBytes) {
        const qint64 n = m_file.read(reinterpret_cast<char *>(out) + got, count * recordBytes - got);
        if (n <= 0)
            break;
        got += n;
    }
    // Bytes of a trailing partial record land in out but are not counted.
    return got / recordBytes;
}

qint64 ReadingsFile::readColumnChunks(qint64 first, qint64 count, int channel, const ColumnSink &sink) const
{
    if (channel < 0 || channel >= m_channels)
        return 0;
    const qint64 stride = qint64(m_channels) * 4;
    std::vector<uint32_t> column;
    // The chunk's value for the channel lies at byte channel × 4 of each record, stride bytes
    // apart; it is assembled least significant byte first whatever the host's byte order.
    return readChunks(first, count, [&](qint64 at, const uchar *data, qint64 records) {
        column.resize(size_t(records));
        const uchar *p = data + channel * 4;
        for (qint64 r = 0; r < records; ++r, p += stride)
            column[size_t(r)] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        return sink(at, column.data(), records);
    });
}

qint64 ReadingsFile::readColumn(qint64 first, qint64 count, int channel, uint32_t *out) const
{
    return readColumnChunks(first, count, channel, [&](qint64 at, const uint32_t *patterns, qint64 n) {
        // at − first is the chunk's offset within the range asked for; returning true lets the
        // pass run to count or to the end of the file.
        std::copy(patterns, patterns + n, out + (at - first));
        return true;
    });
}

std::optional<uint32_t> ReadingsFile::pattern(qint64 record, int channel) const
{
    // Bounded by the count from open or the last followGrowth, so records appended since stay
    // unseen until followGrowth.
    if (record < 0 || record >= m_records || channel < 0 || channel >= m_channels)
        return std::nullopt;
    const uchar *p = recordData(record);
    if (!p)
        return std::nullopt;
    p += channel * 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace measure
