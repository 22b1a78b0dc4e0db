// The column store and the per-pixel reduction against brute force over every reading.
#include "charts/columnstore.h"
#include "charts/reduction.h"
#include "measure/readingsfile.h"
#include "measure/sensortypes.h"
#include "tempdir.h"

#include <QFile>
#include <bit>
#include <cstring>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <random>

using namespace charts;

namespace {

// Bit patterns that makeColumn writes in place of readings to make error readings. The checks
// never read this table; they ask measure::isErrorReading whether a reading is good.
const uint32_t kErrors[] = {0xFFFFFFFFu, 0x7E967612u, 0xFE967600u, 0x7F800000u, 0xFFC00000u};

// A column with slow drift, single-reading spikes, runs of error readings and leading errors.
std::vector<uint32_t> makeColumn(size_t n, unsigned seed)
{
    // One seed gives one column, so a failure can be repeated with the same n and seed.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-1, 1);
    std::vector<uint32_t> col(n);
    float level = 20;
    for (size_t i = 0; i < n; ++i) {
        // The level drifts by at most 0.1 per reading, and each reading adds up to ±1 of noise
        // around it. About one reading in 50 then gets a spike of 100 to 1099 in either direction.
        level += noise(rng) * 0.1f;
        float v = level + noise(rng);
        if (rng() % 50 == 0)
            v += (rng() % 2 ? 1 : -1) * float(100 + rng() % 1000); // spike
        col[i] = std::bit_cast<uint32_t>(v);
    }
    // The first five readings take the five patterns in order, so every column of five or more
    // readings starts with errors. This tests the search for the nearest good reading before a
    // view.
    for (size_t i = 0; i < std::min<size_t>(n, 5); ++i)
        col[i] = kErrors[i % 5];
    // There are n / 300 + 1 runs at random places. Most are 1 to 6 readings long, but one in four
    // is 1 to 400 long. Runs are cut off at the column's end and may overlap.
    for (int run = 0; run < int(n / 300) + 1; ++run) {
        const size_t at = rng() % n;
        const size_t len = 1 + rng() % (rng() % 4 == 0 ? 400 : 6);
        for (size_t i = at; i < std::min(n, at + len); ++i)
            col[i] = kErrors[rng() % 5];
    }
    return col;
}

// The lambda holds col by reference, so the vector must outlive every RawBlocks built on it. It
// returns how many readings it copied: fewer than count at the column's end and 0 past it.
RawReader readerOf(const std::vector<uint32_t> &col)
{
    return [&col](qint64 first, qint64 count, uint32_t *out) {
        qint64 n = 0;
        for (qint64 i = first; i < first + count && i < qint64(col.size()); ++i)
            out[n++] = col[size_t(i)];
        return n;
    };
}

// With an rng, the store is built from appends of 1 to 700 readings. Without one, it is built from
// a single append. An empty column gives a store with no appends.
ColumnStore storeOf(const std::vector<uint32_t> &col, std::mt19937 *pieces = nullptr)
{
    ColumnStore s;
    size_t at = 0;
    while (at < col.size()) {
        const size_t take = pieces ? std::min<size_t>(col.size() - at, 1 + (*pieces)() % 700) : col.size();
        s.append(col.data() + at, qint64(take));
        at += take;
    }
    return s;
}

bool good(uint32_t p) { return !measure::isErrorReading(p); }
float valueOf(uint32_t p) { return std::bit_cast<float>(p); }

// Clamps [first, end) to the column and adds the good readings in index order. This is the
// reference that every store summary must equal. An empty or reversed run gives an empty summary.
RunSummary bruteSummary(const std::vector<uint32_t> &col, qint64 first, qint64 end)
{
    RunSummary s;
    for (qint64 i = std::max<qint64>(first, 0); i < std::min<qint64>(end, qint64(col.size())); ++i)
        if (good(col[size_t(i)]))
            s.add(i, valueOf(col[size_t(i)]));
    return s;
}

void expectSameSummary(const RunSummary &got, const RunSummary &want)
{
    // Once the counts agree, an empty reference has nothing more to compare, so the other fields
    // are left unchecked.
    ASSERT_EQ(got.good, want.good);
    if (want.empty())
        return;
    EXPECT_EQ(got.lo, want.lo);
    EXPECT_EQ(got.hi, want.hi);
    EXPECT_EQ(got.loIndex, want.loIndex);
    EXPECT_EQ(got.hiIndex, want.hiIndex);
    EXPECT_EQ(got.firstIndex, want.firstIndex);
    EXPECT_EQ(got.lastIndex, want.lastIndex);
    EXPECT_EQ(got.first, want.first);
    EXPECT_EQ(got.last, want.last);
}

// Checks a reduced line against every reading of the column: each point is a real reading,
// each pixel column has the full line's first, last, smallest and largest reading, a break
// lies between two points exactly when an error reading lies between them in different
// columns, and the nearest good reading beyond each edge is there.
void checkAgainstFullLine(const std::vector<uint32_t> &col, const LineView &view, const std::vector<LinePoint> &line)
{
    const qint64 n = qint64(col.size());
    struct Pt
    {
        qint64 index;
        double value;
        bool breakBefore;
    };
    std::vector<Pt> pts;
    bool pendingBreak = false;
    for (const LinePoint &p : line) {
        // A NaN value marks a break. It is attached to the next real point, so it may not stand
        // first or last.
        if (std::isnan(p.value)) {
            ASSERT_FALSE(pts.empty()) << "a break before the first point";
            pendingBreak = true;
            continue;
        }
        // A key maps back to a reading index in units of the period. For example, with start 0 and
        // period 1, key 501 is reading 501. The rounding must land within 1e-6 of a whole index.
        const double at = (p.key - view.start) / view.period;
        const qint64 i = qint64(std::llround(at));
        ASSERT_NEAR(at, double(i), 1e-6);
        ASSERT_TRUE(i >= 0 && i < n && good(col[size_t(i)])) << "not a good reading: " << i;
        ASSERT_EQ(p.value, double(valueOf(col[size_t(i)])));
        if (!pts.empty()) {
            ASSERT_GT(i, pts.back().index);
        }
        pts.push_back({i, p.value, pendingBreak});
        pendingBreak = false;
    }
    ASSERT_FALSE(pendingBreak) << "a break after the last point";

    // Readings exactly at the view's end belong to its last column; those beyond an edge to none.
    const auto column = [&](qint64 i) {
        // Readings before keyLo get -1000 and readings after keyHi get columns + 1000. Two points
        // beyond the same edge compare equal, but the range test in sameColumn still keeps them
        // from counting as one column.
        const double key = view.start + double(i) * view.period;
        if (key < view.keyLo)
            return qint64(-1000);
        if (key > view.keyHi)
            return qint64(view.columns) + 1000;
        return std::min<qint64>(pixelColumn(view, i), view.columns - 1);
    };
    const auto errorBetween = [&](qint64 a, qint64 b) {
        for (qint64 i = a + 1; i < b; ++i)
            if (!good(col[size_t(i)]))
                return true;
        return false;
    };
    for (size_t k = 1; k < pts.size(); ++k) {
        // An error between two points in one visible pixel column needs no break, because that
        // column is drawn from its extremes. Between different columns, a break appears exactly
        // when an error reading lies between the two points.
        const bool sameColumn = column(pts[k - 1].index) == column(pts[k].index)
            && column(pts[k].index) >= 0 && column(pts[k].index) < view.columns;
        const bool expectBreak = !sameColumn && errorBetween(pts[k - 1].index, pts[k].index);
        EXPECT_EQ(pts[k].breakBefore, expectBreak) << "between readings " << pts[k - 1].index << " and " << pts[k].index;
    }

    // Per pixel column: the full line's extremes and ends.
    std::map<qint64, RunSummary> full, drawn;
    qint64 firstVisible = -1, lastVisible = -1;
    // firstVisible and lastVisible bound every reading whose key lies in the view, good or not.
    // Error readings there still move the edges that the nearest-reading checks start from.
    for (qint64 i = 0; i < n; ++i) {
        const double key = view.start + double(i) * view.period;
        if (key < view.keyLo || key > view.keyHi)
            continue;
        if (firstVisible < 0)
            firstVisible = i;
        lastVisible = i;
        if (good(col[size_t(i)]))
            full[column(i)].add(i, valueOf(col[size_t(i)]));
    }
    // Points outside the visible readings are the edge neighbours checked below. They are left out
    // of the per-column comparison.
    for (const Pt &p : pts)
        if (p.index >= firstVisible && p.index <= lastVisible && firstVisible >= 0)
            drawn[column(p.index)].add(p.index, float(p.value));
    ASSERT_EQ(drawn.size(), full.size());
    for (const auto &[c, want] : full) {
        SCOPED_TRACE(testing::Message() << "pixel column " << c);
        const RunSummary &got = drawn[c];
        // Only the extreme values and the indices of the first and last readings are compared per
        // column. loIndex and hiIndex are not.
        EXPECT_EQ(got.lo, want.lo);
        EXPECT_EQ(got.hi, want.hi);
        EXPECT_EQ(got.firstIndex, want.firstIndex);
        EXPECT_EQ(got.lastIndex, want.lastIndex);
    }

    // The nearest good reading beyond each edge.
    const qint64 a = firstVisible >= 0 ? firstVisible : 0;
    // When no reading lies in the view, this run is empty and neither edge is checked. The view
    // between two readings in DegenerateViews takes this path.
    const RunSummary before = bruteSummary(col, 0, firstVisible >= 0 ? a : 0);
    if (firstVisible >= 0 && !before.empty()) {
        ASSERT_FALSE(pts.empty());
        EXPECT_EQ(pts.front().index, before.lastIndex);
    }
    if (lastVisible >= 0) {
        const RunSummary after = bruteSummary(col, lastVisible + 1, n);
        if (!after.empty()) {
            ASSERT_FALSE(pts.empty());
            EXPECT_EQ(pts.back().index, after.firstIndex);
        }
    }
}

// Passed as the value transform to reduceLine, so drawn values compare exactly with the raw
// floats.
double identity(float v) { return v; }

} // namespace

