// Data table figures on large processes, printed as "<benchmark>.<figure>: <value> <unit>":
// - table_open: a process of 1,000,000 readings × 64 channels (256 MB of readings), from the
//   fill to the first painted rows of an offscreen table, and the memory the open adds;
// - table_refill: an in-place refill after 10 readings were appended;
// - table_copy_all: the whole-table copy of a 100,000 × 16 process.
// The processes are written into a temporary folder that is removed at the end.
#include "measure/ui/datatable.h"
#include "benchprocess.h"

#include "base/inifile.h"
#include "base/lang.h"
#include "base/paths.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using measure::DataTable;

void append(const QString &ini, long from, long count, int channels)
{
    std::vector<float> buf;
    for (long r = from; r < from + count; ++r)
        record(buf, r, channels);
    QFile bin(ini.left(ini.size() - 3) + QStringLiteral("bin"));
    if (bin.open(QIODevice::Append))
        bin.write(reinterpret_cast<const char *>(buf.data()), qint64(buf.size() * sizeof(float)));
    IniFile(ini).writeString("ProcParam", "Point", QString::number(from + count));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/zarvo-bench-table-XXXXXX"));
    if (!dir.isValid())
        return 1;
    paths::setProgramFolder(dir.path() + '/');
    lang::set(lang::English);
    const QString data = dir.path() + QStringLiteral("/Data/");
    QDir().mkpath(data);

    constexpr long kPoints = 1000000;
    constexpr int kChannels = 64;
    const QString big = writeProcess(data, QStringLiteral("240201_0800"), kPoints, kChannels);
    std::printf("# readings file: %lld bytes (in the page cache after writing)\n",
                QFile(big.left(big.size() - 3) + "bin").size());

    DataTable table;
    table.resize(1200, 800);
    table.show();
    QApplication::processEvents();

    const long rssBefore = statusKb("VmRSS"), hwmBefore = statusKb("VmHWM");
    const long anonBefore = statusKb("RssAnon"), fileBefore = statusKb("RssFile");
    const auto t0 = Clock::now();
    table.StringGrid1Fill(big);
    table.repaint();
    const double openMs = msSince(t0);
    QApplication::processEvents();
    figure("table_open.first_paint_ms", openMs, "ms");
    figure("table_open.rows", table.rowCount(), "rows");
    figure("table_open.rss_added_mb", (statusKb("VmRSS") - rssBefore) / 1024.0, "MB");
    figure("table_open.hwm_added_mb", (statusKb("VmHWM") - hwmBefore) / 1024.0, "MB");
    figure("table_open.anon_added_mb", (statusKb("RssAnon") - anonBefore) / 1024.0, "MB");
    figure("table_open.file_pages_added_mb", (statusKb("RssFile") - fileBefore) / 1024.0, "MB");

    // Ten readings at a time, as a recording process receives them.
    std::vector<double> refill, refillPaint;
    long point = kPoints;
    for (int i = 0; i < 20; ++i) {
        append(big, point, 10, kChannels);
        point += 10;
        const auto t1 = Clock::now();
        table.StringGrid1Fill(big);
        refill.push_back(msSince(t1));
        table.repaint();
        refillPaint.push_back(msSince(t1));
    }
    std::sort(refill.begin(), refill.end());
    std::sort(refillPaint.begin(), refillPaint.end());
    figure("table_refill.add10_median_ms", refill[refill.size() / 2], "ms");
    figure("table_refill.add10_max_ms", refill.back(), "ms");
    figure("table_refill.add10_with_paint_median_ms", refillPaint[refillPaint.size() / 2], "ms");
    figure("table_refill.rows", table.rowCount(), "rows");

    const QString small = writeProcess(data, QStringLiteral("240202_0800"), 100000, 16);
    table.StringGrid1Fill(small);
    const auto t2 = Clock::now();
    table.copyAll();
    figure("table_copy_all.100k_x16_ms", msSince(t2), "ms");
    figure("table_copy_all.text_mb", QGuiApplication::clipboard()->text().size() * 2 / 1048576.0, "MB");

    table.hide();
    return 0;
}
