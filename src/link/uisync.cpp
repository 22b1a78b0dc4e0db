/*
 * Runs functions on the thread that owns a private target QObject. UiPost queues a function and
 * returns, while UiSync queues one and blocks the caller on a condition variable until the queued
 * lambda has finished. Both share their stop state with the queued lambdas through a shared_ptr,
 * so a lambda that runs after stop() sees the flag and skips fn. In UiSync the Pending mutex
 * guards each Call's state: the lambda moves it from Queued to Running to Done. Once stopped, the
 * waiter marks a call that is still Queued as Dropped, so the lambda can never start it
 * afterwards.
 */
#include "link/uisync.h"

#include "link/linkevents.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <condition_variable>
#include <mutex>
#include <set>

namespace devlink {

// Shared by the UiSync and every queued lambda, so it stays alive if a lambda runs late; the mutex
// guards stopped and every Call's state, and cv wakes the waiters when a call is Done or on stop.
struct Pending
{
    std::mutex mutex;
    std::condition_variable cv;
    bool stopped = false;
};

struct UiSync::Call
{
    // Only the waiter sets Dropped, under the mutex, when stop came before the call started; the
    // lambda then returns without running fn.
    enum State { Queued, Running, Done, Dropped };
    State state = Queued;
};

UiPost::UiPost() : m_target(new QObject), m_stopped(std::make_shared<std::atomic<bool>>(false)) {}

UiPost::~UiPost()
{
    stop();
    delete m_target; // what is still queued goes with it
}

void UiPost::stop() { *m_stopped = true; }

bool UiPost::onUiThread() const { return QThread::currentThread() == m_target->thread(); }

void UiPost::post(std::function<void()> fn)
{
    if (*m_stopped)
        return;
    // On the UI thread the earlier posts are flushed first, so fn still runs after everything
    // posted before it and post order is kept.
    if (onUiThread()) {
        flush();
        fn();
        return;
    }
    QMetaObject::invokeMethod(
        m_target,
        [stopped = m_stopped, fn = std::move(fn)] {
            // The lambda holds its own share of the flag, so a stop() made after queuing still
            // keeps fn from running.
            if (!*stopped)
                fn();
        },
        Qt::QueuedConnection);
}

void UiPost::flush()
{
    if (onUiThread())
        QCoreApplication::sendPostedEvents(m_target, QEvent::MetaCall);
}

UiSync::UiSync() : m_target(new QObject), m_pending(std::make_shared<Pending>()) {}

UiSync::~UiSync()
{
    stop();
    delete m_target;
}

void UiSync::stop()
{
    m_stopped = true;
    {
        std::lock_guard g(m_pending->mutex);
        m_pending->stopped = true;
    }
    m_pending->cv.notify_all();
}

void UiSync::synchronize(const std::function<void()> &fn)
{
    // On the target's thread, waiting would deadlock because the queued lambda could only run
    // after this returns; fn runs directly, even after stop.
    if (QThread::currentThread() == m_target->thread()) {
        fn();
        return;
    }
    if (m_stopped)
        return;
    auto call = std::make_shared<Call>();
    auto pending = m_pending;
    QMetaObject::invokeMethod(
        m_target,
        [call, pending, fn] {
            {
                std::lock_guard g(pending->mutex);
                // Once stopped (shutdown) no queued call runs: it could open a box nobody answers.
                if (call->state != Call::Queued || pending->stopped)
                    return;
                call->state = Call::Running;
            }
            fn();
            {
                std::lock_guard g(pending->mutex);
                call->state = Call::Done;
            }
            pending->cv.notify_all();
        },
        Qt::QueuedConnection);
    // m_waiting counts the callers blocked below; the Done guard's destructor decrements it on
    // every way out of the function.
    ++m_waiting;
    const struct Done {
        std::atomic<int> &count;
        ~Done() { --count; }
    } done{m_waiting};
    std::unique_lock lk(pending->mutex);
    // Wakes when the call has finished, or when stop came while it was still Queued; a Running
    // call is waited out even after stop.
    pending->cv.wait(lk, [&] { return call->state == Call::Done || (pending->stopped && call->state == Call::Queued); });
    // The lambda checks state under the same mutex, so a Dropped call is skipped if it runs later.
    if (call->state == Call::Queued)
        call->state = Call::Dropped;
}

} // namespace devlink
