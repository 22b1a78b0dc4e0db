// download: the device link and the download engine of the windowed program, driven from
// the command line. The order of things mirrors the main window: start-up port check,
// the read-new-data command (or the full re-read), and with --watch the once-a-minute timer.
#include "archive/archive.h"
#include "commands.h"
#include "session.h"

#include "bounds/rowcheck.h"
#include "bounds/boundset.h"
#include "link/devicelink.h"
#include "station/downloader.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/paths.h"

#include <QTime>

namespace cli {
namespace {

// A read from the registrar failed mid-way (no answer within the silence limit, a reply that
// failed its check): the processes before it are complete, the one in hand was dropped.
const QString kEndedEarly = QStringLiteral("the registrar stopped answering before every new process was read; "
                                           "the archive holds every process completed before it");

// The per-reading bounds check of the windowed program, its lines printed instead of shown
// (no window, no sound), in the archive's language as the window would show them. The two
// switches are read from Config/Alarm.ini at every append and every row.
class PrintedWarnings : public bounds::RowWarnings
{
public:
    explicit PrintedWarnings(TerminalUi &ui) : m_ui(ui) {}
    void addLine(const bounds::WarningLine &line) override { m_ui.line(line.text); }
    void rowChecked(int) override {}

private:
    TerminalUi &m_ui;
};

class PrintedCheck : public bounds::ReadingCheck
{
public:
    PrintedCheck(PrintedWarnings &out, const IniFile &alarm)
        : bounds::ReadingCheck(out, [&alarm] { return switchOn(alarm, "Enable"); }, [&alarm] { return switchOn(alarm, "ErrorEnable"); })
    {
    }
    void rowsAppending(const archive::NewRows &rows) override
    {
        const lang::Index own = lang::current();
        useArchiveLanguage();
        bounds::ReadingCheck::rowsAppending(rows);
        lang::set(own);
    }

private:
    static bool switchOn(const IniFile &alarm, const char *key)
    {
        return alarm.readString(QLatin1String(bounds::kGlobalSection), QLatin1String(key), QStringLiteral("No")) == QLatin1String("Yes");
    }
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

    // A folder another download is writing is said before the port is opened, since that
    // download most likely holds the registrar's port too.
    if (QString holder; !watch && archive::Archive(paths::dataFolder()).downloading(&holder))
        return fail(archive::archiveBusyText(holder), Busy);
    // Every reconnection of an unattended watch sets a TFT registrar's clock, as the window does.
    Session s(options, true);
    if (const QString e = s.resolveDevice(); !e.isEmpty())
        return fail(e);
    devlink::DeviceLink &link = s.link();
    station::Downloader downloader(link.proc(), link.state(), s.ui, paths::programFolder());
    s.startup();
    const IniFile alarm(paths::alarmIni());
    PrintedWarnings warnings(s.ui);
    PrintedCheck check(warnings, alarm);
    downloader.setNewRowsListener(&check);
    if (watch)
        link.startDeviceWatch();

    // AUpdateReadExecute, and before it ARetryRdExecute's preparation for the full re-read.
    // True when the download ran to its end processing.
    auto download = [&](bool full) {
        if (!link.portEnabled())
            return false;
        if (full)
            downloader.prepareFullRead(true);
        s.ui.line(QStringLiteral("Reading new data from the device..."));
        const int before = s.ui.ends;
        downloader.run();
        return s.ui.ends > before;
    };

    if (!watch) {
        if (!s.connected())
            return s.stopRequested() ? fail(QStringLiteral("stopped by a signal before the registrar answered")) : fail(s.noRegistrar());
        if (!download(a.has(QStringLiteral("full"))))
            return s.stopRequested() ? fail(QStringLiteral("stopped by a signal before the download began"))
                                     : fail(QStringLiteral("the registrar on COM%1 did not send its parameters").arg(link.openPort()));
        if (downloader.archiveBusy())
            return fail(downloader.failure(), Busy);
        if (!downloader.failure().isEmpty())
            return fail(downloader.failure());
        if (s.stopRequested())
            return fail(QStringLiteral("stopped by a signal; the archive holds every process completed before it"));
        if (!link.state().connected())
            return fail(QStringLiteral("the registrar was lost during the download"));
        if (downloader.endedEarly())
            return fail(kEndedEarly);
        return Success;
    }
    // The once-a-minute timer: a download whenever a registrar is connected, then wait for
    // the next whole minute (or the test interval); a registrar that comes and goes is
    // followed by the device watch meanwhile.
    if (!s.connected() && !s.stopRequested())
        s.ui.line(s.noRegistrar() + QStringLiteral("; waiting for a registrar"));
    bool full = a.has(QStringLiteral("full"));
    while (!s.stopRequested()) {
        if (link.state().connected()) {
            // A file that cannot be written is said at every attempt; the next one may find
            // the disk writable again.
            if (download(full)) {
                if (!downloader.failure().isEmpty())
                    fail(downloader.failure());
                else if (downloader.endedEarly() && !s.stopRequested())
                    fail(kEndedEarly);
            }
            full = false;
        }
        if (s.stopRequested())
            break;
        s.waitFor(interval ? interval * 1000 : station::msToNextMinute(QTime::currentTime().msecsSinceStartOfDay()));
    }
    s.ui.line(QStringLiteral("Stopped"));
    return Success;
}

} // namespace cli
