// zarvo-cli end to end: the program run as a user runs it, against the simulator on a
// pseudo-terminal, in a temporary program folder.
#include "harness.h"

#include "base/inifile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <sys/stat.h>

namespace {

// The binary folder comes from ZARVO_BIN; tests run the built program rather than calling its
// code.
QString cliPath() { return qEnvironmentVariable("ZARVO_BIN") + "/zarvo-cli"; }
// Simulator scenarios are read from the source tree named by ZARVO_SOURCE.
QString scenario(const char *name) { return qEnvironmentVariable("ZARVO_SOURCE") + "/tools/regsim/scenarios/" + name; }

// A program folder whose COM5 is the simulator's link.
class CliFolder
{
public:
    // The main ini turns AutoScan off and maps COM5 to the simulator's link inside the folder, so
    // the program only looks at that link; start returns false when the simulator does not start.
    bool start(const char *scenarioName, const QStringList &simOptions = {})
    {
        QDir().mkpath(t.file("Data"));
        t.write("Zarvo32.ini", ("[Config]\r\nLangId=Eng\r\n[Ports]\r\nAutoScan=No\r\nCOM5=" + t.file("ttySIM") + "\r\n").toUtf8());
        return sim.start(scenario(scenarioName), t.file("ttySIM"), t.file("sim.sock"), simOptions);
    }
    // Empty lines, including the one after a final newline, are dropped.
    QStringList lines(const QString &text) const { return text.split('\n', Qt::SkipEmptyParts); }
    // No working files, and no parameters file without its readings file.
    QString archiveConsistent() const
    {
        const QDir data(t.file("Data"));
        if (!data.entryList({"*.i", "*.b"}, QDir::Files).isEmpty())
            return "working files left: " + data.entryList({"*.i", "*.b"}, QDir::Files).join(' ');
        // A parameters file is matched to a readings file by its full base name, e.g.
        // 230305_1430.ini to 230305_1430.bin.
        for (const QString &ini : data.entryList({"*.ini"}, QDir::Files))
            if (!QFile::exists(data.filePath(QFileInfo(ini).completeBaseName() + ".bin")))
                return ini + " has no readings file";
        return {};
    }

    TempFolder t;
    Simulator sim;
};

} // namespace

TEST(CliDownload, DownloadsThenListsShowsAndExportsAsTheTableShows)
{
    CliFolder f;
    ASSERT_TRUE(f.start("basic-lcd.json"));
    const CliRun d = runCli(f.t, {"download"});
    ASSERT_EQ(d.code, 0) << d.out.toStdString() << d.err.toStdString();
    EXPECT_TRUE(d.out.contains("Reading finished")) << d.out.toStdString();
    // An empty result from compareArchive means the folder's archive equals the simulator's
    // processes.
    EXPECT_EQ(compareArchive(f.t, f.sim), "");

    const CliRun l = runCli(f.t, {"list"});
    ASSERT_EQ(l.code, 0);
    const QStringList entries = f.lines(l.out);
    // A heading line and two processes; each process line is index, base name and description,
    // separated by tabs.
    ASSERT_EQ(entries.size(), 3) << l.out.toStdString();
    const QStringList first = entries[1].split('\t');
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first[0], "1");
    EXPECT_TRUE(first[2].contains(QRegularExpression("^\\d+ [a-z]+ 20\\d\\d, \\d\\d:\\d\\d:\\d\\d - "))) << first[2].toStdString();

    // Process 1 has 300 readings at one minute and an error reading at reading 10, channel 1;
    // named by index and by base name it is the same table.
    const CliRun all = runCli(f.t, {"show", "1"});
    ASSERT_EQ(all.code, 0) << all.err.toStdString();
    const QStringList rows = f.lines(all.out);
    // 302 = two heading rows (names, then units) plus the 300 readings.
    ASSERT_EQ(rows.size(), 302);
    EXPECT_EQ(rows[0].split('\t').mid(0, 2), QStringList({"Date", "Time"}));
    EXPECT_EQ(rows[1].split('\t').mid(0, 2), QStringList({"d:m:y", "h:m"}));
    // Readings start at row 2, so row 2 + 10 is reading 10 counting from zero; an error reading is
    // shown as "...".
    EXPECT_EQ(rows[2 + 10].split('\t').at(3), "...");
    EXPECT_EQ(runCli(f.t, {"show", first[1]}).out, all.out);

    const CliRun some = runCli(f.t, {"show", "1", "--rows", "10-12"});
    // Rows are counted from 1: "10-12" keeps the two heading rows and readings 10 to 12, which are
    // rows 11 to 13 of the full table.
    EXPECT_EQ(f.lines(some.out), rows.mid(0, 2) + rows.mid(11, 3));
    // A single N means the first N readings.
    EXPECT_EQ(f.lines(runCli(f.t, {"show", "1", "--rows", "2"}).out), rows.mid(0, 4));

    const CliRun e = runCli(f.t, {"export", "1", "--format", "csv", f.t.file("p1.csv")});
    ASSERT_EQ(e.code, 0) << e.err.toStdString();
    const QStringList csv = QString::fromUtf8(f.t.read("p1.csv")).split("\r\n", Qt::SkipEmptyParts);
    // 301 = one heading line plus the 300 readings.
    ASSERT_EQ(csv.size(), 301);
    EXPECT_TRUE(csv[0].startsWith("Time,")) << csv[0].toStdString();
    for (int k : {0, 10, 299}) {
        const QStringList table = rows[2 + k].split('\t');
        const QStringList fields = csv[1 + k].split(',');
        // The table's separate Date and Time columns become one ISO 8601 field, so the CSV row is
        // one field shorter.
        ASSERT_EQ(fields.size(), table.size() - 1) << k;
        // d.m.yyyy and hh:mm of the table against ISO 8601.
        const QDateTime when = QDateTime::fromString(fields[0], Qt::ISODate);
        ASSERT_TRUE(when.isValid()) << fields[0].toStdString();
        EXPECT_EQ(when.toString("d.M.yyyy"), table[0]);
        EXPECT_EQ(when.toString("hh:mm"), table[1]);
        for (int c = 1; c < fields.size(); ++c) {
            const QString shown = table[c + 1];
            // An error reading becomes an empty field and the decimal comma becomes a point.
            EXPECT_EQ(fields[c], shown == "..." ? QString() : QString(shown).replace(',', '.')) << k << " " << c;
        }
    }

    // A project file carries the process to another folder unchanged.
    const CliRun pack = runCli(f.t, {"pack", first[1], f.t.file("p1.zrv4")});
    ASSERT_EQ(pack.code, 0) << pack.err.toStdString();
    TempFolder other;
    const CliRun unpack = runCli(other, {"unpack", f.t.file("p1.zrv4")});
    ASSERT_EQ(unpack.code, 0) << unpack.err.toStdString();
    // Both files of the pair must arrive byte for byte in the other folder.
    for (const QString ext : {".ini", ".bin"})
        EXPECT_EQ(other.read("Data/" + first[1] + ext), f.t.read("Data/" + first[1] + ext)) << ext.toStdString();
}

