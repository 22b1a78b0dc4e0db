/*
 * Runs the end-to-end download tests. It starts the registrar simulator and sends it one-line
 * commands over its control socket, runs the command-line tool against a temporary folder, and
 * opens a bench whose device link and downloader talk to the simulator's pseudo-terminal.
 * compareArchive loads the scenario file and the simulator's reported processes, rebuilds the
 * parameters and readings files each process should have produced, and returns the first mismatch
 * as text. takeFiles and layFiles snapshot and restore the Data and Config folders, and
 * keptWhatWasThere checks a later state against such a snapshot before running the tool's verify.
 * The check functions return an empty string when everything agrees.
 */
#include "harness.h"

#include "scenario.h"
#include "archive/procfile.h"
#include "base/lang.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QSet>
#include <algorithm>

Simulator::~Simulator()
{
    proc.terminate();
    proc.waitForFinished(3000);
}

// How long the simulator may take to come up (its terminal line, then its control socket): a
// cap, not a timing; a loaded machine can take seconds to start a process.
constexpr int kSimulatorStartCapMs = 30000;

// The paths are stored first because command() and compareArchive use control and scenario later.
// Start succeeds only if the process starts, prints something, and creates its control socket
// file, each within the 30 s cap.
bool Simulator::start(const QString &scenarioPath, const QString &l, const QString &c, const QStringList &extra)
{
    scenario = scenarioPath;
    link = l;
    control = c;
    proc.start(qEnvironmentVariable("ZARVO_BIN") + "/zarvo-regsim", QStringList{scenario, "--link", link, "--control", control} + extra);
    return proc.waitForStarted(kSimulatorStartCapMs) && proc.waitForReadyRead(kSimulatorStartCapMs)
           && waitUntil([&] { return QFile::exists(control); }, kSimulatorStartCapMs);
}

// Each command opens its own connection and sends one newline-ended line. It returns an empty
// string if the connection fails. Otherwise it returns the first reply line, trimmed.
QString Simulator::command(const QString &line)
{
    QLocalSocket s;
    s.connectToServer(control);
    if (!s.waitForConnected(2000))
        return {};
    s.write(line.toUtf8() + '\n');
    s.waitForBytesWritten(1000);
    // This waits until a whole line is buffered, or until 2 s pass with no new bytes. In that
    // second case, readLine returns whatever partial reply arrived, which may be empty.
    while (!s.canReadLine() && s.waitForReadyRead(2000)) {
    }
    return QString::fromUtf8(s.readLine()).trimmed();
}

// Each env entry is split at its first '=', so "A=b=c" sets A to "b=c". The other variables come
// from this process's own environment.
CliRun runCli(const TempFolder &t, const QStringList &args, int ms, const QStringList &env)
{
    QProcess p;
    if (!env.isEmpty()) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const QString &kv : env)
            e.insert(kv.section('=', 0, 0), kv.section('=', 1));
        p.setProcessEnvironment(e);
    }
    p.start(qEnvironmentVariable("ZARVO_BIN") + "/zarvo-cli", QStringList{"--dir", t.path()} + args);
    CliRun r;
    // A tool that fails to start, or that is still running after ms, is killed and reaped. It then
    // reports only "did not finish".
    if (!p.waitForStarted() || !waitUntil([&] { return p.state() == QProcess::NotRunning; }, ms)) {
        p.kill();
        p.waitForFinished();
        r.err = "did not finish";
        return r;
    }
    // A crash gives code -1, so crashes can be told apart from real exit codes.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Exit code 1 counts as a stall only when stderr carries one of the three link messages. Any other
// failure with code 1 is a real result.
bool linkStalled(const CliRun &r)
{
    return r.code == 1
           && (r.err.contains("stopped answering") || r.err.contains("no registrar answered") || r.err.contains("did not send its parameters"));
}

// The download is retried only while the link stalls, at most 10 times. The last result is
// returned even if that run also stalled.
CliRun downloadToTheEnd(const TempFolder &t, int ms)
{
    CliRun r;
    for (int run = 0; run < 10; ++run) {
        r = runCli(t, {"download"}, ms);
        if (!linkStalled(r))
            break;
    }
    return r;
}

