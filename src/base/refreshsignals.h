// Refresh signals: windows showing archive data own one each and redraw when it was raised.
// Raising several times before the window looks yields one redraw. A window either polls it
// on a timer or is woken by it: the first raise after a look calls the wake-up on the
// window's thread, which arms the window's short delayed update.
// Raise from any thread; create, delete, set the wake-up and test on the UI thread.
#pragma once
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>

class RefreshSignal
{
public:
    explicit RefreshSignal(QString name) : m_name(std::move(name)) {}
    const QString &name() const { return m_name; }
    void raise();
    // Auto-reset: true once per raise (or run of raises).
    bool test() { return m_raised.exchange(false, std::memory_order_acq_rel); }
    // Called queued on context's thread at the first raise after a test(); dropped once
    // context is gone. Set before the signal is handed to other threads.
    void setWake(QObject *context, std::function<void()> wake);

private:
    QString m_name;
    std::atomic<bool> m_raised{false};
    QPointer<QObject> m_context;
    std::function<void()> m_wake;
};

// Registry of the signals in creation order; names are "RefreshEvent" + a counter from 1.
RefreshSignal *NewRefreshEvent();
void DeleteRefreshEvent(RefreshSignal *signal);
void SetRefreshEvents();
int refreshSignalCount();
void clearRefreshSignals(); // start-up, before the first signal is registered

// The main window's table refresh signal (nullptr before the main window made it). Windows
// that change what the table shows raise it directly.
RefreshSignal *tableRefreshSignal();
void setTableRefreshSignal(RefreshSignal *signal);
void raiseTableRefresh();
