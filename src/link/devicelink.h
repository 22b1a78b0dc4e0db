// The device link as the main window and the command-line program own it: port choice and the
// memory of ports, around the link thread (which owns the port `Comm1`), the shared LinkState
// and the UI-side requests (LinkProc).
//
// Construct, use and destroy on the UI thread. Methods named as the program's operations
// (PortOpen, PortClose, COM_PortSelect...) run on the UI thread; the link thread reaches the
// port choice, port memory and close through synchronised calls (PortOwner). Shutdown is two
// steps so the window can store its state between them: shutdownBegin() (cancel, family none,
// end the thread) and shutdownEnd() (close the port, wait for the thread).
#pragma once

#include "link/linkprocedures.h"
#include "link/linkstate.h"
#include "link/linkthread.h"
#include "link/linkui.h"
#include "link/portlist.h"

#include <QSet>
#include <QTimer>
#include <mutex>

class IniFile;

namespace devlink {

class DeviceLink : private PortOwner
{
public:
    // The port list is compared this often for adapters plugged in or pulled.
    static constexpr int kDeviceWatchMs = 1000;
    // Start-up waits this long for the first port listing before it says no ports were found.
    static constexpr int kPortListWaitMs = 3000;
    // The window waits this long for the link thread to end when it closes.
    static constexpr int kThreadEndMs = 5000;

    // mainIni is the UI thread's settings object; the link thread opens its own on the same file.
    DeviceLink(LinkUi &ui, IniFile &mainIni);
    ~DeviceLink();

    // The UI-side requests (downloads, screen, clock, keys) and what is known of the registrar.
    LinkProc &proc() { return m_proc; }
    LinkState &state() { return m_state; }
    const LinkState &state() const { return m_state; }

    // Start-up: load the remembered ports, list the ports, open one, report when none opened.
    void startupPortCheck();
    // Compares the port list every intervalMs and asks the link thread to re-list when it changed.
    void startDeviceWatch(int intervalMs = kDeviceWatchMs);

    bool PortOpen(int port, bool silent);
    void PortClose();
    void COM_PortSelect(int port, bool silent);
    // The cancel button: ends the current wait and says so in the general status.
    void cancelPressed();

    void shutdownBegin();
    void shutdownEnd();

    bool portEnabled() const { return m_thread.portEnabled(); }
    bool threadRunning() const { return m_thread.running(); }
    int openPort() const { return m_state.openPort; }
    QList<int> foundPorts() const;
    QList<ports::FoundPort> foundPortDetails() const;
    QList<int> rememberedPorts() const { return m_remembered.list(); }
    // The last open of this device failed because it refused this user (reported once).
    bool deniedDevice(const QString &path) const { return m_denied.contains(path); }

private:
    // PortOwner: synchronised calls of the link thread (UI thread).
    void choosePort(const ports::Listing &listing) override;
    void rememberPort() override;
    // The port failed under the link (a write went nowhere): closed, and the ports are listed
    // again at the next device check even if they look unchanged, so a cable pulled and put
    // back between two checks still reconnects.
    void portLost() override;

    void checkDevicesChanged();
    // Abort/Retry/Ignore about a port: true for Retry; Abort ends the program.
    bool retryAsked(const QString &question);

    LinkUi &m_ui;
    IniFile &m_ini;
    LinkState m_state;
    TLinkThread m_thread;
    LinkProc m_proc;
    mutable std::mutex m_portsMutex;
    ports::Listing m_found, m_previous;
    ports::RememberedPorts m_remembered;
    QSet<QString> m_denied; // devices that refused this user, each reported once
    QTimer m_watch;
    QString m_watchSignature;
    bool m_shutDown = false;
};

} // namespace devlink
