/*
 * Keeps chosen columns of one readings file in column stores and extends them as the file grows.
 * readNewOfPair reads the process's Point and opens the file while the archive pair is held.
 * readFrom then compares that Point, the file's record count and the file's device and inode with
 * what was already read, empties every store if any of them fell short or changed, and streams the
 * remaining records in chunks into all stores at once. readAppended reuses the file already open
 * when it only grew. A four-slot cache of whole record blocks serves rawReader and is emptied on
 * every read. readColumns wraps a full read for a job and reports progress and cancel through
 * JobControl.
 */
#include "processcolumns.h"

#include "archive/archivelock.h"
#include "archive/prockeys.h"
#include "base/job.h"
#include "base/inifile.h"
#include "measure/readingsfile.h"

#include <QFile>
#include <sys/stat.h>

#include <algorithm>

namespace charts {

namespace {

// Each reading is four little-endian bytes. Building it byte by byte gives the same value on any
// host and needs no alignment; for example, bytes 01 02 00 00 give 0x201.
uint32_t le32(const uchar *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

} // namespace

ProcessColumns::ProcessColumns() = default;
ProcessColumns::~ProcessColumns() = default;
ProcessColumns::ProcessColumns(ProcessColumns &&) noexcept = default;
ProcessColumns &ProcessColumns::operator=(ProcessColumns &&) noexcept = default;

void ProcessColumns::setFile(const QString &binPath, int recordWidth)
{
    m_binPath = binPath;
    // A negative width becomes 0, which makes the stride 0 and makes readsAnew count 0 records.
    m_recordWidth = std::max(0, recordWidth);
    m_file.reset();
    m_fileId.reset();
    // Passes a copy of the current positions, so the stores are rebuilt empty and the count drops
    // to 0 for the new file.
    setColumns(m_positions);
}

void ProcessColumns::setColumns(std::vector<int> positions)
{
    m_positions = std::move(positions);
    // There is one store per position, so store k and m_positions[k] always stay paired.
    m_stores.assign(m_positions.size(), ColumnStore());
    m_count = 0;
    // The cached blocks hold bytes of whatever file was read before.
    clearCache();
}

std::unique_ptr<measure::ReadingsFile> ProcessColumns::openFile(const QString &binPath) const
{
    auto file = std::make_unique<measure::ReadingsFile>();
    // A failed open yields null, and readNewOfPair then returns Failed without touching any state.
    return file->open(binPath, m_recordWidth) ? std::move(file) : nullptr;
}

ProcessColumns::Read ProcessColumns::readNewOfPair(const QString &iniPath, const Between &between)
{
    qint64 point = 0;
    std::unique_ptr<measure::ReadingsFile> file;
    {
        // Held only while the count is read and the file opened: a long pass must not keep
        // a commit waiting.
        const archive::HeldPair pair(iniPath);
        // When the entry is missing, the Point defaults to 1.
        point = IniFile(pair.iniPath()).readInteger(archive::key::ProcParam, archive::key::Point, 1);
        file = openFile(pair.binPath());
    }
    // Failed leaves the stores, the count and the open file as they were.
    return file ? readFrom(std::move(file), point, between) : Read::Failed;
}

ProcessColumns::Read ProcessColumns::readAppended(const QString &iniPath, qint64 end)
{
    // Falls back to a full pair read when nothing is open yet, when end lies below the count, or
    // when the path now names another file.
    if (!m_file || end < m_count || !m_file->samePlaceAs(m_binPath))
        return readNewOfPair(iniPath);
    // The open file has grown since it was opened: its end is looked at again.
    m_file->followGrowth();
    // The file is moved into readFrom, which moves it back into m_file. Here end serves as the
    // Point, and the empty callback reads to it without stopping.
    return readFrom(std::move(m_file), end, {});
}

bool ProcessColumns::readsAnew(const QString &iniPath) const
{
    // With nothing read, no read can restart.
    if (!m_file || m_count == 0)
        return false;
    qint64 point = 0;
    struct stat st;
    {
        const archive::HeldPair pair(iniPath);
        point = IniFile(pair.iniPath()).readInteger(archive::key::ProcParam, archive::key::Point, 1);
        // If the file cannot be looked at, the answer is false and the read reports the failure.
        if (::stat(QFile::encodeName(pair.binPath()).constData(), &st) != 0)
            return false;
    }
    const FileId id{quint64(st.st_dev), quint64(st.st_ino)};
    // A record is recordWidth four-byte readings. For example, width 10 gives 40 bytes per record,
    // so a 4000-byte file holds 100 records.
    const qint64 records = m_recordWidth > 0 ? qint64(st.st_size) / (qint64(m_recordWidth) * 4) : 0;
    // The same three tests readFrom restarts on. Without a remembered identity, only the counts
    // are compared.
    return (m_fileId && id != *m_fileId) || std::max<qint64>(point, 0) < m_count || records < m_count;
}

bool ProcessColumns::readsAnewTo(qint64 end) const
{
    return m_file && m_count > 0 && (end < m_count || !m_file->samePlaceAs(m_binPath));
}

ProcessColumns::Read ProcessColumns::readFrom(std::unique_ptr<measure::ReadingsFile> file, qint64 point,
                                              const Between &between)
{
    std::optional<FileId> id;
    struct stat st;
    // If fstat fails, id stays empty. When an identity was remembered, the two then differ and the
    // read restarts.
    if (::fstat(file->handle(), &st) == 0)
        id = FileId{quint64(st.st_dev), quint64(st.st_ino)};
    // A negative Point counts as 0, which restarts any read that already holds readings.
    point = std::max<qint64>(point, 0);
    const qint64 records = file->recordCount();
    Read result = Read::Unchanged;
    // For example, a count of 500 with a Point of 300 restarts, and then records 0 to 299 are read
    // anew.
    if (point < m_count || records < m_count || (m_fileId && id != m_fileId)) {
        for (ColumnStore &s : m_stores)
            s.clear();
        m_count = 0;
        result = Read::Restarted;
    }
    m_file = std::move(file);
    m_fileId = id;
    // The blocks may hold the old file or contents that have since changed.
    clearCache();
    // The read never goes past what the file holds. For example, a Point of 1000 over 800 records
    // stops at 800, and a later read catches up.
    const qint64 target = std::min(point, records);
    // With no columns nothing is read, so the count stays where it is.
    if (target > m_count && !m_stores.empty()) {
        const qint64 stride = qint64(m_recordWidth) * 4;
        std::vector<uint32_t> column;
        const qint64 got = m_file->readChunks(m_count, target - m_count, [&](qint64 at, const uchar *data, qint64 n) {
            column.resize(size_t(n));
            for (size_t k = 0; k < m_stores.size(); ++k) {
                // Reading k sits at byte position × 4 of each record. Stepping by the stride
                // gathers that column into one contiguous buffer, which is appended once per
                // chunk.
                const uchar *p = data + m_positions[k] * 4;
                for (qint64 r = 0; r < n; ++r, p += stride)
                    column[size_t(r)] = le32(p);
                m_stores[k].append(column.data(), n);
            }
            // `at` is the chunk's first record: the count read is its end.
            return !between || between(at + n, target);
        });
        // got can be smaller than asked when the callback stopped the read or the file ended
        // early. The count advances only over records every store holds.
        m_count += got;
        // Restarted is kept even when records were added after the restart.
        if (got > 0 && result == Read::Unchanged)
            result = Read::Appended;
    }
    return result;
}

void ProcessColumns::clearCache() const
{
    // Block index -1 never matches a lookup, so every slot misses.
    for (CachedBlock &b : m_cache)
        b.block = -1;
}

const ProcessColumns::CachedBlock *ProcessColumns::recordBlock(qint64 block) const
{
    // Only complete blocks are served from the cache, because a short block may have grown since.
    for (const CachedBlock &b : m_cache)
        if (b.block == block && b.records == kBlockReadings)
            return &b;
    CachedBlock *slot = nullptr;
    // A short copy of the same block is refilled in its own slot, so that no block is held twice.
    for (CachedBlock &b : m_cache)
        if (b.block == block)
            slot = &b; // cut by the end of the file: read again
    if (!slot) {
        // Otherwise the slots are reused round-robin, the oldest filled first.
        slot = &m_cache[m_nextSlot];
        m_nextSlot = (m_nextSlot + 1) % kCachedBlocks;
    }
    const qint64 recordBytes = qint64(m_recordWidth) * 4;
    slot->block = block;
    slot->records = 0;
    // The buffer is always sized for a full block, and records says how much of it is valid.
    slot->bytes.resize(size_t(kBlockReadings * recordBytes));
    if (m_file)
        slot->records = m_file->readRecords(block * kBlockReadings, kBlockReadings, slot->bytes.data());
    return slot;
}

RawReader ProcessColumns::rawReader(int k) const
{
    const int position = m_positions[size_t(k)];
    return [this, position](qint64 first, qint64 count, uint32_t *out) -> qint64 {
        const qint64 recordBytes = qint64(m_recordWidth) * 4;
        qint64 done = 0;
        while (done < count) {
            const qint64 at = first + done;
            const CachedBlock *b = recordBlock(at / kBlockReadings);
            const qint64 from = at % kBlockReadings;
            // The step is limited to the block's valid records. At a short last block n drops to
            // 0, the loop ends, and fewer than count readings come back.
            const qint64 n = std::min(count - done, b->records - from);
            if (n <= 0)
                break;
            // Byte offset of reading `from` of this column within the block.
            const uchar *p = b->bytes.data() + from * recordBytes + position * 4;
            for (qint64 r = 0; r < n; ++r, p += recordBytes)
                out[done + r] = le32(p);
            done += n;
        }
        return done;
    };
}

std::optional<uint32_t> ProcessColumns::pattern(qint64 index, int k) const
{
    // An index past the count answers nothing even when the file already holds more records.
    if (!m_file || index < 0 || index >= m_count || k < 0 || k >= size())
        return std::nullopt;
    // Reads straight from the file, not from the stores.
    return m_file->pattern(index, m_positions[size_t(k)]);
}

ColumnsRead readColumns(const ColumnsRequest &request, JobControl &control)
{
    ColumnsRead out;
    // setFile resets the object with its old, empty positions. setColumns then installs the
    // requested positions and empties the stores again.
    out.columns.setFile(request.binPath, request.recordWidth);
    out.columns.setColumns(request.positions);
    // After each chunk the total becomes the target and done the count read. A cancel makes the
    // callback return false, which ends the read at that chunk.
    out.read = out.columns.readNewOfPair(request.iniPath, [&](qint64 done, qint64 target) {
        control.setTotal(target);
        control.setDone(done);
        return !control.cancelled();
    });
    return out;
}

qint64 ProcessColumns::memoryBytes() const
{
    qint64 bytes = 0;
    // Only the stores are counted, not the block cache or the open file.
    for (const ColumnStore &s : m_stores)
        bytes += s.memoryBytes();
    return bytes;
}

} // namespace charts
