#include "link/devicelink.h"

#include "base/inifile.h"
#include "base/lang.h"
#include "base/logging.h"
#include "base/prompter.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <sys/stat.h>

namespace {
QString portQuestion(int port, const char *ruTail, const char *enTail)
{
    return tr2("Выбранный COM-порт (COM", "Choose COM-port (COM") + QString::number(port) + tr2(ruTail, enTail);
}
} // namespace

DeviceLink::DeviceLink(LinkUi &linkUi, IniFile &mainIni)
    : ui(linkUi), thread(*this), proc(thread, state), m_ini(mainIni)
{
    Comm1.SetReadTimeout(2000);
    Comm1.SetBaudRate(br38400);
    Comm1.SetParity(paNone);
    Comm1.SetStopBits(sb10);
    Comm1.SetDataBits(da8);
    Comm1.SetFlowControl(fcNone);
    m_remembered.load(m_ini);
    QObject::connect(&m_watch, &QTimer::timeout, [this] { checkDevicesChanged(); });
    thread.start();
}

DeviceLink::~DeviceLink()
{
    if (!m_shutDown) {
        shutdownBegin();
        shutdownEnd();
    }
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

void DeviceLink::startupPortCheck()
{
    m_remembered.load(m_ini);
    thread.signal(TLinkThread::CheckDeviceConnect);
    pumpFor(20);
    if (waitPumping(thread.ComPortListCreated, 3000) != 0)
        prompter().message(tr2("Не удалось определить наличие COM-портов!\nРабота с прибором невозможна!",
                               "Could not detect the presence of COM ports!\nWorking with the device is impossible!"));
    if (!Comm1.Enabled()) {
        const QString first = m_remembered.list().isEmpty() ? QString() : QString::number(m_remembered.list().first());
        prompter().message(tr2("Не удалось открыть порт COM", "The COM ") + first
                           + tr2(" (отсутствует на компьютере, возможно прибор не подключен)!\nПодключите прибор и выберите номер его COM-порта!",
                                 " could not be opened!\nConnect the device and select its COM port number!"));
        ui.setPortText(QStringLiteral("COMx"));
    }
}

void DeviceLink::startDeviceWatch(int intervalMs)
{
    checkDevicesChanged();
    m_watch.start(intervalMs);
}

void DeviceLink::checkDevicesChanged()
{
    // The device behind a path counts too: a cable pulled and put back between two checks
    // gives the same path but a new device node, and the port must be opened again.
    QString signature;
    for (const ports::FoundPort &p : ports::listPorts(m_ini).ports) {
        struct stat st = {};
        const bool known = ::stat(QFile::encodeName(p.path).constData(), &st) == 0;
        signature += QString::number(p.number) + '=' + p.path + '>' + QFileInfo(p.path).canonicalFilePath() + '#'
                     + QString::number(known ? qulonglong(st.st_ino) : 0) + '\n';
    }
    if (signature == m_watchSignature)
        return;
    const bool first = m_watchSignature.isNull();
    m_watchSignature = signature.isNull() ? QStringLiteral("") : signature;
    if (!first)
        thread.signal(TLinkThread::CheckDeviceConnect);
}

void DeviceLink::portLost()
{
    PortClose();
    m_watchSignature = QStringLiteral("<lost>");
}

void DeviceLink::PortClose()
{
    try {
        state.openPort = 0;
        Comm1.Close();
        state.setFamily(proto::Family::None);
        ui.setPortText(QStringLiteral("COMx"));
    } catch (const std::exception &) {
        reportException(QStringLiteral("Exception in Form1::PortClose()"));
    }
}

bool DeviceLink::retryAsked(const QString &question)
{
    const auto answer = prompter().ask(Prompter::Exclamation, question,
                                       Prompter::Abort | Prompter::Retry | Prompter::Ignore, Prompter::Retry);
    if (answer == Prompter::Abort)
        ui.abortProgram(1);
    return answer == Prompter::Retry;
}

bool DeviceLink::PortOpen(int port, bool silent)
{
    try {
        for (;;) {
            state.setFamily(proto::Family::None);
            QString path;
            {
                std::lock_guard g(m_portsMutex);
                path = m_found.pathOf(port);
            }
            if (path.isEmpty()) {
                if (silent)
                    return false;
                if (!retryAsked(portQuestion(port, ") не существует.\nОбмен с регистратором невозможен.\nПродолжить выполнение?",
                                             ") not exist.\nLink with registrar is impossible.\nContinue?")))
                    return false;
                ui.portsChanged();
                continue;
            }
            for (;;) {
                while (Comm1.Enabled()) {
                    PortClose();
                    pumpFor(500);
                }
                Comm1.SetDeviceName(path);
                Comm1.Open();
                if (Comm1.Enabled())
                    break;
                if (silent)
                    return false;
                if (!retryAsked(portQuestion(port, ") открыт другой программой.\nОбмен с регистратором невозможен.\nПродолжить выполнение?",
                                             ") in use.\nLink with registrar is impossible.\nContinue?")))
                    return false;
            }
            Comm1.SetRTSState(false);
            pumpFor(5);
            ui.setPortText(QStringLiteral("COM%1").arg(port));
            state.openPort = port;
            state.cancel = false;
            pumpFor(200);
            thread.signal(TLinkThread::RdVersion);
            return true;
        }
    } catch (const std::exception &e) {
        qCWarning(lcLink) << "PortOpen:" << e.what();
        reportException(QStringLiteral("Exception in Form1::PortOpen()"));
        return false;
    }
}

void DeviceLink::COM_PortSelect(int port, bool silent)
{
    try {
        PortOpen(port, silent);
        const int open = state.openPort;
        ui.generalStatus(tr2("Выбран порт (", "Port selected (") + (open ? QStringLiteral("COM%1").arg(open) : QStringLiteral("COMx"))
                         + ')');
    } catch (const std::exception &) {
        reportException(QStringLiteral("Exception in Form1::COM_PortSelect()"));
    }
}

void DeviceLink::cancelPressed()
{
    state.cancel = true;
    ui.generalStatus(tr2("Нажата кнопка отмены", "Pressed the cancel button"));
}

void DeviceLink::choosePort(const ports::Listing &listing)
{
    ports::storeMappings(m_ini, listing.newMappings);
    QList<int> found, previous;
    {
        std::lock_guard g(m_portsMutex);
        m_previous = m_found;
        m_found = listing;
        found = m_found.numbers();
        previous = m_previous.numbers();
    }
    ui.portsChanged();
    // Same count with the port open: nothing to do. With no port open a device may have come
    // back before its absence was noticed (a cable pulled and put back), so choose again.
    if (found.size() == previous.size() && Comm1.Enabled())
        return;
    if (!Comm1.Enabled())
        state.setFamily(proto::Family::None);
    if (!state.connected() && found.size() > previous.size()) {
        int candidate = 0;
        if (!previous.isEmpty())
            for (int i = 0; i < found.size() && !candidate; ++i)
                if (i >= previous.size() || found[i] != previous[i])
                    candidate = found[i];
        if (candidate)
            for (int attempt = 0; attempt < 5; ++attempt) {
                COM_PortSelect(candidate, true);
                if (state.openPort == candidate)
                    break;
                pumpFor(2000);
            }
    } else if (found.size() < previous.size()) {
        PortClose();
        ui.generalStatus(tr2("Прибор отключен", "The instrument is disconnected"));
        ui.showLinkStatus(QString());
        state.setFamily(proto::Family::None);
    } else if (Comm1.Enabled()) {
        return;
    }
    // A port opened above (the new one) stays; otherwise the remembered ports come first.
    for (int port : m_remembered.list()) {
        if (Comm1.Enabled())
            return;
        if (found.contains(port))
            COM_PortSelect(port, true);
    }
    if (Comm1.Enabled() || !m_remembered.list().isEmpty())
        return;
    for (auto it = found.crbegin(); it != found.crend() && !Comm1.Enabled(); ++it)
        COM_PortSelect(*it, true);
}

void DeviceLink::rememberPort() { m_remembered.remember(m_ini, state.openPort); }

void DeviceLink::shutdownBegin()
{
    m_watch.stop();
    state.cancel = true;
    state.setFamily(proto::Family::None);
    sync.stop(); // the window is closing: no more calls into it from the link thread
    thread.signal(TLinkThread::TerminateEvent);
}

void DeviceLink::shutdownEnd()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    PortClose();
    thread.finish(5000);
}