// If the reply is not a JSON object, for example an empty reply after a failed connection, the
// result is an empty object.
QJsonObject Simulator::state() { return QJsonDocument::fromJson(command("state").toUtf8()).object(); }

// How long the link may take to find the simulator: a cap, not a timing. A loaded machine holds
// bytes on the pseudo-terminal for seconds, and one missed version reply costs the 2.5 s
// silence limit before the next try.
constexpr int kConnectCapMs = 30000;

// A bare scenario name is looked up among the source tree's simulator scenarios. A name containing
// '/' is used as a path.
bool Bench::open(const QString &scenario, const QStringList &simOptions)
{
    const QString path = scenario.contains('/') ? scenario
                                                : qEnvironmentVariable("ZARVO_SOURCE") + "/tools/regsim/scenarios/" + scenario;
    lang::set(lang::English);
    if (!sim.start(path, t.file("ttySIM"), t.file("sim.sock"), simOptions))
        return false;
    QDir().mkpath(t.file("Data"));
    QDir().mkpath(t.file("Config"));
    // AutoScan is off and COM7 names the simulator's link, so the device link is pointed only at
    // that pseudo-terminal.
    t.write("Zarvo32.ini", ("[Config]\r\nLangId=Eng\r\n[Ports]\r\nAutoScan=No\r\nCOM7=" + sim.link + "\r\n").toUtf8());
    ini = std::make_unique<IniFile>(t.file("Zarvo32.ini"));
    link = std::make_unique<devlink::DeviceLink>(ui, *ini);
    link->startupPortCheck();
    link->startDeviceWatch();
    // The downloader is built after the link because it takes the link's proc() and state().
    downloader = std::make_unique<station::Downloader>(link->proc(), link->state(), ui, t.path());
    downloader->setNewRowsListener(&ui);
    return waitUntil([&] { return link->state().connected(); }, kConnectCapMs);
}

// The bench is not rebuilt; this only waits up to the cap for the existing link to report
// connected again.
bool Bench::reconnect()
{
    return waitUntil([&] { return link->state().connected(); }, kConnectCapMs);
}

namespace {

// The record as the archive stores it: adapters by ascending code, sensors in order.
QByteArray storedRecord(const regsim::Process &p, int k)
{
    // Record k arrives in wire order: 4 bytes per channel, adapters in scenario order.
    std::vector<uint8_t> wire(size_t(p.channels()) * 4);
    p.record(k, wire.data());
    struct Place
    {
        const regsim::Adapter *adapter;
        int first;
    };
    std::vector<Place> places;
    // A slot owns a channel when its type is below 138 and its offMask bit is clear. Types of 138
    // or more are skipped here, not treated as an end. For example, types {5,7,200} with offMask
    // 0b10 give one channel.
    int channel = 0;
    for (const regsim::Adapter &a : p.adapters) {
        places.push_back({&a, channel});
        for (int s = 0; s < 8; ++s)
            if (a.types[s] < 138 && !(a.offMask >> s & 1))
                ++channel;
    }
    // The stable sort keeps adapters with equal codes in wire order. For example, adapters with
    // code 3 (channels 0-1) and code 1 (channel 2) come out as channel 2, then 0, then 1.
    std::stable_sort(places.begin(), places.end(), [](const Place &x, const Place &y) { return x.adapter->code < y.adapter->code; });
    QByteArray out;
    for (const Place &pl : places) {
        int c = pl.first;
        for (int s = 0; s < 8; ++s)
            if (pl.adapter->types[s] < 138 && !(pl.adapter->offMask >> s & 1))
                out.append(reinterpret_cast<const char *>(wire.data()) + 4 * c++, 4);
    }
    return out;
}

} // namespace

QString Bench::compareWithRegistrar() { return compareArchive(t, sim); }

QString compareArchive(const TempFolder &t, Simulator &sim) { return compareArchive(t.path(), sim); }

