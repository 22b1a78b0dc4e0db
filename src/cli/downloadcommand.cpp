// download: the device link and the download engine of the windowed program, driven from
// the command line. The order of things mirrors the main window: start-up port check,
// the read-new-data command (or the full re-read), and with --watch the once-a-minute timer.
#include "commands.h"
#include "terminalui.h"

#include "link/devicelink.h"
#include "link/download.h"
#include "link/linkevents.h"
#include "base/generalstatus.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/paths.h"
#include "base/stopsignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTime>

using devlink::DeviceLink;
using devlink::Downloader;
using devlink::LinkState;
using devlink::pumpFor;

namespace cli {
namespace {

// SIGINT and SIGTERM ask for a stop: the link's cancel ends the transfer in hand at its next
// step (the download deletes a half-copied process's working files and keeps complete ones),
// and the command ends once the download has returned.
class StopOnSignal
{
public:
    explicit StopOnSignal(LinkState &state)
    {
        QObject::connect(&m_signals, &StopSignals::received, [this, &state] {
            state.cancel = true;
            requested = true;
        });
    }
    bool requested = false;

private:
    StopSignals m_signals;
};

// How often a wait looks at the stop request and at the connection: short enough that a
// signal or a registrar that answers is noticed at once, long enough to cost nothing.
constexpr int kStopPollMs = 50;
constexpr int kConnectPollMs = 20;

// A read from the registrar failed mid-way (no answer within the silence limit, a reply that
// failed its check): the processes before it are complete, the one in hand was dropped.
const QString kEndedEarly = QStringLiteral("the registrar stopped answering before every new process was read; "
                                           "the archive holds every process completed before it");

// Lets ms pass with events processed; returns early on a stop request.
void waitFor(int ms, const StopOnSignal &stop)
{
    QElapsedTimer t;
    t.start();
    while (!stop.requested && t.elapsed() < ms)
        pumpFor(int(std::min<qint64>(kStopPollMs, ms - t.elapsed())));
}

bool samePath(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    return !ca.isEmpty() && ca == cb;
}

// The number of a device in [Ports]: the one it has, else the lowest free one, stored so the
// device keeps it (as the port listing numbers a device it finds).
int portOfDevice(IniFile &ini, const QString &path)
{
    const QString section = QStringLiteral("Ports");
    int freeNumber = 0;
    for (int n = 1; n <= 255; ++n) {
        const QString key = QStringLiteral("COM%1").arg(n);
        const QString mapped = ini.readString(section, key);
        if (mapped.isEmpty()) {
            if (!freeNumber)
                freeNumber = n;
            continue;
        }
        if (samePath(mapped, path))
            return n;
    }
    if (freeNumber)
        ports::storeMappings(ini, {{freeNumber, path}});
    return freeNumber;
}

} // namespace

int runDownload(const Args &a)
{
    int port = 0, retries = 0, interval = 0, connectTimeout = 10;
    QString error;
    if (!intOption(a, QStringLiteral("port"), 1, 255, port, error) || !intOption(a, QStringLiteral("retry"), 0, 1000, retries, error)
        || !intOption(a, QStringLiteral("interval"), 1, 86400, interval, error)
        || !intOption(a, QStringLiteral("connect-timeout"), 1, 3600, connectTimeout, error))
        return usageError(a.command, error);
    if (port && a.values.contains(QStringLiteral("device")))
        return usageError(a.command, QStringLiteral("--port and --device exclude each other"));
    if (interval && !a.has(QStringLiteral("watch")))
        return usageError(a.command, QStringLiteral("--interval goes with --watch"));
    const bool watch = a.has(QStringLiteral("watch"));
    const bool verbose = a.has(QStringLiteral("verbose"));

    QDir().mkpath(paths::dataFolder());
    QDir().mkpath(paths::configFolder());
    IniFile ini(paths::mainIni());
    if (a.values.contains(QStringLiteral("device"))) {
        const QString device = a.value(QStringLiteral("device"));
        if (!QFileInfo::exists(device))
            return fail(QStringLiteral("device %1 does not exist").arg(device));
        port = portOfDevice(ini, device);
        if (!port)
            return fail(QStringLiteral("no free port number in [Ports] for %1").arg(device));
    }

    TerminalUi ui(verbose);
    OptionPrompter prompter(retries, verbose);
    setPrompter(&prompter);
    status::setGeneralSink([&ui](const QString &text) { ui.generalStatus(text); });
    struct Restore
    {
        ~Restore()
        {
            status::setGeneralSink({});
            setPrompter(nullptr);
        }
    } restore;

    DeviceLink link(ui, ini);
    StopOnSignal stop(link.state());
    Downloader downloader(link.proc(), link.state(), ui, paths::programFolder());

    link.startupPortCheck();
    if (port && link.openPort() != port && !stop.requested)
        link.COM_PortSelect(port, false);
    if (watch)
        link.startDeviceWatch();

    // With a port named, only a registrar on that port will do.
    auto onPort = [&] { return link.state().connected() && (!port || link.openPort() == port); };
    auto connected = [&] {
        QElapsedTimer t;
        t.start();
        while (!onPort() && !stop.requested && t.elapsed() < connectTimeout * 1000)
            pumpFor(kConnectPollMs);
        return onPort();
    };
    auto noRegistrar = [&]() -> QString {
        const QList<int> found = link.foundPorts();
        if (port) {
            if (!found.contains(port))
                return QStringLiteral("port COM%1 does not exist (see [Ports] in %2)").arg(port).arg(paths::mainIni());
            if (link.openPort() != port)
                return QStringLiteral("port COM%1 (%2) could not be opened").arg(port).arg(link.foundPortDetails().value(found.indexOf(port)).path);
            return QStringLiteral("no registrar answered on COM%1").arg(port);
        }
        if (found.isEmpty())
            return QStringLiteral("no serial port found (see [Ports] in %1)").arg(paths::mainIni());
        if (!link.openPort())
            return QStringLiteral("no port could be opened");
        return QStringLiteral("no registrar answered on COM%1").arg(link.openPort());
    };

    // AUpdateReadExecute, and before it ARetryRdExecute's preparation for the full re-read.
    // True when the download ran to its end processing.
    auto download = [&](bool full) {
        if (!link.portEnabled())
            return false;
        if (full)
            downloader.prepareFullRead(true);
        ui.line(QStringLiteral("Reading new data from the device..."));
        const int before = ui.ends;
        downloader.run();
        return ui.ends > before;
    };

    int rc = Success;
    if (!watch) {
        if (!connected()) {
            rc = stop.requested ? fail(QStringLiteral("stopped by a signal before the registrar answered")) : fail(noRegistrar());
        } else if (!download(a.has(QStringLiteral("full")))) {
            rc = stop.requested ? fail(QStringLiteral("stopped by a signal before the download began"))
                                : fail(QStringLiteral("the registrar on COM%1 did not send its parameters").arg(link.openPort()));
        } else if (!downloader.failure().isEmpty()) {
            rc = fail(downloader.failure());
        } else if (stop.requested) {
            rc = fail(QStringLiteral("stopped by a signal; the archive holds every process completed before it"));
        } else if (!link.state().connected()) {
            rc = fail(QStringLiteral("the registrar was lost during the download"));
        } else if (downloader.endedEarly()) {
            rc = fail(kEndedEarly);
        }
    } else {
        // The once-a-minute timer: a download whenever a registrar is connected, then wait
        // for the next whole minute (or the test interval); a registrar that comes and goes
        // is followed by the device watch meanwhile.
        if (!connected() && !stop.requested)
            ui.line(noRegistrar() + QStringLiteral("; waiting for a registrar"));
        bool full = a.has(QStringLiteral("full"));
        while (!stop.requested) {
            if (link.state().connected()) {
                // A file that cannot be written is said at every attempt; the next one may
                // find the disk writable again.
                if (download(full)) {
                    if (!downloader.failure().isEmpty())
                        fail(downloader.failure());
                    else if (downloader.endedEarly() && !stop.requested)
                        fail(kEndedEarly);
                }
                full = false;
            }
            if (stop.requested)
                break;
            waitFor(interval ? interval * 1000 : devlink::msToNextMinute(QTime::currentTime().msecsSinceStartOfDay()), stop);
        }
        ui.line(QStringLiteral("Stopped"));
    }
    link.shutdownBegin();
    link.shutdownEnd();
    return rc;
}

} // namespace cli