TEST(ColumnStore, SummariesOfAnyRunEqualBruteForce)
{
    // Sizes of 1 and just below, at and above 64, plus larger columns, so runs start and end in
    // many places across the store's pieces.
    for (const size_t n : {size_t(1), size_t(63), size_t(64), size_t(65), size_t(4097), size_t(70000)}) {
        for (const bool steps : {false, true}) {
            // Readings in whole steps repeat their extremes: a run keeps the first of equal ones.
            std::vector<uint32_t> col = makeColumn(n, unsigned(n));
            if (steps)
                for (uint32_t &p : col)
                    if (good(p))
                        p = std::bit_cast<uint32_t>(std::round(valueOf(p) / 4));
            std::mt19937 rng(7);
            const ColumnStore store = storeOf(col, &rng);
            ASSERT_EQ(store.count(), qint64(n));
            RawBlocks raw(readerOf(col));
            expectSameSummary(store.total(), bruteSummary(col, 0, qint64(n)));
            for (int k = 0; k < 300; ++k) {
                // Both ends are drawn from 0..n and ordered, so empty runs (a == b) and the whole
                // column are both among the cases.
                qint64 a = qint64(rng() % (n + 1)), b = qint64(rng() % (n + 1));
                if (a > b)
                    std::swap(a, b);
                SCOPED_TRACE(testing::Message() << "n " << n << (steps ? " in steps" : "") << " run " << a << ".." << b);
                expectSameSummary(store.summarize(a, b, raw), bruteSummary(col, a, b));
            }
        }
    }
}