// Mapped paths that exist are listed with their numbers; a mapping to nothing is left out, and
// an empty list says where the ports are mapped.
TEST(CliPorts, ListsTheMappedPortsThatExist)
{
    CliFolder f;
    ASSERT_TRUE(f.start("basic-lcd.json"));
    // A mapping to a path that does not exist, which must be left out of the list.
    IniFile(f.t.file("Zarvo32.ini")).writeString("Ports", "COM9", f.t.file("no-such-tty"));
    const CliRun r = runCli(f.t, {"ports"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = f.lines(r.out);
    ASSERT_EQ(lines.size(), 1) << r.out.toStdString();
    const QStringList fields = lines[0].split('\t');
    ASSERT_EQ(fields.size(), 3) << lines[0].toStdString();
    // The fields are the port number, the mapped path and a description ending in the COM name.
    EXPECT_EQ(fields[0], "5");
    EXPECT_EQ(fields[1], f.t.file("ttySIM"));
    EXPECT_TRUE(fields[2].endsWith(" (COM5)")) << fields[2].toStdString();

    TempFolder empty;
    // With no mapped ports the command still succeeds, with nothing on stdout and the reason on
    // stderr.
    empty.write("Zarvo32.ini", "[Ports]\r\nAutoScan=No\r\n");
    const CliRun none = runCli(empty, {"ports"});
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.out, "");
    EXPECT_TRUE(none.err.startsWith("no serial ports found (see [Ports] in ")) << none.err.toStdString();
}

TEST(CliDownload, WatchPicksUpNewReadingsOfTheRecordingProcess)
{
    CliFolder f;
    ASSERT_TRUE(f.start("recording-tft.json"));
    QProcess p;
    // Watch mode polls every 2 seconds and keeps running until it is signalled.
    p.start(cliPath(), {"--dir", f.t.path(), "download", "--watch", "--interval", "2"});
    ASSERT_TRUE(p.waitForStarted());
    EXPECT_TRUE(waitUntil([&] { return compareArchive(f.t, f.sim).isEmpty(); }, 15000)) << compareArchive(f.t, f.sim).toStdString();
    // The recording process is taken as the newest pair by name.
    const QString recording = f.t.file("Data/" + QDir(f.t.file("Data")).entryList({"*.ini"}, QDir::Files, QDir::Name).last());
    for (int round = 1; round <= 2; ++round) {
        // Point holds the number of readings stored so far, so each round must see it rise by
        // exactly the 7 readings the simulator adds.
        const int before = IniFile(recording).readInteger("ProcParam", "Point", -1);
        ASSERT_TRUE(f.sim.command("grow 7").startsWith("ok"));
        EXPECT_TRUE(waitUntil([&] { return IniFile(recording).readInteger("ProcParam", "Point", -1) == before + 7; }, 10000))
            << "round " << round;
        EXPECT_TRUE(waitUntil([&] { return compareArchive(f.t, f.sim).isEmpty(); }, 5000)) << compareArchive(f.t, f.sim).toStdString();
    }
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return p.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).contains("Stopped"));
    // The stop must leave no working files and no parameters file without its readings.
    EXPECT_EQ(f.archiveConsistent(), "");
}

