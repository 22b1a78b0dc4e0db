// Bounds figures, printed as "<benchmark>.<figure>: <value> <unit>":
// - bounds_scan: the whole-process check of 1,000,000 readings x 64 channels (a 256 MB
//   readings file), every channel bounded, a few hundred stretches and error markers spread
//   over the file so all of it is read, "Sensors Errors" on, page cache warmed once: wall
//   time, throughput and the peak memory the scan adds;
// - bounds_row: the per-reading check of 256-value rows that give no line, per value;
// - alarm_window: 10,000 lines added to a warnings window one by one (a catch-up download
//   after a long gap).
// The files are written into a temporary folder that is removed at the end.
#include "benchprocess.h"
#include "bounds/processscan.h"
#include "bounds/rowcheck.h"
#include "bounds/ui/alarm.h"
#include "bounds/ui/alarmsound.h"

#include "base/inifile.h"
#include "base/lang.h"
#include "base/paths.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <bit>
#include <vector>

namespace {

void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

constexpr int kChannels = 64;
constexpr int kReadings = 1000000;

void scanBenchmark(const QString &folder)
{
    const QString path = folder + QStringLiteral("/scan.bin");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return;
        std::vector<float> block(size_t(1000) * kChannels);
        for (int k0 = 0; k0 < kReadings; k0 += 1000) {
            for (int r = 0; r < 1000; ++r)
                for (int c = 0; c < kChannels; ++c) {
                    const int k = k0 + r;
                    float v = 20.0f + float((k * 7 + c * 13) % 100) / 10.0f - 5.0f; // 15 … 25
                    if ((k + c * 3001) % 200000 < 3)
                        v = 35.0f; // an excursion above 30: five per channel
                    if ((k + c * 7919) % 250000 == 0)
                        v = std::bit_cast<float>(0x7E967699u); // an error marker: four per channel
                    block[size_t(r) * kChannels + size_t(c)] = v;
                }
            f.write(reinterpret_cast<const char *>(block.data()), qint64(block.size() * 4));
        }
    }
    std::vector<bounds::ColumnBounds> b(kChannels, bounds::ColumnBounds{true, 10.0f, 30.0f});
    {
        // Warm the page cache once.
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            while (!f.read(64 << 10).isEmpty()) {
            }
    }
    const long rssBefore = statusKb("VmRSS");
    resetPeak();
    const auto t0 = Clock::now();
    const bounds::ScanResult r = bounds::scanProcess({bounds::openReadings(path), kChannels, kReadings, b, true});
    const double ms = msSince(t0);
    const long peak = statusKb("VmHWM");
    const double mb = double(kReadings) * kChannels * 4 / (1 << 20);
    figure("bounds_scan.wall_ms", ms, "ms");
    figure("bounds_scan.throughput_mb_s", mb / (ms / 1000), "MB/s");
    figure("bounds_scan.peak_memory_added_mb", double(peak - rssBefore) / 1024, "MB");
    figure("bounds_scan.lines", double(r.lines.size()), "lines");
    figure("bounds_scan.readings_scanned", double(r.scanned), "readings");
    QFile::remove(path);
}

struct Silent : bounds::RowWarnings
{
    long lines = 0;
    void addLine(const bounds::WarningLine &) override { ++lines; }
    void rowChecked(int) override {}
};

void rowBenchmark(const QString &folder)
{
    paths::setProgramFolder(folder + '/');
    {
        IniFile alarm(paths::alarmIni());
        IniFile::Batch batch(alarm);
        for (int n = 1; n <= 32; ++n)
            for (int k = 0; k < 8; ++k) {
                alarm.writeString("Min", bounds::valKey(n, k), "-50");
                alarm.writeString("Min", bounds::onKey(n, k), "Yes");
                alarm.writeString("Max", bounds::valKey(n, k), "150");
                alarm.writeString("Max", bounds::onKey(n, k), "Yes");
            }
    }
    archive::AdapterTable table;
    for (int a = 0; a < 32; ++a) {
        const int n = a + 1;
        table.entries[size_t(a)].code = uint8_t((n / 10) << 4 | n % 10);
        table.entries[size_t(a)].types = {1, 1, 1, 1, 1, 1, 1, 1};
    }
    const int rowsPerCall = 1000, calls = 100;
    std::vector<uint32_t> rows(size_t(rowsPerCall) * 256);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = std::bit_cast<uint32_t>(20.0f + float(i % 50) / 10.0f);
    Silent out;
    bounds::ReadingCheck check(out, [] { return true; }, [] { return true; });
    archive::NewRows nr;
    nr.rowCount = rowsPerCall;
    nr.valuesPerRow = 256;
    nr.patterns = rows.data();
    nr.adapters = &table;
    nr.start = 45000;
    nr.period = 1.0 / 8640;
    check.rowsAppending(nr); // builds the bounds table once
    const auto t0 = Clock::now();
    for (int c = 0; c < calls; ++c) {
        nr.firstIndex = int64_t(c) * rowsPerCall;
        check.rowsAppending(nr);
    }
    const double ns = msSince(t0) * 1e6;
    figure("bounds_row.ns_per_value", ns / (double(calls) * rowsPerCall * 256), "ns");
    if (out.lines != 0)
        std::fprintf(stderr, "bounds_row: %ld unexpected lines\n", out.lines);
}

struct NoSound : AlarmSound
{
    void play() override {}
};

void windowBenchmark()
{
    NoSound quiet;
    setAlarmSound(&quiet);
    QWidget main;
    main.setGeometry(100, 100, 800, 500);
    AlarmWarnings warnings(&main);
    warnings.rowStarting();
    const auto t0 = Clock::now();
    for (int i = 0; i < 10000; ++i)
        warnings.addLine({i % 2 ? bounds::LineKind::Above : bounds::LineKind::Below,
                          QStringLiteral("The value is above the threshold. Sensor \"Ad%1D%2\". 2023, 03.05, 14:%3")
                              .arg(i % 33 + 1)
                              .arg(i % 8 + 1)
                              .arg(i % 60, 2, 10, QLatin1Char('0'))});
    QCoreApplication::processEvents();
    figure("alarm_window.append_10000_lines_ms", msSince(t0), "ms");
    delete warnings.current();
    setAlarmSound(nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    lang::set(lang::English);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    scanBenchmark(dir.path());
    rowBenchmark(dir.path());
    windowBenchmark();
    return 0;
}