TEST(ColumnStore, AppendingInPiecesEqualsOneBuild)
{
    const std::vector<uint32_t> col = makeColumn(50000, 3);
    const ColumnStore whole = storeOf(col);
    RawBlocks raw(readerOf(col));
    for (unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed);
        const ColumnStore pieces = storeOf(col, &rng);
        expectSameSummary(pieces.total(), whole.total());
        // LineView lists start, period, keyLo, keyHi and columns. The first view shows 50000
        // readings over 800 columns (62.5 per column). The second shows 1500 readings over 640.
        // The third shows 600 readings over 1000 columns.
        for (const LineView v : {LineView{100, 0.001, 100, 150, 800}, LineView{100, 0.001, 110, 111.5, 640},
                                 LineView{100, 0.001, 125.3, 125.9, 1000}}) {
            const auto a = reduceLine(whole, raw, v, identity);
            const auto b = reduceLine(pieces, raw, v, identity);
            ASSERT_EQ(a.size(), b.size());
            for (size_t i = 0; i < a.size(); ++i) {
                EXPECT_EQ(a[i].key, b[i].key);
                // NaN never equals NaN, so breaks are matched by isnan and only real values are
                // compared.
                EXPECT_EQ(std::isnan(a[i].value), std::isnan(b[i].value));
                if (!std::isnan(a[i].value)) {
                    EXPECT_EQ(a[i].value, b[i].value);
                }
            }
        }
    }
}

