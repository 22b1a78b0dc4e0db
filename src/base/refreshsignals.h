// Refresh signals: windows showing archive data own one each, poll it on a timer and redraw
// when it was raised. Raising several times between two polls yields one redraw.
// Raise from any thread; create, delete and poll on the UI thread.
#pragma once
#include <QString>
#include <atomic>

class RefreshSignal
{
public:
    explicit RefreshSignal(QString name) : m_name(std::move(name)) {}
    const QString &name() const { return m_name; }
    void raise() { m_raised.store(true, std::memory_order_release); }
    // Auto-reset: true once per raise (or run of raises).
    bool test() { return m_raised.exchange(false, std::memory_order_acq_rel); }

private:
    QString m_name;
    std::atomic<bool> m_raised{false};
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
