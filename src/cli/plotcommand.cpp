// plot: the column graph of one table column, or a graph set, of a process drawn into a PNG,
// SVG or PDF file without a window, by the windows' own chart code: the chart is laid out as a
// window's chart of half the picture's size, so the PNG is the one that window's "Save graph
// to file" writes.
#include "commands.h"

#include "base/inifile.h"
#include "base/paths.h"
#include "base/programsettings.h"
#include "base/prompter.h"
#include "charts/draw/chartoutput.h"
#include "charts/draw/chartplot.h"
#include "charts/draw/columnchart.h"
#include "charts/draw/setchart.h"
#include "charts/grset.h"
#include "measure/datatablemodel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <limits>

namespace cli {
namespace {

// The default picture is 1200x600 pixels, so the chart is laid out as a 600x300 window chart.
constexpr int kDefaultWidth = 1200, kDefaultHeight = 600;
// Each side of --size must lie in this range, checked after the pattern match.
constexpr int kMinSide = 100, kMaxSide = 10000;

// What the chart code would show in a box becomes the command's failure line instead.
class RecordingPrompter : public Prompter
{
public:
    // The constructor installs this object as the prompter and the destructor removes it, so it
    // must live across every chart call whose boxes are to be caught. Copies are deleted because
    // each copy's destructor would uninstall the prompter.
    RecordingPrompter() { setPrompter(this); }
    ~RecordingPrompter() override { setPrompter(nullptr); }
    RecordingPrompter(const RecordingPrompter &) = delete;
    RecordingPrompter &operator=(const RecordingPrompter &) = delete;

    // The text is recorded and the default button is returned, so the chart code carries on as if
    // the default had been chosen, and runPlot later fails with the first recorded text.
    Button ask(Icon, const QString &text, int, Button defaultButton) override
    {
        texts << text;
        return defaultButton;
    }
    void message(const QString &text) override { texts << text; }
    // Both file dialogs answer with an empty name.
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFileName(const QString &, const QString &, const QString &) override { return {}; }