TEST(Reduction, EqualsTheFullLineInEveryPixelColumn)
{
    const std::vector<uint32_t> col = makeColumn(60000, 11);
    const ColumnStore store = storeOf(col);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0, 1);
    const double start = 45000.5, period = 10.0 / 86400;
    // The period is 10 s expressed in days, so end is the key just past reading 60000.
    const double end = start + 60000 * period;
    for (int k = 0; k < 150; ++k) {
        // Views inside, across either end and beyond the process, from a few readings per
        // pixel to thousands.
        const double span = (end - start) * std::pow(10.0, -3.5 * u(rng)) * 1.3;
        const double lo = start - 0.1 * (end - start) + u(rng) * (end - start) * 1.1;
        const LineView view{start, period, lo, lo + span, 50 + int(rng() % 1500)};
        SCOPED_TRACE(testing::Message() << "view " << k << ": " << view.keyLo << ".." << view.keyHi << " over "
                                        << view.columns);
        RawBlocks raw(readerOf(col));
        const auto line = reduceLine(store, raw, view, identity);
        checkAgainstFullLine(col, view, line);
        // Stops at the first fatal failure, so one broken view does not flood the output with 150
        // reports.
        if (HasFatalFailure())
            return;
        // A few points per pixel column at most.
        EXPECT_LE(line.size(), size_t(view.columns) * 5 + 4);
    }
}

TEST(Reduction, SpikesOnPixelColumnEdgesAndRawViews)
{
    std::vector<uint32_t> col = makeColumn(20000, 23);
    const LineView view{0, 1, 1234.5, 18765.25, 997};
    // A spike on each side of every tenth column edge, and an error run across another.
    for (int p = 1; p < view.columns; p += 10) {
        qint64 edge = 0;
        // edge is the first reading index whose pixelColumn reaches p. Spikes at edge and edge - 1
        // put a column's extreme right beside its neighbour's.
        while (pixelColumn(view, edge) < p)
            ++edge;
        col[size_t(edge)] = std::bit_cast<uint32_t>(5000.0f + float(p));
        col[size_t(edge - 1)] = std::bit_cast<uint32_t>(-5000.0f - float(p));
        // For p = 1, 31, 61 and so on, the readings around the two spikes become errors, leaving
        // the spikes as isolated good readings.
        if (p % 30 == 1)
            for (qint64 i = edge - 3; i < edge + 3; ++i)
                if (i != edge - 1 && i != edge)
                    col[size_t(i)] = 0xFFFFFFFFu;
    }
    const ColumnStore store = storeOf(col);
    RawBlocks raw(readerOf(col));
    checkAgainstFullLine(col, view, reduceLine(store, raw, view, identity));
    // Fewer than two readings per pixel: every reading of the view is drawn.
    const LineView close{0, 1, 500.2, 1100.7, 400};
    const auto line = reduceLine(store, raw, close, identity);
    checkAgainstFullLine(col, close, line);
    size_t goodVisible = 0;
    for (qint64 i = 501; i <= 1100; ++i)
        goodVisible += good(col[size_t(i)]);
    size_t drawn = 0;
    // Only points inside the view are counted. The edge neighbours beyond keyLo and keyHi are not.
    for (const LinePoint &p : line)
        drawn += !std::isnan(p.value) && p.key >= close.keyLo && p.key <= close.keyHi;
    EXPECT_EQ(drawn, goodVisible);
}

