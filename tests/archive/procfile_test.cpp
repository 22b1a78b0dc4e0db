#include "archive/archive.h"
#include "archive/archivecheck.h"
#include "archive/archivelock.h"
#include "archive/paircommit.h"
#include "archive/processlist.h"
#include "archive/procfile.h"
#include "base/datetime.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "tempdir.h"
#include "waituntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <thread>

using namespace archive;

namespace {
const char *kExample = "[ProcParam]\r\nStartTime=14:30:00\r\nStartDay=5\r\nStartMonth=3\r\nStartYear=2023\r\n"
                       "StopTime=16:29:50\r\nStopDay=5\r\nStopMonth=3\r\nStopYear=2023\r\nPoint=720\r\n"
                       "Period=10 sec\r\nAdapter01=0,1,1,3\r\nAdapter03=2,4,4\r\nAdapter18=0,9\r\n"
                       "[Note]\r\nComment=New process. Downloaded 5.03.2023, 16:31\r\n";

// Commits of the pair Data/230102_0800 one after another on a thread of their own, as another
// program's downloads make them: `writeWork(n)` writes the n-th working pair, and each is
// committed under the change lock. They stop when the object ends.
class CommitsBeside
{
public:
    CommitsBeside(const TempFolder &t, std::function<void(int)> writeWork)
        : m_thread([this, &t, writeWork = std::move(writeWork)] {
              for (int n = 0; !m_stop; ++n) {
                  writeWork(n);
                  const auto lock = ArchiveLock::acquire(t.file("Data/"), ArchiveLock::Change, ArchiveLock::kChangeWaitMs);
                  QString error;
                  ASSERT_TRUE(lock && commitPair(t.file("Data/230102_0800"), error)) << error.toStdString();
                  ++m_commits;
              }
          })
    {
    }
    ~CommitsBeside()
    {
        m_stop = true;
        m_thread.join();
    }
    int commits() const { return m_commits; }

private:
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_commits = 0;
    std::thread m_thread; // last: starts once the counters are made
};
}

TEST(ProcFile, LoadsTheDocumentedExample)
{
    TempFolder t;
    AdapterTable table;
    ASSERT_TRUE(GaugeTypeFill(t.write("Data/230305_1430.ini", kExample), table));
    EXPECT_EQ(table.point, 720);
    const auto ch = activeChannels(table);
    ASSERT_EQ(ch.size(), 5u);
    EXPECT_EQ(GetGaugeNum(table), 5);
    // adapter 1 sensors 1-3, adapter 3 sensor 1 (sensor 2 off), adapter 12 (code 0x12) sensor 1
    const uint8_t codes[] = {1, 1, 1, 3, 18};
    const uint8_t sensors[] = {0, 1, 2, 0, 0};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(ch[i].adapterCode, codes[i]);
        EXPECT_EQ(ch[i].sensor, sensors[i]);
    }
    EXPECT_EQ(ch[4].type, 9);
    IniFile ini(table.iniPath);
    EXPECT_EQ(processState(ini), ProcState::Finished);
    EXPECT_DOUBLE_EQ(readPeriod(ini), 10 / 86400.0);
    EXPECT_EQ(dt::timeHMS(*GetTDT(ini)), "14:30:00");
    lang::set(lang::English);
    EXPECT_EQ(*processLabel(ini), "5 march 2023, 14:30:00 - 5 march 2023, 16:29:50");
}

