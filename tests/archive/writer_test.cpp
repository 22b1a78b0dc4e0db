/*
 * Covers the archive's writing side: process names and their collisions, the bitmap table of read
 * process numbers, the writer that stores a new pair with its adapters sorted, the appender that
 * extends a recording process, the events each commit announces, and failed writes on a file size
 * limit. Most tests build a Data folder in a temporary directory and write a pair through these
 * classes. They then check file bytes, parameter keys and the folder's file list, so that no
 * working file is left behind. The Appender fixture stores a recording process of three readings
 * in SetUp, which its tests extend or spoil.
 */
#include "archive/archive.h"
#include "archive/archiveevents.h"
#include "archive/bitmap.h"
#include "archive/naming.h"
#include "archive/newrows.h"
#include "archive/procfile.h"
#include "archive/procwriter.h"
#include "base/atomicwrite.h"
#include "base/datetime.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "tempdir.h"
#include "waituntil.h"

#include <QDir>
#include <QThread>
#include <atomic>
#include <thread>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <functional>
#include <gtest/gtest.h>

using namespace archive;

namespace {
// The writers of the archive folder `base` lies in, had as every program has them.
std::unique_ptr<ProcessWriter> writerOf(const QString &base) { return Archive(dataFolderOf(base)).writer(base); }
// This writer is given the process source, which lets the fixture write parameters from a reading
// count and records in the registrar's wire order.
std::unique_ptr<ProcessWriter> writerOf(const QString &base, const ProcessSource &source)
{
    return Archive(dataFolderOf(base)).writer(base, source);
}
std::unique_ptr<ProcessAppender> appenderOf(const QString &base) { return Archive(dataFolderOf(base)).appender(base); }
} // namespace

// baseName is YYMMDD_HHMM built from the two-digit year, month, day, hour and minute; the seconds
// (7 here) do not appear.
TEST(Naming, NamesStartTextsAndValidation)
{
    lang::set(lang::Russian);
    StartStamp s{23, 3, 5, 14, 30, 7};
    EXPECT_EQ(baseName(s), "230305_1430");
    EXPECT_EQ(GetProcStartTimeString(s), QString::fromUtf8("05 марта 2023, 14:30"));
    lang::set(lang::English);
    EXPECT_EQ(GetProcStartTimeString(s), "05 march 2023, 14:30");

    // Month 0 and day 0 are raised to 1 by ValidateDateTime, which gives January 1 in the name.
    StartStamp zero{23, 0, 0, 8, 5, 0};
    ValidateDateTime(zero);
    EXPECT_EQ(baseName(zero), "230101_0805");
    StartStamp april31{23, 4, 31, 0, 0, 0};
    ValidateDateTime(april31); // 31 is a day number, just not in April
    EXPECT_FALSE(startTime(april31).has_value());
    // February 29 exists in 2024 but not in 2023, so startTime, which checks the calendar, gives
    // no value for the latter.
    EXPECT_FALSE(startTime(StartStamp{23, 2, 29, 0, 0, 0}).has_value());
    EXPECT_TRUE(startTime(StartStamp{24, 2, 29, 0, 0, 0}).has_value());
}

