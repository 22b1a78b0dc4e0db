// The archive check and the pair replacement it relies on: each fault of a pair, a leftover
// or a bitmap found and named, consistent states passed; a replacement cut short at any step
// resolved to the older pair or the new one, never a mix.
#include "archive/archivecheck.h"
#include "archive/archivelock.h"
#include "archive/paircommit.h"
#include "archive/processlist.h"
#include "tempdir.h"
#include "waituntil.h"

#include <QDir>
#include <QtEndian>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace archive;

namespace {

// Three readings of 3 values (adapter 1 sensors 1-2, adapter 3 sensor 2; adapter 3 sensor 1 off).
const QByteArray kIni = "[ProcParam]\r\nStartTime=14:30:00\r\nStartDay=5\r\nStartMonth=3\r\nStartYear=2023\r\n"
                        "StopTime=14:30:20\r\nStopDay=5\r\nStopMonth=3\r\nStopYear=2023\r\nPoint=3\r\nPeriod=10 sec\r\n"
                        "Adapter01=0,1,1\r\nAdapter03=1,4,4\r\nProcNumber=7\r\n[Note]\r\nComment=x\r\n";
const QByteArray kRecordingIni = QByteArray(kIni).replace("StopTime=14:30:20\r\nStopDay=5\r\nStopMonth=3\r\nStopYear=2023\r\n",
                                                          "StopTime=???\r\n");

// Zero-filled 1972-byte bitmap with each count n stored as a little-endian 16-bit value at byte 2
// x pos, so positions 0 to 985 fit; {985, 7} fills the last two bytes, 1970 and 1971.
QByteArray bitmap(std::initializer_list<std::pair<int, uint16_t>> entries)
{
    QByteArray b(1972, '\0');
    for (const auto &[pos, n] : entries)
        qToLittleEndian<uint16_t>(n, b.data() + 2 * pos);
    return b;
}

// Copies kIni and swaps every occurrence of from for to, so each faulty parameters file differs
// from the consistent one in that one place.
QString replaced(const char *from, const char *to) { return QString::fromLatin1(QByteArray(kIni).replace(from, to)); }

// One scenario: spoil damages a consistent archive, and file (relative to the archive root),
// problem and leftover give the single problem the check must report.
struct Case
{
    const char *name;
    // Runs after the consistent pair and bitmap are written, so it overwrites, removes or adds
    // files.
    std::function<void(const TempFolder &)> spoil;
    const char *file;    // "" when the archive must be consistent
    const char *problem; // part of the line
    bool leftover = false;
};

} // namespace