TEST(ProcFile, AdapterValuesParseByTheReadingRules)
{
    struct Case { const char *key; const char *value; uint8_t code; uint8_t mask; std::array<int, 8> types; };
    const Case cases[] = {
        {"Adapter07", "7", 7, 7, {138, 138, 138, 138, 138, 138, 138, 138}},   // mask only
        {"Adapter16", "0,1,2", 0x10, 0, {1, 2, 138, 138, 138, 138, 138, 138}}, // BCD 10
        {"Adapter10", "0,5", 0x0A, 0, {5, 138, 138, 138, 138, 138, 138, 138}}, // not checked as BCD
        {"Adapter01", "300;4,5x,6", 1, 44, {4, 5, 138, 138, 138, 138, 138, 138}}, // any separator; stop at junk
        {"Adapter02", "0,1,2,3,4,5,6,7,8,9", 2, 0, {1, 2, 3, 4, 5, 6, 7, 8}},     // at most eight
        {"Adapter05", "abc", 5, 0, {138, 138, 138, 138, 138, 138, 138, 138}},
        {"aDAPTER04", "0,3", 4, 0, {3, 138, 138, 138, 138, 138, 138, 138}},   // key names match in any case
    };
    for (const Case &c : cases) {
        TempFolder t;
        const QString path = t.write("p.ini", QByteArray("[ProcParam]\n") + c.key + "=" + c.value + "\n");
        AdapterTable table;
        GaugeTypeFill(path, table);
        const AdapterEntry &e = table.entries[0];
        EXPECT_EQ(e.code, c.code) << c.value;
        EXPECT_EQ(e.offMask, c.mask) << c.value;
        for (size_t s = 0; s < 8; ++s)
            EXPECT_EQ(e.types[s], c.types[s]) << c.value << " sensor " << s;
        EXPECT_EQ(table.entries[1].code, 0);
        EXPECT_EQ(table.point, 0);
    }
}

TEST(ProcFile, StartTimePeriodAndStateRules)
{
    struct T { const char *text; int h, m, s; };
    for (const T &c : {T{"7:5", 7, 5, 0}, T{"14-30-15", 14, 30, 15}, T{"", 0, 0, 0}, T{"9", 9, 0, 0}, T{"x1:2", 0, 1, 2}}) {
        const TimeOfDay t = parseStartTime(c.text);
        EXPECT_EQ(t.hour, c.h) << c.text;
        EXPECT_EQ(t.minute, c.m) << c.text;
        EXPECT_EQ(t.second, c.s) << c.text;
    }
    struct P { const char *text; double days; };
    for (const P &c : {P{"10 sec", 10 / 86400.0}, P{"1 min", 1 / 1440.0}, P{"2 hour", 2 / 24.0}, P{"3 d", 3.0},
                       P{"0 sec", 0.0}, P{"10sec", 0.0}, P{"10 Sec", 0.0}, P{"min", 0.0}, P{"5", 0.0}})
        EXPECT_DOUBLE_EQ(parsePeriod(c.text), c.days) << c.text;

    TempFolder t;
    struct S { const char *ini; ProcState state; };
    for (const S &c : {S{"[ProcParam]\nStopTime=???\n", ProcState::Recording}, S{"[ProcParam]\nStopTime=\n", ProcState::Unknown},
                       S{"[ProcParam]\n", ProcState::Unknown}, S{"[ProcParam]\nstoptime=10:00:00\n", ProcState::Finished}})
        EXPECT_EQ(processState(IniFile(t.write("s.ini", c.ini))), c.state) << c.ini;
}

TEST(ProcFile, StartDateDefaultsAndNonCalendarDates)
{
    TempFolder t;
    const auto defaults = GetTDT(t.write("a.ini", "[ProcParam]\nStartTime=7:5\n"));
    ASSERT_TRUE(defaults.has_value());
    EXPECT_EQ(dt::dateDMY(*defaults), "1.1.2000");
    EXPECT_EQ(dt::timeHMS(*defaults), "07:05:00");
    EXPECT_FALSE(GetTDT(t.write("b.ini", "[ProcParam]\nStartDay=31\nStartMonth=2\nStartYear=2023\n")).has_value());
    EXPECT_FALSE(GetTDT(t.write("c.ini", "[ProcParam]\nStartDay=29\nStartMonth=2\nStartYear=2023\n")).has_value());
}

