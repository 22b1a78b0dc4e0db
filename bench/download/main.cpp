// Downloads a registrar of each family holding about 1 MB of readings from the simulator at
// the real line rate, and compares the wall time with the time the bytes need on the line.
// "bench_download lcd" or "tft" runs one family; each takes about four and a half minutes.
#include "simbench.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {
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
    int rc = 0;
    for (const char *family : {"lcd", "tft"})
        if (argc < 2 || QString(argv[1]) == family)
            rc |= run(family);
    return rc;
}