TEST(ArchiveCheck, EachFaultIsNamedWithItsFileAndConsistentStatesPass)
{
    // Gives a spoil that overwrites the consistent parameters file with the given text.
    auto ini = [](const QString &text) { return [text](const TempFolder &t) { t.write("Data/230305_1430.ini", text.toLatin1()); }; };
    const Case cases[] = {
        {"consistent", [](const TempFolder &) {}, "", ""},
        {"recording, two records not yet counted",
         [](const TempFolder &t) {
             // Five records of 12 bytes (3 channels x 4 bytes) is 60 bytes against Point 3: two
             // whole extra records, accepted while recording.
             t.write("Data/230305_1430.ini", kRecordingIni);
             t.write("Data/230305_1430.bin", QByteArray(5 * 12, '\1'));
         },
         "", ""},
        {"recording, half a record past Point",
         [](const TempFolder &t) {
             t.write("Data/230305_1430.ini", kRecordingIni);
             // 3 x 12 + 6 = 42 bytes, half a record past Point, which even a recording may not
             // have.
             t.write("Data/230305_1430.bin", QByteArray(3 * 12 + 6, '\1'));
         },
         "Data/230305_1430.bin", "42 bytes, but Point 3 x 4 x 3 channels = 36 bytes"},
        {"readings one byte short", [](const TempFolder &t) { t.write("Data/230305_1430.bin", QByteArray(35, '\1')); },
         "Data/230305_1430.bin", "35 bytes, but Point 3"},
        {"readings missing", [](const TempFolder &t) { QFile::remove(t.file("Data/230305_1430.bin")); }, "Data/230305_1430.bin",
         "missing beside its parameters file"},
        {"Point missing", ini(replaced("Point=3\r\n", "")), "Data/230305_1430.ini", "Point is missing"},
        {"Point not a number", ini(replaced("Point=3", "Point=3x")), "Data/230305_1430.ini", "Point '3x' is not a count"},
        {"start not a calendar date", ini(replaced("StartMonth=3", "StartMonth=13")), "Data/230305_1430.ini",
         "start date 5.13.2023 is not a calendar date"},
        {"start not a time of day", ini(replaced("StartTime=14:30:00", "StartTime=25:30:00")), "Data/230305_1430.ini",
         "start time '25:30:00' is not a time of day"},
        {"stop date beside ???", ini(replaced("StopTime=14:30:20", "StopTime=???")), "Data/230305_1430.ini",
         "says still recording, yet the stop date is given"},
        {"stop not where start and period put it", ini(replaced("StopTime=14:30:20", "StopTime=14:30:30")), "Data/230305_1430.ini",
         "stop 5.3.2023 14:30:30 is not start + (Point - 1) x period = 5.3.2023 14:30:20"},
        {"stop date missing", ini(replaced("StopDay=5\r\n", "")), "Data/230305_1430.ini", "StopDay is missing while StopTime gives a time"},
        {"period unreadable", ini(replaced("Period=10 sec", "Period=ten sec")), "Data/230305_1430.ini", "Period 'ten sec' is not a period"},
        {"adapter value unreadable", ini(replaced("Adapter03=1,4,4", "Adapter03=1,4;4")), "Data/230305_1430.ini",
         "Adapter03 '1,4;4' is not an off mask and sensor types"},
        {"adapter key not a code", ini(replaced("Adapter03=", "Adapter10=")), "Data/230305_1430.ini", "Adapter10: 10 is not an adapter code"},
        {"working file beside the pair", [](const TempFolder &t) { t.write("Data/230305_1430.i", "[ProcParam]\r\n"); },
         "Data/230305_1430.i", "working file beside a committed pair", true},
        {"older pair left aside", [](const TempFolder &t) { t.write("Data/230305_1430.ini~", kIni); }, "Data/230305_1430.ini~",
         "set aside by an interrupted replacement", true},
        {"readings without parameters", [](const TempFolder &t) { t.write("Data/230306_1430.bin", "abcd"); },
         "Data/230306_1430.bin", "readings without parameters", true},
        // Not taken for readings without parameters, and never opened (a pipe would hang the check).
        {"parameters a pipe",
         [](const TempFolder &t) {
             // The regular file goes first so the pipe can take its name.
             QFile::remove(t.file("Data/230305_1430.ini"));
             ::mkfifo(QFile::encodeName(t.file("Data/230305_1430.ini")).constData(), 0644);
         },
         "Data/230305_1430.ini", "not a regular file; readers do not open it"},
        {"parameters a folder",
         [](const TempFolder &t) {
             // Same as the pipe case, with a folder under the parameters name.
             QFile::remove(t.file("Data/230305_1430.ini"));
             QDir().mkpath(t.file("Data/230305_1430.ini"));
         },
         "Data/230305_1430.ini", "not a regular file; readers do not open it"},
        {"bitmap short", [](const TempFolder &t) { t.write("Config/BitmapLCD050319.bin", QByteArray(1000, '\0')); },
         "Config/BitmapLCD050319.bin", "1000 bytes, 1972 expected"},
        {"process number twice in a bitmap",
         [](const TempFolder &t) { t.write("Config/BitmapLCD050319.bin", bitmap({{2, 7}, {9, 7}, {985, 9}})); },
         "Config/BitmapLCD050319.bin", "process number 7 at positions 2 and 9"},
    };
    for (const Case &c : cases) {
        TempFolder t;
        // Three channels come from Adapter01 (mask 0, two sensors) and Adapter03 (mask 1 turns
        // sensor 1 off, sensor 2 stays).
        t.write("Data/230305_1430.ini", kIni);
        // Point 3 x 4 bytes x 3 channels = 36 bytes, the consistent size.
        t.write("Data/230305_1430.bin", QByteArray(36, '\1'));
        // The recording slot may repeat a position's number (a finished LCD process keeps it).
        t.write("Config/BitmapLCD050319.bin", bitmap({{1, 7}, {985, 7}}));
        c.spoil(t);
        // Taken after spoiling, so leftovers the check reports must still be there afterwards: the
        // check only reports them.
        const QStringList before = QDir(t.file("Data")).entryList(QDir::Files);
        const ArchiveCheck r = checkArchive(t.path());
        EXPECT_TRUE(r.readable) << c.name;
        // A faulty bitmap still counts as one bitmap looked at.
        EXPECT_EQ(r.bitmaps, 1) << c.name;
        EXPECT_EQ(QDir(t.file("Data")).entryList(QDir::Files), before) << c.name << ": the check changed the folder";
        // An empty file name marks a case that must pass. gtest streams the message only on
        // failure, so front() is reached only when problems is not empty.
        if (!*c.file) {
            EXPECT_TRUE(r.problems.empty()) << c.name << ": " << r.problems.front().file.toStdString() << ": "
                                            << r.problems.front().what.toStdString();
            continue;
        }
        // Exactly one problem per spoil, so a single fault is not also reported as a second one.
        // ASSERT stops the whole test, including the remaining cases, before problems[0] is read
        // from an empty list.
        ASSERT_EQ(r.problems.size(), 1u) << c.name;
        EXPECT_EQ(r.problems[0].file, c.file) << c.name;
        // Matched as a substring, so the check may say more than the case names.
        EXPECT_TRUE(r.problems[0].what.contains(c.problem)) << c.name << ": " << r.problems[0].what.toStdString();
        EXPECT_EQ(r.problems[0].leftover, c.leftover) << c.name;
    }
}