// resolveProcessBase gives a process with a start and a number its own minute when that minute is
// free or already holds this process. Otherwise it gives the next minute that is free or holds
// this process.
TEST(Naming, SecondProcessInTheSameMinuteGetsTheNextFreeName)
{
    TempFolder t;
    const QString data = t.file("Data/");
    QDir().mkpath(data);
    const StartStamp first{23, 3, 5, 14, 30, 7};
    EXPECT_EQ(resolveProcessBase(data, first, 11), data + "230305_1430");
    // The minute now belongs to process 11, which started at 14:30:07.
    t.write("Data/230305_1430.ini", "[ProcParam]\nStartTime=14:30:07\nStartDay=5\nStartMonth=3\nStartYear=2023\nProcNumber=11\n");
    EXPECT_EQ(resolveProcessBase(data, first, 11), data + "230305_1430");            // the same process
    EXPECT_EQ(resolveProcessBase(data, first, 12), data + "230305_1431");            // another number
    EXPECT_EQ(resolveProcessBase(data, {23, 3, 5, 14, 30, 40}, 12), data + "230305_1431"); // another second
    t.write("Data/230305_1431.ini", "[ProcParam]\nStartTime=14:31:00\nStartDay=5\nStartMonth=3\nStartYear=2023\n");
    // With 14:31 also taken by a process that started then, process 12 moves on to 14:32.
    EXPECT_EQ(resolveProcessBase(data, {23, 3, 5, 14, 30, 40}, 12), data + "230305_1432");
    // A file from an older version without the number: the start to the second decides.
    t.write("Data/230306_0900.ini", "[ProcParam]\nStartTime=09:00:00\nStartDay=6\nStartMonth=3\nStartYear=2023\n");
    EXPECT_EQ(resolveProcessBase(data, {23, 3, 6, 9, 0, 0}, 5), data + "230306_0900");
    // Minute 23:59 moves on to the next day.
    t.write("Data/231231_2359.ini", "[ProcParam]\nStartTime=23:59:00\nStartDay=31\nStartMonth=12\nStartYear=2023\nStopTime=23:59:00\n"
                                    "StopDay=31\nStopMonth=12\nStopYear=2023\nPoint=0\nPeriod=10 sec\n");
    t.write("Data/231231_2359.bin", "");
    // The pair under 23:59 started at 23:59:00, not 23:59:30, so it belongs to another process.
    // One minute later is 00:00 of the next day and year.
    EXPECT_EQ(resolveProcessBase(data, {23, 12, 31, 23, 59, 30}, 5), data + "240101_0000");
    // A damaged pair under the process's own minute (keys lost, readings of the wrong length)
    // is rewritten in place; one of another process number is not.
    t.write("Data/231231_2359.ini", "[Note]\nComment=keys lost\n");
    EXPECT_EQ(resolveProcessBase(data, {23, 12, 31, 23, 59, 30}, 5), data + "231231_2359");
    t.write("Data/231231_2359.ini", "[ProcParam]\nProcNumber=4\n");
    EXPECT_EQ(resolveProcessBase(data, {23, 12, 31, 23, 59, 30}, 5), data + "240101_0000");
    // The second process of a minute, under the next minute's name: its damaged pair is its
    // own when it has its number, or no number and no start in that minute (its start altered
    // by seconds); one with another number is not, nor one whose start is that minute (above).
    const struct
    {
        const char *ini;
        const char *expected;
    } later[] = {
        {"", "230305_1431"},
        {"[Note]\nComment=keys lost\n", "230305_1431"},
        {"[ProcParam]\nProcNumber=12\n", "230305_1431"},
        {"[ProcParam]\nProcNumber=13\n", "230305_1432"},
        {"[ProcParam]\nStartTime=14:30:53\nStartDay=5\nStartMonth=3\nStartYear=2023\n", "230305_1431"},
    };
    // Each variant replaces the 14:31 file that process 12, started at 14:30:40, would fall onto;
    // an empty file counts as its own damaged pair.
    for (const auto &c : later) {
        t.write("Data/230305_1431.ini", c.ini);
        EXPECT_EQ(resolveProcessBase(data, {23, 3, 5, 14, 30, 40}, 12), data + c.expected) << c.ini;
    }
}

// The table holds entries 0 to 984 plus a recording slot at 985. Adding a number that already sits
// at another index shifts the table so that it lands at the index asked for.
TEST(Bitmap, ShiftsKeepTheTableAlignedAndTheFileRoundTrips)
{
    ReadBitmap b;
    TempFolder t;
    b.BitmapFileRead(t.path(), "LCD050319");
    for (int i = 0; i < 985; ++i)
        b.AddProcNumToBitmap(i, uint16_t(1000 + i));
    b.AddProcNumToBitmap(1, 500); // replaces 1001
    b.AddProcNumToBitmap(3, 500); // found at 1: everything moves up by 2
    EXPECT_EQ(b.entry(0), 0);
    EXPECT_EQ(b.entry(1), 0);
    EXPECT_EQ(b.entry(2), 1000);
    EXPECT_EQ(b.entry(3), 500);
    // 1981 was at 981 before the shift by 2.
    EXPECT_EQ(b.entry(983), 1981);
    EXPECT_EQ(b.entry(984), 1984); // kept
    b.AddProcNumToBitmap(0, 1002); // 1002 sits at 4: everything moves down by 4
    EXPECT_EQ(b.entry(0), 1002);
    // 979 now holds what was at 983, and 980 holds the 1984 that was at 984.
    EXPECT_EQ(b.entry(979), 1981);
    EXPECT_EQ(b.entry(980), 1984);
    for (int i = 981; i <= 984; ++i)
        EXPECT_EQ(b.entry(i), 0) << i;
    b.AddProcNumToBitmap(985, 77);
    EXPECT_EQ(b.entry(0), 1002); // the recording slot moves nothing
    // A number in the recording slot does not count as already read.
    EXPECT_FALSE(b.CheckProcessAlredyReaded(77));
    EXPECT_TRUE(b.CheckProcessAlredyReaded(1002));

    ASSERT_TRUE(Archive(t.path()).writeBitmap(b));
    // 986 entries of 2 bytes each make 1972 bytes.
    EXPECT_EQ(t.read("BitmapLCD050319.bin").size(), 1972);
    ReadBitmap again;
    again.BitmapFileRead(t.path(), "LCD050319");
    EXPECT_EQ(again.entry(0), 1002);
    EXPECT_EQ(again.recordingSlot(), 77);
    t.write("BitmapTFTshort.bin", QByteArray("\x05\x00\x06", 3)); // short file: the rest stays zero
    ReadBitmap shortOne;
    shortOne.BitmapFileRead(t.path(), "TFTshort");
    EXPECT_EQ(shortOne.entry(0), 5);
    EXPECT_EQ(shortOne.entry(1), 0);
    EXPECT_TRUE(Archive(t.path()).deleteBitmap(again, t.path(), "LCD050319"));
    EXPECT_FALSE(QFile::exists(t.file("BitmapLCD050319.bin")));
}

