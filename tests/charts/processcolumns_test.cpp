// Columns of a process read on as commits say, and read whole on a job's thread.
#include "base/job.h"
#include "charts/processcolumns.h"
#include "measure/readingsfile.h"
#include "tempdir.h"

#include <QFile>
#include <cstring>
#include <gtest/gtest.h>

using charts::ColumnsRead;
using charts::ColumnsRequest;
using charts::ProcessColumns;
using Read = ProcessColumns::Read;

namespace {

// Record r of a process of `width` values: value c is r * 10 + c (as a float's bit pattern).
QByteArray records(qint64 from, qint64 to, int width)
{
    QByteArray out(qsizetype((to - from) * width * 4), '\0');
    for (qint64 r = from; r < to; ++r)
        for (int c = 0; c < width; ++c) {
            const float v = float(r * 10 + c);
            std::memcpy(out.data() + ((r - from) * width + c) * 4, &v, 4);
        }
    return out;
}

float valueOf(const ProcessColumns &columns, qint64 index, int k)
{
    const std::optional<uint32_t> p = columns.pattern(index, k);
    float v = -1;
    if (p)
        std::memcpy(&v, &*p, 4);
    return v;
}

class Columns : public ::testing::Test
{
protected:
    QString writePair(qint64 point, const QByteArray &bin)
    {
        dir.write("Data/230305_1430.bin", bin);
        return setPoint(point);
    }
    QString setPoint(qint64 point) { return dir.write("Data/230305_1430.ini", "[ProcParam]\r\nPoint=" + QByteArray::number(point) + "\r\n"); }
    void append(const QByteArray &bytes)
    {
        QFile f(dir.file("Data/230305_1430.bin"));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(bytes);
    }

    TempFolder dir;
    static constexpr int kWidth = 3;
};

} // namespace

// What a commit says counts is read from the file already open, whatever the parameters say;
// a shorter count or a file put in the process's place sends the read back to the pair.
TEST_F(Columns, ACommitsRowsAreReadOnFromTheOpenFile)
{
    const QString ini = writePair(3, records(0, 3, kWidth));
    ProcessColumns columns;
    columns.setFile(dir.file("Data/230305_1430.bin"), kWidth);
    columns.setColumns({2, 0});
    ASSERT_EQ(columns.readNewOfPair(ini), Read::Appended);
    ASSERT_EQ(columns.count(), 3);

    append(records(3, 5, kWidth)); // the parameters still count 3
    EXPECT_EQ(columns.readAppended(ini, 5), Read::Appended);
    EXPECT_EQ(columns.count(), 5);
    EXPECT_EQ(valueOf(columns, 4, 0), 42.0f);
    EXPECT_EQ(valueOf(columns, 4, 1), 40.0f);
    EXPECT_EQ(columns.store(0).total().hi, 42.0f);
    EXPECT_EQ(columns.readAppended(ini, 5), Read::Unchanged);

    // Below the count: the pair decides (its Point of 3).
    EXPECT_EQ(columns.readAppended(ini, 4), Read::Restarted);
    EXPECT_EQ(columns.count(), 3);

    // Another file in place, as long as the commit says: read from the start, from it.
    QFile::remove(dir.file("Data/230305_1430.bin"));
    QByteArray other = records(0, 6, kWidth);
    other.replace(0, 4, records(7, 8, kWidth).left(4)); // reading 0, value 0 reads 70
    writePair(6, other);
    EXPECT_EQ(columns.readAppended(ini, 6), Read::Restarted);
    EXPECT_EQ(columns.count(), 6);
    EXPECT_EQ(valueOf(columns, 0, 1), 70.0f);
}

// The job's read gives what a read in place gives, reports its progress in readings, and
// a cancel stops it at the end of the chunk it is in.
TEST_F(Columns, AReadOnAJobEqualsOneInPlaceAndStopsWhenCancelled)
{
    const int width = 16;
    const qint64 chunk = measure::ReadingsFile::kChunkBytes / (width * 4);
    const qint64 point = chunk * 2 + 100;
    const QString ini = writePair(point, records(0, point + 5, width)); // 5 readings not counted yet
    const ColumnsRequest request{ini, dir.file("Data/230305_1430.bin"), width, {7, 1, 15}};

    ProcessColumns inPlace;
    inPlace.setFile(request.binPath, width);
    inPlace.setColumns(request.positions);
    ASSERT_EQ(inPlace.readNewOfPair(ini), Read::Appended);

    JobControl control;
    const ColumnsRead read = charts::readColumns(request, control);
    EXPECT_EQ(read.read, Read::Appended);
    EXPECT_EQ(control.total(), point);
    EXPECT_EQ(control.done(), point);
    ASSERT_EQ(read.columns.count(), point);
    ASSERT_EQ(read.columns.size(), 3);
    for (int k = 0; k < 3; ++k) {
        const charts::RunSummary a = read.columns.store(k).total(), b = inPlace.store(k).total();
        EXPECT_EQ(std::tie(a.good, a.lo, a.hi, a.loIndex, a.hiIndex), std::tie(b.good, b.lo, b.hi, b.loIndex, b.hiIndex)) << k;
        EXPECT_EQ(valueOf(read.columns, point - 1, k), valueOf(inPlace, point - 1, k)) << k;
    }

    JobControl cancelled;
    cancelled.cancel();
    const ColumnsRead stopped = charts::readColumns(request, cancelled);
    EXPECT_EQ(stopped.columns.count(), chunk);
}
