#include "columnstore.h"

#include "measure/sensortypes.h"

#include <algorithm>
#include <bit>

namespace charts {

void RunSummary::add(qint64 index, float value)
{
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
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    RunSummary r = a;
    r.good = a.good + b.good;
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
    for (const Slot &s : m_slots)
        if (s.block == b) {
            n = s.count;
            return s.patterns.data();
        }
    Slot &s = m_slots[m_next];
    m_next ^= 1;
    s.patterns.resize(kBlockReadings);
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
    qint64 s = kBlock;
    for (int l = 0; l < level; ++l)
        s *= kFanOut;
    return s;
}

RunSummary ColumnStore::expand(const Node &n, qint64 base)
{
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
    const qint64 firstChanged = m_count / kBlock;
    qint64 i = 0;
    while (i < n) {
        const qint64 b = m_count / kBlock;
        if (b == qint64(blocks.size()))
            blocks.push_back(Node{0, 0, 0, 0, 0, 0, 0, 0, 0});
        Node &node = blocks[size_t(b)];
        const int at = int(m_count % kBlock);
        const int take = int(std::min<qint64>(n - i, kBlock - at));
        for (int k = 0; k < take; ++k) {
            const uint32_t p = patterns[i + k];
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
        changed /= kFanOut;
        const qint64 childSpan = span(level - 1);
        for (qint64 j = changed; j < qint64(nodes.size()); ++j) {
            RunSummary acc;
            const qint64 end = std::min<qint64>((j + 1) * kFanOut, qint64(children.size()));
            for (qint64 c = j * kFanOut; c < end; ++c)
                acc = RunSummary::merge(acc, expand(children[size_t(c)], c * childSpan));
            nodes[size_t(j)] = compact(acc, j * span(level));
        }
    }
}

RunSummary ColumnStore::wholeBlocks(qint64 lo, qint64 hi) const
{
    RunSummary left, right;
    int level = 0;
    while (lo < hi) {
        const std::vector<Node> &nodes = m_levels[size_t(level)];
        const qint64 s = span(level);
        if (level + 1 == int(m_levels.size())) {
            for (qint64 j = lo; j < hi; ++j)
                left = RunSummary::merge(left, expand(nodes[size_t(j)], j * s));
            break;
        }
        while (lo < hi && lo % kFanOut != 0) {
            left = RunSummary::merge(left, expand(nodes[size_t(lo)], lo * s));
            ++lo;
        }
        while (lo < hi && hi % kFanOut != 0) {
            --hi;
            right = RunSummary::merge(expand(nodes[size_t(hi)], hi * s), right);
        }
        lo /= kFanOut;
        hi /= kFanOut;
        ++level;
    }
    return RunSummary::merge(left, right);
}

RunSummary ColumnStore::partBlock(qint64 b, qint64 first, qint64 end, RawBlocks &raw) const
{
    const Node &node = m_levels[0][size_t(b)];
    const qint64 base = b * kBlock;
    if (node.good == 0)
        return {};
    if (first <= base && end >= std::min(base + kBlock, m_count))
        return expand(node, base);
    int n = 0;
    const uint32_t *p = raw.block(b, n);
    RunSummary s;
    const qint64 stop = std::min(end, base + n);
    for (qint64 i = std::max(first, base); i < stop; ++i) {
        const uint32_t pattern = p[i - base];
        if (!measure::isErrorReading(pattern))
            s.add(i, std::bit_cast<float>(pattern));
    }
    return s;
}

RunSummary ColumnStore::total() const
{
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