    QStringList texts;
};

// The window's own switch of that section, "Yes" unless stored otherwise.
bool windowSwitch(const char *section, const settings::YesNo &key)
{
    // Reads the main settings file afresh on each call, through settings::get with the given key.
    return settings::get(IniFile(paths::mainIni()), QLatin1String(section), key);
}

// A program folder the window never started in keeps its graph sets in the settings file:
// they are moved to their files as the window moves them when it makes the configuration
// folder, so the set plotted is the one the window would show.
void moveOldGraphSets()
{
    // An existing configuration folder means the sets already live in their files, so nothing is
    // moved.
    if (QFileInfo(paths::configFolder()).isDir())
        return;
    IniFile main(paths::mainIni());
    // The sets are moved only when the old entries exist and the configuration folder could be
    // made.
    if (charts::hasOldGraphSets(main) && QDir().mkpath(paths::configFolder()))
        charts::moveOldGraphSets(main);
}

struct Request
{
    int column = 0; // value column from 1, or 0 for a set
    int set = 0;
    // The optional time span, in the values parseTime returns; an end not given is held as an
    // infinity.
    std::optional<std::pair<double, double>> window;
    QSize size{kDefaultWidth, kDefaultHeight};
    std::optional<QString> title;
    bool bounds = true;
    std::optional<bool> points; // nothing: as the window shows them
    charts::ChartFormat format = charts::ChartFormat::Png;
    QString target;
};

// The request of a sound command line; otherwise the usage error.
std::optional<Request> readRequest(const Args &a, QString &error)
{
    Request r;
    // Exactly one of --column and --set is accepted: both or neither gives the same usage error.
    const bool column = a.values.contains(QStringLiteral("column")), set = a.values.contains(QStringLiteral("set"));
    if (column == set) {
        error = QStringLiteral("give either --column N or --set S");
        return std::nullopt;
    }
    // --column runs from 1 upwards and --set from 1 to kGraphSets.
    if (!intOption(a, QStringLiteral("column"), 1, std::numeric_limits<int>::max(), r.column, error)
        || !intOption(a, QStringLiteral("set"), 1, charts::kGraphSets, r.set, error))
        return std::nullopt;
    if (a.has(QStringLiteral("points")) && a.has(QStringLiteral("no-points"))) {
        error = QStringLiteral("--points and --no-points exclude each other");
        return std::nullopt;
    }
    // points is set only when one of the two switches is given; otherwise it stays empty and
    // runPlot falls back to the window's stored Points switch.
    if (a.has(QStringLiteral("points")) || a.has(QStringLiteral("no-points")))
        r.points = a.has(QStringLiteral("points"));
    r.bounds = !a.has(QStringLiteral("no-bounds"));
    if (a.values.contains(QStringLiteral("title")))
        r.title = a.value(QStringLiteral("title"));

    if (a.values.contains(QStringLiteral("size"))) {
        // Up to five digits on each side of x or X, e.g. "800x400". "20000x400" passes the pattern
        // and is refused by the kMaxSide check, and "50x400" fails kMinSide.
        static const QRegularExpression wxh(QStringLiteral("^(\\d{1,5})[xX](\\d{1,5})$"));
        const QRegularExpressionMatch m = wxh.match(a.value(QStringLiteral("size")));
        r.size = m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
        if (!m.hasMatch() || std::min(r.size.width(), r.size.height()) < kMinSide || std::max(r.size.width(), r.size.height()) > kMaxSide) {
            error = QStringLiteral("--size needs WIDTHxHEIGHT in pixels, each from %1 to %2, not '%3'")
                        .arg(kMinSide).arg(kMaxSide).arg(a.value(QStringLiteral("size")));
            return std::nullopt;
        }
    }

    std::optional<double> ends[2];
    for (int k = 0; k < 2; ++k) {
        const QString key = QLatin1String(k ? "to" : "from");
        if (!a.values.contains(key))
            continue;
        // For --to, the endOfDay flag makes a date alone close at 23:59:59 of that day, so "--to
        // 2023-03-05" includes the whole of the fifth.
        ends[k] = parseTime(a.value(key), k == 1);
        if (!ends[k]) {
            error = QStringLiteral("--%1 needs a date or time such as 2023-03-05 or 2023-03-05T14:30:00, not '%2'").arg(key, a.value(key));
            return std::nullopt;
        }
    }
    // A span whose start comes after its end is refused here, before any process is opened.
    if (ends[0] && ends[1] && *ends[0] > *ends[1]) {
        error = QStringLiteral("--from is after --to");
        return std::nullopt;
    }

    r.target = a.positional.at(1);
    const bool toStdout = r.target == QLatin1String("-");
    // --format wins over the extension. For "-" without --format the format stays Png, because
    // standard output has no extension to read.
    if (a.values.contains(QStringLiteral("format"))) {
        const auto format = charts::chartFormat(a.value(QStringLiteral("format")));
        if (!format) {
            error = QStringLiteral("unknown format '%1' (png, svg, pdf)").arg(a.value(QStringLiteral("format")));
            return std::nullopt;
        }
        r.format = *format;
    } else if (!toStdout) {
        const auto format = charts::chartFormat(QFileInfo(r.target).suffix());
        if (!format) {
            error = QStringLiteral("--format is needed: the extension of '%1' names no format (png, svg, pdf)").arg(r.target);
            return std::nullopt;
        }
        r.format = *format;
    }
    if (toStdout && r.format == charts::ChartFormat::Pdf) {
        error = QStringLiteral("only png and svg can be written to standard output");
        return std::nullopt;
    }
    // An end not given stays open: the chart's own span closes it.
    if (ends[0] || ends[1])
        r.window = std::pair{ends[0].value_or(-std::numeric_limits<double>::infinity()),
                             ends[1].value_or(std::numeric_limits<double>::infinity())};
    return r;
}

bool write(charts::ChartPlot &plot, const Request &r, const QString &title, QString &error)
{
    // Standard output is wrapped in a QFile, and the flush is checked so that a write the stream
    // could not finish still fails.
    if (r.target == QLatin1String("-")) {
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly) || !charts::writeChart(&plot, out, r.format, title, r.size) || !out.flush()) {
            error = QStringLiteral("cannot write to standard output");
            return false;
        }
        return true;
    }
    // QSaveFile writes beside the target and replaces it only on commit; cancelWriting drops the
    // partial output, so a failed plot leaves any earlier file in place.
    QSaveFile file(r.target);
    if (!file.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("cannot create %1: %2").arg(r.target, file.errorString());
        return false;
    }
    if (!charts::writeChart(&plot, file, r.format, title, r.size) || !file.commit()) {
        error = QStringLiteral("cannot write %1: %2").arg(r.target, file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace

int runPlot(const Args &a)
{
    QString error;
    const std::optional<Request> r = readRequest(a, error);
    if (!r)
        return usageError(a.command, error);

    measure::DataTableModel table;
    const QString iniPath = openProcess(a.positional.at(0), table, error);
    if (iniPath.isEmpty())
        return fail(error);
    const QString name = QFileInfo(iniPath).completeBaseName();
    const int columns = int(table.channels().size());
    // A column past the last one is refused with the valid range, or with a plainer message when
    // the process has no columns at all.
    if (r->column > columns)
        return fail(columns ? QStringLiteral("process %1 has no column %2 (its columns are 1 to %3)").arg(name).arg(r->column).arg(columns)
                            : QStringLiteral("process %1 has no columns").arg(name));

    // The prompter is created before any chart, so boxes raised while filling the chart are caught
    // as texts rather than shown.
    RecordingPrompter prompter;
    charts::ChartPlot plot;
    // The window size is half the picture's size, rounded up, so a width of 1201 lays out as 601.
    plot.setUnshownSize(QSize((r->size.width() + 1) / 2, (r->size.height() + 1) / 2));
    QString title;
    bool drawn = false;
    if (r->column) {
        // Grid columns 0 and 1 are the date and the time.
        title = charts::columnGraphHeader(table.cellText(r->column + 1, 0), table.cellText(r->column + 1, 1));
        plot.titleElement()->setMinimumSize(0, charts::headerRowHeight());
        charts::ColumnChart chart(&plot);
        // FillGraphParam takes the column index from 0, one below the --column number.
        chart.FillGraphParam(iniPath, r->column - 1);
        chart.setPointsShown(r->points.value_or(windowSwitch(settings::program::GraphWindow, settings::window::Points)));
        chart.setBoundsShown(r->bounds);
        chart.setTimeWindow(r->window);
        // The file is written only when readings were drawn and no box text was recorded;
        // otherwise the checks after both branches pick the failure.
        drawn = chart.GraphicFill() != charts::ColumnChart::FillResult::NoReadings;
        if (drawn && prompter.texts.isEmpty() && !write(plot, *r, r->title.value_or(title), error))
            return fail(error);
    } else {
        charts::SetChart chart(&plot);
        chart.FillGraphUniversParam(iniPath);
        chart.setLegendShown(windowSwitch(settings::program::SetWindow, settings::window::ShowLegend));
        chart.setPointsShown(r->points.value_or(windowSwitch(settings::program::SetWindow, settings::window::Points)));
        // Old graph sets are moved before readGraphSet, so the set is read from its file as the
        // window would read it.
        moveOldGraphSets();
        const charts::GraphSetFile set = charts::readGraphSet(r->set, int(chart.channels().size()));
        chart.build(charts::buildSetSeries(set, chart.channels(), chart.backgrounds()));
        if (chart.seriesCount() == 0)
            return fail(QStringLiteral("graph set %1 plots no column of process %2").arg(r->set).arg(name));
        title = charts::setWindowTitle(r->set, set.title);
        chart.setTimeWindow(r->window);
        drawn = chart.GraphicFill() != charts::SetChart::FillResult::NoReadings;
        if (drawn && prompter.texts.isEmpty() && !write(plot, *r, r->title.value_or(title), error))
            return fail(error);
    }
    // A recorded box text takes precedence over the no-readings failure; simplified() turns a
    // multi-line box text into one line.
    if (!prompter.texts.isEmpty())
        return fail(prompter.texts.first().simplified());
    // A plot that drew nothing fails with the path of the readings file that could not be read.
    return drawn ? Success : fail(QStringLiteral("can't read data file ") + table.readingsPath());
}

} // namespace cli