QString compareArchive(const QString &folder, Simulator &sim)
{
    const QString data = QDir(folder).filePath(QStringLiteral("Data")) + '/';
    const auto read = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    regsim::Scenario scenario;
    QString error;
    if (!regsim::Scenario::load(sim.scenario, scenario, error))
        return "scenario: " + error;
    // The simulator's state decides which processes exist and their numbers, starts and reading
    // counts. The scenario file supplies only adapters and period.
    const QJsonArray procs = sim.state()["processes"].toArray();
    // A process is named by its start minute; a later one of the same minute takes the next
    // free minute after it.
    const auto startOf = [&](qsizetype k) { return QDateTime::fromString(procs[k].toObject()["start"].toString(), Qt::ISODate); };
    // The list is filled from the last index down, so the stable sort puts later-listed processes
    // first among identical start times. Those processes therefore get the earlier minute name.
    QList<qsizetype> oldestFirst;
    for (qsizetype k = procs.size() - 1; k >= 0; --k)
        oldestFirst << k;
    std::stable_sort(oldestFirst.begin(), oldestFirst.end(), [&](qsizetype x, qsizetype y) { return startOf(x) < startOf(y); });
    QHash<qsizetype, QString> names;
    QSet<QString> taken;
    for (const qsizetype k : oldestFirst) {
        QDateTime minute = startOf(k);
        // Seconds and milliseconds are dropped. For example, starts of 12:00:10 and 12:00:40 on
        // one day both round to 1200; the older takes 1200 and the other moves on to 1201.
        minute.setTime(QTime(minute.time().hour(), minute.time().minute()));
        while (taken.contains(minute.toString("yyMMdd_HHmm")))
            minute = minute.addSecs(60);
        taken.insert(names[k] = minute.toString("yyMMdd_HHmm"));
    }
    QStringList expectedNames;
    for (qsizetype k = 0; k < procs.size(); ++k) {
        const QJsonObject o = procs[k].toObject();
        // A process started live takes the template's adapters, else the newest one's.
        regsim::Process p = scenario.newProcess;
        if (!scenario.hasTemplate && !scenario.processes.isEmpty()) {
            p.adapters = scenario.processes.last().adapters;
            p.periodCode = scenario.processes.last().periodCode;
        }
        for (const regsim::Process &q : scenario.processes)
            if (q.number == o["number"].toInt())
                p = q;
        // Number, start and readings always come from the simulator, even for a process that
        // matched the scenario.
        p.number = uint16_t(o["number"].toInt());
        p.start = QDateTime::fromString(o["start"].toString(), Qt::ISODate);
        p.readings = o["readings"].toInt();
        const QDateTime s = p.start;
        const QString base = names[k];
        expectedNames << base + ".ini" << base + ".bin";
        IniFile ini(data + base + ".ini");
        if (!QFile::exists(ini.path()))
            return base + ".ini missing";
        // Every key of the parameters file, in the order written, against what the registrar holds.
        QStringList keys, values;
        auto expect = [&](const QString &key, const QString &value) {
            keys << key;
            values << value;
        };
        const bool recording = o["recording"].toBool();
        expect("StartTime", s.time().toString("hh:mm:ss"));
        expect("StartDay", QString::number(s.date().day()));
        expect("StartMonth", QString::number(s.date().month()));
        expect("StartYear", QString::number(s.date().year()));
        if (recording) {
            expect("StopTime", "???");
        } else {
            // Stop is the time of the last reading. For example, 10 readings at 10 s end 90 s
            // after start. With 0 or 1 readings, stop equals start.
            const QDateTime stop = s.addSecs(qint64(std::max(0, p.readings - 1)) * p.periodSeconds());
            expect("StopTime", stop.time().toString("hh:mm:ss"));
            expect("StopDay", QString::number(stop.date().day()));
            expect("StopMonth", QString::number(stop.date().month()));
            expect("StopYear", QString::number(stop.date().year()));
        }
        expect("Point", QString::number(p.readings));
        // The high bits select the unit and the low 6 bits hold the count. For example, 0x45 gives
        // unit 1 and count 5, written as "5 min". Units 0 and 3 both print as seconds.
        const int unit = p.periodCode >> 6;
        expect("Period", QString::number(p.periodCode & 0x3F) + (unit == 1 ? " min" : unit == 2 ? " hour" : " sec"));
        QVector<regsim::Adapter> byCode = p.adapters;
        std::stable_sort(byCode.begin(), byCode.end(), [](const regsim::Adapter &x, const regsim::Adapter &y) { return x.code < y.code; });
        // Each value is the offMask followed by the types, up to the first type of 138 or more.
        // The key carries a two-digit code, as in Adapter07.
        for (const regsim::Adapter &a : byCode) {
            QString value = QString::number(a.offMask);
            for (uint8_t type : a.types) {
                if (type >= 138)
                    break;
                value += ',' + QString::number(type);
            }
            expect(QString("Adapter%1").arg(int(a.code), 2, 10, QChar('0')), value);
        }
        expect("ProcNumber", QString::number(p.number));
        // The file must hold exactly ProcParam then Note, in that order. Its keys must match in
        // both name and order.
        if (ini.sections() != QStringList({"ProcParam", "Note"}))
            return base + ".ini: sections " + ini.sections().join(',');
        if (ini.readSection("ProcParam") != keys)
            return base + ".ini: keys " + ini.readSection("ProcParam").join(',') + "; expected " + keys.join(',');
        for (int k = 0; k < keys.size(); ++k)
            if (ini.readString("ProcParam", keys[k]) != values[k])
                return QString("%1.ini: %2=%3, registrar has %4").arg(base, keys[k], ini.readString("ProcParam", keys[k]), values[k]);
        // Note must hold only a Comment key, and that comment must not be empty.
        if (ini.readSection("Note") != QStringList{"Comment"} || ini.readString("Note", "Comment").isEmpty())
            return base + ".ini: no comment";
        QByteArray expected;
        for (int k = 0; k < p.readings; ++k)
            expected += storedRecord(p, k);
        const QByteArray bin = read(data + base + ".bin");
        if (bin != expected) {
            // The result is the index of the first differing byte. If one file is a prefix of the
            // other, this equals the shorter file's size.
            int at = 0;
            while (at < std::min(bin.size(), expected.size()) && bin[at] == expected[at])
                ++at;
            return QString("%1.bin: %2 bytes, expected %3, first difference at %4").arg(base).arg(bin.size()).arg(expected.size()).arg(at);
        }
    }
    // Data must hold exactly the expected files, so any extra or missing file fails. Both lists
    // are sorted before comparing.
    QStringList present = QDir(data).entryList(QDir::Files, QDir::Name);
    expectedNames.sort();
    if (present != expectedNames)
        return "Data holds " + present.join(' ') + "; expected " + expectedNames.join(' ');
    return {};
}

