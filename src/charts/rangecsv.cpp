/*
 * Turns a time range into reading indices and writes those readings as comma-separated text.
 * readingsBetween guesses the first and end index by division, then steps both with the same start
 * + i × period the chart computes, so rounding cannot drop a reading lying on an end.
 * writeRangeCsv opens its own ReadingsFile and streams [first, end) in chunks. It decodes each
 * column's little-endian pattern and appends one row per record to a buffer, which goes to the
 * device whenever it passes about 1 MiB and once more at the end.
 */
#include "rangecsv.h"

#include "measure/csvrows.h"
#include "measure/readingsfile.h"

#include <algorithm>
#include <cmath>

namespace charts {

namespace {
// Text is handed to the device in pieces of about this size.
constexpr qsizetype kFlushBytes = 1 << 20;
} // namespace

std::pair<qint64, qint64> readingsBetween(double start, double period, qint64 count, double lo, double hi)
{
    // A NaN lo or hi fails hi >= lo and gives the empty range.
    if (count <= 0 || !(hi >= lo))
        return {0, 0};
    // A zero, negative or NaN period puts every reading at the start: either all readings or none.
    if (!(period > 0))
        return start >= lo && start <= hi ? std::pair<qint64, qint64>{0, count} : std::pair<qint64, qint64>{0, 0};
    // Decided on the times as the chart computes them (start + i × period), so that a view
    // whose ends were set on readings keeps both: a guess from the division, then corrected.
    const auto time = [&](qint64 i) { return start + double(i) * period; };
    // For example, start 0, period 0.5 and lo 1.2 guess floor(2.4) = 2. Since time(2) = 1.0 < 1.2,
    // first moves to 3.
    qint64 first = qint64(std::clamp(std::floor((lo - start) / period), 0.0, double(count)));
    while (first < count && time(first) < lo)
        ++first;
    while (first > 0 && time(first - 1) >= lo)
        --first;
    // With hi 2.0 the guess is floor(4) + 1 = 5. time(4) = 2.0 is still ≤ hi and time(5) = 2.5 is
    // not, so end stays 5.
    qint64 end = qint64(std::clamp(std::floor((hi - start) / period) + 1, 0.0, double(count)));
    while (end < count && time(end) <= hi)
        ++end;
    while (end > 0 && time(end - 1) > hi)
        --end;
    // When lo and hi lie between two readings, first can pass end, and the max keeps the range
    // empty.
    return {first, std::max(first, end)};
}

CsvResult writeRangeCsv(const QString &binPath, int recordWidth, const CsvColumns &columns, double start, double period,
                        qint64 first, qint64 end, QIODevice &out, const std::function<bool(qint64)> &progress)
{
    measure::ReadingsFile file;
    if (!file.open(binPath, recordWidth))
        return CsvResult::Failed;
    QByteArray text = measure::csv::headerLine(columns.headings);
    bool failed = false, cancelled = false;
    const auto flush = [&] {
        // A short write marks the export failed. The text is cleared anyway, so the buffer never
        // keeps growing.
        if (out.write(text) != text.size())
            failed = true;
        text.clear();
    };
    const size_t n = columns.positions.size();
    std::vector<uint32_t> patterns(n);
    const qint64 stride = qint64(recordWidth) * 4;
    qint64 done = 0;
    // An empty range reads nothing and counts 0 records read.
    const qint64 read = end > first ? file.readChunks(first, end - first, [&](qint64 at, const uchar *data, qint64 records) {
        for (qint64 r = 0; r < records; ++r) {
            const uchar *rec = data + r * stride;
            for (size_t k = 0; k < n; ++k) {
                const uchar *p = rec + columns.positions[k] * 4;
                patterns[k] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            }
            // Each row's time comes from the record's absolute index at + r.
            measure::csv::appendRow(text, start + double(at + r) * period, columns.types, patterns.data());
            if (text.size() >= kFlushBytes)
                flush();
        }
        done += records;
        if (progress && !progress(done))
            cancelled = true;
        return !failed && !cancelled;
    }) : 0;
    // On cancel the text still buffered is not written.
    if (cancelled)
        return CsvResult::Cancelled;
    // The last flush runs before the result is chosen, so a refused final write also counts as
    // Failed.
    flush();
    return failed || read < end - first ? CsvResult::Failed : CsvResult::Written;
}

} // namespace charts
