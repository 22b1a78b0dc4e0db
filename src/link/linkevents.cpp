#include "link/linkevents.h"

#include <QCoreApplication>
#include <QThread>

namespace devlink {

namespace {
// One wake-up for every UI-side wait: a reply event or a call posted to the UI thread ends the
// 1 ms pause early, so a page exchange does not pay a millisecond per hop.
std::mutex g_wakeMutex;
std::condition_variable g_wakeCv;
uint64_t g_wakeCount = 0;

void pauseUpTo1ms(uint64_t seen)
{
    std::unique_lock lk(g_wakeMutex);
    g_wakeCv.wait_for(lk, std::chrono::milliseconds(1), [&] { return g_wakeCount != seen; });
}

uint64_t wakeCount()
{
    std::lock_guard g(g_wakeMutex);
    return g_wakeCount;
}
} // namespace

void wakeUi()
{
    {
        std::lock_guard g(g_wakeMutex);
        ++g_wakeCount;
    }
    g_wakeCv.notify_all();
}

void LinkEvents::set(int index)
{
    {
        std::lock_guard g(m_mutex);
        m_bits |= 1u << index;
    }
    m_cv.notify_all();
    wakeUi();
}

void LinkEvents::reset(int index)
{
    std::lock_guard g(m_mutex);
    m_bits &= ~(1u << index);
}

int LinkEvents::waitAny(int ms)
{
    std::unique_lock lk(m_mutex);
    auto ready = [&] { return m_bits != 0; };
    if (ms < 0)
        m_cv.wait(lk, ready);
    else if (!m_cv.wait_for(lk, std::chrono::milliseconds(ms), ready))
        return -1;
    const int i = __builtin_ctz(m_bits);
    m_bits &= ~(1u << i);
    return i;
}

bool LinkEvents::wait(int index, int ms)
{
    std::unique_lock lk(m_mutex);
    const uint32_t bit = 1u << index;
    if (!m_cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return (m_bits & bit) != 0 || m_aborted; })
        || (m_bits & bit) == 0)
        return false;
    m_bits &= ~bit;
    return true;
}

void LinkEvents::abort()
{
    {
        std::lock_guard g(m_mutex);
        m_aborted = true;
    }
    m_cv.notify_all();
}

int waitPumping(LinkEvent &event, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const uint64_t seen = wakeCount();
        if (event.wait(0))
            return 0;
        QCoreApplication::processEvents();
        if (event.wait(0))
            return 0;
        if (std::chrono::steady_clock::now() >= end)
            return 1;
        pauseUpTo1ms(seen);
    }
}

void pumpFor(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const uint64_t seen = wakeCount();
        QCoreApplication::processEvents();
        if (std::chrono::steady_clock::now() >= end)
            return;
        pauseUpTo1ms(seen);
    }
}

} // namespace devlink
