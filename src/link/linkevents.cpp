/*
 * Keeps each event as one bit of a word guarded by a mutex. set() wakes all waiters on one
 * condition variable, and each successful take clears its bit, so a signal is consumed once.
 */
#include "link/linkevents.h"

namespace devlink {

void LinkEvents::set(int index)
{
    {
        std::lock_guard g(m_mutex);
        m_bits |= 1u << index;
    }
    m_cv.notify_all();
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
    // The predicate guarantees a set bit, so ctz is defined. For example, bits 0b1010 give index
    // 1.
    const int i = __builtin_ctz(m_bits);
    m_bits &= ~(1u << i);
    return i;
}

bool LinkEvents::wait(int index, int ms)
{
    std::unique_lock lk(m_mutex);
    const uint32_t bit = 1u << index;
    // After abort() the predicate holds even with the bit clear, hence the second test.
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

} // namespace devlink