TEST(ProcessWriter, AdaptersListedOutOfOrderAreStoredAscendingWithTheirValues)
{
    // Listed 0x12 (two sensors), 0x03 (sensor 2 off), 0x01 (one sensor).
    const std::vector<AdapterEntry> listed = {
        {0x12, 0, {1, 19, 138, 138, 138, 138, 138, 138}},
        {0x03, 2, {4, 4, 4, 138, 138, 138, 138, 138}},
        {0x01, 0, {16, 138, 138, 138, 138, 138, 138, 138}},
    };
    // Adapter 0x12 gives two values, 0x03 with sensor 2 off gives two, and 0x01 gives one, so
    // there are five per record both as sent and as stored. A real reordering means the order is
    // not the identity.
    const RecordOrder order(listed);
    ASSERT_EQ(order.channels(), 5);
    ASSERT_EQ(order.storedChannels(), 5);
    EXPECT_FALSE(order.identity());
    const float in[10] = {12.1f, 12.2f, 3.1f, 3.3f, 1.1f, 22.1f, 22.2f, 23.1f, 23.3f, 21.1f};
    float out[10];
    // Two records of five floats are reordered. In the first, 1.1 from adapter 0x01 goes first,
    // then 0x03's 3.1 and 3.3, then 0x12's 12.1 and 12.2.
    order.apply(reinterpret_cast<const char *>(in), reinterpret_cast<char *>(out), 2);
    const float expected[10] = {1.1f, 3.1f, 3.3f, 12.1f, 12.2f, 21.1f, 23.1f, 23.3f, 22.1f, 22.2f};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;

    TempFolder t;
    QDir().mkpath(t.file("Data"));
    const auto w = writerOf(t.file("Data/230305_1430"));
    ProcessParams p;
    p.start = {23, 3, 5, 14, 30, 0};
    p.point = 2;
    p.periodCode = 0x0A;
    p.processNumber = 9;
    // The parameters list the adapters in stored order, which matches the reordered records.
    p.adapters = order.sorted();
    ASSERT_TRUE(w->writeParams(p));
    ASSERT_TRUE(w->createReadings());
    ASSERT_TRUE(w->writeReadings(reinterpret_cast<const char *>(out), sizeof out));
    lang::set(lang::English);
    // The download time appears in the comment as "5.03.2023, 16:31".
    const double now = *dt::encode(2023, 3, 5, 16, 31, 0);
    ASSERT_TRUE(w->commit(now));

    // StopTime is the start plus (Point - 1) periods: 14:30:00 + 1 x 10 s = 14:30:10. Adapter keys
    // carry the code in decimal, so 0x12 becomes Adapter18.
    EXPECT_EQ(t.read("Data/230305_1430.ini"),
              QByteArray("[ProcParam]\r\nStartTime=14:30:00\r\nStartDay=5\r\nStartMonth=3\r\nStartYear=2023\r\n"
                         "StopTime=14:30:10\r\nStopDay=5\r\nStopMonth=3\r\nStopYear=2023\r\nPoint=2\r\nPeriod=10 sec\r\n"
                         "Adapter01=0,16\r\nAdapter03=2,4,4,4\r\nAdapter18=0,1,19\r\nProcNumber=9\r\n"
                         "[Note]\r\nComment=New process. Downloaded 5.03.2023, 16:31\r\n"));
    AdapterTable table;
    GaugeTypeFill(t.file("Data/230305_1430.ini"), table);
    // Reading the keys back must give the five channels in stored order.
    const auto channels = activeChannels(table);
    ASSERT_EQ(channels.size(), 5u);
    EXPECT_EQ(channels[0].type, 16);  // the first stored value is adapter 1's heat flow
    EXPECT_EQ(channels[3].adapterCode, 0x12);
    EXPECT_EQ(t.read("Data/230305_1430.bin").size(), qsizetype(sizeof out));
    // Only the pair remains, so no working file is left.
    EXPECT_EQ(QDir(t.file("Data")).entryList(QDir::Files).size(), 2);
}

