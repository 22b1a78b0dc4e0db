// Downloads a registrar of each family holding about 1 MB of readings from the simulator at
// the real line rate, and compares the wall time with the time the bytes need on the line.
// "bench_download lcd" or "tft" runs one family; each takes about four and a half minutes.
// "bench_download shared" follows a recording TFT process (a download after another, as a watch
// does) for half a minute alone and half a minute with other programs reading, verifying and
// importing on the same folder in a loop: how long the download's commits waited for the
// folder's lock, and the line's use in both.
#include "simbench.h"

#include "archive/archivelock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::mutex g_waitsMutex;
std::vector<double> g_waits;
void noteWait(double ms)
{
    std::lock_guard g(g_waitsMutex);
    g_waits.push_back(ms);
}

// Downloads after one another for `seconds`: the share of the time the line carried bytes.
double follow(Bench &b, int seconds, int &runs)
{
    const double before = bytesOnLine(b);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < seconds * 1000) {
        b.download();
        ++runs;
    }
    return (bytesOnLine(b) - before) * 10 / 38400 / (t.nsecsElapsed() / 1e9);
}

int runShared()
{
    constexpr int kSeconds = 30;
    const QStringList growing = {"--baud", "38400", "--grow-every", "0.5", "--grow-by", "2"};
    Bench alone, shared;
    if (!openBench(alone, "bench_download", "recording-tft.json", growing) || !openBench(shared, "bench_download", "recording-tft.json", growing))
        return 1;
    // A project file of a process the registrar does not hold, for the other programs' imports.
    TempFolder other;
    other.write("Data/230101_0800.ini", "[ProcParam]\r\nStartTime=08:00:00\r\nStartDay=1\r\nStartMonth=1\r\nStartYear=2023\r\n"
                                        "StopTime=08:00:10\r\nStopDay=1\r\nStopMonth=1\r\nStopYear=2023\r\nPoint=2\r\n"
                                        "Period=10 sec\r\nAdapter01=0,1\r\n");
    other.write("Data/230101_0800.bin", QByteArray(8, '\x11'));
    const QString project = other.file("p.zrv4");
    if (runCli(other, {"pack", "230101_0800", project}).code != 0)
        return 1;

    int runsAlone = 0, runsShared = 0;
    const double alonePart = follow(alone, kSeconds, runsAlone);
    std::atomic<bool> stop = false;
    std::atomic<int> readerRuns = 0;
    std::thread readers([&] {
        const QList<QStringList> loop = {{"list"}, {"verify"}, {"show", "0"}, {"unpack", project, "--force"}};
        while (!stop)
            for (const QStringList &args : loop) {
                QProcess p;
                p.setStandardOutputFile(QProcess::nullDevice());
                p.setStandardErrorFile(QProcess::nullDevice());
                p.start(qEnvironmentVariable("ZARVO_BIN") + "/zarvo-cli", QStringList{"--dir", shared.t.path()} + args);
                p.waitForFinished(60000);
                ++readerRuns;
            }
    });
    archive::ArchiveLock::observeChangeWaits(noteWait);
    const double sharedPart = follow(shared, kSeconds, runsShared);
    archive::ArchiveLock::observeChangeWaits(nullptr);
    stop = true;
    readers.join();
    std::vector<double> waits;
    {
        std::lock_guard g(g_waitsMutex);
        waits = g_waits;
    }
    if (waits.empty())
        return 1;
    std::sort(waits.begin(), waits.end());
    std::printf("archive.lock_waits: %zu commits\n", waits.size());
    std::printf("archive.lock_wait_ms.median: %.2f ms\n", waits[waits.size() / 2]);
    std::printf("archive.lock_wait_ms.max: %.2f ms\n", waits.back());
    std::printf("archive.reader_runs: %d runs\n", int(readerRuns));
    std::printf("download_shared.downloads_alone: %d\n", runsAlone);
    std::printf("download_shared.downloads_with_readers: %d\n", runsShared);
    std::printf("download_shared.line_use_alone: %.3f\n", alonePart);
    std::printf("download_shared.line_use_with_readers: %.3f\n", sharedPart);
    return 0;
}

int run(const char *family)
{
    Bench b;
    const QString scenario = QString("large-%1.json").arg(family);
    if (!openBench(b, "bench_download", scenario, {"--baud", "38400"}))
        return 1;
    const QJsonObject before = b.sim.state();
    QElapsedTimer t;
    t.start();
    b.download();
    const double wallS = t.nsecsElapsed() / 1e9;
    const QJsonObject after = b.sim.state();
    const double in = after["bytesIn"].toDouble() - before["bytesIn"].toDouble();
    const double out = after["bytesOut"].toDouble() - before["bytesOut"].toDouble();
    const double wireS = (in + out) * 10 / 38400;
    const QString diff = b.compareWithRegistrar();
    std::printf("download_%s.bytes_moved: %.0f bytes\n", family, in + out);
    std::printf("download_%s.request_bytes: %.0f bytes\n", family, in);
    std::printf("download_%s.wall_s: %.2f s\n", family, wallS);
    std::printf("download_%s.wire_s: %.2f s\n", family, wireS);
    std::printf("download_%s.wire_ratio: %.3f\n", family, wireS / wallS);
    std::printf("download_%s.archive_equal: %s\n", family, diff.isEmpty() ? "yes" : qPrintable(diff));
    return diff.isEmpty() ? 0 : 1;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    useBuildTree();
    if (argc > 1 && QString(argv[1]) == "shared")
        return runShared();
    int rc = 0;
    for (const char *family : {"lcd", "tft"})
        if (argc < 2 || QString(argv[1]) == family)
            rc |= run(family);
    return rc;
}
