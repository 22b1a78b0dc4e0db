/*
 * Gathers raises into a pending Update under a per-signal mutex and wakes the owning window once
 * per batch, whichever thread raised. A global registry owns the numbered signals, and one atomic
 * pointer names the main table's signal.
 */
#include "refreshsignals.h"

#include <QMetaObject>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

void RefreshSignal::raise()
{
    bool first;
    {
        std::lock_guard lock(m_mutex);
        // Only the change from nothing pending to something pending wakes, so repeated raises
        // before take() post a single wake-up.
        first = !m_pending.any();
        m_pending.whole = true;
    }
    if (first)
        wake();
}

void RefreshSignal::raiseRows(qint64 end)
{
    bool first;
    {
        std::lock_guard lock(m_mutex);
        first = !m_pending.any();
        // A negative end clamps to 0, so a raise of rows always counts as pending; the furthest
        // end wins, e.g. raises to 10 then 4 leave 10.
        m_pending.rowsEnd = std::max(m_pending.rowsEnd, std::max<qint64>(end, 0));
    }
    if (first)
        wake();
}

RefreshSignal::Update RefreshSignal::take()
{
    std::lock_guard lock(m_mutex);
    // Returns the gathered update and resets it in one locked step, so a raise that races with it
    // lands in the next batch.
    return std::exchange(m_pending, Update());
}

bool RefreshSignal::pending() const
{
    std::lock_guard lock(m_mutex);
    return m_pending.any();
}

void RefreshSignal::wake()
{
    // QPointer yields null once the context is destroyed, so wake-ups for a closed window are
    // dropped.
    if (m_wake)
        if (QObject *context = m_context.data())
            QMetaObject::invokeMethod(context, m_wake, Qt::QueuedConnection);
}

void RefreshSignal::setWake(QObject *context, std::function<void()> wake)
{
    m_context = context;
    m_wake = std::move(wake);
}

namespace {
std::mutex g_mutex;
std::vector<std::unique_ptr<RefreshSignal>> g_signals;
int g_counter = 1;
} // namespace

RefreshSignal *NewRefreshEvent()
{
    std::lock_guard lock(g_mutex);
    // The counter is never reused: after three signals, deleting one and creating another gives
    // RefreshEvent4.
    g_signals.push_back(std::make_unique<RefreshSignal>(QStringLiteral("RefreshEvent") + QString::number(g_counter++)));
    return g_signals.back().get();
}

void DeleteRefreshEvent(RefreshSignal *signal)
{
    std::lock_guard lock(g_mutex);
    // The registry owns the signal, so the pointer is dangling once this returns.
    std::erase_if(g_signals, [signal](const auto &p) { return p.get() == signal; });
}

void SetRefreshEvents()
{
    std::lock_guard lock(g_mutex);
    for (auto &s : g_signals)
        s->raise();
}

int refreshSignalCount()
{
    std::lock_guard lock(g_mutex);
    return int(g_signals.size());
}

void clearRefreshSignals()
{
    std::lock_guard lock(g_mutex);
    g_signals.clear();
}

namespace {
std::atomic<RefreshSignal *> g_table{nullptr};
}

RefreshSignal *tableRefreshSignal() { return g_table.load(); }
void setTableRefreshSignal(RefreshSignal *signal) { g_table.store(signal); }

void raiseTableRefresh()
{
    if (RefreshSignal *s = g_table.load())
        s->raise();
}
