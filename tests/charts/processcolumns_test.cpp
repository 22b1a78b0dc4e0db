// Columns of a process read on as commits say, and read whole on a job's thread.
#include "base/job.h"
#include "charts/processcolumns.h"
#include "measure/readingsfile.h"
#include "tempdir.h"

#include <QFile>
#include <cstring>
#include <functional>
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

// Whether the next read would start again is what decides a read on a job: told before the
// read, it must agree with what the read then does.
TEST_F(Columns, AReadThatWouldStartAgainIsToldBeforeItIsMade)
{
    const struct
    {
        const char *change;
        std::function<void()> make;
        bool anew;
    } cases[] = {
        {"nothing", [] {}, false},
        {"readings appended and counted", [this] { append(records(8, 10, kWidth)); setPoint(10); }, false},
        {"the pair put anew in its place",
         [this] {
             dir.write("Data/new.tmp", records(0, 8, kWidth));
             ASSERT_TRUE(QFile::remove(dir.file("Data/230305_1430.bin")));
             ASSERT_TRUE(QFile::rename(dir.file("Data/new.tmp"), dir.file("Data/230305_1430.bin")));
         },
         true},
        {"fewer readings counted", [this] { setPoint(5); }, true},
        {"the file cut short in place", [this] { QFile::resize(dir.file("Data/230305_1430.bin"), 5 * kWidth * 4); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        const QString ini = writePair(8, records(0, 8, kWidth));
        ProcessColumns columns;
        columns.setFile(dir.file("Data/230305_1430.bin"), kWidth);
        columns.setColumns({0, 2});
        EXPECT_FALSE(columns.readsAnew(ini)) << "nothing read yet: a first read, not a read again";
        ASSERT_EQ(columns.readNewOfPair(ini), Read::Appended);
        c.make();
        EXPECT_EQ(columns.readsAnew(ini), c.anew);
        EXPECT_EQ(columns.readNewOfPair(ini) == Read::Restarted, c.anew) << "the read did otherwise than told";
    }
    // What a commit announces is told without the parameters: a file put in place or an end
    // below what was read.
    const QString ini = writePair(8, records(0, 8, kWidth));
    ProcessColumns columns;
    columns.setFile(dir.file("Data/230305_1430.bin"), kWidth);
    columns.setColumns({1});
    EXPECT_FALSE(columns.readsAnewTo(8));
    ASSERT_EQ(columns.readNewOfPair(ini), Read::Appended);
    EXPECT_FALSE(columns.readsAnewTo(9));
    EXPECT_TRUE(columns.readsAnewTo(7));
    dir.write("Data/new.tmp", records(0, 9, kWidth));
    ASSERT_TRUE(QFile::remove(dir.file("Data/230305_1430.bin")));
    ASSERT_TRUE(QFile::rename(dir.file("Data/new.tmp"), dir.file("Data/230305_1430.bin")));
    EXPECT_TRUE(columns.readsAnewTo(9));
}
