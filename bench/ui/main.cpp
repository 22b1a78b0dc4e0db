// The main window's UI thread while the registrar's work runs on it. A 10 ms heartbeat timer
// on that thread measures the gaps between its beats while the window, one after another,
// downloads about 1 MB from an LCD registrar, reads a TFT registrar's screen, dumps the LCD
// registrar's whole memory and rebuilds a list of 10,000 processes: the longest gap is how long
// the window stood still. Then a registrar records and a download after another brings its new
// readings: how long a reading committed to the archive takes to show in the data table and in
// an open graph of its process (seen by the heartbeat, which looks at both at every beat).
//
// The window is driven as a user drives it (its actions; the list rebuild the download asks
// for), with the once-a-minute looks for new data switched off so that only the work measured
// runs. Registrars are paced at 38400 baud: about eleven minutes in all.
// Apart from the registrars, a graph set window opens on a process of 2,000,000 readings of
// eight channels: the longest gap of the heartbeat until the set is drawn is how long the
// window stood still for a long process's first fill.
// "bench_ui stall", "bench_ui latency" or "bench_ui firstfill" runs one part; "--baud N" paces
// at another rate (0: unpaced, a quick look rather than the figures).
#include "benchprocess.h"
#include "listfolder.h"
#include "simbench.h"

#include "charts/columnstore.h"
#include "charts/draw/columnchart.h"
#include "charts/ui/graph.h"
#include "charts/draw/setchart.h"
#include "charts/ui/graphunivers.h"
#include "base/paths.h"
#include "link/devicelink.h"
#include "station/memorydump.h"
#include "measure/ui/datatable.h"
#include "screen/ui/screenshots.h"
#include "shell/formmain.h"
#include "station/minuteschedule.h"
#include "station/station.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QListWidget>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kListProcesses = 10000;
constexpr int kLatencySamples = 25;
constexpr int kGrowBy = 3;

double msBetween(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Runs the event loop until done() holds or ms have passed; done() is looked at every 5 ms.
bool waitFor(const std::function<bool()> &done, int ms)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll, limit;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(5);
    limit.setSingleShot(true);
    limit.start(ms);
    loop.exec();
    return done();
}

void pause(int ms)
{
    waitFor([] { return false; }, ms);
}

double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t i = size_t(std::ceil(q * double(v.size()))) - (q > 0 ? 1 : 0);
    return v[std::min(i, v.size() - 1)];
}

void countFigure(const char *name, size_t n) { std::printf("%s: %zu count\n", name, n); }

double maxOf(const std::vector<double> &v) { return v.empty() ? NAN : *std::max_element(v.begin(), v.end()); }

// What the UI thread ran between two beats: the time spent delivering events (handlers,
// queued calls, paints), and with --trace the same by event type and receiver. A gap much
// longer than its busy time is a thread that was ready but not running (a loaded machine).
struct UiTime
{
    double busyMs = 0;
    bool trace = false;
    std::map<QString, double> byKind;
};
UiTime g_ui;

// A 10 ms timer on the UI thread. Between begin() and end() the gaps between its beats count
// for the phase named; at every beat the probe (if any) looks at what the window shows.
class Heartbeat
{
public:
    static constexpr int kBeatMs = 10;

    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kBeatMs);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { beat(); });
        m_timer.start();
    }
    void begin(const std::string &phase)
    {
        m_phase = phase;
        m_last = Clock::now();
    }
    // The gap that holds the end of the phase's work ends at the next beat.
    void end()
    {
        const long beats = m_beats;
        waitFor([&] { return m_beats > beats; }, 10000);
        m_phase.clear();
    }
    const std::vector<double> &gaps(const std::string &phase) { return m_gaps[phase]; }
    // The time in events within each of those gaps.
    const std::vector<double> &busy(const std::string &phase) { return m_busy[phase]; }
    std::function<void(Clock::time_point)> probe;

private:
    void beat()
    {
        const Clock::time_point now = Clock::now();
        const double gap = msBetween(m_last, now);
        if (!m_phase.empty()) {
            m_gaps[m_phase].push_back(gap);
            m_busy[m_phase].push_back(g_ui.busyMs);
        }
        if (!m_phase.empty() && g_ui.trace && gap > 50) {
            QStringList ran;
            for (const auto &[kind, ms] : g_ui.byKind)
                if (ms >= 1)
                    ran << QStringLiteral("%1 %2 ms").arg(kind).arg(ms, 0, 'f', 1);
            std::fprintf(stderr, "bench_ui: %s: a gap of %.1f ms, %.1f ms of it in events: %s\n", m_phase.c_str(), gap,
                         g_ui.busyMs, qPrintable(ran.join(QStringLiteral(", "))));
        }
        g_ui.busyMs = 0;
        g_ui.byKind.clear();
        m_last = now;
        ++m_beats;
        if (probe)
            probe(now);
    }

    QTimer m_timer;
    std::string m_phase;
    Clock::time_point m_last;
    long m_beats = 0;
    std::map<std::string, std::vector<double>> m_gaps, m_busy;
};

