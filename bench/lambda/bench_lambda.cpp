// The thermal values calculator's averages ("From the table") over a process of 1,000,000
// readings × 16 channels (64 MB of readings), printed as "<benchmark>.<figure>: <value> <unit>":
// the first pass (the file just written, so mostly from the page cache) and the best of three.
#include "measure/readingsfile.h"
#include "reports/thermalvalues.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kChannels = 16;
constexpr qint64 kRows = 1'000'000;

void figure(const char *name, double value, const char *unit)
{
    std::printf("%s: %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

} // namespace

int main()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.bin"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        std::vector<float> row(kChannels);
        QByteArray block;
        for (qint64 r = 0; r < kRows; ++r) {
            for (int c = 0; c < kChannels; ++c)
                row[size_t(c)] = float(c == 0 ? 40 + r % 7 : 20 - c + r % 3);
            block.append(reinterpret_cast<const char *>(row.data()), kChannels * 4);
            if (block.size() > (4 << 20)) {
                f.write(block);
                block.clear();
            }
        }
        f.write(block);
    }
    measure::ReadingsFile file;
    if (!file.open(path, kChannels))
        return 1;
    double best = 1e300;
    qint64 rows = 0;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = Clock::now();
        rows = reports::tableAverages(file, {0, 3, 9}, 0, kRows).rows;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (i == 0)
            figure("lambda_averages.first_ms", ms, "ms");
        best = std::min(best, ms);
    }
    figure("lambda_averages.best_ms", best, "ms");
    figure("lambda_averages.rows", double(rows), "rows");
    return rows == kRows ? 0 : 1;
}
