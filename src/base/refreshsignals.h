// Refresh signals: windows showing archive data own one each and redraw when it was raised.
// Raising several times before the window looks yields one redraw. A window either polls it
// on a timer or is woken by it: the first raise after a look calls the wake-up on the
// window's thread, which arms the window's short delayed update.
// A raise says "read everything again"; a raise of rows says only that readings up to an end
// now count in the process the window shows, so the window reads those and nothing else. What
// was raised until the window looks is gathered into one update: everything if any raise
// asked for it, else the furthest end of rows.
// Raise from any thread; create, delete, set the wake-up and test on the UI thread.
#pragma once
#include <QPointer>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <mutex>

class RefreshSignal
{
public:
    explicit RefreshSignal(QString name) : m_name(std::move(name)) {}
    const QString &name() const { return m_name; }
    void raise();
    // Readings [.., end) of the shown process now count (a commit appended them).
    void raiseRows(qint64 end);
    // Auto-reset: true once per raise (or run of raises), whatever was raised.
    bool test() { return take().any(); }

    struct Update
    {
        bool whole = false; // read everything again
        qint64 rowsEnd = -1; // else, when not negative: read the readings up to here
        bool any() const { return whole || rowsEnd >= 0; }
    };
    // Auto-reset: what was raised since the last look.
    Update take();
    // Raised and not looked at yet (tests wait for a window to have taken its update).
    bool pending() const;
    // Called queued on context's thread at the first raise after a test(); dropped once
    // context is gone. Set before the signal is handed to other threads.
    void setWake(QObject *context, std::function<void()> wake);

private:
    void wake();

    QString m_name;
    mutable std::mutex m_mutex;
    Update m_pending;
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