// The moments a parameters file was committed (renamed into place or closed after writing),
// with the reading count it then held, noted by a thread of its own as the file system
// reports them, so a busy UI thread does not delay the note.
class CommitWatch
{
public:
    CommitWatch(const QString &folder, const QString &fileName)
        : m_path(folder + fileName), m_name(QFile::encodeName(fileName))
    {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0 && inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_MOVED_TO | IN_CLOSE_WRITE) >= 0)
            m_thread = std::thread([this] { watch(); });
    }
    ~CommitWatch()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool watching() const { return m_thread.joinable(); }
    // The first commit that held at least `point` readings.
    std::optional<Clock::time_point> committed(qint64 point) const
    {
        std::lock_guard g(m_mutex);
        for (const Commit &c : m_commits)
            if (c.point >= point)
                return c.at;
        return std::nullopt;
    }

private:
    struct Commit
    {
        Clock::time_point at;
        qint64 point;
    };
    void watch()
    {
        alignas(inotify_event) char buf[4096];
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const Clock::time_point at = Clock::now();
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            bool ours = false;
            for (ssize_t i = 0; i + ssize_t(sizeof(inotify_event)) <= n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buf + i);
                if (e->len > 0 && m_name == e->name)
                    ours = true;
                i += ssize_t(sizeof(inotify_event) + e->len);
            }
            if (ours) {
                const qint64 point = readPoint();
                std::lock_guard g(m_mutex);
                m_commits.push_back({at, point});
            }
        }
    }
    qint64 readPoint() const
    {
        QFile f(m_path);
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("Point="))
                return line.mid(6).trimmed().toLongLong();
        return -1;
    }

    QString m_path;
    QByteArray m_name;
    int m_fd = -1;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<Commit> m_commits;
};

// The window's own looks for new data never come: only the work measured runs.
class NoLooks : public station::ScheduleClock
{
public:
    qint64 now() const override { return QDateTime::currentMSecsSinceEpoch(); }
    void callAfter(int, std::function<void()>) override {}
    void cancel() override {}
};

// The main window as the program opens it (in the program folder entered), with boxes answered
// by their default buttons, and the heartbeat on its thread.
class Window
{
public:
    Window()
    {
        form.downloadSchedule()->setClock(&noLooks);
        form.createHistoryWindow();
        form.show();
    }
    // A box or question of the window is no failure of the benchmark, but tells of one.
    void tellWhatWasSaid() const
    {
        QStringList said = prompter.messages;
        for (const ScriptedPrompter::Asked &a : prompter.asked)
            said << "asked: " + a.text;
        if (!said.isEmpty())
            std::fprintf(stderr, "bench_ui: the window said: %s\n", qPrintable(said.join(" | ")));
    }

    ScriptedPrompter prompter;
    NoLooks noLooks;
    TForm1 form;
    Heartbeat heart;
};

// A program folder, the working directory while it lives (the window's program folder).
class ProgramFolder
{
public:
    ~ProgramFolder()
    {
        if (!m_oldCwd.isEmpty())
            QDir::setCurrent(m_oldCwd);
    }
    // The registrars behind COM7, COM8, ... and the settings that lead the window to them.
    bool enter(const QStringList &links)
    {
        QByteArray ini = "[Config]\r\nLangId=Eng\r\nFlash=Yes\r\n[Ports]\r\nAutoScan=No\r\n";
        for (int i = 0; i < links.size(); ++i)
            ini += QStringLiteral("COM%1=%2\r\n").arg(7 + i).arg(links[i]).toUtf8();
        t.write("Zarvo32.ini", ini);
        m_oldCwd = QDir::currentPath();
        return QDir::setCurrent(t.path());
    }
    TempFolder t;

private:
    QString m_oldCwd;
};

QString scenario(const char *name) { return qEnvironmentVariable("ZARVO_SOURCE") + "/tools/regsim/scenarios/" + name; }

QStringList pacing(int baud) { return baud > 0 ? QStringList{"--baud", QString::number(baud)} : QStringList(); }

double lineBytes(Simulator &sim)
{
    const QJsonObject s = sim.state();
    return s["bytesIn"].toDouble() + s["bytesOut"].toDouble();
}

