// zarvo-cli plot on the column graph benchmark's process (10,000,000 readings × 4 channels,
// 160 MB, with spikes and error runs; column 3 plotted), the file in the page cache as after a
// download:
// - cli_plot.10m_png_ms: the whole program run to a 1200 × 600 PNG, start-up included, the
//   median of 5 runs;
// - cli_plot.10m_svg_ms: the same to an SVG;
// - cli_plot.10m_peak_rss_mb: the largest peak memory of those runs.
// Printed as "<benchmark>.<figure>: <value> <unit>"; the files go to a temporary folder.
#include "../support/benchprocess.h"
#include "columnprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

struct Run
{
    double ms = -1;
    long peakKb = 0;
};

// One run of the program; its time from fork to exit and its own peak memory.
Run runCli(const QStringList &args)
{
    const QByteArray program = (QCoreApplication::applicationDirPath() + "/zarvo-cli").toLocal8Bit();
    std::vector<QByteArray> bytes{program};
    for (const QString &a : args)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    QElapsedTimer t;
    t.start();
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Run r{double(t.nsecsElapsed()) / 1e6, usage.ru_maxrss};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "zarvo-cli %s failed\n", qPrintable(args.join(' ')));
        r.ms = -1;
    }
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    paths::setProgramFolder(dir.path() + '/');
    QDir().mkpath(paths::dataFolder());
    writeProcess("240201_0900", 10'000'000);
    // Read once so the file is in the page cache, as right after a download.
    {
        QFile f(paths::dataFolder() + "240201_0900.bin");
        f.open(QIODevice::ReadOnly);
        while (!f.read(8 << 20).isEmpty()) {
        }
    }
    long peakKb = 0;
    for (const char *kind : {"png", "svg"}) {
        std::vector<double> times;
        for (int k = 0; k < 5; ++k) {
            const Run r = runCli({"--dir", dir.path(), "plot", "240201_0900", "--column", QString::number(kPlotted + 1),
                                  dir.filePath(QStringLiteral("plot.") + kind)});
            if (r.ms < 0)
                return 1;
            times.push_back(r.ms);
            peakKb = std::max(peakKb, r.peakKb);
        }
        std::sort(times.begin(), times.end());
        figure(qPrintable(QStringLiteral("cli_plot.10m_%1_ms").arg(kind)), times[times.size() / 2], "ms");
    }
    figure("cli_plot.10m_peak_rss_mb", double(peakKb) / 1024, "MB");
    return 0;
}