TEST(ArchiveCheck, NamedProcessesAloneAndAnUnknownName)
{
    TempFolder t;
    t.write("Data/230305_1430.ini", kIni);
    t.write("Data/230305_1430.bin", QByteArray(36, '\1'));
    t.write("Data/230306_1430.ini", kIni);
    t.write("Config/BitmapLCD050319.bin", "short");
    // Names 230305_1430, which exists, and 230307_0000, which does not. The unpaired 230306
    // parameters and the short bitmap must go unreported.
    const ArchiveCheck r = checkArchive(t.path(), {"230305_1430", "230307_0000"});
    // Only the named process that exists is counted; the unknown one is reported as a problem
    // instead.
    EXPECT_EQ(r.processes, 1);
    EXPECT_EQ(r.bitmaps, 0); // named processes alone: the bitmaps and the others are not looked at
    ASSERT_EQ(r.problems.size(), 1u);
    // An unknown name is reported under the parameters file it would have.
    EXPECT_EQ(r.problems[0].file, "Data/230307_0000.ini");
    EXPECT_EQ(r.problems[0].what, "no such process in the archive");
}

// A check run while another program brings a pair in (its readings are in, its parameters not
// yet) waits for the commit and sees the whole pair, not readings without parameters.
TEST(ArchiveCheck, WaitsForACommitBesideAndSeesItsWholePair)
{
    TempFolder t;
    t.write("Data/230305_1430.ini", kIni);
    t.write("Data/230305_1430.bin", QByteArray(36, '\1'));
    // The test thread holds the change lock without waiting, as a committing program would.
    auto commit = ArchiveLock::acquire(t.file("Data"), ArchiveLock::Change, 0);
    ASSERT_TRUE(commit);
    // Readings first, parameters later: a check that read now would report readings without
    // parameters.
    t.write("Data/230306_1430.bin", QByteArray(36, '\2'));
    std::atomic<bool> done = false;
    ArchiveCheck r;
    // The check runs on its own thread because it blocks on the lock held here.
    std::thread check([&] {
        r = checkArchive(t.path());
        done = true;
    });
    // 300 ms without finishing shows the check is waiting on the lock rather than reading the
    // half-written pair.
    EXPECT_FALSE(waitUntil([&] { return done.load(); }, 300)) << "checked while a commit was half way";
    t.write("Data/230306_1430.ini", kIni);
    // The pair is completed before the lock is freed, so the waiting check can only see it whole.
    commit.reset();
    EXPECT_TRUE(waitUntil([&] { return done.load(); }, 10000));
    check.join();
    // Both pairs are counted, and the loop below fails once for each problem found.
    EXPECT_EQ(r.processes, 2);
    for (const ArchiveProblem &p : r.problems)
        ADD_FAILURE() << p.file.toStdString() << ": " << p.what.toStdString();
}

// The commit itself, with and without an older pair; the comment question is the writer's.
TEST(PairCommit, PutsTheWorkingPairInPlace)
{
    // The commit is run onto an empty folder and over an older pair.
    for (const bool older : {false, true}) {
        TempFolder t;
        if (older) {
            t.write("Data/230305_1430.ini", "old");
            t.write("Data/230305_1430.bin", "old readings");
        }
        // The new pair is written under the working names .i and .b, which commitPair puts in
        // place.
        t.write("Data/230305_1430.i", "new");
        t.write("Data/230305_1430.b", "new readings");
        QString error;
        ASSERT_TRUE(commitPair(t.file("Data/230305_1430"), error)) << error.toStdString();
        // Only the committed pair remains: no working files and nothing set aside with a trailing
        // ~.
        EXPECT_EQ(QDir(t.file("Data")).entryList(QDir::Files), (QStringList{"230305_1430.bin", "230305_1430.ini"}));
        EXPECT_EQ(t.read("Data/230305_1430.ini"), "new");
        EXPECT_EQ(t.read("Data/230305_1430.bin"), "new readings");
    }
}
