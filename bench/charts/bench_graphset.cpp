// Graph set figures on a process of 1,000,000 readings × 64 channels (256 MB, with spikes and
// error runs), the unconfigured set (every channel plotted), the file in the page cache as
// after a download:
// - graphset_open.first_draw_ms: from opening the window to the end of its first complete
//   replot;
// - graphset_open.added_peak_rss_mb: the peak memory the open adds;
// - graphset_zoom.replot_ms, graphset_drag.replot_ms: medians over 50 random zooms and drag
//   ends;
// - graphset_append.ms_per_1k: a fill after 1,000 readings were appended to all 64 series,
//   replot included (median of 15);
// - graphset_config.open_ms: the configuration window of a process of 256 channels, from the
//   button to the window shown;
// - graphset_csv.values_per_s: the export of the whole visible range (every series).
// Each time is given twice: on the wall clock (*_ms) and as the CPU time of the program
// (*_cpu_ms), which a machine busy with other work inflates far less.
// Printed as "<benchmark>.<figure>: <value> <unit>"; the files go to a temporary folder.
#include "base/inifile.h"
#include "base/lang.h"
#include "base/paths.h"
#include "base/refreshsignals.h"
#include "charts/rangecsv.h"
#include "charts/draw/chartplot.h"
#include "charts/ui/graphuconfig.h"
#include "charts/ui/graphunivers.h"
#include "charts/ui/modal.h"
#include "charts/draw/setchart.h"
#include "columnprocess.h"
#include "measure/csvrows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

// A wall-clock and a CPU stopwatch started together.
struct Stopwatch
{
    Clock::time_point wall = Clock::now();
    double cpu = cpuMs();
    double wallMs() const { return msSince(wall); }
    double cpuMsSpent() const { return cpuMs() - cpu; }
};

