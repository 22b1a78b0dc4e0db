// The long runs of the reliability suite, printing "<benchmark>.<figure>: <value> <unit>":
//   soak_reliability kills [N]       zarvo-cli download killed N times per family (default 100)
//   soak_reliability watch [SECONDS] zarvo-cli download --watch --interval 1 and the windowed
//                                    program with the table on the recording process (both
//                                    families), for SECONDS (default 600): memory, descriptors
//                                    and threads at the start and the end, the archive at the end
#include "killing.h"

#include "base/inifile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

void figure(const QString &name, const QString &value, const char *unit)
{
    std::printf("%s: %s %s\n", qPrintable(name), qPrintable(value), unit);
    std::fflush(stdout);
}

QString folderIni(const TempFolder &t)
{
    return "[Config]\r\nLangId=Eng\r\n[Ports]\r\nAutoScan=No\r\nCOM5=" + t.file("ttySIM") + "\r\n";
}

int kills(int perFamily)
{
    int inconsistent = 0;
    bool allEqual = true;
    for (const char *family : {"lcd", "tft"}) {
        TempFolder t;
        Simulator sim;
        if (!sim.start(t.write("kill.json", killScenario(family)), t.file("ttySIM"), t.file("sim.sock"), {"--baud", "200000"}))
            return 1;
        t.write("Zarvo32.ini", folderIni(t).toUtf8());
        const KillResult r = killDownloads(t, sim, perFamily, quint32(std::time(nullptr)));
        figure(QString("reliability.kills.%1").arg(family), QString::number(r.kills), "kills");
        figure(QString("reliability.kills.%1_mid_file").arg(family), QString::number(r.midFile), "kills");
        for (const QString &p : r.problems)
            std::fprintf(stderr, "%s\n", qPrintable(p));
        if (!r.finalDifference.isEmpty())
            std::fprintf(stderr, "%s: %s\n", family, qPrintable(r.finalDifference));
        inconsistent += r.inconsistent;
        allEqual = allEqual && r.finalDifference.isEmpty();
    }
    figure("reliability.kills.inconsistent", QString::number(inconsistent), "pairs");
    figure("reliability.kills.final_equal", allEqual ? "yes" : "no", "");
    return inconsistent == 0 && allEqual ? 0 : 1;
}

struct Usage
{
    qint64 rssKb = 0;
    int fds = 0, threads = 0;
};