// A download of about 1 MB, paced to take several seconds, that has written its first
// process and is still running.
void startLargeDownloadPastItsFirstProcess(CliFolder &f, QProcess &p)
{
    // The baud rate paces the simulator so the download lasts long enough to be interrupted.
    ASSERT_TRUE(f.start("large-lcd.json", {"--baud", "1500000"}));
    p.start(cliPath(), {"--dir", f.t.path(), "download"});
    ASSERT_TRUE(p.waitForStarted());
    QString out;
    // Standard output is gathered across polls until the first finished process shows, or the
    // program has already ended.
    ASSERT_TRUE(waitUntil(
        [&] {
            out += QString::fromUtf8(p.readAllStandardOutput());
            return out.contains("Process readed") || p.state() == QProcess::NotRunning;
        },
        60000));
    // The caller's signal must reach a running download, so a program that has already ended fails
    // the setup here; callers wrap this in ASSERT_NO_FATAL_FAILURE because the assertions only
    // leave this function.
    ASSERT_EQ(p.state(), QProcess::Running) << "finished after its first process: " << out.toStdString();
}

TEST(CliDownload, SigtermDuringADownloadLeavesWholeProcessesThatTheNextRunCompletes)
{
    CliFolder f;
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(startLargeDownloadPastItsFirstProcess(f, p));
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return p.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    // Interrupted by a signal during a download: still a normal exit, with code 1.
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains("stopped by a signal"));

    // Whole pairs only, fewer than all of them, each equal to the registrar's.
    const QStringList pairs = QDir(f.t.file("Data")).entryList({"*.ini"}, QDir::Files);
    // At least the first process, but not all of the scenario's processes.
    EXPECT_GE(pairs.size(), 1);
    EXPECT_LT(pairs.size(), 4);
    EXPECT_TRUE(QDir(f.t.file("Data")).entryList({"*.i", "*.b"}, QDir::Files).isEmpty());
    const QString partial = compareArchive(f.t, f.sim);
    // A partial archive shows in compareArchive as an extra pair or a missing parameters file,
    // never as a pair that differs.
    EXPECT_TRUE(partial.startsWith("Data holds") || partial.endsWith(".ini missing")) << partial.toStdString();

    const CliRun rest = runCli(f.t, {"download"});
    ASSERT_EQ(rest.code, 0) << rest.err.toStdString();
    EXPECT_EQ(compareArchive(f.t, f.sim), "");
}

// A registrar that stops answering mid-way ends the download as a failure, not a success:
// the processes before it stay whole and the next run completes the archive.
TEST(CliDownload, RegistrarFallingSilentIsAFailureAndTheNextRunCompletes)
{
    CliFolder f;
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(startLargeDownloadPastItsFirstProcess(f, p));
    // The simulator stops answering while the download is still running.
    ASSERT_TRUE(f.sim.command("silence on").startsWith("ok"));
    // The download must notice the silence by itself and end within a minute.
    ASSERT_TRUE(waitUntil([&] { return p.state() == QProcess::NotRunning; }, 60000)) << "still running with the line silent";
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    // A failure is reported as exactly one line on stderr.
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
    EXPECT_TRUE(err.contains("stopped answering")) << err.toStdString();
    EXPECT_EQ(f.archiveConsistent(), "");

    ASSERT_TRUE(f.sim.command("silence off").startsWith("ok"));
    // Run again only while a loaded machine holds the line's bytes past its silence limit.
    const CliRun rest = downloadToTheEnd(f.t);
    ASSERT_EQ(rest.code, 0) << rest.out.toStdString() << rest.err.toStdString();
    EXPECT_EQ(compareArchive(f.t, f.sim), "");
}

