// Some columns of one process's readings as column stores, kept up to date with the readings
// file: each read passes once, sequentially, over the records not read yet and feeds every
// column's store from the same chunk. The count read advances only over records the file
// holds; a process that got shorter (Point below the count), a file that shrank or a file
// that was replaced (another inode) is read again from the start.
//
// Raw readings for the stores' reductions come through one small cache of whole records, so
// that reductions of several columns over the same view, run side by side, read each record
// block once. One thread at a time; a whole object may pass to another thread (a job reads
// a long process's columns and hands them to the window).
#pragma once

#include "columnstore.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class JobControl;
namespace measure {
class ReadingsFile;
}

namespace charts {

class ProcessColumns
{
public:
    ProcessColumns();
    ~ProcessColumns();
    ProcessColumns(const ProcessColumns &) = delete;
    ProcessColumns &operator=(const ProcessColumns &) = delete;
    // Raw readers given out before a move read the old object: take them again.
    ProcessColumns(ProcessColumns &&) noexcept;
    ProcessColumns &operator=(ProcessColumns &&) noexcept;

    // The readings file and its record width; forgets everything read.
    void setFile(const QString &binPath, int recordWidth);
    // The channel positions to keep; the stores start empty and the count at 0.
    void setColumns(std::vector<int> positions);

    enum class Read {
        Failed,    // the file could not be opened: nothing changed
        Unchanged, // nothing new
        Appended,  // readings were added to every store
        Restarted  // read again from the start (some readings may have been added too)
    };
    // Reads the records not read yet, up to the Point of the process's parameters. The Point
    // is read together with the opening of the readings file, so the two belong to one pair
    // whatever a commit does meanwhile (a pair set aside by a commit is read aside). `between`
    // gets the count read and the count to reach after each chunk (every store holds the
    // chunk then); returning false stops the read there.
    using Between = std::function<bool(qint64 done, qint64 target)>;
    Read readNewOfPair(const QString &iniPath, const Between &between = {});
    // Reads on to `end`, which a commit said now counts, from the readings file already open
    // (the commit appended to the pair in place). Read through readNewOfPair instead when
    // nothing was read yet, the file at the process's path is another one now, or end lies
    // below the count (the process got shorter).
    Read readAppended(const QString &iniPath, qint64 end);
    // Whether the next read would start again from the beginning, as readNewOfPair finds it
    // now: something was read, and the readings file of the pair is another one, holds fewer
    // records than were read, or the parameters count fewer. A file that cannot be looked at
    // is left to the read, which says so.
    bool readsAnew(const QString &iniPath) const;
    // The same as readAppended finds it when a commit said `end` now counts (the parameters
    // are not read).
    bool readsAnewTo(qint64 end) const;

    qint64 count() const { return m_count; }
    int size() const { return int(m_positions.size()); }
    int position(int k) const { return m_positions[size_t(k)]; }
    const ColumnStore &store(int k) const { return m_stores[size_t(k)]; }
    // Raw readings of column k, through the record cache the columns share.
    RawReader rawReader(int k) const;
    // Bit pattern of reading `index` of column k; nothing before the first read or past the
    // count.
    std::optional<uint32_t> pattern(qint64 index, int k) const;
    // The open readings file (null before the first successful read).
    const measure::ReadingsFile *file() const { return m_file.get(); }
    QString binPath() const { return m_binPath; }
    int recordWidth() const { return m_recordWidth; }
    qint64 memoryBytes() const;

private:
    std::unique_ptr<measure::ReadingsFile> openFile(const QString &binPath) const;
    Read readFrom(std::unique_ptr<measure::ReadingsFile> file, qint64 point, const Between &between);

    // Whole blocks of kBlockReadings records; a block cut by the end of the file is read
    // again each time (it may have grown), complete ones stay until the file changes.
    struct CachedBlock
    {
        qint64 block = -1;
        qint64 records = 0;
        std::vector<uchar> bytes;
    };
    const CachedBlock *recordBlock(qint64 block) const;
    void clearCache() const;

    QString m_binPath;
    int m_recordWidth = 0;
    std::vector<int> m_positions;
    std::vector<ColumnStore> m_stores;
    std::unique_ptr<measure::ReadingsFile> m_file;
    struct FileId
    {
        quint64 device = 0, inode = 0;
        bool operator==(const FileId &) const = default;
    };
    std::optional<FileId> m_fileId;
    qint64 m_count = 0;
    static constexpr int kCachedBlocks = 4;
    mutable CachedBlock m_cache[kCachedBlocks];
    mutable int m_nextSlot = 0;
};

// What reading some columns of a process from its start needs, taken where they are shown,
// for a job that touches nothing else.
struct ColumnsRequest
{
    QString iniPath, binPath;
    int recordWidth = 0;
    std::vector<int> positions;
};
struct ColumnsRead
{
    ProcessColumns::Read read = ProcessColumns::Read::Failed;
    ProcessColumns columns;
};
// Any thread. The control's progress counts readings; a cancel stops the read at the next
// chunk (the columns hold what was read so far).
ColumnsRead readColumns(const ColumnsRequest &request, JobControl &control);

} // namespace charts
