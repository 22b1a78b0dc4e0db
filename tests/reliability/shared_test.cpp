// Programs sharing one archive folder at the same time, on a disk whose renames, links and
// removals are slow (as a network share or an SD card is): an unattended zarvo-cli download
// --watch follows a recording process while other zarvo-cli runs read, export, plot, verify and
// import in tight loops beside it, and the window runs on the folder and imports a project
// file. Every reader sees whole pairs only, no process ever goes back or vanishes, no commit
// of the download fails, and the archive ends equal to the registrar.
#include "failwrite.h"
#include "harness.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <csignal>

namespace {

// Renames, links and removals in the folder each take this long, widening every moment a
// commit is half done.
constexpr int kSlowCallMs = 5;
// How long the readers run beside the download.
constexpr int kBesideMs = 20000;

QStringList slowDisk(const TempFolder &t)
{
    return {"LD_PRELOAD=" FAILWRITE_LIBRARY, "FAILWRITE_DIR=" + t.file("Data"), "FAILWRITE_N=0",
            "FAILWRITE_DELAY_MS=" + QString::number(kSlowCallMs)};
}

QProcess *startProgram(QProcess &p, const QString &program, const QStringList &args, const QStringList &env)
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("QT_QPA_PLATFORM", "offscreen");
    for (const QString &v : env)
        e.insert(v.section('=', 0, 0), v.section('=', 1));
    p.setProcessEnvironment(e);
    p.start(qEnvironmentVariable("ZARVO_BIN") + "/" + program, args);
    return p.waitForStarted(5000) ? &p : nullptr;
}

// The processes `list` names, by base name.
QStringList listed(const QString &out)
{
    QStringList names;
    for (const QString &line : out.split('\n', Qt::SkipEmptyParts))
        names << line.section('\t', 1, 1);
    return names;
}

} // namespace

