#include "session.h"

#include "link/devicelink.h"
#include "link/portlist.h"
#include "station/station.h"
#include "base/generalstatus.h"
#include "base/paths.h"
#include "base/programsettings.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

namespace cli {
namespace {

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
    int freeNumber = 0;
    for (int n = 1; n <= 255; ++n) {
        const QString mapped = ini.readString(settings::program::PortDevice.section(), settings::program::PortDevice.name(n));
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

bool parseLinkOptions(const Args &a, LinkOptions &o, QString &error)
{
    if (!intOption(a, QStringLiteral("port"), 1, 255, o.port, error) || !intOption(a, QStringLiteral("retry"), 0, 1000, o.retries, error)
        || !intOption(a, QStringLiteral("connect-timeout"), 1, 3600, o.connectTimeout, error))
        return false;
    if (o.port && a.values.contains(QStringLiteral("device"))) {
        error = QStringLiteral("--port and --device exclude each other");
        return false;
    }
    o.device = a.value(QStringLiteral("device"));
    o.verbose = a.has(QStringLiteral("verbose"));
    return true;
}

Session::Session(const LinkOptions &options, bool autoClock)
    : ui(options.verbose), prompter(options.retries, options.verbose), m_options(options), m_ini(paths::mainIni())
{
    QDir().mkpath(paths::dataFolder());
    QDir().mkpath(paths::configFolder());
    setPrompter(&prompter);
    status::setGeneralSink([this](const QString &text) { ui.generalStatus(text); });
    m_station = std::make_unique<station::Station>(ui, m_ini, station::Station::Options{paths::programFolder(), autoClock, QStringLiteral("zarvo-cli " ZARVO_VERSION)});
    // SIGINT and SIGTERM ask for a stop: the link's cancel ends the transfer in hand at its
    // next step, and the command ends once it has returned.
    QObject::connect(&m_signals, &StopSignals::received, [this] {
        link().state().cancel = true;
        m_stopRequested = true;
    });
}

Session::~Session()
{
    m_station.reset(); // ends the link first, while the interface it reports to lives
    status::setGeneralSink({});
    setPrompter(nullptr);
}

devlink::DeviceLink &Session::link() { return m_station->link(); }
const devlink::DeviceLink &Session::link() const { return m_station->link(); }

QString Session::resolveDevice()
{
    if (m_options.device.isEmpty())
        return {};
    if (!QFileInfo::exists(m_options.device))
        return QStringLiteral("device %1 does not exist").arg(m_options.device);
    m_options.port = portOfDevice(m_ini, m_options.device);
    if (!m_options.port)
        return QStringLiteral("no free port number in [Ports] for %1").arg(m_options.device);
    return {};
}

void Session::startup()
{
    link().startupPortCheck();
    if (m_options.port && link().openPort() != m_options.port && !m_stopRequested)
        link().COM_PortSelect(m_options.port, false);
}

bool Session::onPort() const
{
    return link().state().connected() && (!m_options.port || link().openPort() == m_options.port);
}

bool Session::connected()
{
    if (onPort() || m_stopRequested) {
        link().showPosted();
        return onPort();
    }
    // The program's loop runs until the link says something that makes it connected, a signal
    // asks to stop, or the time runs out.
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(m_station.get(), &station::Station::linkChanged, &loop, [&] {
        if (onPort())
            loop.quit();
    });
    QObject::connect(&m_signals, &StopSignals::received, &loop, &QEventLoop::quit);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        // A registrar still sending a killed program's reply is there: the time to answer
        // counts again once its line falls silent.
        if (link().state().lineSettling)
            limit.start();
        else
            loop.quit();
    });
    limit.start(m_options.connectTimeout * 1000);
    loop.exec();
    link().showPosted(); // the version's line comes before whatever the command does next
    return onPort();
}

void Session::waitFor(const std::function<bool(QEventLoop &)> &start)
{
    QEventLoop loop;
    if (start(loop))
        loop.exec();
}

QString Session::noRegistrar() const
{
    const QList<int> found = link().foundPorts();
    const int port = m_options.port;
    if (port) {
        if (!found.contains(port))
            return QStringLiteral("port COM%1 does not exist (see [Ports] in %2)").arg(port).arg(paths::mainIni());
        if (link().openPort() != port)
            return QStringLiteral("port COM%1 (%2) could not be opened").arg(port).arg(link().foundPortDetails().value(found.indexOf(port)).path);
        return QStringLiteral("no registrar answered on COM%1").arg(port);
    }
    if (found.isEmpty())
        return QStringLiteral("no serial port found (see [Ports] in %1)").arg(paths::mainIni());
    if (!link().openPort())
        return QStringLiteral("no port could be opened");
    return QStringLiteral("no registrar answered on COM%1").arg(link().openPort());
}

void Session::waitForStop()
{
    // The station's schedule and the link live on this thread's event loop, which runs until a
    // signal asks to stop (the session's own handler has marked the stop by then).
    if (m_stopRequested)
        return;
    QEventLoop loop;
    QObject::connect(&m_signals, &StopSignals::received, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace cli