bool connectedTo(TForm1 &form, proto::Family family)
{
    return form.link()->state().connected() && form.link()->state().family() == family;
}

// The window on the registrar of `port`, chosen as from the port menu when it is on another.
bool onPort(TForm1 &form, int port, proto::Family family)
{
    if (!waitFor([&] { return form.link()->state().connected(); }, 15000))
        return false;
    if (!connectedTo(form, family))
        form.COM_PortSelect(port, true);
    return waitFor([&] { return connectedTo(form, family); }, 15000);
}

int failed(const char *why)
{
    std::fprintf(stderr, "bench_ui: %s\n", why);
    return 1;
}

// `only`: the one phase to run (download, screen, dump or list); empty: all four.
int runStall(int baud, const QString &only)
{
    const auto runs = [&](const char *phase) { return only.isEmpty() || only == QLatin1String(phase); };
    ProgramFolder f;
    Simulator lcd, tft;
    if (!lcd.start(scenario("large-lcd.json"), f.t.file("ttyLCD"), f.t.file("lcd.sock"), pacing(baud))
        || !tft.start(scenario("basic-tft.json"), f.t.file("ttyTFT"), f.t.file("tft.sock"), pacing(baud)))
        return failed("cannot start the simulators");
    if (!f.enter({lcd.link, tft.link}))
        return failed("cannot enter the program folder");
    Window w;
    TForm1 &form = w.form;
    Heartbeat &heart = w.heart;
    int rc = 0;

    // About 1 MB of readings in four processes.
    double downloadS = NAN, wireS = NAN, screenS = NAN, dumpS = NAN, listMs = NAN;
    Clock::time_point t0;
    // A phase of the station's work started by a window action: its seconds until the station is idle.
    const auto stationWork = [&](const char *phase, const char *action) {
        heart.begin(phase);
        const Clock::time_point start = Clock::now();
        form.action(action)->trigger();
        waitFor([&] { return form.station()->idle(); }, 600000);
        const double seconds = msBetween(start, Clock::now()) / 1000;
        heart.end();
        return seconds;
    };
    if (runs("download")) {
        if (!onPort(form, 7, proto::Family::LCD))
            return failed("the window did not connect to the LCD registrar");
        const double bytesBefore = lineBytes(lcd);
        downloadS = stationWork("download", "AUpdateRead");
        wireS = (lineBytes(lcd) - bytesBefore) * 10 / std::max(baud, 1);
        const QString diff = compareArchive(f.t, lcd);
        if (!diff.isEmpty())
            rc = failed(qPrintable("the download's archive differs from the registrar: " + diff));
    }

    // The screen as the screenshot window reads it when it opens.
    if (runs("screen")) {
        if (!onPort(form, 8, proto::Family::TFT))
            return failed("the window did not connect to the TFT registrar");
        heart.begin("screen");
        t0 = Clock::now();
        form.action("AGetScreenshot")->trigger();
        const QPointer<TfrmScreenshot> shot = TfrmScreenshot::instance();
        const bool screenRead = shot && waitFor([&] { return !shot || shot->imagePresent(); }, 600000) && shot;
        screenS = msBetween(t0, Clock::now()) / 1000;
        heart.end();
        if (!screenRead)
            rc = failed("the screen was not read");
        if (shot)
            shot->close();
        waitFor([] { return !TfrmScreenshot::instance(); }, 5000);
    }

    // The LCD registrar's whole memory.
    if (runs("dump")) {
        if (!onPort(form, 7, proto::Family::LCD))
            return failed("the window did not connect to the LCD registrar again");
        dumpS = stationWork("dump", "AFlashRd");
        const station::DumpReport dump = station::examineDump(f.t.path());
        if (!dump.ok())
            rc = failed(qPrintable("the dump is not complete: " + dump.error));
    }

    // The list rebuilt on 10,000 more processes, as after a download.
    if (runs("list")) {
        if (!writeListFolder(f.t.file("Data/"), kListProcesses))
            return failed("cannot write the processes of the list");
        heart.begin("list");
        t0 = Clock::now();
        form.ListBoxChoiceProcFill();
        // The list is read on a job and filled when it ends.
        waitFor([&] { return !form.processListRebuilding(); }, 120000);
        listMs = msBetween(t0, Clock::now());
        heart.end();
        if (form.processList()->count() < kListProcesses)
            rc = failed("the list does not hold the processes written");
    }
    form.close();

    // The longest of all the phases run, then of each: of the gaps, or of the time in events.
    const auto longest = [&](const char *name, const std::vector<double> &(Heartbeat::*series)(const std::string &)) {
        std::vector<double> all;
        for (const char *phase : {"download", "screen", "dump", "list"})
            all.insert(all.end(), (heart.*series)(phase).begin(), (heart.*series)(phase).end());
        figure(name, maxOf(all), "ms");
        for (const char *phase : {"download", "screen", "dump", "list"})
            if (runs(phase))
                figure((std::string(name) + '.' + phase).c_str(), maxOf((heart.*series)(phase)), "ms");
        return all;
    };
    const std::vector<double> all = longest("ui.max_stall_ms", &Heartbeat::gaps);
    longest("ui.max_busy_ms", &Heartbeat::busy);
    figure("ui.median_gap_ms", quantile(all, 0.5), "ms");
    countFigure("ui.gaps_over_50ms", size_t(std::count_if(all.begin(), all.end(), [](double g) { return g > 50; })));
    countFigure("ui.beats", all.size());
    if (runs("download")) {
        figure("ui.download_s", downloadS, "s");
        if (baud > 0)
            std::printf("ui.download_wire_ratio: %.3f\n", wireS / downloadS);
    }
    if (runs("screen"))
        figure("ui.screen_s", screenS, "s");
    if (runs("dump"))
        figure("ui.dump_s", dumpS, "s");
    if (runs("list"))
        figure("ui.list_ms", listMs, "ms");
    w.tellWhatWasSaid();
    return rc;
}