TEST(Reduction, DegenerateViews)
{
    std::vector<uint32_t> col = makeColumn(1000, 2);
    const ColumnStore store = storeOf(col);
    RawBlocks raw(readerOf(col));
    // Period 0: every reading on the start, drawn as one column with the whole extent.
    const auto stacked = reduceLine(store, raw, LineView{10, 0, 9.9, 10.1, 300}, identity);
    const RunSummary all = bruteSummary(col, 0, 1000);
    double lo = 1e30, hi = -1e30;
    for (const LinePoint &p : stacked) {
        EXPECT_EQ(p.key, 10);
        lo = std::min(lo, p.value);
        hi = std::max(hi, p.value);
    }
    EXPECT_EQ(lo, all.lo);
    EXPECT_EQ(hi, all.hi);
    // An empty store, a view of no width, no pixel columns: nothing.
    ColumnStore empty;
    EXPECT_TRUE(reduceLine(empty, raw, LineView{0, 1, 0, 10, 100}, identity).empty());
    EXPECT_TRUE(reduceLine(store, raw, LineView{0, 1, 5, 5, 100}, identity).empty());
    EXPECT_TRUE(reduceLine(store, raw, LineView{0, 1, 0, 10, 0}, identity).empty());
    // A view between two readings: the segment through it.
    const auto between = reduceLine(store, raw, LineView{0, 1, 500.2, 500.7, 100}, identity);
    checkAgainstFullLine(col, LineView{0, 1, 500.2, 500.7, 100}, between);
}

TEST(ColumnStore, StridedChunkedReadOfAFileEqualsTheColumn)
{
    // Four channels, more records than one chunk holds, the file ending in a partial record.
    const int channels = 4;
    // Two chunks' worth of four-channel records plus 777 more, so a column read crosses chunk
    // boundaries.
    const qint64 records = measure::ReadingsFile::kChunkBytes / (channels * 4) * 2 + 777;
    std::vector<uint32_t> col = makeColumn(size_t(records), 9);
    QByteArray bytes;
    // Six bytes past the last whole record form a partial record.
    bytes.resize(qsizetype(records * channels * 4 + 6));
    for (qint64 r = 0; r < records; ++r)
        for (int c = 0; c < channels; ++c) {
            // Channel 2 holds the test column. The other channels hold r * 4 + c, so a read from
            // the wrong channel or record shows up in the values.
            const uint32_t v = c == 2 ? col[size_t(r)] : uint32_t(r * 4 + c);
            std::memcpy(bytes.data() + (r * channels + c) * 4, &v, 4);
        }
    TempFolder dir;
    const QString path = dir.write("Data/x.bin", bytes);
    measure::ReadingsFile file;
    ASSERT_TRUE(file.open(path, channels));
    std::vector<uint32_t> read(size_t(records) + 10);
    // Asking for 10 records past the end still returns just the whole records.
    EXPECT_EQ(file.readColumn(0, records + 10, 2, read.data()), records);
    read.resize(size_t(records));
    EXPECT_EQ(read, col);
    uint32_t tail[5] = {};
    // Starting two records before the end, only 2 of the 5 records exist. tail[1] is the last
    // record's channel 3, which holds (records - 1) * 4 + 3.
    EXPECT_EQ(file.readColumn(records - 2, 5, 3, tail), 2);
    EXPECT_EQ(tail[1], uint32_t((records - 1) * 4 + 3));
    EXPECT_EQ(file.readColumn(records + 1, 5, 0, tail), 0);

    // Whole records straight into a buffer: the partial record at the end is not one.
    QByteArray direct(5 * channels * 4, '\0');
    const auto readRecords = [&](qint64 first) { return file.readRecords(first, 5, reinterpret_cast<uchar *>(direct.data())); };
    EXPECT_EQ(readRecords(1000), 5);
    EXPECT_EQ(direct, bytes.mid(1000 * channels * 4, 5 * channels * 4));
    // Two whole records remain. The partial record is neither counted nor copied, so only the
    // first two records of the buffer are compared.
    EXPECT_EQ(readRecords(records - 2), 2);
    EXPECT_EQ(direct.left(2 * channels * 4), bytes.mid((records - 2) * channels * 4, 2 * channels * 4));
    EXPECT_EQ(readRecords(records), 0);
}