// An LCD process whose adapter page never comes (the registrar stops answering just as a
// process begins) ends the download cut short, as a silent data page does: it was asked for
// until it answered, so zarvo-cli never ended.
TEST(CliDownload, AnAdapterPageThatNeverComesEndsTheDownloadCutShort)
{
    CliFolder f;
    ASSERT_TRUE(f.start("basic-lcd.json"));
    // The simulator lists its processes newest first, so the last entry is the oldest and the one
    // before it is copied second.
    const QJsonArray procs = f.sim.state()["processes"].toArray(); // newest first
    ASSERT_GE(procs.size(), 2);
    // The oldest is copied first; the next one's adapter page goes unanswered.
    const int page = procs[procs.size() - 2].toObject()["adapterPage"].toInt();
    ASSERT_TRUE(f.sim.command(QStringLiteral("fault page %1 drop").arg(page)).startsWith("ok"));
    // Up to 120 s, because the unanswered page is asked for again before the download gives up.
    const CliRun cut = runCli(f.t, {"download"}, 120000);
    ASSERT_EQ(cut.code, 1) << cut.err.toStdString();
    EXPECT_TRUE(cut.err.contains("stopped answering")) << cut.err.toStdString();
    // The oldest process was copied before the dropped page and stays in the archive.
    EXPECT_TRUE(cut.out.contains("Process readed")) << "the process before it is kept: " << cut.out.toStdString();
    EXPECT_EQ(f.archiveConsistent(), "");

    ASSERT_TRUE(f.sim.command("fault off").startsWith("ok"));
    const CliRun rest = runCli(f.t, {"download"});
    ASSERT_EQ(rest.code, 0) << rest.err.toStdString();
    EXPECT_EQ(compareArchive(f.t, f.sim), "");
}