TEST(ProcessWriter, RewriteKeepsTheCommentAndAbandonLeavesTheOldPair)
{
    TempFolder t;
    QDir().mkpath(t.file("Data"));
    t.write("Data/230305_1430.ini", "[ProcParam]\r\nStopTime=???\r\n[Note]\r\nComment=North wall\x01second line\r\n");
    t.write("Data/230305_1430.bin", "old!");
    t.write("Data/230305_1430.i", "[Note]\r\nComment=stale keys of a crash\r\n");
    ProcessParams p;
    p.start = {23, 3, 5, 14, 30, 0};
    p.recording = true;
    p.point = 1;
    // Period code 0x41 reads back as "1 min".
    p.periodCode = 0x41;
    p.adapters = {{0x01, 0, {1, 138, 138, 138, 138, 138, 138, 138}}};
    {
        const auto w = writerOf(t.file("Data/230305_1430"));
        ASSERT_TRUE(w->writeParams(p));
        ASSERT_TRUE(w->createReadings());
        ASSERT_TRUE(w->writeReadings("abcd", 4));
        // abandon runs before the writer is destroyed at the end of the scope.
        w->abandon();
    }
    EXPECT_EQ(t.read("Data/230305_1430.bin"), "old!");
    EXPECT_EQ(QDir(t.file("Data")).entryList(QDir::Files).size(), 2);

    const auto w = writerOf(t.file("Data/230305_1430"));
    ASSERT_TRUE(w->writeParams(p));
    ASSERT_TRUE(w->createReadings());
    ASSERT_TRUE(w->writeReadings("abcd", 4));
    ASSERT_TRUE(w->commit(0));
    IniFile ini(t.file("Data/230305_1430.ini"));
    EXPECT_EQ(ini.readString("Note", "Comment"), QString("North wall\x01second line"));
    EXPECT_EQ(ini.readString("ProcParam", "StopTime"), "???");
    EXPECT_FALSE(ini.valueExists("ProcParam", "StopDay"));
    EXPECT_EQ(ini.readString("ProcParam", "Period"), "1 min");
    EXPECT_EQ(t.read("Data/230305_1430.bin"), "abcd");
}

namespace {

// A recording process of three readings whose registrar lists its adapters out of order:
// 0x12 (two sensors), then 0x03 (sensor 2 off), so each record is reordered when stored.
ProcessSource recordingSource()
{
    ProcessSource s;
    s.start = {23, 3, 5, 14, 30, 0};
    s.recording = true;
    s.periodCode = 0x0A;
    s.processNumber = 9;
    // Four values per reading: 0x12's two sensors plus 0x03's sensors 1 and 3.
    s.valuesPerReading = 4;
    s.adapters = {{0x12, 0, {1, 19, 138, 138, 138, 138, 138, 138}}, {0x03, 2, {4, 4, 4, 138, 138, 138, 138, 138}}};
    return s;
}

// Reading k as sent: adapter 0x12's two values, then adapter 0x03's sensors 1 and 3.
std::vector<float> wireRecords(int from, int count)
{
    // Reading k carries k+0.1 to k+0.4 in wire order, so each value shows both its reading and its
    // position.
    std::vector<float> out;
    for (int k = from; k < from + count; ++k)
        out.insert(out.end(), {k + 0.1f, k + 0.2f, k + 0.3f, k + 0.4f});
    return out;
}

// The same readings as stored: adapter 0x03 first.
QByteArray storedRecords(int from, int count)
{
    std::vector<float> out;
    // Stored order swaps the adapter groups: 0x03's values (.3, .4) come first, then 0x12's (.1,
    // .2). Each reading is 16 bytes.
    for (int k = from; k < from + count; ++k)
        out.insert(out.end(), {k + 0.3f, k + 0.4f, k + 0.1f, k + 0.2f});
    return QByteArray(reinterpret_cast<const char *>(out.data()), qsizetype(out.size() * 4));
}

// Keeps the last batch's process, first index, start, period and channel facts, while rowCount and
// bytes add up over every batch. want decides what wantsRows returns.
struct RowsSeen : NewRowsListener
{
    bool wantsRows() const override { return want; }
    void rowsAppending(const NewRows &rows) override
    {
        process = rows.process;
        firstIndex = rows.firstIndex;
        rowCount += rows.rowCount;
        bytes += QByteArray(reinterpret_cast<const char *>(rows.patterns), qsizetype(rows.rowCount) * rows.valuesPerRow * 4);
        start = rows.start;
        period = rows.period;
        channels = activeChannels(*rows.adapters).size();
        firstColumnAdapter = activeChannels(*rows.adapters).front().adapterCode;
    }
    bool want = true;
    QString process;
    int64_t firstIndex = -1;
    int rowCount = 0;
    QByteArray bytes;
    double start = 0, period = 0;
    size_t channels = 0;
    uint8_t firstColumnAdapter = 0;
};

class Appender : public ::testing::Test
{
protected:
    // Writes a recording process of three readings through the writer, sets a comment afterwards
    // and checks that the stored bytes are reordered. A test that calls SetUp again gets a fresh
    // copy of this pair.
    void SetUp() override
    {
        QDir().mkpath(t.file("Data"));
        const auto w = writerOf(base, recordingSource());
        const std::vector<float> first = wireRecords(0, 3);
        ASSERT_TRUE(w->writeParams(3));
        ASSERT_TRUE(w->createReadings());
        ASSERT_TRUE(w->writeRecords(reinterpret_cast<const char *>(first.data()), 3));
        ASSERT_TRUE(w->commit(0));
        IniFile(base + ".ini").writeString("Note", "Comment", "North wall");
        ASSERT_EQ(t.read("Data/230305_1430.bin"), storedRecords(0, 3));
    }
    // Point read straight from the parameters file, or -1 when the key is missing.
    int point() { return IniFile(base + ".ini").readInteger("ProcParam", "Point", -1); }