TEST(ProcFile, LabelsFollowTheRulesInBothLanguages)
{
    TempFolder t;
    struct L { const char *ini; const char *en; };
    const L cases[] = {
        {"[ProcParam]\nStartDay=5\nStartMonth=3\nStartYear=2023\nStartTime=14:30:00\nStopTime=???\n",
         "5 march 2023, 14:30:00 - ???"},
        {"[ProcParam]\nStartDay=5\nStartMonth=13\nStopDay=6\nStopMonth=0\nStopTime=1:00\n", "5 january 6 january 1:00"},
        {"[ProcParam]\nStartDay=5\n", "5 january "},
    };
    for (const L &c : cases) {
        lang::set(lang::English);
        IniFile ini(t.write("l.ini", c.ini));
        EXPECT_EQ(*processLabel(ini), QString(c.en));
    }
    lang::set(lang::Russian);
    EXPECT_EQ(*processLabel(IniFile(t.write("r.ini", "[ProcParam]\nStartDay=5\nStartMonth=3\n"))),
              QString::fromUtf8("5 марта "));
    EXPECT_FALSE(processLabel(IniFile(t.write("n.ini", "[ProcParam]\nStartMonth=3\n"))).has_value());
    lang::set(lang::English);
}

// Listing changes nothing and shows a pair set aside by a commit as the process; the recovery
// (a download's, or verify --repair's) puts back an older pair left aside and removes working
// files, and only those.
TEST(ProcessList, ListingKeepsEverythingRecoveryPutsAwayOnlyDebris)
{
    TempFolder t;
    t.write("Data/230305_1430.ini", kExample);
    t.write("Data/230101_0900.ini", "[ProcParam]\nStartDay=1\nStartMonth=1\nStartYear=2023\n");
    t.write("Data/230201_0900.ini", "[ProcParam]\nStartMonth=2\n"); // no StartDay
    t.write("Data/230202_0900.ini", "[ProcParam]\nStartDay=2\nStartMonth=2\nStartTime=09:00:00\n"); // no year
    t.write("Data/230203_0900.ini", "[ProcParam]\nStartDay=31\nStartMonth=2\nStartYear=2023\n"); // no such day
    t.write("Data/230401_0900.i", "partial");
    t.write("Data/230401_0900.b", "partial");
    t.write("Data/230401_0900.bin", "orphan");
    t.write("Data/230601_0900.ini~", "[ProcParam]\nStartDay=1\nStartMonth=6\nStartYear=2023\n");
    t.write("Data/230601_0900.bin", "older readings");
    t.write("Data/notes.i", "not debris");
    t.write("Data/230501_09001.ini", "[ProcParam]\nStartDay=1\n");
    lang::set(lang::English);
    const QStringList before = QDir(t.file("Data")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    const ProcessList list = listProcesses(t.file("Data/"));
    EXPECT_EQ(list.fileNames, (QStringList{"230101_0900.ini", "230201_0900.ini", "230202_0900.ini", "230203_0900.ini",
                                           "230305_1430.ini", "230601_0900.ini"}));
    ASSERT_EQ(list.labels.size(), 6);
    EXPECT_EQ(list.labels[5], "1 june 2023, ");
    // A start that cannot be read is said so, not shown as another date.
    EXPECT_EQ(list.labels[0], "1 january 2023, ");
    EXPECT_EQ(list.labels.mid(1, 3), (QStringList{"damaged: 230201_0900", "damaged: 230202_0900", "damaged: 230203_0900"}));
    EXPECT_TRUE(list.labels[4].startsWith("5 march 2023"));
    lang::set(lang::Russian);
    EXPECT_EQ(listProcesses(t.file("Data/")).labels[1], QString::fromUtf8("повреждён: 230201_0900"));
    lang::set(lang::English);
    EXPECT_EQ(QDir(t.file("Data")).entryList(QDir::Files | QDir::Hidden, QDir::Name), before);

    EXPECT_EQ(recoverArchive(t.file("Data/")), 3); // the pair put back, two working files removed
    EXPECT_FALSE(QFile::exists(t.file("Data/230401_0900.i")));
    EXPECT_FALSE(QFile::exists(t.file("Data/230401_0900.b")));
    EXPECT_TRUE(QFile::exists(t.file("Data/230401_0900.bin")));
    EXPECT_TRUE(QFile::exists(t.file("Data/notes.i")));
    EXPECT_TRUE(listProcesses(t.file("Data/")).fileNames.contains("230601_0900.ini"));
    EXPECT_TRUE(listProcesses(t.file("Nowhere/")).fileNames.isEmpty());
}

// An import writes its pair under names of its own and holds a flock on its .ii while it works:
// the recovery and verify leave a running import's files alone and take what a killed one left.
TEST(ProcessList, RecoveryTakesAKilledImportsFilesAndLeavesARunningOnes)
{
    TempFolder t;
    t.write("Data/230101_0800.123.ii", "dead");
    t.write("Data/230101_0800.123.bb", "dead");
    t.write("Data/230102_0800.456.ii", "alive");
    t.write("Data/230102_0800.456.bb", "alive");
    t.write("Data/230102_0800.ii", "no importer's name");
    const int held = ::open(QFile::encodeName(t.file("Data/230102_0800.456.ii")).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_FALSE(importRunning(t.file("Data/"), "230101_0800.123.bb"));
    EXPECT_TRUE(importRunning(t.file("Data/"), "230102_0800.456.bb"));

    std::vector<QString> named;
    for (const ArchiveProblem &p : checkArchive(t.path() + "/", {}).problems)
        named.push_back(p.file);
    EXPECT_EQ(named, (std::vector<QString>{"Data/230101_0800.123.bb", "Data/230101_0800.123.ii"}));
    EXPECT_EQ(recoverArchive(t.file("Data/")), 2);
    EXPECT_EQ(QDir(t.file("Data")).entryList(QDir::Files, QDir::Name),
              (QStringList{"230102_0800.456.bb", "230102_0800.456.ii", "230102_0800.ii"}));
    ::close(held); // the importer ends without cleaning up: killed
    EXPECT_EQ(recoverArchive(t.file("Data/")), 2);
    EXPECT_EQ(QDir(t.file("Data")).entryList(QDir::Files, QDir::Name), QStringList{"230102_0800.ii"});
}

// The change lock is one holder's at a time and says who holds it; a holder that ends frees it.
// The thread that holds it may take it again (an import's commit); the program's other threads
// wait for it like other programs, however the folder is spelt.
TEST(ArchiveLock, OneHolderAtATimeNamedToTheNextAndFreedByItsEnd)
{
    TempFolder t;
    QDir().mkpath(t.file("Data"));
    ArchiveLock::setProgramName("first program");
    auto first = ArchiveLock::acquire(t.file("Data/"), ArchiveLock::Change, 0);
    ASSERT_TRUE(first);
    auto again = ArchiveLock::acquire(t.file("Data"), ArchiveLock::Change, 0);
    ASSERT_TRUE(again);
    const auto fromAnotherThread = [&](int waitMs) {
        QString holder;
        bool got = false;
        std::thread([&] { got = ArchiveLock::acquire(t.file("Data/../Data/"), ArchiveLock::Change, waitMs, &holder) != nullptr; }).join();
        return std::pair{got, holder};
    };
    EXPECT_EQ(fromAnotherThread(50), std::pair(false, QStringLiteral("first program (pid %1)").arg(QCoreApplication::applicationPid())));
    EXPECT_TRUE(ArchiveLock::taken(t.file("Data/"), ArchiveLock::Change));
    EXPECT_FALSE(ArchiveLock::taken(t.file("Data/"), ArchiveLock::Download));
    again.reset(); // the outer holding still holds
    EXPECT_FALSE(fromAnotherThread(0).first);
    EXPECT_TRUE(ArchiveLock::taken(t.file("Data/"), ArchiveLock::Change));
    first.reset();
    EXPECT_FALSE(ArchiveLock::taken(t.file("Data/"), ArchiveLock::Change));
    EXPECT_TRUE(fromAnotherThread(0).first);

    // A thread waiting for it gets it once the holder lets go.
    first = ArchiveLock::acquire(t.file("Data/"), ArchiveLock::Change, 0);
    std::atomic<bool> waiting = false, got = false;
    std::thread waiter([&] {
        waiting = true;
        got = ArchiveLock::acquire(t.file("Data/"), ArchiveLock::Change, 10000) != nullptr;
    });
    ASSERT_TRUE(waitUntil([&] { return waiting.load(); }, 5000));
    EXPECT_FALSE(waitUntil([&] { return got.load(); }, 100)) << "got a lock another thread holds";
    first.reset();
    waiter.join();
    EXPECT_TRUE(got);
    ArchiveLock::setProgramName({});
}

// verify looks at the download lock once per run: a download that starts meanwhile takes it
// all the same.
TEST(ArchiveLock, ALookAtTheDownloadLockNeverRefusesADownload)
{
    TempFolder t;
    ASSERT_TRUE(QDir().mkpath(t.file("Data")));
    const Archive data(t.file("Data/"));
    std::atomic<bool> stop = false;
    std::atomic<int> looks = 0;
    std::thread looker([&] {
        for (; !stop; ++looks)
            data.downloading();
    });
    int downloads = 0, refused = 0;
    for (; downloads < 200 || looks < 1000; ++downloads)
        if (!data.lockDownload())
            ++refused;
    stop = true;
    looker.join();
    EXPECT_EQ(refused, 0) << "of " << downloads << " downloads beside " << looks << " looks";
}

// A program refused names the holder, whatever moment of the holder's taking it comes at.
TEST(ArchiveLock, AProgramRefusedNamesTheHolderWhateverMomentItComesAt)
{
    TempFolder t;
    ASSERT_TRUE(QDir().mkpath(t.file("Data")));
    const QString data = t.file("Data/");
    ArchiveLock::setProgramName("zarvo-cli download");
    // Downloads one after another, as a watch and the timers of a busy folder make them.
    std::atomic<bool> stop = false;
    std::atomic<int> held = 0;
    std::thread holder([&] {
        for (; !stop; ++held)
            ArchiveLock::acquire(data, ArchiveLock::Download, 0);
    });
    int refused = 0;
    QStringList nameless;
    for (int tries = 0; refused < 2000 && tries < 200000; ++tries) {
        QString who;
        if (ArchiveLock::acquire(data, ArchiveLock::Download, 0, &who))
            continue;
        ++refused;
        if (!who.startsWith("zarvo-cli download (pid ") || !who.endsWith(")"))
            nameless << who;
    }
    stop = true;
    holder.join();
    ArchiveLock::setProgramName({});
    EXPECT_GT(refused, 0) << "the holder never held the lock when it was tried";
    EXPECT_TRUE(nameless.isEmpty()) << nameless.size() << " of " << refused << " refusals named no holder, e.g. '"
                                    << nameless.value(0).toStdString() << "'";
}

// A reader that holds a pair still reads parameters and readings of one commit, however the
// commits of another thread (as of another program) interleave; the pair a commit has set
// aside is read aside; the thread that holds the change lock reads its pairs without waiting
// for itself, and another thread's reader waits until the change is done.
TEST(HeldPair, ParametersAndReadingsAlwaysOfOneCommit)
{
    TempFolder t;
    const QString ini = t.file("Data/230102_0800.ini");
    const auto writePair = [&](const QString &iniName, const QString &binName, int point) {
        t.write("Data/" + iniName, QStringLiteral("[ProcParam]\r\nPoint=%1\r\n").arg(point).toUtf8());
        t.write("Data/" + binName, QByteArray(point * 4, char(point)));
    };
    writePair("230102_0800.ini", "230102_0800.bin", 1);
    ASSERT_TRUE(ArchiveLock::acquire(t.file("Data/"), ArchiveLock::Change, 0)); // its lock file is made
    const auto readOnce = [&](QString *readFrom = nullptr) {
        const HeldPair pair(ini);
        EXPECT_TRUE(pair.held());
        if (readFrom)
            *readFrom = pair.iniPath();
        const int point = IniFile(pair.iniPath()).readInteger("ProcParam", "Point", -1);
        QFile bin(pair.binPath());
        return std::pair{point, bin.open(QIODevice::ReadOnly) ? bin.size() / 4 : -1};
    };

    int mixed = 0, reads = 0, commits = 0;
    {
        const CommitsBeside beside(t, [&](int n) { writePair("230102_0800.i", "230102_0800.b", n % 39 + 2); });
        for (; reads < 20000 || beside.commits() < 2000; ++reads) {
            const auto [point, records] = readOnce();
            if (point != records && ++mixed <= 3)
                ADD_FAILURE() << "parameters of " << point << " readings beside " << records;
        }
        commits = beside.commits();
    }
    EXPECT_EQ(mixed, 0) << "of " << reads << " reads beside " << commits << " commits";

    // Set aside by a commit cut short before its new parameters came: the older pair is read.
    writePair("230102_0800.ini~", "230102_0800.bin~", 7);
    QFile::remove(ini);
    writePair("230102_0800.i", "230102_0800.bin", 9);
    QString from;
    EXPECT_EQ(readOnce(&from), std::pair(7, qint64(7)));
    EXPECT_EQ(from, ini + "~");
    writePair("230102_0800.ini", "230102_0800.bin", 9); // the commit went through
    EXPECT_EQ(readOnce(&from), std::pair(9, qint64(9)));
    EXPECT_EQ(from, ini);

    auto change = ArchiveLock::acquire(t.file("Data/"), ArchiveLock::Change, 0);
    ASSERT_TRUE(change);
    EXPECT_TRUE(HeldPair(ini, 0).held()); // its own change lock holds its pairs still
    std::thread([&] { EXPECT_FALSE(HeldPair(ini, 0).held()); }).join();
    std::atomic<bool> read = false;
    std::thread other([&] {
        readOnce();
        read = true;
    });
    EXPECT_FALSE(waitUntil([&] { return read.load(); }, 200)) << "read while another thread changed the folder";
    change.reset();
    EXPECT_TRUE(waitUntil([&] { return read.load(); }, 5000));
    other.join();
}

// A listing beside commits over the same pair (a finished process copied again, as a full
// read does) shows the process by its own label every time: never as damaged, never gone.
TEST(ProcessList, ACommitBesideNeverShowsItsPairDamagedOrGone)
{
    TempFolder t;
    const QByteArray ini = "[ProcParam]\r\nStartTime=08:00:00\r\nStartDay=2\r\nStartMonth=1\r\nStartYear=2023\r\n"
                           "StopTime=08:00:00\r\nStopDay=2\r\nStopMonth=1\r\nStopYear=2023\r\nPoint=1\r\nPeriod=10 sec\r\nAdapter01=0,1\r\n";
    t.write("Data/230102_0800.ini", ini);
    t.write("Data/230102_0800.bin", QByteArray(4, '\1'));
    ASSERT_TRUE(ArchiveLock::acquire(t.file("Data/"), ArchiveLock::Change, 0)); // its lock file is made
    const ProcessList before = listProcesses(t.file("Data/"));
    ASSERT_EQ(before.fileNames, QStringList{"230102_0800.ini"});
    ASSERT_FALSE(before.labels.value(0).contains("230102_0800")) << "listed as damaged before any commit";

    int wrong = 0, lists = 0, commits = 0;
    {
        const CommitsBeside beside(t, [&](int) {
            t.write("Data/230102_0800.i", ini);
            t.write("Data/230102_0800.b", QByteArray(4, '\1'));
        });
        for (; lists < 5000 || beside.commits() < 500; ++lists) {
            const ProcessList l = listProcesses(t.file("Data/"));
            if ((l.fileNames != before.fileNames || l.labels != before.labels) && ++wrong <= 3)
                ADD_FAILURE() << "listed: " << l.fileNames.join(QLatin1Char('|')).toStdString() << " as "
                              << l.labels.join(QLatin1Char('|')).toStdString();
        }
        commits = beside.commits();
    }
    EXPECT_EQ(wrong, 0) << "of " << lists << " listings beside " << commits << " commits";
}

TEST(ProcessList, SelectionAfterRebuild)
{
    struct S { int remembered, count, expected; };
    for (const S &c : {S{2, 4, 2}, S{4, 4, 3}, S{-1, 3, 2}, S{0, 0, -1}, S{-1, 0, -1}})
        EXPECT_EQ(selectionAfterRebuild(c.remembered, c.count), c.expected) << c.remembered << "/" << c.count;
}
