// Some columns of one process's readings as column stores, kept up to date with the readings
// file: each read passes once, sequentially, over the records not read yet and feeds every
// column's store from the same chunk. The count read advances only over records the file
// holds; a process that got shorter (Point below the count), a file that shrank or a file
// that was replaced (another inode) is read again from the start.
//
// Raw readings for the stores' reductions come through one small cache of whole records, so
// that reductions of several columns over the same view, run side by side, read each record
// block once. One thread at a time.
#pragma once

#include "columnstore.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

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
    // whatever a commit does meanwhile (a pair set aside by a commit is read aside); `between`
    // runs after each chunk (every store holds the chunk then).
    Read readNewOfPair(const QString &iniPath, const std::function<void()> &between = {});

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
    Read readFrom(std::unique_ptr<measure::ReadingsFile> file, qint64 point, const std::function<void()> &between);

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

} // namespace charts
