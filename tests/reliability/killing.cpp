#include "killing.h"

#include "archive/processlist.h"

#include <QDir>
#include <QProcess>
#include <QThread>

#include <csignal>

QByteArray killScenario(const char *family)
{
    const char *adapters = R"([{"code":"0x01","off":0,"types":[1,1,19,16]},{"code":"0x03","off":1,"types":[1,1,1]}])";
    QStringList procs;
    for (int i = 0; i < 5; ++i)
        procs << QString(R"({"number":%1,"start":"2024-04-0%2T07:00:00","period":"10 sec","adapters":%3,"readings":%4%5})")
                     .arg(30 + i)
                     .arg(i + 1)
                     .arg(adapters)
                     .arg(i == 4 ? 600 : 1200)
                     .arg(i == 4 ? ",\"recording\":true" : "");
    return QString(R"({"family":"%1","firmwareDate":"050319","processes":[%2]})").arg(family, procs.join(',')).toUtf8();
}

namespace {

bool downloadUnderway(QProcess &p, QString &out)
{
    out += QString::fromUtf8(p.readAllStandardOutput());
    return out.contains("Reading new data") || p.state() == QProcess::NotRunning;
}

qint64 replyBytesSent(Simulator &sim) { return qint64(sim.state()["bytesOut"].toDouble()); }

int leftoverFiles(const TempFolder &t)
{
    int n = 0;
    for (const QString &name : QDir(t.file("Data")).entryList(QDir::Files))
        n += archive::isLeftoverFileName(name) ? 1 : 0;
    return n;
}

} // namespace

KillResult killDownloads(const TempFolder &t, Simulator &sim, int kills, quint32 seed)
{
    KillResult r;
    QRandomGenerator random(seed);
    // What a full and a plain download put on the line. A kill is aimed at a random reply byte
    // of the run it interrupts: a point that run must still pass, however slowly a loaded
    // machine lets it go, where a delay timed on one run overshoots the next, faster one.
    qint64 before = replyBytesSent(sim);
    const CliRun first = runCli(t, {"download", "--full"}, 600000);
    const qint64 fullBytes = replyBytesSent(sim) - before;
    before = replyBytesSent(sim);
    const CliRun plain = first.code == 0 ? runCli(t, {"download"}, 600000) : first;
    const qint64 plainBytes = replyBytesSent(sim) - before;
    if (first.code != 0 || plain.code != 0 || fullBytes <= 0 || plainBytes <= 0) {
        r.finalDifference = "the first downloads failed: " + first.err + plain.err;
        return r;
    }
    int attempts = 0;
    while (r.kills < kills && attempts++ < kills * 4) {
        if (random.bounded(4) == 0)
            sim.command("grow " + QString::number(1 + random.bounded(20)));
        const bool full = random.bounded(2);
        const qint64 from = replyBytesSent(sim);
        const FolderFiles before = takeFiles(t);
        QProcess p;
        p.start(qEnvironmentVariable("ZARVO_BIN") + "/zarvo-cli",
                QStringList{"--dir", t.path(), "download"} + (full ? QStringList{"--full"} : QStringList{}));
        QString out;
        if (!p.waitForStarted(5000) || !waitUntil([&] { return downloadUnderway(p, out); }, 60000))
            break;
        // Growth only adds to a run, so the byte aimed at is one it has yet to receive; the
        // wait ends early only if the program does.
        const qint64 aim = from + qint64(random.bounded(quint32(full ? fullBytes : plainBytes)));
        waitUntil([&] { return p.state() == QProcess::NotRunning || replyBytesSent(sim) > aim; }, 600000);
        const bool running = p.state() == QProcess::Running;
        const int leftovers = running ? leftoverFiles(t) : 0;
        if (running)
            ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished(10000);
        if (!running)
            continue; // the download ended before the kill: not counted
        ++r.kills;
        r.midFile += leftovers > 0;
        sim.command("plug"); // the killed program may have left a request half-sent
        if (const QString problems = keptWhatWasThere(t, before, true); !problems.isEmpty()) {
            ++r.inconsistent;
            r.problems << QString("kill %1: %2").arg(r.kills).arg(problems);
        }
    }
    const CliRun last = downloadToTheEnd(t);
    r.finalDifference = last.code == 0 ? compareArchive(t, sim) : "the final download failed: " + last.err;
    return r;
}