    TempFolder t;
    const QString base = t.file("Data/230305_1430");
};

} // namespace

TEST_F(Appender, UncountedRecordsAreCutOffAndNewOnesCountOnlyOnceCommitted)
{
    // A download that died after writing two records but before counting them.
    t.write("Data/230305_1430.bin", storedRecords(0, 3) + "crashcrashcrashcrashcrashcrashcr");
    const auto a = appenderOf(base);
    ASSERT_TRUE(a->open(recordingSource()));
    EXPECT_EQ(a->point(), 3);
    // The 32 bytes of crash text are two 16-byte records beyond Point 3. open cuts the file back
    // to 3 x 16 = 48 bytes.
    EXPECT_EQ(QFileInfo(base + ".bin").size(), 48);

    ProcessSource again = recordingSource(); // a registrar that does not send the types again
    for (AdapterEntry &e : again.adapters)
        e.types.fill(kNoSensor);
    // takeStoredTypes fills the cleared types from the stored keys, so the layout again matches
    // what is stored.
    a->takeStoredTypes(again.adapters);
    EXPECT_EQ(again.adapters[0].types, recordingSource().adapters[0].types);
    ASSERT_TRUE(a->setLayout(again));
    RowsSeen seen;
    a->setListener(&seen);
    const std::vector<float> next = wireRecords(3, 2);
    // The listener sees the two rows in stored order at index 3, before Point changes.
    ASSERT_TRUE(a->append(reinterpret_cast<const char *>(next.data()), 2));
    EXPECT_EQ(point(), 3); // not counted before it is on disk

    EXPECT_EQ(seen.process, "230305_1430");
    EXPECT_EQ(seen.firstIndex, 3);
    EXPECT_EQ(seen.rowCount, 2);
    EXPECT_EQ(seen.bytes, storedRecords(3, 2));
    EXPECT_DOUBLE_EQ(seen.start, *dt::encode(2023, 3, 5, 14, 30, 0));
    // The period is in days: 10 s is 10/86400.
    EXPECT_DOUBLE_EQ(seen.period, 10.0 / 86400);
    EXPECT_EQ(seen.channels, 4u);
    EXPECT_EQ(seen.firstColumnAdapter, 0x03);

    const QByteArray iniBefore = t.read("Data/230305_1430.ini");
    ASSERT_TRUE(a->commitPoint());
    EXPECT_EQ(point(), 5);
    EXPECT_EQ(t.read("Data/230305_1430.bin"), storedRecords(0, 5));
    EXPECT_EQ(QString(t.read("Data/230305_1430.ini")), QString(iniBefore).replace("Point=3", "Point=5")); // Point alone
}

