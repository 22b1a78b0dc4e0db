// The device link as the main window owns it: the port `Comm1`, the shared LinkState, the link
// thread, the UI-side request helpers, and port discovery and selection.
//
// Construct, use and destroy on the UI thread. Methods named as the program's operations
// (PortOpen, PortClose, COM_PortSelect...) run on the UI thread; the link thread reaches the
// port choice, port memory and close through synchronised calls. Shutdown is two steps so the
// window can store its state between them: shutdownBegin() (cancel, family none, end the
// thread) and shutdownEnd() (close the port, wait for the thread).
#pragma once

#include "link/comm.h"
#include "link/linkprocedures.h"
#include "link/linkstate.h"
#include "link/linkthread.h"
#include "link/linkui.h"
#include "link/portlist.h"
#include "link/uisync.h"

#include <QTimer>
#include <memory>
#include <mutex>

class IniFile;

class DeviceLink
{
public:
    // mainIni is the UI thread's settings object; the link thread opens its own on the same file.
    DeviceLink(LinkUi &ui, IniFile &mainIni);
    ~DeviceLink();

    TComm Comm1;
    LinkState state;
    LinkUi &ui;
    UiSync sync;
    TLinkThread thread;
    LinkProc proc;

    // Start-up: load the remembered ports, list the ports, open one, report when none opened.
    void startupPortCheck();
    // Compares the port list once a second and asks the link thread to re-list when it changed.
    void startDeviceWatch(int intervalMs = 1000);
    void checkDevicesChanged();

    bool PortOpen(int port, bool silent);
    void PortClose();
    // The port failed under the link (a write went nowhere): closed, and the ports are listed
    // again at the next device check even if they look unchanged, so a cable pulled and put
    // back between two checks still reconnects.
    void portLost();
    void COM_PortSelect(int port, bool silent);
    // The cancel button: ends the current wait and says so in the general status.
    void cancelPressed();

    void shutdownBegin();
    void shutdownEnd();

    QList<int> foundPorts() const;
    QList<ports::FoundPort> foundPortDetails() const;
    QList<int> rememberedPorts() const { return m_remembered.list(); }
    int openPort() const { return state.openPort; }
    IniFile &mainIni() const { return m_ini; }

    // Synchronised calls of the link thread (UI thread).
    void choosePort(const ports::Listing &listing);
    void rememberPort();

private:
    // Abort/Retry/Ignore about a port: true for Retry; Abort ends the program.
    bool retryAsked(const QString &question);

    IniFile &m_ini;
    mutable std::mutex m_portsMutex;
    ports::Listing m_found, m_previous;
    ports::RememberedPorts m_remembered;
    QTimer m_watch;
    QString m_watchSignature;
    bool m_shutDown = false;
};