// The firmware date and version text are fixed. The processes string is put inside the array as
// is, so callers join several objects with commas.
QByteArray scenarioJson(const char *family, const QString &processes)
{
    return QString("{\"family\":\"%1\",\"firmwareDate\":\"050319\",\"versionText\":\"TFT 2.1 \\u211601234\",\"processes\":[%2]}")
        .arg(family, processes)
        .toUtf8();
}

// Every process gets a 10 s period. The adapters argument is raw JSON placed between the brackets.
QString scenarioProcess(int number, const char *start, int readings, const char *adapters, bool recording)
{
    return QString("{\"number\":%1,\"start\":\"%2\",\"period\":\"10 sec\",\"adapters\":[%3],\"readings\":%4,\"recording\":%5}")
        .arg(number)
        .arg(start, adapters)
        .arg(readings)
        .arg(recording ? "true" : "false");
}

// Keys are folder-relative paths such as "Data/x.bin". Hidden files are included, and only the top
// level of each folder is read.
FolderFiles takeFiles(const TempFolder &t)
{
    FolderFiles files;
    for (const QString &folder : {QStringLiteral("Data"), QStringLiteral("Config")}) {
        QDirIterator it(t.file(folder), QDir::Files | QDir::Hidden);
        while (it.hasNext()) {
            const QString path = it.next();
            files.insert(folder + '/' + QFileInfo(path).fileName(), t.read(folder + '/' + QFileInfo(path).fileName()));
        }
    }
    return files;
}

