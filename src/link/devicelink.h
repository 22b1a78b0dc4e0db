// The device link as the main window and the command-line program own it: port choice and the
// memory of ports, around the link thread (which owns the port `Comm1`), the shared LinkState
// and the UI-side requests (LinkProc).
//
// Construct and destroy on the UI thread. The port operations (PortOpen, PortClose,
// COM_PortSelect) run on the UI thread for the menus and on the link thread for its port
// choice, port memory and lost port (PortOwner): one lock keeps them, the port lists and the
// link's own settings object on the ports apart, and what they show is posted to the UI
// thread. Shutdown is two steps so the window can store its state between them:
// shutdownBegin() (cancel, family none, end the thread) and shutdownEnd() (close the port,
// wait for the thread).
#pragma once

#include "link/linkprocedures.h"
#include "link/linkstate.h"
#include "link/linkthread.h"
#include "link/linkui.h"
#include "link/portlist.h"

#include <QSet>
#include <QTimer>
#include <functional>
#include <mutex>

#include "base/inifile.h"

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

    // mainIni names the program's settings file; the ports are read and remembered through an
    // object of the link's own on that file, which any thread uses under the port lock.
    DeviceLink(LinkUi &ui, IniFile &mainIni);
    ~DeviceLink();

    // The UI-side requests (downloads, screen, clock, keys) and what is known of the registrar.
    LinkProc &proc() { return m_proc; }
    LinkState &state() { return m_state; }
    const LinkState &state() const { return m_state; }

    // Start-up: load the remembered ports, list the ports, open one, report when none opened.
    // Waits up to kPortListWaitMs for the listing without serving events (the command line and
    // tests, which go on once a port is chosen).
    void startupPortCheck();
    // The same check for a driver whose thread must keep turning (the window): returns at once;
    // the listing and the port choice run on the link thread, and once they ended (or after
    // kPortListWaitMs without a listing) the same messages are shown on this thread and
    // `checked` runs there.
    void beginStartupPortCheck(std::function<void()> checked);
    // A check begun above has not reported yet.
    bool startupCheckPending() const { return m_startupPending; }
    // Compares the port list every intervalMs and asks the link thread to re-list when it changed.
    void startDeviceWatch(int intervalMs = kDeviceWatchMs);

    bool PortOpen(int port, bool silent);
    void PortClose();
    // Closes the open port and opens `port`. The closed port gets kReopenPauseMs before it is
    // opened again: on the link thread by a plain pause, on the UI thread (a menu) by a timer,
    // so the window keeps turning meanwhile and the selection is done when the timer fires (a
    // second selection meanwhile replaces the first).
    void COM_PortSelect(int port, bool silent);
    // A selection from the UI thread waits for its pause before the reopen.
    bool reopenPending() const { return m_reopen.isActive(); }
    static constexpr int kReopenPauseMs = 500;
    // The cancel button: ends the current wait and says so in the general status.
    void cancelPressed();

    void shutdownBegin();
    void shutdownEnd();

    bool portEnabled() const { return m_thread.portEnabled(); }
    // UI thread: shows now what the link has posted so far (a driver that saw the registrar
    // connect shows its version before what it does next).
    void showPosted() { m_thread.flushUi(); }
    bool threadRunning() const { return m_thread.running(); }
    int openPort() const { return m_state.openPort; }
    QList<int> foundPorts() const;
    QList<ports::FoundPort> foundPortDetails() const;
    QList<int> rememberedPorts() const
    {
        std::lock_guard g(m_portsMutex);
        return m_remembered.list();
    }
    // The last open of this device failed because it refused this user (reported once).
    bool deniedDevice(const QString &path) const
    {
        std::lock_guard g(m_portsMutex);
        return m_denied.contains(path);
    }

private:
    // PortOwner: called on the link thread.
    void choosePort(const ports::Listing &listing) override;
    void rememberPort() override;
    // The port failed under the link (a write went nowhere): closed, and the ports are listed
    // again at the next device check even if they look unchanged, so a cable pulled and put
    // back between two checks still reconnects.
    void portLost() override;
    void listingHandled() override;

    void checkDevicesChanged();
    // The end of the start-up check: the listing came (listed) or its time ran out.
    void startupChecked(bool listed);
    void reportStartupPorts(bool listed);
    // Abort/Retry/Ignore about a port: true for Retry; Abort ends the program.
    bool retryAsked(const QString &question);
    // Shows on the UI thread what the link's port work says (at once when called there).
    void ui(std::function<void(LinkUi &)> fn);

    LinkUi &m_ui;
    IniFile m_ini; // the link's own on the settings file; under m_portsMutex
    LinkState m_state;
    TLinkThread m_thread;
    LinkProc m_proc;
    mutable std::recursive_mutex m_portsMutex;
    ports::Listing m_found, m_previous;
    ports::RememberedPorts m_remembered;
    QSet<QString> m_denied; // devices that refused this user, each reported once
    QTimer m_watch;
    QTimer m_listWait; // UI thread: the start-up check's limit
    bool m_startupPending = false;
    std::function<void()> m_startupChecked;
    QTimer m_reopen;   // UI thread: the pause of a port selection before its reopen
    std::function<void()> m_reopenWith;
    QString m_watchSignature; // under m_portsMutex
    bool m_shutDown = false;
};

} // namespace devlink