TEST(CliDump, WritesTheRegistrarsMemoryWhichDumpInfoChecksAndLists)
{
    CliFolder f;
    ASSERT_TRUE(f.start("basic-lcd.json"));
    // Port 5 is the COM5 mapping that the folder sets up.
    const CliRun d = runCli(f.t, {"dump", "--port", "5"}, 120000);
    ASSERT_EQ(d.code, 0) << d.out.toStdString() << d.err.toStdString();
    EXPECT_TRUE(d.out.contains("Reading finished")) << d.out.toStdString();
    QDir().mkpath(f.t.file("truth"));
    // The simulator writes its own memory image to truth/ for a byte-for-byte comparison.
    ASSERT_TRUE(f.sim.command("memory " + f.t.file("truth")).startsWith("ok"));
    const QByteArray flash = f.t.read("Flash.bin");
    EXPECT_EQ(flash.size(), 1048576);
    EXPECT_TRUE(flash == f.t.read("truth/Flash.bin")) << "byte for byte";
    const IniFile info(f.t.file("Dump.ini"));
    EXPECT_EQ(info.readString("Flash.bin", "Size"), "1048576");
    // Dump.ini keeps the digest as hex text, compared here with Qt's lowercase hex of the file.
    EXPECT_EQ(info.readString("Flash.bin", "SHA256").toLatin1(), QCryptographicHash::hash(flash, QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(info.readString("Dump", "DeviceId"), "LCD050319");
    EXPECT_EQ(info.readInteger("Parameters", "NewestHeaderPage", -1), f.sim.state()["newestHeaderPage"].toInt());

    const CliRun i = runCli(f.t, {"dump-info"});
    ASSERT_EQ(i.code, 0) << i.err.toStdString();
    EXPECT_TRUE(i.out.contains("Flash.bin: 1048576 bytes")) << i.out.toStdString();
    const QStringList lines = f.lines(i.out);
    // The process table starts after the line that begins "Number", then a tab and "Start"; each
    // following line is one process, in the simulator's order.
    const int table = int(lines.indexOf(QRegularExpression("Number\tStart.*")));
    ASSERT_GE(table, 0) << i.out.toStdString();
    const QJsonArray procs = f.sim.state()["processes"].toArray();
    ASSERT_EQ(lines.size() - table - 1, procs.size());
    for (int k = 0; k < procs.size(); ++k) {
        const QJsonObject o = procs[k].toObject();
        const QStringList cols = lines[table + 1 + k].split('\t');
        ASSERT_EQ(cols.size(), 6) << lines[table + 1 + k].toStdString();
        EXPECT_EQ(cols[0].toInt(), o["number"].toInt());
        // The simulator gives ISO start times with a T, the listing a space.
        EXPECT_EQ(cols[1], o["start"].toString().replace('T', ' '));
        EXPECT_EQ(cols[2].toInt(), o["readings"].toInt());
        EXPECT_EQ(cols[3].toInt(), o["channels"].toInt());
        EXPECT_EQ(cols[5].toInt(), o["headerPage"].toInt());
    }

    // A dump changed since: found out, and said which file.
    QFile changed(f.t.file("Flash.bin"));
    ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
    changed.seek(4096);
    changed.write("?");
    changed.close();
    const CliRun bad = runCli(f.t, {"dump-info"});
    EXPECT_EQ(bad.code, 1);
    EXPECT_TRUE(bad.out.contains("Flash.bin: 1048576 bytes, SHA-256 ")) << bad.out.toStdString();
    EXPECT_TRUE(bad.err.contains("Flash.bin do not match Dump.ini")) << bad.err.toStdString();
    QFile::remove(f.t.file("Dump.ini"));
    // Without Dump.ini there is nothing to check against, so dump-info fails.
    EXPECT_EQ(runCli(f.t, {"dump-info"}).code, 1);
}

TEST(CliDump, SignalCancelsItAndKeepsThePreviousDump)
{
    CliFolder f;
    // A slower line gives time to signal while the sectors are still being read.
    ASSERT_TRUE(f.start("basic-tft.json", {"--baud", "400000"}));
    f.t.write("Flash.bin", "the previous dump");
    QProcess p;
    p.start(cliPath(), {"--dir", f.t.path(), "dump"});
    ASSERT_TRUE(p.waitForStarted());
    QString out;
    ASSERT_TRUE(waitUntil([&] {
        out += QString::fromUtf8(p.readAllStandardOutput());
        return out.contains("Reading of Flash-memory from the device") || p.state() == QProcess::NotRunning;
    }, 20000));
    // The signal is sent only once the partial file exists, so it interrupts the writing of the
    // new dump.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(f.t.file("Flash.bin.part")); }, 10000));
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(waitUntil([&] { return p.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.contains("stopped by a signal: Reading of Flash-memory from the device interrupted at sector ")) << err.toStdString();
    // The previous Flash.bin is kept, and the partial file is removed.
    EXPECT_EQ(f.t.read("Flash.bin"), "the previous dump");
    EXPECT_FALSE(QFile::exists(f.t.file("Flash.bin.part")));
}

TEST(CliClock, ExitCodesFollowTheRegistrarsReply)
{
    CliFolder f;
    // The simulator is started directly from a scenario written here: a TFT registrar two hours
    // behind, with no processes.
    const QString offset = f.t.write("offset.json", R"({"family": "tft", "clockOffset": -7200, "processes": []})");
    ASSERT_TRUE(f.sim.start(offset, f.t.file("ttySIM"), f.t.file("sim.sock")));
    f.t.write("Zarvo32.ini", ("[Config]\r\nLangId=Eng\r\n[Ports]\r\nAutoScan=No\r\nCOM5=" + f.t.file("ttySIM") + "\r\n").toUtf8());
    // The time sent is this computer's during the run, however long a loaded machine makes
    // the run; the device's two hours behind are gone but for the seconds the run took.
    const QDateTime before = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
    const CliRun ok = runCli(f.t, {"clock"});
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_EQ(ok.code, 0) << ok.err.toStdString();
    EXPECT_TRUE(ok.out.contains("The clock of the device is synchronized with the Computer")) << ok.out.toStdString();
    const QJsonObject set = f.sim.state();
    EXPECT_EQ(set["clockSets"].toInt(), 1) << "set once: the command, not also on connecting";
    const QDateTime sent = QDateTime::fromString(set["lastClock"].toString(), Qt::ISODate);
    ASSERT_TRUE(sent.isValid()) << set["lastClock"].toString().toStdString();
    EXPECT_GE(sent, before);
    EXPECT_LE(sent, after);
    // After the set, the device's offset may be at most 1 s ahead, or behind by up to 1 s plus
    // however many seconds the run took.
    EXPECT_LE(set["clockOffset"].toInt(), 1);
    EXPECT_GE(set["clockOffset"].toInt(), -1 - before.secsTo(after));

    f.sim.command("refuse-clock on");
    const CliRun refused = runCli(f.t, {"clock"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains("The clock has not been set, there is a big time difference")) << refused.err.toStdString();

    f.sim.command("refuse-clock off");
    // The simulator echoes an accepted command after "ok".
    ASSERT_EQ(f.sim.command("fault clock drop"), "ok fault clock drop");
    const CliRun noReply = runCli(f.t, {"clock"});
    EXPECT_EQ(noReply.code, 1);
    EXPECT_TRUE(noReply.err.contains("the registrar did not answer the clock request")) << noReply.err.toStdString();
}

TEST(CliClock, AnLcdRegistrarIsRefusedWithoutSendingAnything)
{
    CliFolder f;
    ASSERT_TRUE(f.start("basic-lcd.json"));
    const CliRun r = runCli(f.t, {"clock"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("is of the LCD family")) << r.err.toStdString();
    // An LCD registrar is refused before any clock request goes out.
    EXPECT_EQ(f.sim.state()["clockRequests"].toInt(), 0);
}

TEST(CliUsage, BadUsageAndFailuresGiveTheirCodesAndOneLineReasons)
{
    TempFolder t;
    t.write("Zarvo32.ini", "[Ports]\r\nAutoScan=No\r\n");
    t.write("broken.zrv4", "not a project file");
    // Code 2 is for bad usage, code 1 for a command that fails; every message begins with
    // "zarvo-cli: ".
    const struct
    {
        QStringList args;
        int code;
        const char *reason;
    } cases[] = {
        {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
        {{"show"}, 2, "show: missing argument"},
        {{"download", "--port", "x"}, 2, "--port needs a whole number from 1 to 255"},
        {{"download", "--port", "3", "--device", "/dev/null"}, 2, "--port and --device exclude each other"},
        {{"export", "0", "--format", "xls", "out"}, 2, "unknown format 'xls'"},
        {{"show", "0", "--rows", "5-2"}, 2, "--rows needs N or FIRST-LAST"},
        {{"download", "--port", "9", "--connect-timeout", "1"}, 1, "port COM9 does not exist"},
        {{"download", "--connect-timeout", "1"}, 1, "no serial port found"},
        {{"show", "0"}, 1, "process 0: the archive is empty"},
        {{"export", "240101_0000", "--format", "csv", "-"}, 1, "process 240101_0000 is not in the archive"},
        {{"unpack", t.file("broken.zrv4")}, 1, "File is not readable or damaged: broken.zrv4"},
        {{"dump", "--port", "9", "--connect-timeout", "1"}, 1, "port COM9 does not exist"},
        {{"clock", "--device", "/no/such/tty"}, 1, "device /no/such/tty does not exist"},
        {{"dump-info"}, 1, "Dump.ini does not exist"},
        {{"dump-info", "extra"}, 2, "dump-info: unexpected argument 'extra'"},
    };
    for (const auto &c : cases) {
        const CliRun r = runCli(t, c.args, 20000);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.reason)) << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith("zarvo-cli: ")) << r.err.toStdString();
        // Failures are reported in one line; usage errors are not held to this.
        if (c.code == 1) {
            EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        }
    }
    // No failing command may leave files in Data.
    EXPECT_TRUE(QDir(t.file("Data")).entryList(QDir::Files).isEmpty());
}

TEST(CliVerify, ConsistentArchivePassesAndEachProblemIsALineWithExitCode3)
{
    CliFolder f;
    ASSERT_TRUE(f.start("recording-lcd.json"));
    ASSERT_EQ(runCli(f.t, {"download"}).code, 0);
    const CliRun good = runCli(f.t, {"verify"});
    EXPECT_EQ(good.code, 0) << good.out.toStdString();
    // The exact summary line for the recording scenario: two processes and one bitmap, consistent.
    EXPECT_EQ(good.out, "2 processes and 1 bitmap checked: consistent\n");

    // A readings file cut short and a working file beside the other pair; nothing is repaired.
    const QStringList inis = QDir(f.t.file("Data")).entryList({"*.ini"}, QDir::Files, QDir::Name);
    ASSERT_EQ(inis.size(), 2);
    const QString first = QFileInfo(inis[0]).completeBaseName(), second = QFileInfo(inis[1]).completeBaseName();
    QFile bin(f.t.file("Data/" + first + ".bin"));
    // The readings file is cut by two bytes, so its length no longer fits whole readings.
    ASSERT_TRUE(bin.resize(bin.size() - 2));
    f.t.write("Data/" + second + ".b", "x");
    const CliRun bad = runCli(f.t, {"verify"});
    EXPECT_EQ(bad.code, 3);
    const QStringList lines = f.lines(bad.out);
    // One line per problem, then the summary with the count.
    ASSERT_EQ(lines.size(), 3) << bad.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("Data/" + first + ".bin: ")) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "Data/" + second + ".b: working file beside a committed pair, left by an interrupted download");
    EXPECT_EQ(lines[2], "2 processes and 1 bitmap checked: 2 problems");
    // verify only reports, so the working file is still there.
    EXPECT_TRUE(QFile::exists(f.t.file("Data/" + second + ".b")));

    // Named by index and by base name: that pair alone.
    EXPECT_EQ(runCli(f.t, {"verify", "1"}).code, 3);
    QFile::remove(f.t.file("Data/" + second + ".b"));
    EXPECT_EQ(runCli(f.t, {"verify", "1"}).code, 0);
    EXPECT_EQ(runCli(f.t, {"verify", first}).code, 3);
    // verify accepts no --rows, which is a usage error with code 2.
    EXPECT_EQ(runCli(f.t, {"verify", "--rows", "2"}).code, 2);
}

namespace {
// A finished process of two readings of one channel, as a hand-made archive holds it.
const QByteArray kFaultIni("[ProcParam]\r\nStartTime=14:30:00\r\nStartDay=5\r\nStartMonth=3\r\nStartYear=2023\r\n"
                           "StopTime=14:30:10\r\nStopDay=5\r\nStopMonth=3\r\nStopYear=2023\r\n"
                           "Point=2\r\nPeriod=10 sec\r\nAdapter01=0,1\r\n[Note]\r\nComment=kept\r\n");
// Eight bytes: two four-byte readings, matching Point=2.
const QByteArray kFaultBin("\x00\x00\xa0\x41\x00\x00\xa8\x41", 8);

// Writes a main ini and one process pair; the readings can be swapped to make a longer or larger
// process.
void writeArchive(const TempFolder &t, const QByteArray &bin = kFaultBin)
{
    t.write("Zarvo32.ini", "[Config]\r\nLangId=Eng\r\n[Ports]\r\nAutoScan=No\r\n");
    t.write("Data/230305_1430.ini", kFaultIni);
    t.write("Data/230305_1430.bin", bin);
}
} // namespace

// A Data that is no readable folder is said and fails every command on the archive; none of
// them takes it for an empty archive.
TEST(CliArchiveFaults, AnArchiveFolderThatCannotBeReadFailsEveryCommand)
{
    // Every command that reads the archive, each of which must fail the same way.
    const QStringList commands[] = {{"list"}, {"verify"}, {"show", "0"}, {"export", "0", "--format", "csv", "-"},
                                    {"check"}, {"pack", "0", "p.zrv4"}, {"plot", "0", "p.png"}};
    // Data is made unreadable in two ways: a regular file in its place, or a symlink that points
    // at itself; each reason is the system's error text.
    const struct { const char *what; std::function<bool(const TempFolder &)> make; const char *reason; } kinds[] = {
        {"a regular file", [](const TempFolder &t) { return !t.write("Data", "x").isEmpty(); }, "Not a directory"},
        {"a symlink loop", [](const TempFolder &t) { return QFile::link(t.file("Data"), t.file("Data")); }, "Too many levels of symbolic links"},
    };
    for (const auto &k : kinds) {
        TempFolder t;
        t.write("Zarvo32.ini", "[Ports]\r\nAutoScan=No\r\n");
        ASSERT_TRUE(k.make(t)) << k.what;
        for (const QStringList &args : commands) {
            const CliRun r = runCli(t, args, 20000);
            EXPECT_EQ(r.code, 1) << k.what << ": " << args.join(' ').toStdString() << ": " << r.err.toStdString();
            EXPECT_TRUE(r.err.contains("the archive folder " + t.file("Data/") + " cannot be read: " + k.reason))
                << k.what << ": " << r.err.toStdString();
            // Nothing is printed to stdout, so no command passes off the fault as an empty
            // archive.
            EXPECT_TRUE(r.out.isEmpty()) << k.what << ": " << r.out.toStdString();
        }
    }
}

// A pipe or a folder in the place of a process file would hang or fool every reader: it is
// named and nothing waits on it. The list cannot show a process whose parameters file is one,
// so the commands that name the process say what is there instead of calling it absent, and
// verify names that file rather than its readings.
TEST(CliArchiveFaults, ProcessFilesThatAreNotRegularFilesAreReportedNeverRead)
{
    // With the .ini replaced the process is absent from the list, so its commands name it by base
    // name or by its .ini file name rather than by index.
    const struct { const char *file; QList<QStringList> commands; } places[] = {
        {"Data/230305_1430.bin",
         {{"show", "0"}, {"export", "0", "--format", "csv", "out.csv"}, {"pack", "230305_1430", "p.zrv4"}, {"check"}, {"check", "0"}}},
        {"Data/230305_1430.ini",
         {{"show", "230305_1430"}, {"export", "230305_1430.ini", "--format", "csv", "out.csv"}, {"pack", "230305_1430", "p.zrv4"},
          {"plot", "230305_1430", "--column", "1", "p.png"}}},
    };
    const struct { const char *what; std::function<bool(const QString &)> make; } kinds[] = {
        {"a pipe", [](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0644) == 0; }},
        {"a folder", [](const QString &p) { return QDir().mkpath(p); }},
    };
    for (const auto &place : places)
        for (const auto &k : kinds) {
            const std::string what = std::string(place.file) + " " + k.what;
            TempFolder t;
            writeArchive(t);
            // The real file is removed first so that the pipe or folder can take its name.
            ASSERT_TRUE(QFile::remove(t.file(place.file)));
            ASSERT_TRUE(k.make(t.file(place.file))) << what;
            for (const QStringList &args : place.commands) {
                const CliRun r = runCli(t, args, 20000);
                EXPECT_EQ(r.code, 1) << what << ": " << args.join(' ').toStdString() << ": " << r.err.toStdString();
                EXPECT_TRUE(r.err.contains(t.file(place.file) + " is not a regular file")) << what << ": " << r.err.toStdString();
            }
            const CliRun verify = runCli(t, {"verify"}, 20000);
            EXPECT_EQ(verify.code, 3) << what;
            EXPECT_TRUE(verify.out.contains(QString(place.file) + ": not a regular file")) << what << ": " << verify.out.toStdString();
            // The base name appears once: only the odd file is named, not the other file of its
            // pair.
            EXPECT_EQ(verify.out.count("230305_1430"), 1) << what << ": the other file of the pair was named too: " << verify.out.toStdString();
            // No command may create its output file.
            for (const char *file : {"out.csv", "p.zrv4", "p.png"})
                EXPECT_FALSE(QFile::exists(t.file(file))) << what << ": " << file;
        }
}

TEST(CliUnpack, RefusesWhatDoesNotHoldTogetherAndKeepsALongerProcessUnlessForced)
{
    TempFolder from;
    writeArchive(from);
    ASSERT_EQ(runCli(from, {"pack", "230305_1430", from.file("p.zrv4")}).code, 0);
    const QByteArray packed = from.read("p.zrv4");

    // Readings changed after packing: the checksum says so.
    QByteArray damaged = packed;
    // XOR with 0x40 flips one bit of the third-last byte of the pack.
    damaged[damaged.size() - 3] = char(damaged[damaged.size() - 3] ^ 0x40);
    from.write("damaged.zrv4", damaged);
    TempFolder to;
    // One more four-byte reading than the packed process has.
    const QByteArray longer = kFaultBin + QByteArray("\x00\x00\xb0\x41", 4);
    writeArchive(to, longer);
    const CliRun refused = runCli(to, {"unpack", from.file("damaged.zrv4")});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains("File is not readable or damaged: damaged.zrv4 (the readings do not match their checksum)"))
        << refused.err.toStdString();

    // Unpacking over a longer process keeps the archive's one, exits 1, and leaves its readings
    // untouched.
    const CliRun kept = runCli(to, {"unpack", from.file("p.zrv4")});
    EXPECT_EQ(kept.code, 1);
    EXPECT_TRUE(kept.err.contains("230305_1430 kept: the archive's process is longer")) << kept.err.toStdString();
    EXPECT_EQ(to.read("Data/230305_1430.bin"), longer);

    // --force replaces both files with the packed pair.
    const CliRun forced = runCli(to, {"unpack", "--force", from.file("p.zrv4")});
    EXPECT_EQ(forced.code, 0) << forced.err.toStdString();
    EXPECT_EQ(to.read("Data/230305_1430.bin"), kFaultBin);
    EXPECT_EQ(to.read("Data/230305_1430.ini"), kFaultIni);
}

