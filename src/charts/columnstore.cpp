/*
 * Builds and queries a summary tree over one column of reading bit patterns. append fills the
 * level-0 block nodes in place, then rebuildUpper recomputes every parent from the first changed
 * block upwards. summarize answers a range of readings in three parts: it reads the blocks cut by
 * the range's ends through RawBlocks, takes the whole blocks between them from the coarsest nodes
 * that exactly cover them, and merges the pieces left to right. Extremes that tie throughout keep
 * the earlier reading.
 */
#include "columnstore.h"

#include "measure/sensortypes.h"

#include <algorithm>
#include <bit>

namespace charts {

void RunSummary::add(qint64 index, float value)
{
    // The first good reading sets all four values; later readings change only the extremes and the
    // last. The strict comparisons keep the earliest index when values tie.
    if (good == 0) {
        lo = hi = first = last = value;
        loIndex = hiIndex = firstIndex = lastIndex = index;
    } else {
        if (value < lo) {
            lo = value;
            loIndex = index;
        }
        if (value > hi) {
            hi = value;
            hiIndex = index;
        }
        last = value;
        lastIndex = index;
    }
    ++good;
}

RunSummary RunSummary::merge(const RunSummary &a, const RunSummary &b)
{
    // An empty side is skipped whole, so its -1 indices are never compared or copied.
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    RunSummary r = a;
    r.good = a.good + b.good;
    // Strict comparisons: on a tie a's reading, the earlier one, stays. first always stays a's.
    if (b.lo < a.lo) {
        r.lo = b.lo;
        r.loIndex = b.loIndex;
    }
    if (b.hi > a.hi) {
        r.hi = b.hi;
        r.hiIndex = b.hiIndex;
    }
    r.last = b.last;
    r.lastIndex = b.lastIndex;
    return r;
}

const uint32_t *RawBlocks::block(qint64 b, int &n)
{
    // Two-slot cache: a hit returns without calling the reader. A miss overwrites the slot filled
    // longer ago, as m_next alternates 0, 1, 0, …
    for (const Slot &s : m_slots)
        if (s.block == b) {
            n = s.count;
            return s.patterns.data();
        }
    Slot &s = m_slots[m_next];
    m_next ^= 1;
    s.patterns.resize(kBlockReadings);
    // Without a reader the block counts as empty. The clamp keeps a negative or oversized return
    // inside the buffer. m_reads counts misses only.
    const qint64 got = m_reader ? m_reader(b * kBlockReadings, kBlockReadings, s.patterns.data()) : 0;
    ++m_reads;
    s.block = b;
    s.count = int(std::clamp<qint64>(got, 0, kBlockReadings));
    n = s.count;
    return s.patterns.data();
}

void ColumnStore::clear()
{
    m_levels.clear();
    m_count = 0;
}

qint64 ColumnStore::span(int level) const
{
    // Readings covered by one node at a level: 64 at level 0, 512 at level 1, 4096 at level 2.
    qint64 s = kBlock;
    for (int l = 0; l < level; ++l)
        s *= kFanOut;
    return s;
}

RunSummary ColumnStore::expand(const Node &n, qint64 base)
{
    // An empty node gives an empty summary with indices -1, whatever its offsets hold.
    RunSummary s;
    if (n.good == 0)
        return s;
    s.good = n.good;
    s.lo = n.lo;
    s.hi = n.hi;
    s.first = n.first;
    s.last = n.last;
    s.loIndex = base + n.loOff;
    s.hiIndex = base + n.hiOff;
    s.firstIndex = base + n.firstOff;
    s.lastIndex = base + n.lastOff;
    return s;
}

ColumnStore::Node ColumnStore::compact(const RunSummary &s, qint64 base)
{
    if (s.empty())
        return Node{0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Offsets are taken from the node's first reading, base, the inverse of expand.
    return Node{s.lo,
                s.hi,
                s.first,
                s.last,
                uint32_t(s.loIndex - base),
                uint32_t(s.hiIndex - base),
                uint32_t(s.firstIndex - base),
                uint32_t(s.lastIndex - base),
                uint32_t(s.good)};
}

void ColumnStore::append(const uint32_t *patterns, qint64 n)
{
    if (n <= 0)
        return;
    if (m_levels.empty())
        m_levels.resize(1);
    std::vector<Node> &blocks = m_levels[0];
    // Only blocks from this one onwards change, so rebuildUpper starts there.
    const qint64 firstChanged = m_count / kBlock;
    qint64 i = 0;
    while (i < n) {
        // Fills the open last block first. Example: m_count 100 and n 50 give block 1, at 36 and
        // take 28, which fills it to 64; then block 2 is opened with at 0 and take 22.
        const qint64 b = m_count / kBlock;
        if (b == qint64(blocks.size()))
            blocks.push_back(Node{0, 0, 0, 0, 0, 0, 0, 0, 0});
        Node &node = blocks[size_t(b)];
        const int at = int(m_count % kBlock);
        const int take = int(std::min<qint64>(n - i, kBlock - at));
        for (int k = 0; k < take; ++k) {
            const uint32_t p = patterns[i + k];
            // Error readings still advance m_count through take, so later readings keep their
            // reading numbers; they are simply not counted as good.
            if (measure::isErrorReading(p))
                continue;
            const float v = std::bit_cast<float>(p);
            const uint32_t off = uint32_t(at + k);
            if (node.good == 0) {
                node.lo = node.hi = node.first = v;
                node.loOff = node.hiOff = node.firstOff = off;
            } else {
                if (v < node.lo) {
                    node.lo = v;
                    node.loOff = off;
                }
                if (v > node.hi) {
                    node.hi = v;
                    node.hiOff = off;
                }
            }
            node.last = v;
            node.lastOff = off;
            ++node.good;
        }
        i += take;
        m_count += take;
    }
    rebuildUpper(firstChanged);
}

void ColumnStore::rebuildUpper(qint64 changed)
{
    // Each level holds ceil(children / 8) parents, e.g. 100 blocks give 13, then 2, then 1. A
    // level of at most one node ends the walk and drops any higher levels. From level kMaxLevel
    // upwards nothing is built, so the top level may hold several nodes.
    for (int level = 1; level <= kMaxLevel; ++level) {
        const std::vector<Node> &below = m_levels[size_t(level - 1)];
        if (below.size() <= 1) {
            m_levels.resize(size_t(level));
            return;
        }
        if (int(m_levels.size()) <= level)
            m_levels.resize(size_t(level) + 1);
        std::vector<Node> &nodes = m_levels[size_t(level)];
        const std::vector<Node> &children = m_levels[size_t(level - 1)]; // resize may have moved it
        nodes.resize((children.size() + kFanOut - 1) / kFanOut);
        // The first changed parent at this level is the first changed child divided by the
        // fan-out; it and every parent after it are rebuilt from their children.
        changed /= kFanOut;
        const qint64 childSpan = span(level - 1);
        for (qint64 j = changed; j < qint64(nodes.size()); ++j) {
            RunSummary acc;
            const qint64 end = std::min<qint64>((j + 1) * kFanOut, qint64(children.size()));
            for (qint64 c = j * kFanOut; c < end; ++c)
                acc = RunSummary::merge(acc, expand(children[size_t(c)], c * childSpan));
            // j × span(level) is the parent's first reading, the base for its offsets.
            nodes[size_t(j)] = compact(acc, j * span(level));
        }
    }
}

namespace {

// acc then the node starting at reading `base` (what RunSummary::merge does, without building
// a summary per node: a dense view merges some ten nodes for every pixel column of every series).
template <typename Node>
inline void appendNode(RunSummary &acc, const Node &n, qint64 base)
{
    if (n.good == 0)
        return;
    // first is set only by a node that meets an empty acc; later nodes follow it and change only
    // the extremes and last.
    if (acc.good == 0) {
        acc.lo = n.lo;
        acc.hi = n.hi;
        acc.first = n.first;
        acc.loIndex = base + n.loOff;
        acc.hiIndex = base + n.hiOff;
        acc.firstIndex = base + n.firstOff;
    } else {
        if (n.lo < acc.lo) {
            acc.lo = n.lo;
            acc.loIndex = base + n.loOff;
        }
        if (n.hi > acc.hi) {
            acc.hi = n.hi;
            acc.hiIndex = base + n.hiOff;
        }
    }
    acc.last = n.last;
    acc.lastIndex = base + n.lastOff;
    acc.good += n.good;
}

// The node starting at reading `base`, then acc; ties of the extremes keep the node's.
template <typename Node>
inline void prependNode(const Node &n, qint64 base, RunSummary &acc)
{
    if (n.good == 0)
        return;
    if (acc.good == 0) {
        acc.lo = n.lo;
        acc.hi = n.hi;
        acc.last = n.last;
        acc.loIndex = base + n.loOff;
        acc.hiIndex = base + n.hiOff;
        acc.lastIndex = base + n.lastOff;
    } else {
        // Negated comparisons let an equal value take the node's index, the earlier reading, as
        // acc follows the node.
        if (!(acc.lo < n.lo)) {
            acc.lo = n.lo;
            acc.loIndex = base + n.loOff;
        }
        if (!(acc.hi > n.hi)) {
            acc.hi = n.hi;
            acc.hiIndex = base + n.hiOff;
        }
    }
    acc.first = n.first;
    acc.firstIndex = base + n.firstOff;
    acc.good += n.good;
}

} // namespace

// Covers blocks [lo, hi) level by level. At each level the unaligned nodes on the left go into
// left and those on the right, walked backwards, into right; the aligned middle moves up to its
// parents. Example: blocks 3 to 20 take level-0 blocks 3 to 7 and 16 to 20, then level-1 node 1
// for blocks 8 to 15.
RunSummary ColumnStore::wholeBlocks(qint64 lo, qint64 hi) const
{
    RunSummary left, right;
    int level = 0;
    qint64 s = kBlock;
    while (lo < hi) {
        const Node *nodes = m_levels[size_t(level)].data();
        // The top level has no parents, so its remaining nodes are taken one by one.
        if (level + 1 == int(m_levels.size())) {
            for (qint64 j = lo; j < hi; ++j)
                appendNode(left, nodes[j], j * s);
            break;
        }
        for (; lo < hi && lo % kFanOut != 0; ++lo)
            appendNode(left, nodes[lo], lo * s);
        while (lo < hi && hi % kFanOut != 0) {
            --hi;
            prependNode(nodes[hi], hi * s, right);
        }
        lo /= kFanOut;
        hi /= kFanOut;
        s *= kFanOut;
        ++level;
    }
    // left covers the earlier readings, right the later ones.
    return RunSummary::merge(left, right);
}

RunSummary ColumnStore::partBlock(qint64 b, qint64 first, qint64 end, RawBlocks &raw) const
{
    const Node &node = m_levels[0][size_t(b)];
    const qint64 base = b * kBlock;
    if (node.good == 0)
        return {};
    // A block that the range covers wholly, with the last block clipped at m_count, is answered
    // from its node without a raw read.
    if (first <= base && end >= std::min(base + kBlock, m_count))
        return expand(node, base);
    int n = 0;
    const uint32_t *p = raw.block(b, n);
    // Limited to the readings actually read back, which may fall short of the block.
    const int stop = int(std::min(end, base + n) - base);
    int at = int(std::max(first, base) - base);
    // Leading error readings are skipped to find the first good one; a cut holding none gives an
    // empty summary.
    while (at < stop && measure::isErrorReading(p[at]))
        ++at;
    if (at >= stop)
        return {};
    // Every pixel column of a dense view cuts a block at each edge: the summary is kept in
    // locals here rather than built reading by reading.
    const float v0 = std::bit_cast<float>(p[at]);
    float lo = v0, hi = v0, last = v0;
    int loAt = at, hiAt = at, lastAt = at, good = 1;
    for (int i = at + 1; i < stop; ++i) {
        const uint32_t pattern = p[i];
        if (measure::isErrorReading(pattern))
            continue;
        const float v = std::bit_cast<float>(pattern);
        if (v < lo) {
            lo = v;
            loAt = i;
        }
        if (v > hi) {
            hi = v;
            hiAt = i;
        }
        last = v;
        lastAt = i;
        ++good;
    }
    RunSummary s;
    s.good = good;
    s.lo = lo;
    s.hi = hi;
    s.first = v0;
    s.last = last;
    s.loIndex = base + loAt;
    s.hiIndex = base + hiAt;
    s.firstIndex = base + at;
    s.lastIndex = base + lastAt;
    return s;
}

RunSummary ColumnStore::total() const
{
    // An empty store gives an empty summary.
    if (m_levels.empty())
        return {};
    return wholeBlocks(0, qint64(m_levels[0].size()));
}

RunSummary ColumnStore::summarize(qint64 first, qint64 end, RawBlocks &raw) const
{
    first = std::max<qint64>(first, 0);
    end = std::min(end, m_count);
    if (first >= end)
        return {};
    // Example with kBlock 64: first 10 and end 200 give b0 0 and b1 3. Readings 10 to 63 come from
    // raw, blocks 1 and 2 from the tree, and readings 192 to 199 from raw.
    const qint64 b0 = first / kBlock;
    const qint64 b1 = (end - 1) / kBlock;
    if (b0 == b1)
        return partBlock(b0, first, end, raw);
    RunSummary s = partBlock(b0, first, end, raw);
    s = RunSummary::merge(s, wholeBlocks(b0 + 1, b1));
    return RunSummary::merge(s, partBlock(b1, first, end, raw));
}

RunSummary ColumnStore::lastGoodBefore(qint64 index, RawBlocks &raw) const
{
    // A full summary of the prefix; only its last reading is kept, as a one-reading summary.
    const RunSummary s = summarize(0, index, raw);
    RunSummary r;
    if (!s.empty())
        r.add(s.lastIndex, s.last);
    return r;
}

RunSummary ColumnStore::firstGoodFrom(qint64 index, RawBlocks &raw) const
{
    const RunSummary s = summarize(index, m_count, raw);
    RunSummary r;
    if (!s.empty())
        r.add(s.firstIndex, s.first);
    return r;
}

qint64 ColumnStore::memoryBytes() const
{
    qint64 bytes = 0;
    for (const auto &level : m_levels)
        bytes += qint64(level.capacity() * sizeof(Node));
    return bytes;
}

} // namespace charts