void figure(const char *name, double value, const char *unit)
{
    std::printf("%s: %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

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

void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Reading i of channel c: a slow wave with noise, single-reading spikes, and runs of errors.
uint32_t setReading(qint64 i, int c)
{
    const uint64_t h = uint64_t(i) * 0x9E3779B97F4A7C15ull ^ uint64_t(c + 1) * 0xC2B2AE3D27D4EB4Full;
    const uint64_t m = (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull;
    if ((i / 1000) % 97 == 13 && (m >> 40) % 5 == 0)
        return 0xFFFFFFFFu; // error runs
    float v = float(20 + c + 5 * std::sin(double(i) / 20000.0 + c) + double(m >> 44) / double(1 << 20));
    if ((m >> 8) % 20011 == 7)
        v += (m & 1) ? 80.0f : -80.0f; // spikes
    return std::bit_cast<uint32_t>(v);
}

void warmCache(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    while (!f.read(8 << 20).isEmpty()) {
    }
}

TfrmGraphUnivers *openAndWait(const QString &ini)
{
    TfrmGraphUnivers *w = TfrmGraphUnivers::open(nullptr, ini);
    while (w->fillCount() == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return w;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    lang::set(lang::English);
    QTemporaryDir dir;
    paths::setProgramFolder(dir.path());
    QDir().mkpath(paths::dataFolder());
    QDir().mkpath(paths::configFolder());
    IniFile main(paths::mainIni());
    main.writeString("FormGraphU", "Width", "1200");
    main.writeString("FormGraphU", "Height", "700");

    constexpr int kChannels = 64;
    constexpr qint64 kReadings = 1'000'000;
    const QString big = writeProcess("240201_0900", kReadings, kChannels, setReading);
    warmCache(paths::dataFolder() + "240201_0900.bin");

    const long rssBefore = statusKb("VmRSS");
    resetPeak();
    const Stopwatch open;
    TfrmGraphUnivers *w = openAndWait(big);
    figure("graphset_open.first_draw_ms", open.wallMs(), "ms");
    figure("graphset_open.first_draw_cpu_ms", open.cpuMsSpent(), "ms");
    figure("graphset_open.added_peak_rss_mb", double(statusKb("VmHWM") - rssBefore) / 1024, "MB");
    if (w->chart()->seriesCount() != kChannels || w->chart()->drawnCount() != kReadings)
        std::fprintf(stderr, "open: %d series, %lld readings\n", w->chart()->seriesCount(), w->chart()->drawnCount());

    charts::ChartPlot *plot = w->plot();
    const QCPRange whole = plot->xAxis->range();
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> zooms, drags, zoomsCpu, dragsCpu;
    for (int k = 0; k < 50; ++k) {
        const double span = whole.size() * std::pow(10.0, -5 * u(rng));
        const double lo = whole.lower + u(rng) * (whole.size() - span);
        plot->xAxis->setRange(lo, lo + span);
        const Stopwatch t;
        plot->replot();
        zooms.push_back(t.wallMs());
        zoomsCpu.push_back(t.cpuMsSpent());
    }
    figure("graphset_zoom.replot_ms", median(zooms), "ms");
    figure("graphset_zoom.replot_cpu_ms", median(zoomsCpu), "ms");
    plot->xAxis->setRange(whole);
    plot->replot();
    for (int k = 0; k < 50; ++k) {
        QCPRange r = plot->xAxis->range();
        const double by = (u(rng) - 0.5) * 0.4 * r.size();
        if (k % 2)
            r.upper += by;
        else
            r.lower += by;
        plot->xAxis->setRange(r);
        const Stopwatch t;
        plot->replot();
        drags.push_back(t.wallMs());
        dragsCpu.push_back(t.cpuMsSpent());
    }
    figure("graphset_drag.replot_ms", median(drags), "ms");
    figure("graphset_drag.replot_cpu_ms", median(dragsCpu), "ms");
    plot->xAxis->setRange(whole);
    plot->clearUserSet();

    qint64 count = kReadings;
    std::vector<double> appends, appendsCpu;
    for (int k = 0; k < 15; ++k) {
        append(big, count, 1000, kChannels, setReading);
        count += 1000;
        const Stopwatch t;
        w->chart()->GraphicFill();
        appends.push_back(t.wallMs());
        appendsCpu.push_back(t.cpuMsSpent());
        if (w->chart()->drawnCount() != count)
            std::fprintf(stderr, "append: drawn %lld of %lld\n", w->chart()->drawnCount(), count);
    }
    figure("graphset_append.ms_per_1k", median(appends), "ms");
    figure("graphset_append.cpu_ms_per_1k", median(appendsCpu), "ms");

    // The export of the whole visible range, as the window's export runs it on its worker.
    {
        charts::CsvColumns columns;
        for (int k = 0; k < w->chart()->seriesCount(); ++k) {
            const int c = w->chart()->seriesInfo(k).channel;
            columns.positions.push_back(c);
            columns.types.push_back(w->chart()->channels()[size_t(c)].type);
            columns.headings << measure::csv::heading(w->chart()->seriesInfo(k).title, columns.types.back());
        }
        const QCPRange view = plot->xAxis->range();
        const auto [first, end] = charts::readingsBetween(w->chart()->start(), w->chart()->period(),
                                                          w->chart()->drawnCount(), view.lower, view.upper);
        QFile out(dir.filePath("range.csv"));
        out.open(QIODevice::WriteOnly);
        const Stopwatch t;
        const charts::CsvResult result = charts::writeRangeCsv(w->chart()->readingsPath(), kChannels, columns,
                                                               w->chart()->start(), w->chart()->period(), first, end,
                                                               out, {});
        const double wall = t.wallMs() / 1000, cpu = t.cpuMsSpent() / 1000;
        if (result != charts::CsvResult::Written)
            std::fprintf(stderr, "csv: not written\n");
        const double values = double(end - first) * double(columns.positions.size());
        figure("graphset_csv.values_per_s", values / wall, "values/s");
        figure("graphset_csv.values_per_cpu_s", values / cpu, "values/s");
        out.close();
        QFile::remove(out.fileName());
    }
    w->close();

    // The configuration window of 256 channels: from the button until it is on screen.
    const QString wide = writeProcess("240202_0900", 10, 256, setReading);
    TfrmGraphUnivers *c = openAndWait(wide);
    double openMs = 0, openCpuMs = 0;
    Stopwatch pressed;
    charts::setModalHook([&](QDialog &d) {
        QCoreApplication::processEvents();
        openMs = pressed.wallMs();
        openCpuMs = pressed.cpuMsSpent();
        d.done(TfrmGraphUConfig::Cancel);
    });
    pressed = Stopwatch();
    c->configButton()->click();
    charts::setModalHook(nullptr);
    figure("graphset_config.open_ms", openMs, "ms");
    figure("graphset_config.open_cpu_ms", openCpuMs, "ms");
    c->close();
    return 0;
}
