// Calls from the link thread and the station's worker onto the UI thread.
//
// UiPost::post(fn) queues fn to the UI thread and goes on (texts, lamp, progress): the order of
// posts is the order they run in. UiSync::synchronize(fn) queues fn and waits until it has run
// there (a question that needs its answer). Once stop() is called, a call that has not started
// yet is dropped and the caller goes on, so shutdown never hangs on a UI thread that is
// waiting for the caller to end. Create on the UI thread; stop() and the destructor too.
#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>

namespace devlink {

class UiPost
{
public:
    UiPost();
    ~UiPost();
    UiPost(const UiPost &) = delete;
    UiPost &operator=(const UiPost &) = delete;
    // Runs fn on the UI thread. Called there, it runs fn at once, after what was posted before.
    void post(std::function<void()> fn);
    // UI thread: runs now what was posted so far (a caller on the UI thread that waited for
    // the link sees what the link said before it answered).
    void flush();
    void stop();
    bool onUiThread() const;

private:
    QObject *m_target;
    std::shared_ptr<std::atomic<bool>> m_stopped;
};

class UiSync
{
public:
    UiSync();
    ~UiSync();
    // Runs fn on the UI thread and returns after it ran (or was dropped after stop()).
    // Called on the UI thread itself, it runs fn directly.
    void synchronize(const std::function<void()> &fn);
    void stop();
    bool stopped() const { return m_stopped; }
    // Callers waiting for their call to run now.
    int waiting() const { return m_waiting; }

    struct Call;

private:
    QObject *m_target;
    std::atomic<bool> m_stopped{false};
    std::atomic<int> m_waiting{0};
    std::shared_ptr<struct Pending> m_pending;
};

} // namespace devlink