// A pair deleted (by the window, under the change lock) while a download still writes it is not
// brought back by that download's commit or by a comment typed for it: no parameters file
// appears without its readings, and the commit says which file is gone.
TEST_F(Appender, APairDeletedMeanwhileIsNotBroughtBack)
{
    struct Case
    {
        const char *what;
        std::function<QString()> commit; // empty when it succeeded
    };
    const Archive archive(t.file("Data/"));
    const std::vector<Case> cases = {
        {"the appended records counted",
         [&] {
             const auto a = appenderOf(base);
             if (!a->open(recordingSource()) || !a->setLayout(recordingSource()))
                 return QString("not opened");
             const std::vector<float> next = wireRecords(3, 2);
             if (!a->append(reinterpret_cast<const char *>(next.data()), 2))
                 return QString("not appended");
             // The pair is removed between the append and the commit.
             EXPECT_TRUE(archive.remove("230305_1430.ini", nullptr));
             if (a->commitPoint())
                 return QString();
             a->abandon(); // as the download does after a failed commit
             return a->errorString();
         }},
        {"the parameters written anew",
         [&] {
             const auto a = appenderOf(base);
             if (!a->open(recordingSource()) || !a->setLayout(recordingSource()))
                 return QString("not opened");
             EXPECT_TRUE(archive.remove("230305_1430.ini", nullptr));
             if (a->commit(0))
                 return QString();
             a->abandon();
             return a->errorString();
         }},
        {"a comment",
         [&] {
             EXPECT_TRUE(archive.remove("230305_1430.ini", nullptr));
             QString error;
             return archive.writeComment("230305_1430.ini", "typed too late", &error) ? QString() : error;
         }},
    };
    for (const Case &c : cases) {
        // The pair is written again, since the previous case removed it.
        SetUp();
        const QString error = c.commit();
        // Every path must report a failed write of a file under base that no longer exists and
        // leave Data empty, with no .ini brought back and no .bin left over.
        EXPECT_TRUE(error.startsWith("cannot write " + base) && error.endsWith(": No such file or directory"))
            << c.what << ": " << error.toStdString();
        EXPECT_EQ(QDir(t.file("Data")).entryList(QDir::Files), QStringList{}) << c.what;
    }
}

// A commit waits while another holder changes the folder, and gets through once it is done.
TEST_F(Appender, ACommitWaitsForTheFoldersOtherChange)
{
    // The other holder takes the folder's Change lock with a zero timeout and keeps it until
    // reset.
    auto other = ArchiveLock::acquire(t.file("Data/"), ArchiveLock::Change, 0);
    ASSERT_TRUE(other);
    std::atomic<bool> started = false, committed = false;
    std::thread download([&] {
        const auto a = appenderOf(base);
        ASSERT_TRUE(a->open(recordingSource()));
        ASSERT_TRUE(a->setLayout(recordingSource()));
        const std::vector<float> next = wireRecords(3, 1);
        ASSERT_TRUE(a->append(reinterpret_cast<const char *>(next.data()), 1));
        // started is set just before commitPoint, so the main thread knows the commit is under
        // way.
        started = true;
        committed = a->commitPoint();
    });
    ASSERT_TRUE(waitUntil([&] { return started.load(); }, 5000));
    // With no commit after 200 ms, the commit is waiting on the held lock, and Point stays 3.
    EXPECT_FALSE(waitUntil([&] { return committed.load(); }, 200)) << "committed beside another change";
    EXPECT_EQ(point(), 3);
    // Releasing the lock lets the commit through, so Point grows by the one appended reading to 4.
    other.reset();
    download.join();
    EXPECT_TRUE(committed);
    EXPECT_EQ(point(), 4);
}

TEST_F(Appender, CommitWritesTheParametersAnewAndKeepsTheComment)
{
    const auto a = appenderOf(base);
    ASSERT_TRUE(a->open(recordingSource()));
    ASSERT_TRUE(a->setLayout(recordingSource()));
    RowsSeen seen;
    seen.want = false;
    a->setListener(&seen);
    const std::vector<float> next = wireRecords(3, 4);
    ASSERT_TRUE(a->append(reinterpret_cast<const char *>(next.data()), 4));
    ASSERT_TRUE(a->commit(0));
    EXPECT_EQ(seen.rowCount, 0); // a listener that wants no rows is handed none
    // 3 stored readings plus 4 appended make 7.
    EXPECT_EQ(point(), 7);
    EXPECT_EQ(IniFile(base + ".ini").readString("Note", "Comment"), "North wall");
    EXPECT_EQ(IniFile(base + ".ini").readString("ProcParam", "StopTime"), "???");
    EXPECT_EQ(t.read("Data/230305_1430.bin"), storedRecords(0, 7));
    EXPECT_EQ(QDir(t.file("Data")).entryList(QDir::Files).size(), 2); // no working file left
}

