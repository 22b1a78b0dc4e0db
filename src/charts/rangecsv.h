// The readings of some columns over a time range as comma-separated text in the one format
// of measure/csvrows.h, read from the readings file at full resolution in one sequential
// pass. Runs on any thread (it touches nothing but its arguments and the file).
#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace charts {

// The readings whose time lies in [lo, hi] (ends included) as [first, end); with period 0
// every reading lies on the start.
std::pair<qint64, qint64> readingsBetween(double start, double period, qint64 count, double lo, double hi);

struct CsvColumns
{
    std::vector<int> positions; // channel positions in the record
    std::vector<uint8_t> types; // their sensor types
    QStringList headings;       // measure::csv::heading of each
};

enum class CsvResult { Written, Cancelled, Failed };
// Writes the heading line and readings [first, end) to out. progress(done) runs after each
// chunk of readings; false stops the export (Cancelled). Failed when the file cannot be read
// as far as end or out refuses a write.
CsvResult writeRangeCsv(const QString &binPath, int recordWidth, const CsvColumns &columns, double start, double period,
                        qint64 first, qint64 end, QIODevice &out, const std::function<bool(qint64 done)> &progress);

} // namespace charts
