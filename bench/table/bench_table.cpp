// Data table figures on large processes, printed as "<benchmark>.<figure>: <value> <unit>":
// - table_open: a process of 1,000,000 readings × 64 channels (256 MB of readings), from the
//   fill to the first painted rows of an offscreen table, and the memory the open adds;
// - table_refill: an in-place refill after 10 readings were appended;
// - table_copy_all: the whole-table copy of a 100,000 × 16 process.
// The processes are written into a temporary folder that is removed at the end.
#include "measure/ui/datatable.h"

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

using Clock = std::chrono::steady_clock;
using measure::DataTable;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// A field of /proc/self/status in kB (VmRSS, VmHWM, RssAnon, RssFile).
long statusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

void figure(const char *name, double value, const char *unit)
{
    std::printf("%s: %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

QStringList adapterKeys(int channels)
{
    QStringList keys;
    for (int a = 0; a * 8 < channels; ++a) {
        QString value = QStringLiteral("0");
        for (int s = 0; s < 8 && a * 8 + s < channels; ++s)
            value += QStringLiteral(",1");
        keys << QStringLiteral("Adapter%1=%2").arg(a + 1, 2, 10, QChar('0')).arg(value);
    }
    return keys;
}

// Fills row r, channel c with a temperature that varies a little, every 1000th an error marker.
void record(std::vector<float> &buf, long r, int channels)
{
    for (int c = 0; c < channels; ++c) {
        float v = 20.0f + float((r * 7 + c * 13) % 1000) / 100.0f;
        if ((r + c) % 1000 == 999)
            std::memcpy(&v, "\xff\xff\xff\xff", 4);
        buf.push_back(v);
    }
}

QString writeProcess(const QString &data, const QString &name, long points, int channels)
{
    const QString ini = data + name + QStringLiteral(".ini");
    {
        IniFile f(ini);
        IniFile::Batch batch(f);
        f.writeString("ProcParam", "StartTime", "08:00:00");
        f.writeString("ProcParam", "StartDay", "1");
        f.writeString("ProcParam", "StartMonth", "2");
        f.writeString("ProcParam", "StartYear", "2024");
        f.writeString("ProcParam", "StopTime", "???");
        f.writeString("ProcParam", "Point", QString::number(points));
        f.writeString("ProcParam", "Period", "10 sec");
        for (const QString &k : adapterKeys(channels))
            f.writeString("ProcParam", k.section('=', 0, 0), k.section('=', 1));
    }
    QFile bin(data + name + QStringLiteral(".bin"));
    if (!bin.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    std::vector<float> buf;
    const long block = 16384;
    for (long r0 = 0; r0 < points; r0 += block) {
        buf.clear();
        for (long r = r0; r < std::min(points, r0 + block); ++r)
            record(buf, r, channels);
        bin.write(reinterpret_cast<const char *>(buf.data()), qint64(buf.size() * sizeof(float)));
    }
    return ini;
}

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
