// Downloads of both families against the simulator, compared with what the simulator holds.
#include "archive/archivecheck.h"
#include "archive/archivelock.h"
#include "archive/bitmap.h"
#include "base/datetime.h"
#include "harness.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace {

const char *kTwoAdapters = "{\"code\":\"0x01\",\"off\":0,\"types\":[1,19]},{\"code\":\"0x02\",\"off\":0,\"types\":[16]}";

class Families : public ::testing::TestWithParam<const char *>
{
protected:
    bool lcd() const { return QString(GetParam()) == "lcd"; }
    QString scenario(const char *name) { return QString(lcd() ? "%1-lcd.json" : "%1-tft.json").arg(name); }
    Bench b;
};

} // namespace

TEST_P(Families, FinishedProcessesArriveOnceAndEqualTheRegistrar)
{
    ASSERT_TRUE(b.open(scenario("basic")));
    b.download();
    EXPECT_EQ(b.compareWithRegistrar(), "");
    EXPECT_EQ(b.ui.readCount(), 3) << b.ui.general.join('|').toStdString() << " / " << b.ui.linkText.toStdString();
    EXPECT_TRUE(b.ui.general.contains("Reading finished")) << b.ui.general.join('|').toStdString();
    EXPECT_EQ(b.ui.listRebuilds, 1);
    const QString bitmap = b.t.file("Config/Bitmap" + b.link->state().deviceId() + ".bin");
    EXPECT_EQ(QFileInfo(bitmap).size(), 1972);
    EXPECT_TRUE(b.ui.checked.empty()); // only appends to a recording process are checked

    b.ui.general.clear();
    b.download(); // nothing new: no process is read again
    EXPECT_EQ(b.ui.readCount(), 0);
    EXPECT_TRUE(b.ui.linkText.endsWith("New Data Check completed")) << b.ui.linkText.toStdString();
    EXPECT_EQ(b.compareWithRegistrar(), "");
}

TEST_P(Families, RecordingProcessIsAppendedThenCopiedOnceWhenFinished)
{
    ASSERT_TRUE(b.open(scenario("recording")));
    b.download();
    ASSERT_EQ(b.compareWithRegistrar(), "");
    ASSERT_TRUE(b.sim.command("grow 7").startsWith("ok"));
    b.ui.general.clear();
    b.download();
    EXPECT_EQ(b.compareWithRegistrar(), "");
    if (lcd()) {
        ASSERT_EQ(b.ui.checked.size(), 7u); // each appended reading passed the per-reading check
        EXPECT_EQ(b.ui.checked.front().first, 1000);
    }
    archive::ReadBitmap bitmap;
    bitmap.BitmapFileRead(b.t.file("Config/"), b.link->state().deviceId());
    const uint16_t recordingNumber = lcd() ? 6 : 8;
    EXPECT_EQ(bitmap.recordingSlot(), recordingNumber);
    EXPECT_FALSE(bitmap.CheckProcessAlredyReaded(recordingNumber));

    ASSERT_TRUE(b.sim.command("finish").startsWith("ok"));
    b.ui.general.clear();
    b.download();
    EXPECT_EQ(b.compareWithRegistrar(), "");
    EXPECT_EQ(b.ui.readCount(), 1); // the finished process once more, in full
    bitmap.markNotLoaded();
    bitmap.BitmapFileRead(b.t.file("Config/"), b.link->state().deviceId());
    EXPECT_TRUE(bitmap.CheckProcessAlredyReaded(recordingNumber));
    if (!lcd()) {
        EXPECT_EQ(bitmap.recordingSlot(), 0);
    }
}

TEST_P(Families, NewProcessStartedIsFetchedAndTheOthersAreNotReadAgain)
{
    ASSERT_TRUE(b.open(scenario("recording")));
    b.download();
    ASSERT_TRUE(b.sim.command("start-process").startsWith("ok"));
    ASSERT_TRUE(b.sim.command("grow 3").startsWith("ok"));
    b.ui.general.clear();
    b.download();
    EXPECT_EQ(b.compareWithRegistrar(), "");
    EXPECT_EQ(b.ui.readCount(), 2) << b.ui.general.join('|').toStdString(); // the finished one and the new one
    b.ui.general.clear();
    b.download(); // a TFT registrar is asked for the readings of its recording process each time
    EXPECT_EQ(b.ui.readCount(), lcd() ? 0 : 1);
    EXPECT_EQ(b.compareWithRegistrar(), "");
}