// A file the user names is written beside itself and renamed: an export cut short by a full
// disk (here a file size limit: a short write, then EFBIG) keeps the older file and says why.
TEST(CliExport, AFailedExportKeepsTheOlderFileAndSaysWhy)
{
    TempFolder t;
    QByteArray bin;
    // 500 readings, stored as four-byte floats in native byte order, rising by 1/8 per reading.
    for (int k = 0; k < 500; ++k) {
        const float v = 20.0f + float(k) / 8;
        bin.append(reinterpret_cast<const char *>(&v), 4);
    }
    writeArchive(t, bin);
    t.write("Data/230305_1430.ini", QByteArray(kFaultIni).replace("Point=2", "Point=500").replace("StopTime=14:30:10", "StopTime=15:53:10"));
    t.write("out.csv", "older export");

    QProcess p;
    // The shell ignores SIGXFSZ, so going past the file size limit makes the write fail with EFBIG
    // instead of killing the program; exec hands the shell's process over to zarvo-cli, whose path
    // is passed as $0.
    p.start("sh", {"-c", "trap '' XFSZ; ulimit -f 4; exec \"$0\" \"$@\"", cliPath(), "--dir", t.path(), "export", "0", "--format",
                   "csv", t.file("out.csv")});
    ASSERT_TRUE(p.waitForFinished(20000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains("cannot write " + t.file("out.csv") + ": " + QString::fromLocal8Bit(std::strerror(EFBIG))))
        << err.toStdString();
    // The failed export keeps the older file's content.
    EXPECT_EQ(t.read("out.csv"), "older export");
    QStringList files = QDir(t.path()).entryList(QDir::Files);
    files.sort();
    // The temporary file written beside out.csv is removed as well.
    EXPECT_EQ(files, (QStringList{"Zarvo32.ini", "out.csv"})); // no temporary file left

    // Without the limit the same export replaces it whole.
    const CliRun ok = runCli(t, {"export", "0", "--format", "csv", t.file("out.csv")});
    ASSERT_EQ(ok.code, 0) << ok.err.toStdString();
    // 501 lines: one heading line plus the 500 readings.
    EXPECT_EQ(t.read("out.csv").count('\n'), 501);
}