int runLatency(int baud)
{
    ProgramFolder f;
    Simulator sim;
    if (!sim.start(scenario("recording-lcd.json"), f.t.file("ttySIM"), f.t.file("sim.sock"), pacing(baud)))
        return failed("cannot start the simulator");
    if (!f.enter({sim.link}))
        return failed("cannot enter the program folder");
    Window w;
    TForm1 &form = w.form;
    Heartbeat &heart = w.heart;
    if (!onPort(form, 7, proto::Family::LCD))
        return failed("the window did not connect to the registrar");

    // The recording process (the newest) in the table, and a graph of its first channel
    // opened from the table.
    form.action("AUpdateRead")->trigger();
    // The download runs on a job and the list is rebuilt on one after each process: the newest
    // process is listed once the download ended and the list was read after it.
    waitFor([&] { return form.station()->idle(); }, 60000);
    form.ListBoxChoiceProcFill();
    if (!waitFor([&] { return !form.processListRebuilding() && form.processList()->count() > 0; }, 30000))
        return failed("the first download brought no process");
    form.selectIndex(form.processList()->count() - 1);
    measure::DataTable *table = form.table();
    const QString ini = table->shownPath();
    const int before = TfrmGraph::openWindows().size();
    table->setCurrentIndex(table->model()->index(2, 0));
    form.action("AGraph")->trigger();
    if (TfrmGraph::openWindows().size() != before + 1)
        return failed("no graph opened");
    const QPointer<TfrmGraph> graph = TfrmGraph::openWindows().last();
    if (!waitFor([&] { return graph && graph->fillCount() > 0; }, 10000))
        return failed("the graph was not filled");

    CommitWatch watch(QFileInfo(ini).absolutePath() + '/', QFileInfo(ini).fileName());
    if (!watch.watching())
        return failed("cannot watch the archive folder");
    qint64 target = 0;
    std::optional<Clock::time_point> inTable, inGraph;
    heart.probe = [&](Clock::time_point now) {
        if (!inTable && table->model()->rowCount() >= target)
            inTable = now;
        if (!inGraph && graph && graph->chart()->store().count() >= target)
            inGraph = now;
    };
    std::vector<double> both, tableMs, graphMs;
    int lost = 0;
    heart.begin("follow");
    for (int i = 0; i < kLatencySamples && graph; ++i) {
        // The next commit at another moment of the windows' own timers.
        pause(i * 137 % 500);
        const QString grown = sim.command(QStringLiteral("grow %1").arg(kGrowBy));
        if (!grown.startsWith("ok readings "))
            return failed("the simulator did not grow the recording process");
        target = grown.section(' ', 2).toLongLong();
        inTable.reset();
        inGraph.reset();
        form.action("AUpdateRead")->trigger();
        const bool shown = waitFor([&] { return inTable && inGraph; }, 10000);
        const std::optional<Clock::time_point> at = watch.committed(target);
        if (!shown || !at) {
            std::fprintf(stderr, "bench_ui: reading %lld was %s\n", target, !at ? "not committed" : "not shown");
            ++lost;
            continue;
        }
        tableMs.push_back(msBetween(*at, *inTable));
        graphMs.push_back(msBetween(*at, *inGraph));
        both.push_back(std::max(tableMs.back(), graphMs.back()));
    }
    heart.end();
    heart.probe = nullptr;
    if (graph)
        graph->close();
    form.close();

    figure("ui.update_latency_ms", quantile(both, 0.5), "ms");
    figure("ui.update_latency_ms.p90", quantile(both, 0.9), "ms");
    figure("ui.update_latency_ms.max", maxOf(both), "ms");
    figure("ui.update_latency_ms.table", quantile(tableMs, 0.5), "ms");
    figure("ui.update_latency_ms.graph", quantile(graphMs, 0.5), "ms");
    countFigure("ui.update_samples", both.size());
    w.tellWhatWasSaid();
    figure("ui.max_stall_ms.follow", maxOf(heart.gaps("follow")), "ms");
    return lost == 0 ? 0 : failed("readings were lost or not shown");
}