// Both folders are wiped first, so files created after the snapshot do not survive.
void layFiles(const TempFolder &t, const FolderFiles &files)
{
    for (const QString &folder : {QStringLiteral("Data"), QStringLiteral("Config")}) {
        QDir(t.file(folder)).removeRecursively();
        QDir().mkpath(t.file(folder));
    }
    for (auto it = files.begin(); it != files.end(); ++it)
        t.write(it.key(), it.value());
}

// Exit 0 and exit 3 are the only normal ends. The last output line must be the summary containing
// " checked: ", and it is removed before the problems are read.
QString verifyArchive(const TempFolder &t, bool leftovers)
{
    const CliRun v = runCli(t, {"verify"});
    // A verify that crashed or could not read the folder found nothing: that is no answer.
    if (v.code != 0 && v.code != 3)
        return QStringLiteral("verify did not end normally (exit %1): %2").arg(v.code).arg(v.err.trimmed());
    QStringList problems = v.out.split('\n', Qt::SkipEmptyParts);
    if (problems.isEmpty() || !problems.last().contains(" checked: "))
        return "verify printed no summary: " + v.out;
    problems.removeLast();
    if (leftovers)
        problems.removeIf([](const QString &line) { return line.contains(" by an interrupted "); });
    // Without leftovers, exit 3 must come with at least one problem line. With leftovers, those
    // lines may all have been filtered out above.
    if (v.code == 3 && problems.isEmpty() && !leftovers)
        return "verify exit 3 without a problem line";
    return problems.isEmpty() ? QString() : "verify: " + problems.join(" | ");
}

QString keptWhatWasThere(const TempFolder &t, const FolderFiles &before, bool leftovers)
{
    // The earlier .ini bytes are written here so that IniFile can parse them.
    TempFolder old; // the earlier parameters files, to read their keys
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (!it.key().startsWith("Data/") || !it.key().endsWith(".ini"))
            continue;
        const QString ini = it.key(), bin = ini.chopped(4) + ".bin";
        // A pair caught in the middle of its replacement is the older one, set aside (as the
        // next writer puts it back): its parameters as .ini~, its readings as .bin~ if there.
        const bool aside = !QFileInfo(t.file(ini)).exists() && QFileInfo(t.file(ini + '~')).isFile();
        const QString iniNow = aside ? ini + '~' : ini;
        const QString binNow = aside && QFileInfo(t.file(bin + '~')).isFile() ? bin + '~' : bin;
        if (!QFileInfo(t.file(iniNow)).isFile() || (before.contains(bin) && !QFileInfo(t.file(binNow)).isFile()))
            return "lost: the pair " + ini.chopped(4) + " is gone";
        old.write(ini, it.value());
        const IniFile was(old.file(ini)), now(t.file(iniNow));
        // A recording pair may grow: its readings must still begin with the earlier bytes, and
        // Point must not fall. A finished pair must stay byte-for-byte the same.
        if (archive::processState(was) == archive::ProcState::Recording) {
            if (!t.read(binNow).startsWith(before.value(bin)))
                return "lost: " + bin + " no longer begins with the readings it held";
            // A missing Point now reads as -1, so it fails whenever Point was present before.
            const int pointWas = was.readInteger("ProcParam", "Point", 0), pointNow = now.readInteger("ProcParam", "Point", -1);
            if (pointNow < pointWas)
                return QStringLiteral("lost: %1: Point fell from %2 to %3").arg(ini).arg(pointWas).arg(pointNow);
        } else if (t.read(iniNow) != it.value() || (before.contains(bin) && t.read(binNow) != before.value(bin))) {
            return "lost: the finished pair " + ini.chopped(4) + " changed";
        }
    }
    // Nothing was lost, so the result is whatever the tool's own verify reports.
    return verifyArchive(t, leftovers);
}

