// Report figures on a process of 1,000,000 readings × 16 channels, printed as
// "<benchmark>.<figure>: <value> <unit>":
// - report.<format>_1m_s and _1m_cpu_s for csv, txt, html, rtf, xlsx, xls, ods and odt: a
//   10-column report (landscape, 27,778 pages) exported whole (--formats csv,xls: only those);
// - report.pdf_pages_per_s: its first 5,000 pages as PDF (--full: every page);
// - report.preview_first_page_ms, preview_open_ms: the 7-column report (portrait, 18,868
//   pages) from opening the preview to its first page shown and to its first window of 200
//   pages painted;
// - report.peak_mb.<format>_<readings>: how far the resident memory grew during each export,
//   at 100,000 and at 1,000,000 readings (streaming: both alike).
// --readings N (the 1,000,000 readings of the big process; the figures then say N instead of
// 1m) and --formats csv,txt --files-only (no PDF and no preview) make a run short enough for an
// instruction count: valgrind --tool=callgrind --toggle-collect='reports::exportReport*'.
// The processes and files are written into a temporary folder that is removed at the end.
#include "benchprocess.h"

#include "base/lang.h"
#include "base/paths.h"
#include "measure/datatablemodel.h"
#include "reports/exports.h"
#include "reports/reportdata.h"
#include "reports/reportpages.h"
#include "reports/ui/reportpreview.h"

#include <QApplication>
#include <QDir>
#include <QPrintPreviewWidget>
#include <QTemporaryDir>

#include <atomic>
#include <ctime>
#include <thread>