int runFirstFill()
{
    constexpr qint64 kReadings = 2000000;
    constexpr int kChannels = 8;
    TempFolder t;
    paths::setProgramFolder(t.path());
    QDir().mkpath(paths::configFolder());
    QByteArray ini = "[ProcParam]\r\nStartTime=14:30:00\r\nStartDay=5\r\nStartMonth=3\r\nStartYear=2023\r\n"
                     "StopTime=???\r\nPoint=" + QByteArray::number(kReadings) + "\r\nPeriod=10 sec\r\nAdapter01=0";
    for (int c = 0; c < kChannels; ++c)
        ini += ",1";
    const QString iniPath = t.write("Data/230305_1430.ini", ini + "\r\n");
    {
        QFile bin(t.file("Data/230305_1430.bin"));
        if (!bin.open(QIODevice::WriteOnly))
            return failed("cannot write the readings");
        std::vector<float> block(size_t(10000 * kChannels));
        for (qint64 r = 0; r < kReadings; r += 10000) {
            for (size_t i = 0; i < block.size(); ++i)
                block[i] = float(20 + (r + qint64(i) / kChannels) % 1000 * 0.01 + double(i % kChannels));
            bin.write(reinterpret_cast<const char *>(block.data()), qint64(block.size() * 4));
        }
    }
    Heartbeat heart;
    pause(100);
    heart.begin("firstfill");
    const Clock::time_point opened = Clock::now();
    const QPointer<TfrmGraphUnivers> w = TfrmGraphUnivers::open(nullptr, iniPath);
    const bool drawn = waitFor([&] { return w && w->fillCount() > 0; }, 300000);
    const double fillMs = msBetween(opened, Clock::now());
    heart.end();
    if (!drawn || w->chart()->drawnCount() != kReadings)
        return failed("the graph set was not drawn");
    figure("ui.first_fill_max_stall_ms", maxOf(heart.gaps("firstfill")), "ms");
    figure("ui.first_fill_ms", fillMs, "ms");
    w->close();
    return 0;
}

// Times every event the UI thread delivers (the outermost only: a handler that sends an event
// counts once).
class TimedApp : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0)
            return QApplication::notify(receiver, event);
        const Clock::time_point t = Clock::now();
        const int type = event->type();
        const QString kind = g_ui.trace ? QStringLiteral("%1 to %2 %3").arg(type).arg(receiver->metaObject()->className(), receiver->objectName())
                                        : QString();
        ++m_depth;
        const bool done = QApplication::notify(receiver, event);
        --m_depth;
        const double ms = msBetween(t, Clock::now());
        g_ui.busyMs += ms;
        if (g_ui.trace)
            g_ui.byKind[kind] += ms;
        return done;
    }

private:
    int m_depth = 0;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApp app(argc, argv);
    useBuildTree();
    int baud = 38400;
    QString part, only;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--baud" && i + 1 < args.size())
            baud = args[++i].toInt();
        else if (args[i] == "--trace")
            g_ui.trace = true;
        else if (args[i] == "--only" && i + 1 < args.size()
                 && QStringList{"download", "screen", "dump", "list"}.contains(args[i + 1]))
            only = args[++i];
        else if (args[i] == "stall" || args[i] == "latency" || args[i] == "firstfill")
            part = args[i];
        else
            return failed("usage: bench_ui [stall [--only download|screen|dump|list]|latency|firstfill] [--baud RATE] [--trace]");
    }
    int rc = 0;
    if (!only.isEmpty() && part != "stall")
        return failed("--only picks a phase of the stall part: bench_ui stall --only PHASE");
    if (part.isEmpty() || part == "stall")
        rc |= runStall(baud, only);
    if (part.isEmpty() || part == "latency")
        rc |= runLatency(baud);
    if (part.isEmpty() || part == "firstfill")
        rc |= runFirstFill();
    return rc;
}
