// download: the station of the windowed program, driven from the command line. The order of
// things mirrors the main window: start-up port check, the read-new-data command (or the
// full re-read), and with --watch the station's schedule.
#include "archive/archive.h"
#include "commands.h"
#include "publishcommand.h"
#include "session.h"

#include "bounds/rowcheck.h"
#include "link/devicelink.h"
#include "station/station.h"
#include "base/lang.h"
#include "base/paths.h"

#include <QEventLoop>


namespace cli {
namespace {

// A read from the registrar failed mid-way (no answer within the silence limit, a reply that
// failed its check): the processes before it are complete, the one in hand was dropped.
const QString kEndedEarly = QStringLiteral("the registrar stopped answering before every new process was read; "
                                           "the archive holds every process completed before it");
// The download engine threw (as the window's "Exception in" report).
const QString kUnexpected = QStringLiteral("the download failed on an unexpected error");

// The per-reading bounds check of the windowed program, its lines printed instead of shown
// (no window, no sound), in the archive's language as the window would show them. The
// station reads the two switches from Config/Alarm.ini at every append and every row.
class PrintedWarnings : public bounds::RowWarnings
{
public:
    explicit PrintedWarnings(TerminalUi &ui) : m_ui(ui) {}
    void rowStarting() override
    {
        if (!m_switched) {
            m_own = lang::current();
            useArchiveLanguage();
            m_switched = true;
        }
    }
    void addLine(const bounds::WarningLine &line) override
    {
        m_ui.line(line.text);
    }
    void rowChecked(int) override
    {
        lang::set(m_own);
        m_switched = false;
    }

private:
    TerminalUi &m_ui;
    lang::Index m_own = lang::English;
    bool m_switched = false;
};

} // namespace

int runDownload(const Args &a)
{
    LinkOptions options;
    int interval = 0;
    QString error;
    if (!parseLinkOptions(a, options, error) || !intOption(a, QStringLiteral("interval"), 1, 86400, interval, error))
        return usageError(a.command, error);
    if (interval && !a.has(QStringLiteral("watch")))
        return usageError(a.command, QStringLiteral("--interval goes with --watch"));
    const bool watch = a.has(QStringLiteral("watch"));
    std::optional<publish::BrokerOptions> publishTo;
    if (a.values.contains(QStringLiteral("publish"))) {
        int code = 0;
        if (!watch)
            return usageError(a.command, QStringLiteral("--publish goes with --watch"));
        if (!brokerOptions(a, QStringLiteral("publish"), publishTo.emplace(), error, code))
            return code == BadUsage ? usageError(a.command, error) : fail(error, code);
    }

    // A folder another download is writing is said before the port is opened, since that
    // download most likely holds the registrar's port too.
    if (QString holder; !watch && archive::Archive(paths::dataFolder()).downloading(&holder))
        return fail(archive::archiveBusyText(holder), Busy);
    // Every reconnection of an unattended watch sets a TFT registrar's clock, as the window does.
    Session s(options, true);
    if (const QString e = s.resolveDevice(); !e.isEmpty())
        return fail(e);
    station::Station &station = s.station();
    devlink::DeviceLink &link = s.link();
    s.startup();
    PrintedWarnings warnings(s.ui);
    station.setReadingWarnings(&warnings);
    if (watch)
        link.startDeviceWatch();
    const bool full = a.has(QStringLiteral("full"));

    if (!watch) {
        if (!s.connected())
            return s.stopRequested() ? fail(QStringLiteral("stopped by a signal before the registrar answered")) : fail(s.noRegistrar());
        // The read-new-data command (or the full re-read); it ran to its end processing when
        // the registrar sent its parameters.
        const station::DownloadOutcome &o = station.lastDownload();
        bool started = false;
        s.waitFor([&](QEventLoop &loop) {
            QObject::connect(&station, &station::Station::downloadEnded, &loop, &QEventLoop::quit);
            return started = station.download(full);
        });
        if (!started || !o.ended)
            return s.stopRequested() ? fail(QStringLiteral("stopped by a signal before the download began"))
                                     : fail(QStringLiteral("the registrar on COM%1 did not send its parameters").arg(link.openPort()));
        if (o.archiveBusy)
            return fail(o.failure, Busy);
        if (!o.failure.isEmpty())
            return fail(o.failure);
        if (o.threw)
            return fail(kUnexpected);
        if (s.stopRequested())
            return fail(QStringLiteral("stopped by a signal; the archive holds every process completed before it"));
        if (!link.state().connected())
            return fail(QStringLiteral("the registrar was lost during the download"));
        if (o.endedEarly)
            return fail(kEndedEarly);
        return Success;
    }
    // The station's schedule: a download whenever a registrar is connected, at once and then
    // at every whole minute (or the test interval); a registrar that comes and goes is
    // followed by the device watch meanwhile.
    if (!s.connected() && !s.stopRequested())
        s.ui.line(s.noRegistrar() + QStringLiteral("; waiting for a registrar"));
    QObject::connect(&station, &station::Station::downloadEnded, [&s](const station::DownloadOutcome &o) {
        // A file that cannot be written is said at every attempt; the next one may find the
        // disk writable again.
        if (!o.ended)
            return;
        if (!o.failure.isEmpty())
            fail(o.failure);
        else if (o.threw)
            fail(kUnexpected);
        else if (o.endedEarly && !s.stopRequested())
            fail(kEndedEarly);
    });
    // Publishing beside the watch: the station starts it once the registrar's id is known.
    if (publishTo)
        showPublishing(station.publishing(), s.ui, *publishTo);
    station.startSchedule({0, interval * 1000, full});
    s.waitForStop();
    station.stopSchedule();
    // A download in hand when the stop came has been cancelled: its end is said before "Stopped".
    s.waitFor([&](QEventLoop &loop) {
        QObject::connect(&station, &station::Station::downloadEnded, &loop, &QEventLoop::quit);
        return station.downloading();
    });
    station.publishing().stop();
    s.ui.line(QStringLiteral("Stopped"));
    return Success;
}

} // namespace cli
