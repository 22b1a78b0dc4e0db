/*
 * Tests the whole-process scan. scanProcess reads a file of row-major 32-bit readings and collects
 * stretches of out-of-bound or error readings per column. stretchLines turns those stretches into
 * texts using a CheckPlan's start, period and names. A column-by-column reference that seeks for
 * each value gives the expected lines. Random fixtures, capped fixtures and files shorter than
 * their count are compared with it in both languages. Other tests cover stopping once the cap is
 * certain, cancelling, planCheck's outcomes, and agreement between measure::isErrorReading and
 * IsGaugeError.
 */
#include "bounds/processscan.h"
#include "measure/sensortypes.h"
#include "processfixture.h"
#include "base/datetime.h"
#include "base/inifile.h"

#include <QFile>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

using namespace bounds;

namespace {

// One of the values random columns take; the reference classifies it with measure::isErrorReading,
// like any other pattern.
constexpr uint32_t kErr = 0x7E967612u;
uint32_t f(float v) { return std::bit_cast<uint32_t>(v); }

// One process to scan: values holds the readings row by row, with columns values per row, and
// bounds and known hold one entry per column.
struct Fixture
{
    int columns = 0;
    int64_t readings = 0; // the process's count; the file may hold fewer
    std::vector<uint32_t> values;
    std::vector<SensorBounds> bounds; // usable or not, per column
    std::vector<bool> known;          // a known sensor type
    bool errorsOn = false;
};

// The check as the registrar's program did it: column by column, each value read with its
// own seek. Mended as ours: readings past the file's end are not scanned, and the cap line
// follows whenever the count exceeds 1000, also after the last column.
std::vector<QString> reference(const QString &path, const Fixture &fx, double start, double period,
                               const std::vector<QString> &names)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    // Only full rows present in the file are scanned. With 3 columns and a 100-byte file, 100 / 12
    // gives 8 rows, even if the count says more.
    const int64_t n = std::min<int64_t>(fx.readings, file.size() / (4 * fx.columns));
    auto value = [&](int t, int64_t k) {
        uint32_t p = 0;
        // In the row-major layout, value t of reading k sits at byte (columns * k + t) * 4.
        file.seek((fx.columns * k + t) * 4);
        file.read(reinterpret_cast<char *>(&p), 4);
        return p;
    };
    std::vector<QString> lines;
    int count = 0;
    bool capped = false;
    for (int t = 0; t < fx.columns; ++t) {
        // The cap is tested only here, between columns, while the inner loop still runs at a count
        // of 1000. So a 1001st line is written before the cap line appears.
        if (count > 1000) {
            lines.push_back(capLine());
            capped = true;
            break;
        }
        const SensorBounds b = fx.bounds[size_t(t)];
        // Columns of an unknown type, and columns without a usable bound, produce no line.
        if (!fx.known[size_t(t)] || !b.any())
            continue;
        int64_t k = 0;
        while (k < n && count <= 1000) {
            const uint32_t p = value(t, k);
            const bool err = measure::isErrorReading(p);
            const float v = std::bit_cast<float>(p);
            LineKind kind;
            if (!err) {
                // The lower bound is tested first, so with inverted bounds (lower 20, upper 10) a
                // reading of 15 is below and never above.
                if (b.lower.usable && v <= b.lower.value)
                    kind = LineKind::Below;
                else if (b.upper.usable && v >= b.upper.value)
                    kind = LineKind::Above;
                else {
                    ++k;
                    continue;
                }
            } else if (fx.errorsOn) {
                kind = LineKind::SensorError;
            } else {
                ++k;
                continue;
            }
            // The loop finds e, the first reading that breaks the stretch. An error reading ends a
            // below or above stretch, and any valid reading ends an error stretch.
            int64_t e = k + 1;
            for (; e < n; ++e) {
                const uint32_t q = value(t, e);
                const bool qe = measure::isErrorReading(q);
                const float w = std::bit_cast<float>(q);
                const bool goesOn = kind == LineKind::SensorError ? qe
                                    : kind == LineKind::Below    ? !qe && w <= b.lower.value
                                                                 : !qe && w >= b.upper.value;
                if (!goesOn)
                    break;
            }
            ++count;
            // A stretch of one reading shows only its start. Longer stretches also show the time
            // of reading e, which is start + n * period when the stretch runs to the end.
            lines.push_back(sensorLine(kind, names[size_t(t)], start + double(k) * period,
                                       e - k > 1 ? std::optional<double>(start + double(e) * period) : std::nullopt));
            k = e;
        }
    }
    // When the last column pushes the count past 1000, the loop ends without reaching the test at
    // its top, so the cap line is added here.
    if (count > 1000 && !capped)
        lines.push_back(capLine());
    return lines;
}

