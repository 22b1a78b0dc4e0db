// Column graph figures on a process of 10,000,000 readings × 4 channels (160 MB, with spikes
// and error runs), channel 2 plotted, the file in the page cache as after a download:
// - graph_open.first_draw_ms: from opening the window to the end of the first complete replot;
// - graph_open.added_peak_rss_mb: the peak memory the open adds;
// - graph_open.extent_mismatch_columns: pixel columns of the opening view whose smallest or
//   largest value, or whose break to the next column, differs from the line through every
//   reading;
// - graph_zoom.replot_ms, graph_drag.replot_ms: medians over 50 random zooms and drag ends;
// - graph_append.ms_per_1k and graph_append.ms_per_100k: a fill after readings were appended,
//   replot included; graph_append.ms_per_1k_at_100k: the same on a process of 100,000.
// Printed as "<benchmark>.<figure>: <value> <unit>"; the files go to a temporary folder.
#include "base/inifile.h"
#include "base/lang.h"
#include "base/paths.h"
#include "base/refreshsignals.h"
#include "charts/reduction.h"
#include "columnprocess.h"
#include "charts/draw/chartplot.h"
#include "charts/draw/columnchart.h"
#include "charts/ui/graph.h"
#include "measure/readingsfile.h"
#include "measure/sensortypes.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds elapsed since t0 as a double, on the steady clock, so a change of the system clock
// does not skew a timing.
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Prints one figure with three decimals and flushes at once, so each figure shows up immediately
// even when stdout is a pipe or file.
void figure(const char *name, double value, const char *unit)
{
    std::printf("%s: %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

// Finds the line starting with the field name and a colon in /proc/self/status and returns its
// first number, e.g. "VmHWM:   123456 kB" gives 123456; -1 when the file cannot be opened or the
// field is absent.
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

// Writing "5" to clear_refs resets the process's peak resident size (VmHWM) to its current size,
// so a later VmHWM covers only what follows.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Sorts a copy and returns the upper middle element for even sizes (50 values give index 25), or 0
// when empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Spins the event loop in 1 ms slices until the window counts its first fill, so the caller's
// timing covers the first complete draw and not just the open call.
TfrmGraph *openAndWait(const QString &ini)
{
    TfrmGraph *g = TfrmGraph::open(nullptr, ini, kPlotted, "Ad1D3", "Temperature, °C");
    while (g->fillCount() == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return g;
}

// Pixel columns of the view where the drawn line and the line through every reading differ
// in their smallest or largest value, or in whether the line breaks before the next column.
int extentMismatches(TfrmGraph *g, const QString &binPath)
{
    // Replots first so the axis range and the axis rect width are those of the laid-out view; the
    // view gets one column per pixel of that width.
    charts::ChartPlot *plot = g->plot();
    plot->replot();
    const charts::ColumnChart *chart = g->chart();
    const charts::LineView view{chart->process().start, chart->process().period, plot->xAxis->range().lower,
                                plot->xAxis->range().upper, int(plot->axisRect()->width())};
    struct Column
    {
        double lo = INFINITY, hi = -INFINITY;
        qint64 first = -1, last = -1;
    };
    // Linear map from key to pixel column, clamped so a key equal to keyHi lands in the last
    // column: keyLo 0, keyHi 100 and 1000 columns turn key 100 into 1000, clamped to 999.
    const auto columnOf = [&](double key) {
        const qint64 c = qint64(std::floor((key - view.keyLo) * view.columns / (view.keyHi - view.keyLo)));
        return std::min<qint64>(c, view.columns - 1);
    };
    // A column appears in a map only once a good reading falls in it, so a missing entry means an
    // empty column.
    std::map<qint64, Column> full, drawn;
    std::vector<qint64> fullBreaks, drawnBreaks; // columns after which the line breaks
    measure::ReadingsFile file;
    file.open(binPath, kChannels);
    const qint64 n = chart->drawnCount();
    // Reads the plotted channel in chunks of 4,194,304 readings (16 MB) so the check never holds
    // the whole column.
    std::vector<uint32_t> col(size_t(1) << 22);
    // Index of the previous good reading anywhere in the file, before the view included, so a gap
    // that crosses the left edge is still seen.
    qint64 lastGood = -1;
    for (qint64 at = 0; at < n; at += qint64(col.size())) {
        const qint64 got = file.readColumn(at, std::min<qint64>(qint64(col.size()), n - at), kPlotted, col.data());
        for (qint64 k = 0; k < got; ++k) {
            const qint64 i = at + k;
            // Error readings are skipped; they show up only as a jump between lastGood and i.
            if (measure::isErrorReading(col[size_t(k)]))
                continue;
            const double key = view.start + double(i) * view.period;
            const double lastKey = view.start + double(lastGood) * view.period;
            const bool inView = key >= view.keyLo && key <= view.keyHi;
            if (inView) {
                const double v = std::bit_cast<float>(col[size_t(k)]);
                Column &c = full[columnOf(key)];
                c.lo = std::min(c.lo, v);
                c.hi = std::max(c.hi, v);
                // A break counts only when at least one error reading lies between two good
                // readings that fall in different columns, or when the earlier one is left of the
                // view. Good readings 10 and 13 in columns 4 and 5 give a break at column 5; a gap
                // inside one column cannot be seen in pixels.
                if (lastGood >= 0 && i - lastGood > 1 && (lastKey < view.keyLo || columnOf(lastKey) != columnOf(key)))
                    fullBreaks.push_back(columnOf(key));
            }
            lastGood = i;
        }
    }
    bool broken = false;
    // In the drawn series a NaN value marks a break, credited to the column of the next in-view
    // point; a point outside the view clears it, so breaks outside the view are not counted.
    for (const QCPGraphData &d : *chart->series1()->data()) {
        if (std::isnan(d.value)) {
            broken = true;
            continue;
        }
        if (d.key < view.keyLo || d.key > view.keyHi) {
            broken = false;
            continue;
        }
        Column &c = drawn[columnOf(d.key)];
        c.lo = std::min(c.lo, d.value);
        c.hi = std::max(c.hi, d.value);
        if (broken)
            drawnBreaks.push_back(columnOf(d.key));
        broken = false;
    }
    int mismatches = 0;
    // A column mismatches when only one side has readings there, or when either extreme differs at
    // all, since the values are compared exactly.
    for (qint64 c = 0; c < view.columns; ++c) {
        const auto f = full.find(c), d = drawn.find(c);
        const bool fe = f == full.end(), de = d == drawn.end();
        if (fe != de || (!fe && (f->second.lo != d->second.lo || f->second.hi != d->second.hi)))
            ++mismatches;
    }
    // Every break in one list without the same column in the other counts once, in either
    // direction.
    std::vector<qint64> a = fullBreaks, b = drawnBreaks;
    for (qint64 c : a)
        if (std::find(b.begin(), b.end(), c) == b.end())
            ++mismatches;
    for (qint64 c : b)
        if (std::find(a.begin(), a.end(), c) == a.end())
            ++mismatches;
    return mismatches;
}

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform lets the windows be built and drawn without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    lang::set(lang::English);
    QTemporaryDir dir;
    // Ini and data files go into the temporary folder and are removed with it.
    paths::setProgramFolder(dir.path());
    QDir().mkpath(paths::dataFolder());
    QDir().mkpath(paths::configFolder());
    // The window size is stored before the open so the plotted width, and with it the column
    // count, is the same in each run.
    IniFile main(paths::mainIni());
    main.writeString("FormGraph", "Width", "1200");
    main.writeString("FormGraph", "Height", "700");

    constexpr qint64 kBig = 10'000'000;
    const QString big = writeProcess("240201_0900", kBig);
    // Read once so the file is in the page cache, as right after a download.
    {
        QFile f(paths::dataFolder() + "240201_0900.bin");
        f.open(QIODevice::ReadOnly);
        while (!f.read(8 << 20).isEmpty()) {
        }
    }

    // Baseline taken just before the peak is reset, so the VmHWM difference is the memory the open
    // adds.
    const long rssBefore = statusKb("VmRSS");
    resetPeak();
    const auto t0 = Clock::now();
    TfrmGraph *g = openAndWait(big);
    figure("graph_open.first_draw_ms", msSince(t0), "ms");
    figure("graph_open.added_peak_rss_mb", double(statusKb("VmHWM") - rssBefore) / 1024, "MB");
    figure("graph_open.extent_mismatch_columns", extentMismatches(g, paths::dataFolder() + "240201_0900.bin"), "columns");

    charts::ChartPlot *plot = g->plot();
    const QCPRange whole = plot->xAxis->range();
    // A fixed seed gives the same zooms and drags in each run.
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> zooms, drags;
    for (int k = 0; k < 50; ++k) {
        // Spans are log-uniform between the whole range and a millionth of it: u = 0.5 gives a
        // thousandth.
        const double span = whole.size() * std::pow(10.0, -6 * u(rng));
        // The start is drawn so the zoomed span stays inside the whole range.
        const double lo = whole.lower + u(rng) * (whole.size() - span);
        plot->xAxis->setRange(lo, lo + span);
        const auto t = Clock::now();
        plot->replot();
        zooms.push_back(msSince(t));
    }
    figure("graph_zoom.replot_ms", median(zooms), "ms");
    plot->xAxis->setRange(whole);
    plot->replot();
    for (int k = 0; k < 50; ++k) {
        QCPRange r = plot->xAxis->range();
        // Moves one edge by up to ±20% of the current span, upper and lower in turn; each drag
        // starts from the previous range.
        const double by = (u(rng) - 0.5) * 0.4 * r.size();
        if (k % 2)
            r.upper += by;
        else
            r.lower += by;
        plot->xAxis->setRange(r);
        const auto t = Clock::now();
        plot->replot();
        drags.push_back(msSince(t));
    }
    figure("graph_drag.replot_ms", median(drags), "ms");
    plot->xAxis->setRange(whole);
    plot->clearUserSet();

    // Each round appends step readings to the .bin, raises Point in the ini, and times GraphicFill
    // alone, then checks that the drawn count reached the new total; count is shared by reference
    // so later calls continue the same file.
    const auto appendFigure = [&](TfrmGraph *graph, const QString &ini, qint64 &count, qint64 step, int rounds) {
        std::vector<double> times;
        for (int k = 0; k < rounds; ++k) {
            append(ini, count, step);
            count += step;
            const auto t = Clock::now();
            graph->chart()->GraphicFill();
            times.push_back(msSince(t));
            if (graph->chart()->drawnCount() != count)
                std::fprintf(stderr, "append: drawn %lld of %lld\n", graph->chart()->drawnCount(), count);
        }
        return median(times);
    };
    // The 100,000-reading rounds continue after the 15 rounds of 1,000, starting at 10,015,000
    // readings.
    qint64 bigCount = kBig;
    figure("graph_append.ms_per_1k", appendFigure(g, big, bigCount, 1000, 15), "ms");
    figure("graph_append.ms_per_100k", appendFigure(g, big, bigCount, 100'000, 5), "ms");
    g->close();

    // A process of 100,000 readings shows how much the cost of an append fill depends on the size
    // already drawn.
    qint64 smallCount = 100'000;
    const QString small = writeProcess("240202_0900", smallCount);
    TfrmGraph *s = openAndWait(small);
    figure("graph_append.ms_per_1k_at_100k", appendFigure(s, small, smallCount, 1000, 15), "ms");
    s->close();
    return 0;
}