TEST_P(Families, FullReReadRewritesEverythingAndKeepsComments)
{
    ASSERT_TRUE(b.open(scenario("basic")));
    b.download();
    const QStringList names = QDir(b.t.file("Data")).entryList({"*.ini"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty());
    IniFile(b.t.file("Data/" + names.first())).writeString("Note", "Comment", "North wall\x01second floor");
    b.downloader->BitmapFileDelete();
    b.link->state().announce = true;
    b.ui.general.clear();
    b.download();
    EXPECT_EQ(b.ui.readCount(), 3);
    EXPECT_EQ(IniFile(b.t.file("Data/" + names.first())).readString("Note", "Comment"), "North wall\x01second floor");
    EXPECT_EQ(b.compareWithRegistrar(), "");
}

TEST_P(Families, CancelDuringTheThirdOfFiveKeepsTheFirstTwoAndNoWorkingFiles)
{
    QStringList procs;
    for (int i = 0; i < 5; ++i)
        procs << scenarioProcess(40 + i, QString("2023-05-0%1T10:00:00").arg(i + 1).toLatin1().constData(), 300, kTwoAdapters);
    const QString path = b.t.write("five.json", scenarioJson(GetParam(), procs.join(',')));
    // At the real line rate each process takes about a second. The cancel is pressed once the
    // simulator has sent 1500 bytes past the second process (3600 bytes of readings each), so
    // it lands inside the readings of the third whatever the machine's load.
    ASSERT_TRUE(b.open(path, {"--baud", "38400"}));
    // Watched from a thread of its own, as a person watches the progress: the download runs on
    // this thread and waits for the link without serving timers.
    std::atomic<double> sentAtSecond{-1};
    std::atomic<bool> pressed{false}, downloadEnded{false};
    std::thread watcher([&] {
        waitUntil([&] {
            const double at = sentAtSecond;
            if (downloadEnded || at < 0 || b.sim.state().value("bytesOut").toDouble() <= at + 1500)
                return bool(downloadEnded);
            b.link->cancelPressed();
            pressed = true;
            return true;
        }, 600000);
    });
    b.ui.onGeneral = [&](const QString &text) {
        if (text.startsWith("Process readed") && b.ui.readCount() == 2)
            sentAtSecond = b.sim.state().value("bytesOut").toDouble();
    };
    b.download();
    downloadEnded = true;
    watcher.join();
    EXPECT_TRUE(pressed) << "the download ended before the cancel";
    b.ui.onGeneral = nullptr;
    EXPECT_EQ(b.ui.readCount(), 2);
    const QStringList files = QDir(b.t.file("Data")).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, (QStringList{"230501_1000.bin", "230501_1000.ini", "230502_1000.bin", "230502_1000.ini"}));
    archive::ReadBitmap bitmap;
    bitmap.BitmapFileRead(b.t.file("Config/"), b.link->state().deviceId());
    EXPECT_TRUE(bitmap.CheckProcessAlredyReaded(40));
    EXPECT_TRUE(bitmap.CheckProcessAlredyReaded(41));
    EXPECT_FALSE(bitmap.CheckProcessAlredyReaded(42));

    b.ui.general.clear();
    b.download(); // the next download completes the archive
    EXPECT_EQ(b.ui.readCount(), 3) << b.ui.general.join('|').toStdString() << " / " << b.ui.linkText.toStdString();
    EXPECT_EQ(b.compareWithRegistrar(), "");
}

TEST_P(Families, AdaptersListedOutOfOrderKeepTheirValuesUnderTheirHeadings)
{
    const char *adapters = "{\"code\":\"0x12\",\"off\":0,\"types\":[16,1]},{\"code\":\"0x03\",\"off\":1,\"types\":[1,19]}";
    const QString path = b.t.write("order.json", scenarioJson(GetParam(), scenarioProcess(9, "2023-06-01T12:00:00", 50, adapters)));
    ASSERT_TRUE(b.open(path));
    b.download();
    EXPECT_EQ(b.compareWithRegistrar(), ""); // the truth is stored by ascending adapter code
    IniFile ini(b.t.file("Data/230601_1200.ini"));
    EXPECT_EQ(ini.readSection("ProcParam").filter("Adapter"), (QStringList{"Adapter03", "Adapter18"}));
    EXPECT_EQ(ini.readString("ProcParam", "Adapter03"), "1,1,19");
}