std::vector<QString> texts(const std::vector<WarningLine> &lines)
{
    std::vector<QString> out;
    for (const WarningLine &l : lines)
        out.push_back(l.text);
    return out;
}

// Compares the block scan with the reference in both languages.
void expectSameAsReference(const ProcessFixture &pf, const Fixture &fx, const char *what, int64_t fileReadings = -1)
{
    const int64_t inFile = fileReadings < 0 ? fx.readings : fileReadings;
    // Writes only the first inFile rows, so a file shorter than the process count can be made.
    const QString path = pf.writeBin("scan", std::vector<uint32_t>(fx.values.begin(), fx.values.begin() + inFile * fx.columns));
    CheckPlan plan;
    plan.start = *dt::encode(2023, 3, 5, 14, 30, 0);
    // Ten seconds as a fraction of the 86400 seconds in a day.
    plan.period = 10.0 / 86400;
    for (int c = 0; c < fx.columns; ++c) {
        plan.names.push_back(QString("S%1").arg(c));
        const SensorBounds b = fx.bounds[size_t(c)];
        // An unusable bound becomes an infinity, so a finite reading never compares at or beyond
        // it.
        plan.bounds.push_back({fx.known[size_t(c)], b.lower.usable ? b.lower.value : -INFINITY,
                               b.upper.usable ? b.upper.value : INFINITY});
    }
    for (lang::Index l : {lang::English, lang::Russian}) {
        lang::set(l);
        const ScanResult r = scanProcess({openReadings(path), fx.columns, fx.readings, plan.bounds, fx.errorsOn});
        EXPECT_FALSE(r.cancelled);
        // scanned counts the readings actually read: the smaller of the file's full rows and the
        // process count.
        EXPECT_EQ(r.scanned, std::min(inFile, fx.readings)) << what;
        EXPECT_EQ(texts(stretchLines(r, plan)), reference(path, fx, plan.start, plan.period, plan.names)) << what;
    }
    lang::set(lang::English);
}

Fixture randomFixture(std::mt19937 &rng)
{
    Fixture fx;
    // Each fixture has 1 to 9 columns and 0 to 2499 readings. The generator is seeded, so every
    // run sees the same 40 fixtures.
    fx.columns = 1 + int(rng() % 9);
    fx.readings = int64_t(rng() % 2500);
    fx.errorsOn = rng() % 2;
    for (int c = 0; c < fx.columns; ++c) {
        SensorBounds b;
        // Remainders 4 and 5 both fall to the default, so bounds on both sides are the most
        // frequent choice.
        switch (rng() % 6) {
        case 0: break; // unbounded
        case 1: b.lower = {true, 10}; break;
        case 2: b.upper = {true, 30}; break;
        case 3: b = {{true, 20}, {true, 10}}; break; // inverted
        default: b = {{true, 10}, {true, 30}};
        }
        fx.bounds.push_back(b);
        // About one column in eight gets an unknown type.
        fx.known.push_back(rng() % 8 != 0);
    }
    // Runs of similar readings make stretches of every length, touching both ends.
    std::vector<uint32_t> run(size_t(fx.columns), f(20));
    for (int64_t k = 0; k < fx.readings; ++k)
        for (int c = 0; c < fx.columns; ++c) {
            if (rng() % 6 == 0) {
                // The values 10 and 30 sit on the bounds, 5 and 35 lie past them, 29.999 sits just
                // inside the upper one, and all bits set is an error reading.
                const uint32_t choices[] = {f(20), f(10), f(30), f(5), f(35), kErr, 0xFFFFFFFFu, f(15), f(29.999f)};
                run[size_t(c)] = choices[rng() % 9];
            }
            fx.values.push_back(run[size_t(c)]);
        }
    return fx;
}

} // namespace

