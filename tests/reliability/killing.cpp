#include "killing.h"

#include "archive/processlist.h"

#include <QDir>
#include <QElapsedTimer>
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
    // How long a full download takes here and now, so the kills spread over all of it.
    QElapsedTimer clock;
    clock.start();
    const CliRun first = runCli(t, {"download", "--full"}, 600000);
    const qint64 fullMs = std::max<qint64>(200, clock.elapsed());
    if (first.code != 0) {
        r.finalDifference = "the first download failed: " + first.err;
        return r;
    }
    int attempts = 0;
    while (r.kills < kills && attempts++ < kills * 4) {
        if (random.bounded(4) == 0)
            sim.command("grow " + QString::number(1 + random.bounded(20)));
        QProcess p;
        p.start(qEnvironmentVariable("ZARVO_BIN") + "/zarvo-cli",
                QStringList{"--dir", t.path(), "download"} + (random.bounded(2) ? QStringList{"--full"} : QStringList{}));
        QString out;
        if (!p.waitForStarted(5000) || !waitUntil([&] { return downloadUnderway(p, out); }, 60000))
            break;
        const int delay = int(random.bounded(quint32(fullMs)));
        waitUntil([&] { return p.state() == QProcess::NotRunning; }, delay);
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
        const CliRun v = runCli(t, {"verify"});
        for (const QString &line : v.out.split('\n', Qt::SkipEmptyParts).mid(0, -1)) {
            if (line.contains("checked:") || line.contains("interrupted"))
                continue;
            ++r.inconsistent;
            r.problems << QString("kill %1: %2").arg(r.kills).arg(line);
        }
    }
    const CliRun last = downloadToTheEnd(t);
    r.finalDifference = last.code == 0 ? compareArchive(t, sim) : "the final download failed: " + last.err;
    return r;
}
