/*
 * Keeps one serial port open to the registrar for the window and the command line. It lists the
 * ports through the link thread, picks one to open, reopens a port after a pause and reports what
 * it found. Listings come back from TLinkThread through the PortOwner callbacks, which run on the
 * link thread, while menus call PortOpen, PortClose and COM_PortSelect on the UI thread. The
 * recursive m_portsMutex serialises both sides and guards the listings, the remembered ports and
 * the watch signature. Anything shown is posted through ui(), and shutdownBegin must run before
 * shutdownEnd.
 */
#include "link/devicelink.h"

#include "base/failuretexts.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/logging.h"
#include "base/prompter.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <thread>
#include <sys/stat.h>

namespace devlink {

namespace {
// A port that appeared is tried this many times, this far apart: a freshly plugged adapter may
// not open at once.
constexpr int kNewPortAttempts = 5;
// With 5 attempts, a port that never opens costs five selections and five 2000 ms sleeps, about 10
// s, because the loop also sleeps after the last failure.
constexpr int kNewPortRetryMs = 2000;

// Joins the fixed prefix, the port number and a tail, each given in both languages to tr2; port 3
// with the English tail " in use..." reads "Choose COM-port (COM3) in use...".
QString portQuestion(int port, const char *ruTail, const char *enTail)
{
    return tr2("Выбранный COM-порт (COM", "Choose COM-port (COM") + QString::number(port) + tr2(ruTail, enTail);
}
} // namespace

// DeviceLink posts this only the first time a path refuses, so a refusal is not repeated on every
// retry.
void LinkUi::portDenied(const QString &path) { generalStatus(deviceDeniedText(path)); }

// The members are built in declaration order: m_state comes before m_thread and m_thread before
// m_proc, so each reference handed on already points at a constructed member.
DeviceLink::DeviceLink(LinkUi &linkUi, IniFile &mainIni)
    : m_ui(linkUi), m_ini(mainIni.path()), m_thread(m_state, linkUi, *this, mainIni.path()), m_proc(m_thread, m_state)
{
    // No lock is needed here because the link thread is not started until the end of the
    // constructor.
    m_remembered.load(m_ini);
    QObject::connect(&m_watch, &QTimer::timeout, [this] { checkDevicesChanged(); });
    m_listWait.setSingleShot(true);
    QObject::connect(&m_listWait, &QTimer::timeout, [this] { startupChecked(false); });
    m_reopen.setSingleShot(true);
    // The callback is exchanged out before it runs, so a selection that stores a new m_reopenWith
    // during the call is not wiped afterwards.
    QObject::connect(&m_reopen, &QTimer::timeout, [this] {
        if (auto reopen = std::exchange(m_reopenWith, {}))
            reopen();
    });
    // The thread starts last, after the timers are wired and the remembered ports are loaded, so
    // its callbacks find a complete object.
    m_thread.start();
}

DeviceLink::~DeviceLink()
{
    // This covers an owner that never ran the two-step shutdown; shutdownEnd sets m_shutDown, so a
    // completed shutdown is not repeated.
    if (!m_shutDown) {
        shutdownBegin();
        shutdownEnd();
    }
}

void DeviceLink::ui(std::function<void(LinkUi &)> fn)
{
    // fn is moved into the posted call, and m_ui is passed to it only when that call runs.
    m_thread.toUi([this, fn = std::move(fn)] { fn(m_ui); });
}

QList<int> DeviceLink::foundPorts() const
{
    std::lock_guard g(m_portsMutex);
    return m_found.numbers();
}

QList<ports::FoundPort> DeviceLink::foundPortDetails() const
{
    std::lock_guard g(m_portsMutex);
    return m_found.ports;
}

// The lock is needed here because the link thread is already running and may read the remembered
// ports.
void DeviceLink::startupPortCheck()
{
    {
        std::lock_guard g(m_portsMutex);
        m_remembered.load(m_ini);
    }
    m_thread.requestPortList();
    // The listing and the port choice run on the link thread and ask nothing of this one.
    const bool listed = m_thread.waitReplyBlocking(TLinkThread::ComPortListCreated, kPortListWaitMs);
    // Runs what the port choice posted before the report below, so its messages appear ahead of
    // the start-up warnings.
    m_thread.flushUi();
    reportStartupPorts(listed);
}

void DeviceLink::beginStartupPortCheck(std::function<void()> checked)
{
    {
        std::lock_guard g(m_portsMutex);
        m_remembered.load(m_ini);
    }
    // The pending flag and the callback are set before the request, so a listingHandled that
    // arrives at once still finds the check pending.
    m_startupPending = true;
    m_startupChecked = std::move(checked);
    m_listWait.start(kPortListWaitMs);
    m_thread.requestPortList();
}

void DeviceLink::listingHandled()
{
    // Posted after what the port choice showed, so the check reports after it.
    ui([this](LinkUi &) { startupChecked(true); });
}

void DeviceLink::startupChecked(bool listed)
{
    // Whichever of the listing and the timer comes second finds the flag already cleared and
    // returns, so the report and `checked` run once.
    if (!std::exchange(m_startupPending, false))
        return;
    m_listWait.stop();
    reportStartupPorts(listed);
    // The callback is cleared before it runs, so it cannot be run a second time.
    if (auto checked = std::exchange(m_startupChecked, {}))
        checked();
}

void DeviceLink::reportStartupPorts(bool listed)
{
    if (!listed)
        prompter().message(tr2("Не удалось определить наличие COM-портов!\nРабота с прибором невозможна!",
                               "Could not detect the presence of COM ports!\nWorking with the device is impossible!"));
    // Names only the first remembered port; with remembered [4, 2] the message reads "The COM 4
    // could not be opened", and with none remembered the number is empty.
    if (!m_thread.portEnabled()) {
        const QList<int> remembered = rememberedPorts();
        const QString first = remembered.isEmpty() ? QString() : QString::number(remembered.first());
        prompter().message(tr2("Не удалось открыть порт COM", "The COM ") + first
                           + tr2(" (отсутствует на компьютере, возможно прибор не подключен)!\nПодключите прибор и выберите номер его COM-порта!",
                                 " could not be opened!\nConnect the device and select its COM port number!"));
        ui([](LinkUi &u) { u.setPortText(QStringLiteral("COMx")); });
    }
}

void DeviceLink::startDeviceWatch(int intervalMs)
{
    // The first check only records a baseline, because an unset signature does not request a
    // listing.
    checkDevicesChanged();
    m_watch.start(intervalMs);
}

void DeviceLink::checkDevicesChanged()
{
    // The device behind a path counts too: a cable pulled and put back between two checks
    // gives the same path but a new device node, and the port must be opened again.
    std::lock_guard g(m_portsMutex);
    // Builds one line per port, such as "3=/dev/ttyUSB0>/dev/ttyUSB0#1234", from the number, the
    // path, the resolved path and the inode.
    QString signature;
    for (const ports::FoundPort &p : ports::listPorts(m_ini).ports) {
        struct stat st = {};
        // A path that cannot be stat'ed contributes inode 0.
        const bool known = ::stat(QFile::encodeName(p.path).constData(), &st) == 0;
        signature += QString::number(p.number) + '=' + p.path + '>' + QFileInfo(p.path).canonicalFilePath() + '#'
                     + QString::number(known ? qulonglong(st.st_ino) : 0) + '\n';
    }
    if (signature == m_watchSignature)
        return;
    const bool first = m_watchSignature.isNull();
    // An empty listing leaves a null string; storing "" keeps the next check from being taken as
    // the first again.
    m_watchSignature = signature.isNull() ? QStringLiteral("") : signature;
    if (!first)
        m_thread.requestPortList();
}

void DeviceLink::portLost()
{
    std::lock_guard g(m_portsMutex);
    PortClose();
    // Every computed signature is either empty or ends in a newline, so "<lost>" never matches one
    // and the next check always requests a listing.
    m_watchSignature = QStringLiteral("<lost>");
}

void DeviceLink::PortClose()
{
    try {
        std::lock_guard g(m_portsMutex);
        // openPort is cleared before the thread closes the port, so readers never see a closed
        // port still reported as open.
        m_state.openPort = 0;
        m_thread.closePort();
        m_state.setFamily(proto::Family::None);
        ui([](LinkUi &u) { u.setPortText(QStringLiteral("COMx")); });
    } catch (const std::exception &) {
        reportException(failureText("Form1::PortClose"));
    }
}

bool DeviceLink::retryAsked(const QString &question)
{
    // Retry is the default answer.
    const auto answer = prompter().ask(Prompter::Exclamation, question,
                                       Prompter::Abort | Prompter::Retry | Prompter::Ignore, Prompter::Retry);
    // Abort posts the program's end and returns false like Ignore does.
    if (answer == Prompter::Abort)
        ui([](LinkUi &u) { u.abortProgram(1); });
    return answer == Prompter::Retry;
}

bool DeviceLink::PortOpen(int port, bool silent)
{
    try {
        std::lock_guard g(m_portsMutex);
        for (;;) {
            m_state.setFamily(proto::Family::None);
            // The path comes from the last listing and is empty for a number that listing did not
            // contain; after a Retry the UI is asked to refresh and the lookup runs again.
            const QString path = m_found.pathOf(port);
            if (path.isEmpty()) {
                if (silent)
                    return false;
                if (!retryAsked(portQuestion(port, ") не существует.\nОбмен с регистратором невозможен.\nПродолжить выполнение?",
                                             ") not exist.\nLink with registrar is impossible.\nContinue?")))
                    return false;
                ui([](LinkUi &u) { u.portsChanged(); });
                continue;
            }
            for (;;) {
                // Closes and pauses kReopenPauseMs until the thread reports the port disabled, so
                // the new open never overlaps the old port.
                while (m_thread.portEnabled()) {
                    PortClose();
                    std::this_thread::sleep_for(std::chrono::milliseconds(kReopenPauseMs));
                }
                // A successful open clears the refusal mark, so a later refusal of the same path
                // is reported again.
                if (m_thread.openPort(path)) {
                    m_denied.remove(path);
                    break;
                }
                if (m_thread.portDenied() && !m_denied.contains(path)) {
                    m_denied.insert(path);
                    ui([path](LinkUi &u) { u.portDenied(path); });
                }
                // A silent open gives up at the first failure without asking.
                if (silent)
                    return false;
                if (!retryAsked(portQuestion(port, ") открыт другой программой.\nОбмен с регистратором невозможен.\nПродолжить выполнение?",
                                             ") in use.\nLink with registrar is impossible.\nContinue?")))
                    return false;
            }
            ui([port](LinkUi &u) { u.setPortText(QStringLiteral("COM%1").arg(port)); });
            // openPort changes only after the open succeeded, and cancel is cleared so the version
            // request is not cut short.
            m_state.openPort = port;
            m_state.cancel = false;
            // Its request waits out the registrar's time on the fresh line on the link thread.
            m_thread.requestVersion();
            return true;
        }
    } catch (const std::exception &e) {
        qCWarning(lcLink) << "PortOpen:" << e.what();
        reportException(failureText("Form1::PortOpen"));
        return false;
    }
}

void DeviceLink::COM_PortSelect(int port, bool silent)
{
    try {
        // From a menu the pause before the reopen is a timer: the window goes on meanwhile.
        // A choice during the pause waits for the rest of it, in place of the one before.
        if (m_thread.onUiThread() && (m_reopen.isActive() || m_thread.portEnabled())) {
            // Only the first selection during a pause closes the port and starts the timer; later
            // ones only replace the stored selection.
            if (!m_reopen.isActive()) {
                PortClose();
                m_reopen.start(kReopenPauseMs);
            }
            m_reopenWith = [this, port, silent] { COM_PortSelect(port, silent); };
            return;
        }
        // On the link thread, or with no port open and no pause running, the port is opened right
        // away.
        std::lock_guard g(m_portsMutex);
        PortOpen(port, silent);
        // The status names m_state.openPort as it is after the attempt, and shows COMx when that
        // is 0.
        const int open = m_state.openPort;
        const QString text = tr2("Выбран порт (", "Port selected (") + (open ? QStringLiteral("COM%1").arg(open) : QStringLiteral("COMx"))
                             + ')';
        ui([text](LinkUi &u) { u.generalStatus(text); });
    } catch (const std::exception &) {
        reportException(failureText("Form1::COM_PortSelect"));
    }
}

void DeviceLink::cancelPressed()
{
    // The flag is polled by the download loops, which stop at their next check.
    m_state.cancel = true;
    ui([](LinkUi &u) { u.generalStatus(tr2("Нажата кнопка отмены", "Pressed the cancel button")); });
}

void DeviceLink::choosePort(const ports::Listing &listing)
{
    std::unique_lock g(m_portsMutex);
    // The new mappings are stored before anything else, so they persist even when the choice
    // returns early below.
    ports::storeMappings(m_ini, listing.newMappings);
    m_previous = m_found;
    m_found = listing;
    const QList<int> found = m_found.numbers(), previous = m_previous.numbers();
    ui([](LinkUi &u) { u.portsChanged(); });
    // Same count with the port open: nothing to do. With no port open a device may have come
    // back before its absence was noticed (a cable pulled and put back), so choose again.
    if (found.size() == previous.size() && m_thread.portEnabled())
        return;
    if (!m_thread.portEnabled())
        m_state.setFamily(proto::Family::None);
    // A new port with no registrar connected: the candidate is the first position where the lists
    // differ. Previous [1, 3] and found [1, 2, 3] give 2; previous [1] and found [1, 5] give 5. An
    // empty previous list leaves no candidate.
    if (!m_state.connected() && found.size() > previous.size()) {
        int candidate = 0;
        if (!previous.isEmpty())
            for (int i = 0; i < found.size() && !candidate; ++i)
                if (i >= previous.size() || found[i] != previous[i])
                    candidate = found[i];
        if (candidate)
            for (int attempt = 0; attempt < kNewPortAttempts; ++attempt) {
                COM_PortSelect(candidate, true);
                if (m_state.openPort == candidate)
                    break;
                // Not under the lock: the UI thread's device watch and menus go on meanwhile.
                g.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(kNewPortRetryMs));
                g.lock();
            }
    } else if (found.size() < previous.size()) {
        PortClose();
        ui([](LinkUi &u) {
            u.generalStatus(tr2("Прибор отключен", "The instrument is disconnected"));
            u.showLinkStatus(QString());
        });
        m_state.setFamily(proto::Family::None);
    } else if (m_thread.portEnabled()) {
        return;
    }
    // A port opened above (the new one) stays; otherwise the remembered ports come first.
    for (int port : m_remembered.list()) {
        if (m_thread.portEnabled())
            return;
        if (found.contains(port))
            COM_PortSelect(port, true);
    }
    // When ports are remembered but none of them opened, no other port is tried.
    if (m_thread.portEnabled() || !m_remembered.list().isEmpty())
        return;
    // With nothing remembered, the last-listed port is tried first, and the loop stops at the
    // first one that opens.
    for (auto it = found.crbegin(); it != found.crend() && !m_thread.portEnabled(); ++it)
        COM_PortSelect(*it, true);
}

void DeviceLink::rememberPort()
{
    std::lock_guard g(m_portsMutex);
    // Stores whatever openPort is now, so it must run after the open succeeded.
    m_remembered.remember(m_ini, m_state.openPort);
}

void DeviceLink::shutdownBegin()
{
    // The timers and the pending callbacks go first so that none of them fires during shutdown;
    // cancel then ends the running waits before the thread is stopped.
    m_watch.stop();
    m_listWait.stop();
    m_startupPending = false;
    m_startupChecked = {};
    m_reopen.stop();
    m_reopenWith = {};
    m_state.cancel = true;
    m_state.setFamily(proto::Family::None);
    m_thread.stop();
}

void DeviceLink::shutdownEnd()
{
    // Makes a second call, including the destructor's, do nothing.
    if (m_shutDown)
        return;
    m_shutDown = true;
    // The port is closed before waiting up to kThreadEndMs for the thread to end.
    PortClose();
    m_thread.finish(kThreadEndMs);
}

} // namespace devlink