Usage sampleOf(qint64 pid)
{
    Usage u;
    QFile status(QString("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                u.rssKb = line.mid(6).trimmed().split(' ').first().toLongLong();
            if (line.startsWith("Threads:"))
                u.threads = line.mid(8).trimmed().toInt();
        }
    u.fds = int(QDir(QString("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
    return u;
}

// The descriptors and threads a program keeps, without the ones a single moment of work holds
// (a file being read, a worker of Qt's pool): the fewest seen over a couple of seconds. What a
// program leaks is held at every moment and shows all the same.
Usage usageOf(qint64 pid)
{
    Usage settled = sampleOf(pid);
    QElapsedTimer sinceSample;
    sinceSample.start();
    waitUntil([&] {
        if (sinceSample.elapsed() < 50)
            return false;
        sinceSample.restart();
        const Usage now = sampleOf(pid);
        settled.fds = std::min(settled.fds, now.fds);
        settled.threads = std::min(settled.threads, now.threads);
        settled.rssKb = now.rssKb;
        return false;
    }, 2000);
    return settled;
}

// One watched program: its folder, its simulator and the process.
struct Watched
{
    QString name;
    TempFolder t;
    Simulator sim;
    QProcess program;
    Usage start;
};

int watch(int seconds)
{
    std::vector<std::unique_ptr<Watched>> runs;
    for (const char *what : {"cli_lcd", "cli_tft", "window_lcd", "window_tft"}) {
        auto w = std::make_unique<Watched>();
        w->name = what;
        const QString family = w->name.endsWith("lcd") ? "lcd" : "tft";
        // A recording process that gains a reading every second, as a fast registrar would.
        const QByteArray scenario = QString(R"({"family":"%1","firmwareDate":"050319","growEvery":1,"processes":[
            {"number":3,"start":"2024-05-01T08:00:00","period":"10 sec","adapters":[{"code":"0x01","off":0,"types":[1,19,16]}],"readings":500},
            {"number":4,"start":"2024-05-02T08:00:00","period":"1 sec","adapters":[{"code":"0x01","off":0,"types":[1,19,16]}],"readings":100,"recording":true}]})")
                                        .arg(family)
                                        .toUtf8();
        if (!w->sim.start(w->t.write("watch.json", scenario), w->t.file("ttySIM"), w->t.file("sim.sock")))
            return 1;
        w->t.write("Zarvo32.ini", folderIni(w->t).replace("COM5", "COM1").toUtf8());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        w->program.setProcessEnvironment(env);
        w->program.setWorkingDirectory(w->t.path());
        w->program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        w->program.setStandardOutputFile(QProcess::nullDevice());
        if (w->name.startsWith("cli"))
            w->program.start(qEnvironmentVariable("ZARVO_BIN") + "/zarvo-cli", {"--dir", w->t.path(), "download", "--watch", "--interval", "1"});
        else
            w->program.start(qEnvironmentVariable("ZARVO_BIN") + "/zarvo", {});
        if (!w->program.waitForStarted(10000))
            return 1;
        runs.push_back(std::move(w));
    }
    // Start-up done and the first download in: then the first figures.
    for (auto &w : runs) {
        if (!waitUntil([&] { return QFile::exists(w->t.file("Data/240502_0800.ini")); }, 120000)) {
            std::fprintf(stderr, "%s: no first download\n", qPrintable(w->name));
            return 1;
        }
    }
    // A few cycles of the watch past the first download, so start-up allocations are behind.
    auto recordedPoint = [](Watched &w) {
        return IniFile(w.t.file("Data/240502_0800.ini")).readInteger("ProcParam", "Point", 0);
    };
    for (auto &w : runs) {
        const int first = recordedPoint(*w);
        // The window's next look comes at the next whole minute.
        if (!waitUntil([&] { return recordedPoint(*w) >= first + 3; }, 90000)) {
            std::fprintf(stderr, "%s: the recording process is not followed\n", qPrintable(w->name));
            return 1;
        }
        w->start = usageOf(w->program.processId());
    }
    // The watch itself: its length is the point of the run, nothing is waited for.
    waitUntil([] { return false; }, seconds * 1000);
    // The figure of the run furthest from none: a descriptor fewer at the end is as much a
    // change as one more (something the start held that it should not have).
    auto furthest = [](qint64 a, qint64 b) { return std::abs(b) > std::abs(a) ? b : a; };
    qint64 worstRss = 0, worstFds = 0, worstThreads = 0;
    bool allEqual = true, allRan = true;
    for (auto &w : runs) {
        // A program that died during the watch (a crash shows on standard error) has no figures.
        if (w->program.state() != QProcess::Running) {
            std::fprintf(stderr, "%s: ended during the watch (exit status %d, code %d)\n", qPrintable(w->name),
                         int(w->program.exitStatus()), w->program.exitCode());
            figure(QString("soak.watch.%1.ran_through").arg(w->name), "no", "");
            allRan = false;
            continue;
        }
        const Usage end = usageOf(w->program.processId());
        figure(QString("soak.watch.%1.rss_start_kb").arg(w->name), QString::number(w->start.rssKb), "kB");
        figure(QString("soak.watch.%1.rss_growth_kb").arg(w->name), QString::number(end.rssKb - w->start.rssKb), "kB");
        figure(QString("soak.watch.%1.fd_growth").arg(w->name), QString::number(end.fds - w->start.fds), "descriptors");
        figure(QString("soak.watch.%1.thread_growth").arg(w->name), QString::number(end.threads - w->start.threads), "threads");
        worstRss = std::max(worstRss, end.rssKb - w->start.rssKb);
        worstFds = furthest(worstFds, end.fds - w->start.fds);
        worstThreads = furthest(worstThreads, end.threads - w->start.threads);
        // The growth stops; the archive must catch up with the registrar and equal it. The
        // window looks once a minute: three of its looks fit in the wait.
        w->sim.command("grow-every 0");
        const bool equal = waitUntil([&] { return compareArchive(w->t, w->sim).isEmpty(); }, 200000);
        if (!equal)
            std::fprintf(stderr, "%s: %s\n", qPrintable(w->name), qPrintable(compareArchive(w->t, w->sim)));
        figure(QString("soak.watch.%1.archive_equal").arg(w->name), equal ? "yes" : "no", "");
        allEqual = allEqual && equal;
        ::kill(pid_t(w->program.processId()), SIGTERM);
        w->program.waitForFinished(30000);
    }
    figure("soak.watch.seconds", QString::number(seconds), "s");
    figure("soak.watch.rss_growth_kb", QString::number(worstRss), "kB");
    figure("soak.watch.fd_growth", QString::number(worstFds), "descriptors");
    figure("soak.watch.thread_growth", QString::number(worstThreads), "threads");
    return allRan && worstRss < 2048 && worstFds == 0 && worstThreads == 0 && allEqual ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!qEnvironmentVariableIsSet("ZARVO_BIN"))
        qputenv("ZARVO_BIN", ZARVO_BIN_DIR);
    if (!qEnvironmentVariableIsSet("ZARVO_SOURCE"))
        qputenv("ZARVO_SOURCE", ZARVO_SOURCE_DIR);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const int n = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 0;
    if (mode == "kills")
        return kills(n > 0 ? n : 100);
    if (mode == "watch")
        return watch(n > 0 ? n : 600);
    std::fprintf(stderr, "usage: soak_reliability kills [N] | watch [SECONDS]\n");
    return 2;
}