TEST_P(Families, TwoProcessesInTheSameMinuteAreBothKept)
{
    const QString procs = scenarioProcess(1, "2023-06-01T12:00:05", 30, kTwoAdapters) + ','
                          + scenarioProcess(2, "2023-06-01T12:00:50", 20, kTwoAdapters);
    const QString path = b.t.write("minute.json", scenarioJson(GetParam(), procs));
    ASSERT_TRUE(b.open(path));
    b.download();
    EXPECT_EQ(QDir(b.t.file("Data")).entryList({"*.ini"}, QDir::Files, QDir::Name),
              (QStringList{"230601_1200.ini", "230601_1201.ini"}));
    EXPECT_EQ(IniFile(b.t.file("Data/230601_1201.ini")).readString("ProcParam", "StartTime"), "12:00:50");
    EXPECT_EQ(IniFile(b.t.file("Data/230601_1201.ini")).readInteger("ProcParam", "Point", 0), 20);
    b.ui.general.clear();
    b.download();
    EXPECT_EQ(b.ui.readCount(), 0);
}

TEST_P(Families, EmptyRegistrarSaysSo)
{
    const QString path = b.t.write("empty.json", scenarioJson(GetParam(), ""));
    ASSERT_TRUE(b.open(path));
    b.download();
    EXPECT_TRUE(b.ui.general.contains("The device archive is empty")) << b.ui.general.join('|').toStdString();
    EXPECT_TRUE(QDir(b.t.file("Data")).entryList(QDir::Files).isEmpty());
}

TEST_P(Families, LinkFailuresDuringACopyLeaveCompletePairsAndTheNextDownloadCompletes)
{
    ASSERT_TRUE(b.open(scenario("basic")));
    int steps = 0;
    bool pulled = false;
    b.ui.onProgress = [&] {
        if (++steps == 3)
            b.sim.command("corrupt-next"); // a bad checksum is read again
        if (!pulled && b.ui.readCount() == 1 && b.ui.progress > b.ui.progressMax / 3) {
            pulled = true;
            b.sim.command("unplug");
        }
    };
    b.download();
    b.ui.onProgress = nullptr;
    ASSERT_TRUE(pulled);
    const QStringList files = QDir(b.t.file("Data")).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files.filter(".ini").size(), files.filter(".bin").size()) << files.join(' ').toStdString();
    EXPECT_TRUE(files.filter(QRegularExpression("\\.[ib]$")).isEmpty()) << files.join(' ').toStdString();
    EXPECT_LT(b.ui.readCount(), 3);
    ASSERT_TRUE(b.sim.command("plug").startsWith("ok"));
    ASSERT_TRUE(b.reconnect()) << b.ui.general.join('|').toStdString();
    b.download();
    EXPECT_EQ(b.compareWithRegistrar(), "");
}