TEST(SharedFolder, ReadersImportsAndTheWindowBesideAWatchSeeWholePairsAndTheArchiveEndsEqual)
{
    TempFolder t, other;
    Simulator sim, empty;
    // A finished process and a recording one that grows every second, at 38400 baud.
    const QByteArray scenario = R"({"family":"tft","firmwareDate":"050319","processes":[
        {"number":21,"start":"2024-05-01T07:00:00","period":"10 sec","adapters":[{"code":"0x01","off":0,"types":[1,1,19,16]}],"readings":400},
        {"number":22,"start":"2024-05-02T07:00:00","period":"10 sec","adapters":[{"code":"0x01","off":0,"types":[1,1,19,16]}],"readings":50,"recording":true}]})";
    ASSERT_TRUE(sim.start(t.write("shared.json", scenario), t.file("ttySIM"), t.file("sim.sock"),
                          {"--baud", "38400", "--grow-every", "1", "--grow-by", "3"}));
    // The window follows a registrar of its own that holds nothing, so that it has a port and
    // downloads into the folder like the watch; zarvo-cli is told its port.
    ASSERT_TRUE(empty.start(t.write("empty.json", R"({"family":"tft","firmwareDate":"050319","processes":[]})"), t.file("ttyEMPTY"),
                            t.file("empty.sock")));
    t.write("Zarvo32.ini", ("[Config]\r\nLangId=Eng\r\nClockSynchroAuto=N\r\n[Ports]\r\nAutoScan=No\r\nCOM6=" + t.file("ttyEMPTY") + "\r\n").toUtf8());
    QDir().mkpath(t.file("Data"));

    // Two unrelated project files, one for the readers' imports and one for the window's.
    const auto project = [&](const QString &name, int records) {
        other.write("Data/" + name + ".ini", ("[ProcParam]\r\nStartTime=08:00:00\r\nStartDay=" + name.mid(4, 2)
                                              + "\r\nStartMonth=1\r\nStartYear=2023\r\nStopTime=08:00:" + QString::number((records - 1) * 10)
                                              + "\r\nStopDay="
                                              + name.mid(4, 2) + "\r\nStopMonth=1\r\nStopYear=2023\r\nPoint="
                                              + QString::number(records) + "\r\nPeriod=10 sec\r\nAdapter01=0,1\r\n")
                                                 .toUtf8());
        other.write("Data/" + name + ".bin", QByteArray(4 * records, '\x11'));
        const QString path = other.file(name + ".zrv4");
        EXPECT_EQ(runCli(other, {"pack", name, path}).code, 0);
        return path;
    };
    const QString readersProject = project("230101_0800", 2), windowProject = project("230102_0800", 3);

    QProcess watch, window;
    ASSERT_TRUE(startProgram(watch, "zarvo-cli", {"--dir", t.path(), "download", "--device", t.file("ttySIM"), "--watch", "--interval", "1"}, slowDisk(t)));
    // The first copy of both processes is in before the readers start.
    ASSERT_TRUE(waitUntil([&] { return listed(runCli(t, {"list"}).out).size() == 2 || watch.state() != QProcess::Running; }, 120000));
    ASSERT_EQ(watch.state(), QProcess::Running) << watch.readAllStandardError().toStdString();
    // The watch remembered its port in the settings the window reads: the window is sent to
    // its own registrar, as a user would choose another port.
    ASSERT_TRUE(IniFile(t.file("Zarvo32.ini")).writeString("Config", "COMPortNumber", "6"));
    ASSERT_TRUE(startProgram(window, "zarvo", {"--dir", t.path(), windowProject}, slowDisk(t)));

    QStringList faults;
    const auto fault = [&](const QString &run, const CliRun &r, const QString &what) {
        if (faults.size() < 10)
            faults << QStringLiteral("%1 (exit %2): %3\n%4%5").arg(run).arg(r.code).arg(what, r.out.left(500), r.err);
    };
    QStringList seen;   // every process listed so far: none may vanish
    int shownRows = 0;  // rows of the recording process: never fewer
    QStringList shown;  // what show printed of it: each a beginning of what the archive ends with
    int rounds = 0;
    const QString recording = "240502_0700";
    const QDeadlineTimer beside(kBesideMs);
    const auto windowImported = [&] { return QFile::exists(t.file("Data/230102_0800.ini")); };
    while ((!beside.hasExpired() || !windowImported()) && watch.state() == QProcess::Running && window.state() == QProcess::Running) {
        ++rounds;
        const CliRun list = runCli(t, {"list"});
        const QStringList names = listed(list.out);
        if (list.code != 0 || list.out.contains("damaged"))
            fault("list", list, "a damaged or unreadable listing");
        for (const QString &name : seen)
            if (!names.contains(name))
                fault("list", list, name + " vanished");
        seen = names;

        const CliRun show = runCli(t, {"show", recording});
        const int rows = int(show.out.count('\n'));
        if (show.code != 0 || rows < shownRows)
            fault("show", show, QStringLiteral("%1 rows after %2").arg(rows).arg(shownRows));
        shownRows = std::max(shownRows, rows);
        if (show.code == 0)
            shown << show.out;

        const QString csv = other.file("r.csv"), png = other.file("r.png");
        if (const CliRun r = runCli(t, {"export", recording, "--format", "csv", csv}); r.code != 0 || !QFile::exists(csv))
            fault("export", r, "no file");
        if (const CliRun r = runCli(t, {"plot", recording, "--column", "1", png}); r.code != 0 || !QFile::exists(png))
            fault("plot", r, "no file");
        if (const CliRun r = runCli(t, {"verify"}); r.code != 0 || !r.out.contains("consistent"))
            fault("verify", r, "problems named");
        if (const CliRun r = runCli(t, {"unpack", readersProject, "--force"}, 60000, slowDisk(t)); r.code != 0)
            fault("unpack", r, "not imported");
    }
    EXPECT_GE(rounds, 3) << "the readers hardly ran";
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();

    ::kill(pid_t(window.processId()), SIGTERM);
    EXPECT_TRUE(window.waitForFinished(30000));
    EXPECT_EQ(window.exitStatus(), QProcess::NormalExit) << window.readAllStandardError().toStdString();
    ASSERT_TRUE(sim.command("grow-every 0").startsWith("ok"));
    ::kill(pid_t(watch.processId()), SIGTERM);
    ASSERT_TRUE(watch.waitForFinished(60000));
    const QString watchErr = QString::fromUtf8(watch.readAllStandardError());
    EXPECT_FALSE(watchErr.contains("cannot write")) << "a commit of the download failed:\n" << watchErr.toStdString();

    // Both imports are in, untouched by the download; without them the archive is the registrar's.
    for (const QString &name : {QString("230101_0800"), QString("230102_0800")})
        for (const char *ext : {".ini", ".bin"}) {
            EXPECT_TRUE(QFile::exists(t.file("Data/" + name + ext))) << name.toStdString() << ext;
            QFile::remove(t.file("Data/" + name + ext));
        }
    t.write("Zarvo32.ini", ("[Config]\r\nLangId=Eng\r\nClockSynchroAuto=N\r\n[Ports]\r\nAutoScan=No\r\nCOM5=" + t.file("ttySIM") + "\r\n").toUtf8());
    ASSERT_EQ(downloadToTheEnd(t).code, 0);
    EXPECT_EQ(compareArchive(t, sim), "");
    // Readings only ever came after the ones shown: a table of parameters beside readings of
    // another pair would show other values or another layout.
    const QString last = runCli(t, {"show", recording}).out;
    for (const QString &out : shown)
        if (!last.startsWith(out)) {
            ADD_FAILURE() << "a show printed what the archive does not hold:\n" << out.left(800).toStdString();
            break;
        }
    EXPECT_EQ(verifyArchive(t), "");
}