namespace {

// The largest resident size seen while it lives, sampled every few milliseconds.
class PeakSampler
{
public:
    PeakSampler() : m_base(statusKb("VmRSS")), m_peak(m_base)
    {
        m_thread = std::thread([this] {
            while (!m_stop) {
                m_peak = std::max<long>(m_peak, statusKb("VmRSS"));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~PeakSampler() { stop(); }
    double grownMb()
    {
        stop();
        return (m_peak - m_base) / 1024.0;
    }

private:
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    long m_base;
    std::atomic<long> m_peak;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

reports::ReportSnapshot snapshotOf(const QString &ini, measure::DataTableModel &table, int columns)
{
    table.fill(ini);
    reports::ReportDescription d;
    for (int i = 0; i < columns; ++i)
        d.slots[size_t(i)] = {true, 1 + i / 8, 1 + i % 8};
    d.title = QStringLiteral("Benchmark");
    const reports::TableCells cells{[&](int c, int r) { return table.cellText(c, r); }, table.gridColumnCount(),
                                    table.gridRowCount()};
    return reports::makeSnapshot(1, d, cells, ini, QString());
}

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

// Exports and returns the seconds it took; the memory growth goes to peakMb and the CPU
// seconds (a figure a busy machine disturbs less) to cpu.
double timedExport(const reports::ReportSnapshot &s, const reports::RowRange &range, reports::ExportFormat format,
                   const QString &file, double &peakMb, double &cpu)
{
    PeakSampler peak;
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    const reports::ReportRows rows(s, range);
    reports::ExportProgress progress;
    const reports::ExportResult r = reports::exportReport(rows, format, file, progress);
    const double seconds = msSince(t0) / 1000.0;
    peakMb = peak.grownMb();
    cpu = cpuSeconds() - cpu0;
    if (r.status != reports::ExportResult::Saved)
        std::printf("# %s\n", r.message.toUtf8().constData());
    QFile::remove(file);
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool full = app.arguments().contains(QStringLiteral("--full"));
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/zarvo-bench-report-XXXXXX"));
    if (!dir.isValid())
        return 1;
    paths::setProgramFolder(dir.path() + '/');
    lang::set(lang::English);
    const QString data = dir.path() + QStringLiteral("/Data/");
    QDir().mkpath(data);
    QDir().mkpath(dir.path() + QStringLiteral("/Config"));

    const int readingsAt = app.arguments().indexOf(QStringLiteral("--readings"));
    const int bigReadings = readingsAt > 0 ? app.arguments().value(readingsAt + 1).toInt() : 1000000;
    if (bigReadings < 1)
        return 2;
    const QString big1m = bigReadings == 1000000 ? QStringLiteral("1m") : QString::number(bigReadings);
    const QString small = writeProcess(data, QStringLiteral("240201_0800"), 100000, 16);
    const QString big = writeProcess(data, QStringLiteral("240202_0800"), bigReadings, 16);
    measure::DataTableModel smallTable, bigTable, portraitTable;
    const reports::ReportSnapshot smallReport = snapshotOf(small, smallTable, 10);
    const reports::ReportSnapshot bigReport = snapshotOf(big, bigTable, 10);
    const reports::ReportSnapshot portrait = snapshotOf(big, portraitTable, 7);
    figure("report.pages_10_columns", reports::ReportPages(bigReport, bigReport.readings).pageCount(), "pages");
    figure("report.pages_7_columns", reports::ReportPages(portrait, portrait.readings).pageCount(), "pages");

    const QString out = dir.path() + QStringLiteral("/out.");
    double peak = 0, cpu = 0;
    struct Format { reports::ExportFormat format; const char *name; };
    const Format formats[] = {{reports::ExportFormat::Csv, "csv"},   {reports::ExportFormat::Txt, "txt"},
                              {reports::ExportFormat::Html, "html"}, {reports::ExportFormat::Rtf, "rtf"},
                              {reports::ExportFormat::Xlsx, "xlsx"}, {reports::ExportFormat::Xls, "xls"},
                              {reports::ExportFormat::Ods, "ods"},   {reports::ExportFormat::Odt, "odt"}};
    // --formats csv,xls: only those (the PDF and preview figures always).
    const int only = app.arguments().indexOf(QStringLiteral("--formats"));
    const QStringList chosen = only > 0 ? app.arguments().value(only + 1).split(QLatin1Char(',')) : QStringList();
    for (const Format &f : formats) {
        if (!chosen.isEmpty() && !chosen.contains(QString::fromLatin1(f.name)))
            continue;
        timedExport(smallReport, {}, f.format, out + f.name, peak, cpu);
        figure(QStringLiteral("report.peak_mb.%1_100k").arg(f.name).toUtf8().constData(), peak, "MB");
        const double s = timedExport(bigReport, {}, f.format, out + f.name, peak, cpu);
        figure(QStringLiteral("report.%1_%2_s").arg(f.name, big1m).toUtf8().constData(), s, "s");
        figure(QStringLiteral("report.%1_%2_cpu_s").arg(f.name, big1m).toUtf8().constData(), cpu, "s");
        figure(QStringLiteral("report.peak_mb.%1_%2").arg(f.name, big1m).toUtf8().constData(), peak, "MB");
    }
    if (app.arguments().contains(QStringLiteral("--files-only")))
        return 0;

    // The first 5,000 landscape pages: 33 + 4,999 × 36 readings.
    const reports::ReportRows all(bigReport);
    constexpr int kPages = 5000;
    const int readings = full ? bigReport.readings : std::min(bigReport.readings, 33 + (kPages - 1) * 36);
    const reports::RowRange first{{}, all.time(readings - 1), 1};
    const double pdfSeconds = timedExport(bigReport, first, reports::ExportFormat::Pdf, out + "pdf", peak, cpu);
    const int pages = reports::ReportPages(bigReport, readings).pageCount();
    figure("report.pdf_pages", pages, "pages");
    figure("report.pdf_s", pdfSeconds, "s");
    figure("report.pdf_pages_per_s", pages / pdfSeconds, "pages/s");
    figure("report.pdf_pages_per_cpu_s", pages / cpu, "pages/s");
    figure(full ? "report.peak_mb.pdf_1m" : "report.peak_mb.pdf_5000_pages", peak, "MB");

    PeakSampler previewPeak;
    const double previewCpu = cpuSeconds();
    const auto t0 = Clock::now();
    ReportPreview *preview = ReportPreview::open(portrait, nullptr);
    while (!preview->view() || preview->view()->pageCount() < 1)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    figure("report.preview_first_page_ms", msSince(t0), "ms");
    // A short process (--readings) has fewer pages than the window.
    const int window = std::min(ReportPreview::kWindowPages, reports::ReportPages(portrait, portrait.readings).pageCount());
    while (preview->view()->pageCount() < window)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    figure("report.preview_open_ms", msSince(t0), "ms");
    figure("report.preview_open_cpu_ms", (cpuSeconds() - previewCpu) * 1000, "ms");
    figure("report.peak_mb.preview", previewPeak.grownMb(), "MB");
    preview->close();
    QApplication::processEvents();
    return 0;
}
