// Blocking calls from the link thread onto the UI thread.
//
// synchronize(fn) posts fn to the UI thread and waits until it has run there. The UI thread
// serves it whenever it processes events (every wait of the UI for the link does). Once
// stop() is called, a call that has not started yet is dropped and the link thread goes on, so
// shutdown never hangs on a UI thread that has stopped processing events. Create on the UI
// thread; stop() and the destructor too.
#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>

namespace devlink {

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

    struct Call;

private:
    QObject *m_target;
    std::atomic<bool> m_stopped{false};
    std::shared_ptr<struct Pending> m_pending;
};

} // namespace devlink
