// What the file writers share about a report's cells: the heading of a column, a table text
// read back as the number it shows, a reading's time as the spreadsheets' day serial and the
// sheets a long report is split into. Internal to the writers.
#pragma once

#include "base/job.h"
#include "reports/reportdata.h"

#include <QByteArray>
#include <QString>

class QIODevice;

namespace reports {

using ExportProgress = JobControl;

// Heading of report column `column` (0 date, 1 time, 2... the report's columns).
QString headingOf(const ReportRows &rows, int column);

// A decimal-comma number as the table writes it ("-12,50"): its value and its decimals;
// false for anything else ("...", a date, an empty cell).
bool tableNumber(const QString &text, double &value, int &decimals);

// A reading's time rounded as the table rounds it, to the millisecond: the whole day counted
// from 30.12.1899 (the spreadsheets' epoch) and the whole second of that day.
struct DaySecond
{
    qint64 day = 0;
    qint64 second = 0;
};
DaySecond daySecondOf(double time);

// Appends a text as UTF-8; ASCII (most cells) byte by byte without a converted copy.
void appendUtf8(QByteArray &out, QStringView text);
// As xmlText, appended.
void appendXml(QByteArray &out, QStringView text);

// Keeps the characters XML 1.0 allows (tab, line feed and carriage return among the
// controls) and escapes the markup ones.
QByteArray xmlText(const QString &text);

// Collects bytes and writes them to a device in blocks; false from the first failed write on.
class ByteBlocks
{
public:
    explicit ByteBlocks(QIODevice &device);
    QByteArray &data() { return m_block; }
    // Bytes handed to the device or waiting in the block.
    qint64 position() const { return m_written + m_block.size(); }
    bool step() { return m_block.size() < kBlock || flush(); }
    bool flush();
    // Writes `bytes` at `offset` of the device, after what is waiting.
    bool at(qint64 offset, const QByteArray &bytes);
    QString errorString() const;

private:
    static constexpr qsizetype kBlock = 1 << 16;
    QIODevice &m_device;
    QByteArray m_block;
    qint64 m_written = 0;
    bool m_ok = true;
};

// Steps through the rows reporting progress every 1024 rows; false once cancelled.
inline bool stepRow(int row, ExportProgress &progress);

// Appends every row through `row(r)` after what `out` holds, then `tail`, and writes it all;
// true when written or cancelled (progress.cancelled() tells), false with the device's reason.
template<typename Row>
bool streamRows(const ReportRows &rows, ByteBlocks &out, ExportProgress &progress, QString &error, Row row,
                const QByteArray &tail = {});

} // namespace reports

#include "reports/exports.h"

template<typename Row>
bool reports::streamRows(const ReportRows &rows, ByteBlocks &out, ExportProgress &progress, QString &error, Row row,
                         const QByteArray &tail)
{
    progress.setTotal(rows.count());
    bool ok = out.step();
    for (int r = 0; ok && r < rows.count(); ++r) {
        if (!stepRow(r, progress))
            return true;
        row(r);
        ok = out.step();
    }
    out.data() += tail;
    ok = ok && out.flush();
    if (!ok)
        error = out.errorString();
    else
        progress.setDone(rows.count());
    return ok;
}

inline bool reports::stepRow(int row, ExportProgress &progress)
{
    if ((row & 1023) == 0) {
        if (progress.cancelled())
            return false;
        progress.setDone(row);
    }
    return true;
}
