// The summaries of one column of a process's readings, from which graphs draw any view of
// millions of readings exactly without holding the column: per block of kBlock readings the
// smallest and largest good reading, the first and last good reading (each with its index)
// and the count of good readings, and above the blocks coarser levels of kFanOut nodes each.
// Values stay as stored (base units): every unit conversion is increasing and linear, so a
// unit change converts what a view draws and never needs a new pass over the file.
//
// A run that ends inside a block is summarised from the raw readings of that block, which
// the caller supplies (RawBlocks): the store never keeps a copy of the column.
// Appending costs time in proportion to the new readings (the last block and its chain
// upwards). One thread at a time.
#pragma once

#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <vector>

namespace charts {

// Readings per summary block: also the unit in which raw readings are read back.
constexpr int kBlockReadings = 64;

// What a run of readings holds; indices are reading numbers of the process.
struct RunSummary
{
    qint64 good = 0; // readings that are not error readings
    float lo = 0, hi = 0, first = 0, last = 0;
    qint64 loIndex = -1, hiIndex = -1, firstIndex = -1, lastIndex = -1;

    bool empty() const { return good == 0; }
    // Adds a good reading that follows every reading held.
    void add(qint64 index, float value);
    // a then b (a's readings all precede b's); ties of the extremes keep the earlier reading.
    static RunSummary merge(const RunSummary &a, const RunSummary &b);
};

// Bit patterns of one column: reads readings [first, first + count) into out and returns
// how many it read (fewer past the end of the file).
using RawReader = std::function<qint64(qint64 first, qint64 count, uint32_t *out)>;

// Whole blocks of raw readings as a reduction walks across a view from left to right; the
// two blocks read last are kept, since neighbouring pixel columns share their edge block.
class RawBlocks
{
public:
    explicit RawBlocks(RawReader reader) : m_reader(std::move(reader)) {}
    // Patterns of block b; n gets how many of its readings could be read.
    const uint32_t *block(qint64 b, int &n);
    qint64 reads() const { return m_reads; }

private:
    struct Slot
    {
        qint64 block = -1;
        int count = 0;
        std::vector<uint32_t> patterns;
    };
    RawReader m_reader;
    Slot m_slots[2];
    int m_next = 0;
    qint64 m_reads = 0;
};

class ColumnStore
{
public:
    static constexpr int kBlock = kBlockReadings;
    static constexpr int kFanOut = 8;

    void clear();
    qint64 count() const { return m_count; }
    // Appends readings given as bit patterns; error readings are counted as such.
    void append(const uint32_t *patterns, qint64 n);

    // The whole column, from the top level.
    RunSummary total() const;
    // Readings [first, end), exact: whole blocks from the summaries, the blocks cut by either
    // end from raw (skipped when the block holds no good reading).
    RunSummary summarize(qint64 first, qint64 end, RawBlocks &raw) const;
    // Last good reading before `index` and first good reading at or after it (empty when none).
    RunSummary lastGoodBefore(qint64 index, RawBlocks &raw) const;
    RunSummary firstGoodFrom(qint64 index, RawBlocks &raw) const;

    qint64 memoryBytes() const;

private:
    // Offsets relative to the node's first reading keep nodes small; a node spans at most
    // kBlock × kFanOut^kMaxLevel readings, well inside 32 bits.
    struct Node
    {
        float lo, hi, first, last;
        uint32_t loOff, hiOff, firstOff, lastOff, good;
    };
    static constexpr int kMaxLevel = 8;

    static RunSummary expand(const Node &n, qint64 base);
    static Node compact(const RunSummary &s, qint64 base);
    qint64 span(int level) const;
    RunSummary wholeBlocks(qint64 b0, qint64 b1) const;
    RunSummary partBlock(qint64 b, qint64 first, qint64 end, RawBlocks &raw) const;
    void rebuildUpper(qint64 firstChangedBlock);

    std::vector<std::vector<Node>> m_levels;
    qint64 m_count = 0;
};

} // namespace charts