// Each commit is announced once it counts, with the readings it made count; a commit on another
// thread reaches a receiver on this one queued; another program's change shows as a change of
// the folder.
TEST_F(Appender, EveryCommitIsAnnouncedWithTheReadingsItMadeCount)
{
    QObject receiver;
    QStringList events;
    ArchiveEvents &e = ArchiveEvents::instance();
    // Each connection uses receiver as its context, so the lambdas run on the receiver's thread;
    // the pair lambda notes when it runs on any other.
    QObject::connect(&e, &ArchiveEvents::rowsAppended, &receiver, [&](const QString &ini, qint64 first, qint64 end) {
        events << QStringLiteral("rows %1 %2-%3").arg(QFileInfo(ini).fileName()).arg(first).arg(end);
    });
    QObject::connect(&e, &ArchiveEvents::pairWritten, &receiver, [&](const QString &ini) {
        events << QStringLiteral("pair %1%2").arg(QFileInfo(ini).fileName(), QThread::currentThread() == receiver.thread() ? "" : " elsewhere");
    });
    QObject::connect(&e, &ArchiveEvents::processesChanged, &receiver, [&](const QString &folder) {
        events << "list " + QDir(folder).dirName();
    });

    const auto a = appenderOf(base);
    ASSERT_TRUE(a->open(recordingSource()));
    ASSERT_TRUE(a->setLayout(recordingSource()));
    const std::vector<float> next = wireRecords(3, 4);
    ASSERT_TRUE(a->append(reinterpret_cast<const char *>(next.data()), 2));
    EXPECT_TRUE(events.isEmpty()) << "announced before it counts";
    ASSERT_TRUE(a->commitPoint());
    const auto last = appenderOf(base); // the download that sees the process finished
    ASSERT_TRUE(last->open(recordingSource()) && last->setLayout(recordingSource()));
    // next.data() + 8 skips readings 3 and 4 (four floats each) and appends readings 5 and 6.
    ASSERT_TRUE(last->append(reinterpret_cast<const char *>(next.data() + 8), 2));
    ASSERT_TRUE(last->commit(0));
    // commitPoint announces rows 3 to 5 with the end exclusive. commit announces the pair first,
    // then rows 5 to 7.
    EXPECT_EQ(events, (QStringList{"rows 230305_1430.ini 3-5", "pair 230305_1430.ini", "rows 230305_1430.ini 5-7"}));

    events.clear();
    // The writer commits on another thread. Events for the receiver are queued to this thread, so
    // they are still empty right after join and arrive while waitUntil waits.
    std::thread([&] {
        const auto w = writerOf(t.file("Data/230306_0900"), recordingSource());
        const std::vector<float> first = wireRecords(0, 1);
        ASSERT_TRUE(w->writeParams(1) && w->createReadings() && w->writeRecords(reinterpret_cast<const char *>(first.data()), 1) && w->commit(0));
    }).join();
    EXPECT_TRUE(events.isEmpty()) << "ran on the committing thread";
    ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }, 5000));
    // A new pair also changes the folder's process list.
    EXPECT_EQ(events, (QStringList{"pair 230306_0900.ini", "list Data"}));

    events.clear();
    Archive archive(t.file("Data/"));
    ASSERT_TRUE(archive.writeComment("230306_0900.ini", "East wall"));
    ASSERT_TRUE(archive.remove("230306_0900.ini"));
    EXPECT_FALSE(archive.writeComment("230306_0900.ini", "gone")); // nothing changed: nothing to say
    // writeComment and remove each announce a change of the folder.
    EXPECT_EQ(events, (QStringList{"list Data", "list Data"}));

    archive::FolderWatch watch(t.file("Data/"));
    bool changed = false;
    QObject::connect(&watch, &archive::FolderWatch::changed, [&] { changed = true; });
    t.write("Data/230307_0900.ini", "[ProcParam]\r\n"); // as another program's commit would
    EXPECT_TRUE(waitUntil([&] { return changed; }, 5000));
}