TEST(ProcessScan, BlockScanGivesTheLinesOfTheColumnByColumnScan)
{
    ProcessFixture pf;
    std::mt19937 rng(20230305);
    for (int i = 0; i < 40; ++i) {
        const Fixture fx = randomFixture(rng);
        const std::string what = "random fixture " + std::to_string(i);
        expectSameAsReference(pf, fx, what.c_str());
        if (fx.readings > 10) // a readings file shorter than the process says
            expectSameAsReference(pf, fx, (what + ", short file").c_str(), fx.readings / 2);
    }
}

TEST(ProcessScan, TheCapStopsInTheMiddleAndInTheLastColumn)
{
    ProcessFixture pf;
    // Column 0 alternates in and out of bounds: 1500 stretches.
    auto alternating = [](Fixture &fx, int column, int64_t from) {
        for (int64_t k = from; k < fx.readings; ++k)
            fx.values[size_t(k * fx.columns + column)] = f(k % 2 ? 20 : 5);
    };
    Fixture middle;
    middle.columns = 3;
    middle.readings = 3000;
    middle.values.assign(size_t(middle.readings * 3), f(20));
    middle.bounds.assign(3, {{true, 10}, {true, 30}});
    middle.known.assign(3, true);
    alternating(middle, 0, 0);
    alternating(middle, 2, 0);
    // Column 0 alone gives 1500 lines, so the cap is reached inside it and column 2 is never
    // scanned. Column 1 stays within bounds.
    expectSameAsReference(pf, middle, "cap after the first column");

    Fixture last = middle;
    last.values.assign(size_t(last.readings * 3), f(20));
    for (int64_t k = 0; k < 600; ++k) // 300 stretches in column 0, 900 in the last column
        last.values[size_t(k * 3)] = f(k % 2 ? 20 : 5);
    // Column 2 alternates 40, above 30, with 20, giving 900 above stretches. Added to column 0's
    // 300, the count passes 1000 only in the last column.
    for (int64_t k = 0; k < 1800; ++k)
        last.values[size_t(k * 3 + 2)] = f(k % 2 ? 20 : 40);
    expectSameAsReference(pf, last, "cap reached in the last column");
    lang::set(lang::English);
    const QString path = pf.writeBin("last", last.values);
    CheckPlan plan;
    plan.names = {"a", "b", "c"};
    plan.bounds = std::vector<ColumnBounds>(3, {true, 10, 30});
    const ScanResult r = scanProcess({openReadings(path), 3, last.readings, plan.bounds, false});
    // The scan keeps 1001 stretch lines, the last one past the limit, and stretchLines adds the
    // cap line after them.
    ASSERT_EQ(r.lines.size(), 1001u);
    EXPECT_TRUE(r.capped);
    EXPECT_EQ(stretchLines(r, plan).back().text, "> 1000 warnings! Checking stopped!");
}

TEST(ProcessScan, ReadingStopsOnceTheLinesShownAreCertain)
{
    ProcessFixture pf;
    // 5 MB: more than one block. Column 0 caps within the first block.
    const int columns = 2;
    const int64_t readings = 650000;
    std::vector<uint32_t> values(size_t(readings * columns), f(20));
    // 4000 alternating readings give 2000 one-reading stretches in column 0, more than the cap
    // allows.
    for (int64_t k = 0; k < 4000; ++k)
        values[size_t(k * columns)] = f(k % 2 ? 20 : 5);
    const QString path = pf.writeBin("big", values);
    JobControl progress;
    const std::vector<ColumnBounds> b(2, {true, 10, 30});
    const ScanResult r = scanProcess({openReadings(path), columns, readings, b, false}, &progress);
    EXPECT_EQ(r.lines.size(), 1001u);
    EXPECT_TRUE(r.capped);
    // total is the file's byte count. done staying below it shows that reading stopped before the
    // file's end.
    EXPECT_EQ(progress.total(), readings * columns * 4);
    EXPECT_LT(progress.done(), progress.total());

    JobControl cancelled;
    // Cancelled before the scan starts, the result reports cancelled.
    cancelled.cancel();
    EXPECT_TRUE(scanProcess({openReadings(path), columns, readings, b, false}, &cancelled).cancelled);
}

