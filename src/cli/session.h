// A registrar connected from the command line as the windowed program connects it, through
// the same station (link, downloads, dump, schedule): the remembered ports first, or the port or device named by --port / --device; its link's texts
// on the terminal; its questions answered by --retry; SIGINT and SIGTERM as a cancel.
// One per command, on the main thread.
#pragma once

#include "cliargs.h"
#include "terminalui.h"

#include "base/inifile.h"
#include "base/stopsignals.h"

#include <functional>
#include <memory>

class QEventLoop;

namespace devlink {
class DeviceLink;
}
namespace station {
class Station;
}

namespace cli {

struct LinkOptions
{
    int port = 0;
    QString device;
    int retries = 0;
    int connectTimeout = 10; // seconds
    bool verbose = false;
};
// --port, --device, --retry, --connect-timeout and --verbose; false with the usage error.
bool parseLinkOptions(const Args &a, LinkOptions &out, QString &error);

class Session
{
public:
    // autoClock: a TFT registrar that connects gets its clock set when [Config]
    // ClockSynchroAuto is on (first letter "Y", the default), as in the windowed program.
    Session(const LinkOptions &options, bool autoClock);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Empty when the device of --device was given its port number; otherwise why not.
    QString resolveDevice();
    // Start-up port check, then the port asked for.
    void startup();
    // Runs the program's loop until a registrar is on the port asked for; false when none came
    // within the connect timeout or a signal asked to stop.
    bool connected();
    // Runs the program's loop while the work that start() began goes on: start connects the
    // end of its work to the loop's quit and returns whether it began.
    void waitFor(const std::function<bool(QEventLoop &)> &start);
    bool onPort() const;
    // Why no registrar answered, for the failure line.
    QString noRegistrar() const;
    // Processes events (the station's schedule among them) until a signal asks to stop.
    void waitForStop();

    bool stopRequested() const { return m_stopRequested; }
    station::Station &station() { return *m_station; }
    devlink::DeviceLink &link();
    const devlink::DeviceLink &link() const;
    IniFile &ini() { return m_ini; }
    TerminalUi ui;
    OptionPrompter prompter;

private:
    LinkOptions m_options;
    IniFile m_ini;
    std::unique_ptr<station::Station> m_station;
    StopSignals m_signals;
    bool m_stopRequested = false;
};

} // namespace cli