// Each spoiled pair must make open fail without touching the readings file. binBefore is taken
// after spoiling, so the comparison covers only what open might change.
TEST_F(Appender, APairThatDoesNotFitIsLeftForACopyAnew)
{
    const QByteArray bin = t.read("Data/230305_1430.bin");
    const QByteArray ini = t.read("Data/230305_1430.ini");
    struct Case
    {
        const char *name;
        std::function<void()> spoil;
    } cases[] = {
        {"finished", [&] { IniFile(base + ".ini").writeString("ProcParam", "StopTime", "14:30:20"); }},
        {"other start", [&] { IniFile(base + ".ini").writeString("ProcParam", "StartTime", "14:30:01"); }},
        {"other period", [&] { IniFile(base + ".ini").writeString("ProcParam", "Period", "1 min"); }},
        {"part of a record past Point", [&] { t.write("Data/230305_1430.bin", bin + "abc"); }},
        {"fewer records than Point", [&] { t.write("Data/230305_1430.bin", bin.left(32)); }},
        {"no readings file", [&] { QFile::remove(base + ".bin"); }},
        {"no value in a record",
         [&] {
             // Off masks 7 and 3 are set so that, as the case's name says, a record holds no
             // value.
             IniFile(base + ".ini").writeString("ProcParam", "Adapter03", "7,4,4,4");
             IniFile(base + ".ini").writeString("ProcParam", "Adapter18", "3,1,19");
         }},
    };
    for (const Case &c : cases) {
        // Each case starts from the pair the fixture stored.
        t.write("Data/230305_1430.bin", bin);
        t.write("Data/230305_1430.ini", ini);
        c.spoil();
        const QByteArray binBefore = QFile::exists(base + ".bin") ? t.read("Data/230305_1430.bin") : QByteArray();
        const auto a = appenderOf(base);
        EXPECT_FALSE(a->open(recordingSource())) << c.name;
        EXPECT_EQ(QFile::exists(base + ".bin") ? t.read("Data/230305_1430.bin") : QByteArray(), binBefore) << c.name;
    }

    // A registrar that now sends another layout than the stored keys describe.
    t.write("Data/230305_1430.bin", bin);
    t.write("Data/230305_1430.ini", ini);
    const auto a = appenderOf(base);
    ASSERT_TRUE(a->open(recordingSource()));
    ProcessSource wider = recordingSource();
    // Off mask 0 turns on all three sensors of 0x03, which gives five values per reading against
    // the stored four.
    wider.adapters[1].offMask = 0;
    wider.valuesPerReading = 5;
    EXPECT_FALSE(a->setLayout(wider));
    // With the layout refused, append fails too.
    EXPECT_FALSE(a->append("12345678901234567890", 1));
}

namespace {
// Files of this process cannot grow past `bytes` while it lives: a write across the limit is
// short and the write after it fails (EFBIG), as on a disk that fills up during a write
// (ENOSPC).
class FileSizeLimit
{
public:
    // Sets the soft file size limit to bytes and keeps the hard one. SIGXFSZ is ignored because by
    // default it ends the process when a write crosses the limit; ignored, the write fails with
    // EFBIG instead.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, m_old.rlim_max};
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Restores the old limit and the old signal handler, so later tests write without a limit.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }
    // Cases return "no limit" when setrlimit failed, which then fails the reason check.
    bool set() const { return m_set; }

private:
    rlimit m_old{};
    void (*m_handler)(int) = SIG_DFL;
    bool m_set = false;
};
} // namespace

// With a 6-byte limit, a 10-byte write stores 6 bytes and the attempt after it fails with EFBIG.
// Each writer must report that reason and leave the old out.csv and Zarvo32.ini as they were.
TEST(WriteFailures, AShortWriteIsReportedWithTheReasonOfTheWriteAfterIt)
{
    const QByteArray ten("0123456789");
    const QString reason = QString::fromLocal8Bit(std::strerror(EFBIG));
    struct Case { const char *what; std::function<QString(const TempFolder &)> run; };
    const Case cases[] = {
        {"readings of a download",
         [&](const TempFolder &t) {
             const auto w = writerOf(t.file("Data/230305_1430"));
             if (!w->createReadings())
                 return QString("not created");
             // The limit is set only after the readings file has been created.
             FileSizeLimit limit(6);
             if (!limit.set())
                 return QString("no limit");
             if (w->writeReadings(ten.constData(), ten.size()) && w->commit(0))
                 return QString("written");
             return w->errorString();
         }},
        {"a file the user named",
         [&](const TempFolder &t) {
             AtomicFile f(t.file("out.csv"));
             if (!f.open())
                 return QString("not created");
             FileSizeLimit limit(6);
             if (!limit.set())
                 return QString("no limit");
             return f.write(ten) && f.commit() ? QString("written") : f.errorString();
         }},
        {"a whole settings file",
         [&](const TempFolder &t) {
             FileSizeLimit limit(6);
             if (!limit.set())
                 return QString("no limit");
             // writeFileAtomically returns an errno value, or 0 on success.
             const int err = writeFileAtomically(t.file("Zarvo32.ini"), ten);
             return err ? QString::fromLocal8Bit(std::strerror(err)) : QString("written");
         }},
    };
    for (const Case &c : cases) {
        TempFolder t;
        t.write("out.csv", "old");
        t.write("Zarvo32.ini", "old");
        QDir().mkpath(t.file("Data"));
        const QString error = c.run(t);
        EXPECT_TRUE(error.contains(reason)) << c.what << ": " << error.toStdString();
        // Both old files are checked in every case, so a failed write must not have replaced
        // either target.
        EXPECT_EQ(t.read("out.csv"), "old") << c.what;
        EXPECT_EQ(t.read("Zarvo32.ini"), "old") << c.what;
    }
}