TEST(ProcessScan, PlanReadsTheProcessAndALongStretchShowsItsEnd)
{
    ProcessFixture pf;
    // A2D1's upper bound of 0 would catch every reading of 100 if its switch counted.
    pf.dir.write("Config/Alarm.ini", "[Min]\r\nA1D1_Val=10\r\nA1D1_On=Yes\r\n[Max]\r\nA2D1_Val=0\r\nA2D1_On=Y\r\n");
    const QString ini = pf.writeIni("230305_1430", 20, "1 min", {"Adapter01=0,1", "Adapter02=0,1"});
    std::vector<uint32_t> values;
    for (int k = 0; k < 20; ++k) {
        // Readings 5 to 9 are 9.5, below 10, and reading 15 equals 10. With one-minute readings
        // from 14:30, the first stretch shows 14:35 - 14:40, ending at reading 10, and reading 15
        // shows alone at 14:45.
        values.push_back(f(k >= 5 && k <= 9 ? 9.5f : (k == 15 ? 10.0f : 20.0f)));
        values.push_back(f(100));
    }
    pf.writeBin("230305_1430", values);
    const CheckPlan plan = planCheck(ini, bounds::usableBounds());
    ASSERT_EQ(plan.outcome, CheckPlan::Outcome::Ready);
    const ScanResult r = scanProcess({openReadings(plan.readingsPath), int(plan.channels.size()), plan.table.point, plan.bounds, true});
    EXPECT_EQ(r.boundedSensors, 1); // "Y" is not a usable switch
    EXPECT_EQ(texts(stretchLines(r, plan)),
              (std::vector<QString>{"The value is below the threshold. Sensor \"Ad1D1\". 2023, 03.05, 14:35 - 2023, 03.05, 14:40",
                                    "The value is below the threshold. Sensor \"Ad1D1\". 2023, 03.05, 14:45"}));

    // A count of 0 gives NoData, the extra "32" gives BadStart, and an empty path gives NoData as
    // well.
    EXPECT_EQ(planCheck(pf.writeIni("230305_1500", 0, "1 min", {"Adapter01=0,1"}), {}).outcome, CheckPlan::Outcome::NoData);
    EXPECT_EQ(planCheck(pf.writeIni("230305_1600", 3, "1 min", {"Adapter01=0,1"}, "32"), {}).outcome, CheckPlan::Outcome::BadStart);
    EXPECT_EQ(planCheck(QString(), {}).outcome, CheckPlan::Outcome::NoData);
    // A readings file that does not exist is reported through readFailed.
    EXPECT_TRUE(scanProcess({openReadings(pf.dir.file("Data/none.bin")), 1, 5, plan.bounds, false}).readFailed);
}

TEST(ProcessScan, ErrorReadingTestMatchesTheMarkerRule)
{
    std::mt19937 rng(7);
    // Fixed patterns, plus 200000 random ones from a fixed seed.
    std::vector<uint32_t> patterns = {0x7E967600u, 0x7E9676FFu, 0x7E967700u, 0xFE967612u, 0x7F800000u, 0xFF800000u,
                                      0x7FC00000u, 0xFFFFFFFFu, 0x7F7FFFFFu, 0x00000000u, 0x80000000u};
    for (int i = 0; i < 200000; ++i)
        patterns.push_back(rng());
    for (uint32_t p : patterns)
        ASSERT_EQ(measure::isErrorReading(p), measure::IsGaugeError(p) != 0 || measure::IsGaugeError(p ^ 0x80000000u) != 0)
            << std::hex << p;
}