// A header the registrar leaves unanswered ends the download early with complete pairs only,
// and once it answers again the next download brings every process, the one whose header was
// missing included: processes are copied oldest first and a download stops at the newest
// process the archive already holds, so one copied past a missing header would hide it.
TEST(DownloadHeaders, AnUnansweredHeaderLeavesNoProcessOutOfTheNextDownload)
{
    struct Case
    {
        const char *name, *scenario, *fault;
        bool afterFirstCopy;
    };
    const Case cases[] = {
        {"TFT: the oldest header while the new processes are counted", "basic-tft.json", "fault header 2 drop", false},
        {"TFT: the next header after the first copy", "basic-tft.json", "drop-next", true},
        {"LCD: the oldest header page while the new processes are counted", "basic-lcd.json", "fault page 1 drop", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        ASSERT_TRUE(b.open(c.scenario));
        bool injected = false;
        if (c.afterFirstCopy)
            b.ui.onGeneral = [&](const QString &text) {
                if (!injected && text.contains("Process readed"))
                    injected = b.sim.command(c.fault).startsWith("ok");
            };
        else
            injected = b.sim.command(c.fault).startsWith("ok");
        b.download();
        b.ui.onGeneral = nullptr;
        ASSERT_TRUE(injected);
        EXPECT_TRUE(b.downloader->endedEarly()) << b.ui.general.join('|').toStdString();
        const archive::ArchiveCheck check = archive::checkArchive(b.t.path());
        EXPECT_TRUE(check.problems.empty()) << check.problems.front().file.toStdString() << ": "
                                            << check.problems.front().what.toStdString();
        EXPECT_LT(check.processes, 3);

        ASSERT_TRUE(b.sim.command("fault off").startsWith("ok"));
        b.download();
        EXPECT_FALSE(b.downloader->endedEarly()) << b.ui.general.join('|').toStdString();
        EXPECT_EQ(b.compareWithRegistrar(), "");
    }
}

TEST_P(Families, RowsAboutToBeAppendedReachTheListenerAsTheArchiveStoresThem)
{
    // Listed out of order, so the rows handed over are the reordered ones.
    const char *adapters = "{\"code\":\"0x12\",\"off\":0,\"types\":[16,1]},{\"code\":\"0x03\",\"off\":1,\"types\":[1,19,1]}";
    const QString path = b.t.write("rows.json", scenarioJson(GetParam(), scenarioProcess(9, "2023-06-01T12:00:00", 40, adapters, true)));
    ASSERT_TRUE(b.open(path));
    b.download();
    ASSERT_EQ(b.compareWithRegistrar(), "");
    EXPECT_TRUE(b.ui.handed.empty()); // the first copy of a process hands over nothing

    const QByteArray before = b.t.read("Data/230601_1200.bin");
    ASSERT_TRUE(b.sim.command("grow 5").startsWith("ok"));
    b.download();
    ASSERT_EQ(b.compareWithRegistrar(), "");
    const QByteArray appended = b.t.read("Data/230601_1200.bin").mid(before.size());
    ASSERT_EQ(appended.size(), 5 * 16);
    // LCD: the rows each page completes (the five lie in one page); TFT: the block.
    ASSERT_EQ(b.ui.handed.size(), 1u);
    QByteArray handed;
    int64_t next = 40;
    archive::AdapterTable stored;
    archive::GaugeTypeFill(b.t.file("Data/230601_1200.ini"), stored);
    for (const HandedRows &r : b.ui.handed) {
        EXPECT_EQ(r.process, "230601_1200");
        EXPECT_EQ(r.firstIndex, next);
        EXPECT_EQ(r.valuesPerRow, 4);
        EXPECT_DOUBLE_EQ(r.start, *dt::encode(2023, 6, 1, 12, 0, 0));
        EXPECT_DOUBLE_EQ(r.period, 10.0 / 86400);
        const auto columns = archive::activeChannels(r.adapters), storedColumns = archive::activeChannels(stored);
        ASSERT_EQ(columns.size(), storedColumns.size());
        for (size_t c = 0; c < columns.size(); ++c) {
            EXPECT_EQ(columns[c].adapterCode, storedColumns[c].adapterCode) << c;
            EXPECT_EQ(columns[c].sensor, storedColumns[c].sensor) << c;
            EXPECT_EQ(columns[c].type, storedColumns[c].type) << c;
        }
        next += r.rowCount;
        handed += r.bytes;
    }
    EXPECT_EQ(handed, appended);

    b.ui.handed.clear();
    b.ui.wantRows = false;
    ASSERT_TRUE(b.sim.command("grow 3").startsWith("ok"));
    b.download();
    EXPECT_EQ(b.compareWithRegistrar(), "");
    EXPECT_TRUE(b.ui.handed.empty());
}

TEST_P(Families, EverySensorSwitchedOffKeepsTheHeadersCountAndStopTime)
{
    const char *adapters = "{\"code\":\"0x01\",\"off\":255,\"types\":[1,1]}";
    const QString path = b.t.write("off.json", scenarioJson(GetParam(), scenarioProcess(3, "2023-06-01T10:00:00", 25, adapters)));
    ASSERT_TRUE(b.open(path));
    b.download();
    EXPECT_EQ(b.compareWithRegistrar(), ""); // Point 25 and an empty readings file
    IniFile ini(b.t.file("Data/230601_1000.ini"));
    EXPECT_EQ(ini.readString("ProcParam", "StopTime"), "10:04:00");
    EXPECT_EQ(b.ui.readCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Download, Families, ::testing::Values("lcd", "tft"));

TEST(DownloadTft, ABlockLongerThanTheWaitLimitIsTakenWholeWhileBytesKeepComing)
{
    Bench b;
    const char *adapters = "{\"code\":\"0x01\",\"off\":0,\"types\":[1,1,1,1]}";
    const QString path = b.t.write("block.json", scenarioJson("tft", scenarioProcess(5, "2023-08-01T10:00:00", 1000, adapters)));
    ASSERT_TRUE(b.open(path, {"--baud", "24000"})); // 16 kB: about 6.7 seconds on the line
    // The block lasts more than twice the wait. The wait is long because a busy machine holds
    // terminal bytes back for over a second before the reader sees them (seen with two
    // background jobs on two cores), which a shorter wait would take for a silent registrar.
    b.link->proc().setDataWaitMs(3000);
    b.download();
    EXPECT_EQ(b.compareWithRegistrar(), "");
}

TEST(DownloadFullRead, ForgetsWhatWasReadOnlyWhileThePortIsOpen)
{
    Bench b;
    ASSERT_TRUE(b.open("basic-tft.json"));
    b.download();
    const QString bitmap = b.t.file("Config/Bitmap" + b.link->state().deviceId() + ".bin");
    ASSERT_TRUE(QFile::exists(bitmap));
    b.ui.general.clear();
    b.link->state().cancel = true;
    EXPECT_FALSE(b.downloader->prepareFullRead(false));
    EXPECT_FALSE(b.link->state().cancel);
    EXPECT_TRUE(QFile::exists(bitmap));
    EXPECT_FALSE(b.link->state().announce);

    // Refused while another program writes the folder: what was read is not forgotten there.
    {
        ASSERT_TRUE(b.downloader->prepareFullRead(true));
        const auto other = archive::ArchiveLock::acquire(b.t.file("Data/"), archive::ArchiveLock::Download, 0);
        ASSERT_TRUE(other);
        b.download();
        EXPECT_TRUE(b.downloader->archiveBusy());
        EXPECT_TRUE(QFile::exists(bitmap));
        EXPECT_EQ(b.ui.readCount(), 0);
    }
    ASSERT_TRUE(b.downloader->prepareFullRead(true));
    EXPECT_TRUE(b.link->state().announce);
    b.download();
    EXPECT_TRUE(QFile::exists(bitmap)); // written anew
    EXPECT_EQ(b.ui.readCount(), 3);
    EXPECT_EQ(b.ui.general.first(), "Full readout of Data from the Device");
    EXPECT_TRUE(b.ui.general.contains("Reading finished")) << b.ui.general.join('|').toStdString();
    EXPECT_EQ(b.compareWithRegistrar(), "");
}

TEST(DownloadLcd, WrappedRingsAreWalked)
{
    Bench b;
    ASSERT_TRUE(b.open("wrap-lcd.json"));
    b.download();
    EXPECT_EQ(b.compareWithRegistrar(), "");
}

// The registrar's 16-bit live count wraps once a recording process passes 65535 readings; the
// download carries on from what is stored instead of taking the small count for the truth.
TEST(DownloadLcd, LiveCountPast65535IsUnwrapped)
{
    Bench b;
    const char *oneChannel = "{\"code\":\"0x01\",\"off\":0,\"types\":[1]}";
    ASSERT_TRUE(b.open(b.t.write("wrap.json", scenarioJson("lcd", scenarioProcess(5, "2023-01-01T00:00:00", 65530, oneChannel, true)))));
    b.download();
    ASSERT_EQ(b.compareWithRegistrar(), "");
    ASSERT_TRUE(b.sim.command("grow 10").startsWith("ok readings 65540"));
    b.download();
    EXPECT_EQ(IniFile(b.t.file("Data/230101_0000.ini")).readInteger("ProcParam", "Point", -1), 65540);
    EXPECT_EQ(b.compareWithRegistrar(), "");
}

// A header whose start is not a calendar date (31 April) even after the month and day are
// mended is skipped with a message naming it; the processes around it are downloaded.
TEST_P(Families, StartThatIsNoCalendarDateIsSkippedAndTheOthersDownloaded)
{
    const QString procs = scenarioProcess(11, "2023-04-29T10:00:00", 20, kTwoAdapters) + ','
                          + QString(scenarioProcess(12, "2023-04-30T10:00:00", 20, kTwoAdapters)).replace("\"number\":12", "\"number\":12,\"headerDay\":31")
                          + ',' + scenarioProcess(13, "2023-05-01T10:00:00", 20, kTwoAdapters);
    ASSERT_TRUE(b.open(b.t.write("baddate.json", scenarioJson(GetParam(), procs))));
    b.download();
    EXPECT_TRUE(b.ui.general.contains("Process No. 12 skipped: its start date does not exist (31.4.2023)"))
        << b.ui.general.join('|').toStdString();
    EXPECT_EQ(QDir(b.t.file("Data")).entryList(QDir::Files, QDir::Name),
              (QStringList{"230429_1000.bin", "230429_1000.ini", "230501_1000.bin", "230501_1000.ini"}));
    EXPECT_EQ(b.ui.readCount(), 2);
}
