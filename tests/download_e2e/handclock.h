// A clock moved by the test for the station's schedule: the pending call is made when the test
// says, at its moment shifted as a loaded machine's timer would (early or late). Time runs on
// from there as long as the look takes.
#pragma once

#include "station/minuteschedule.h"

#include <QElapsedTimer>
#include <QList>
#include <algorithm>
#include <functional>
#include <utility>

class HandClock : public station::ScheduleClock
{
public:
    explicit HandClock(qint64 start) : m_set(start) { m_since.start(); }
    qint64 now() const override { return m_set + m_since.elapsed(); }
    void callAfter(int ms, std::function<void()> due) override
    {
        m_pending = std::move(due);
        m_deadline = now() + ms;
    }
    void cancel() override { m_pending = nullptr; }
    bool pending() const { return bool(m_pending); }
    qint64 deadline() const { return m_deadline; }
    qint64 firedAt() const { return m_set; }
    void fire(qint64 skewMs)
    {
        m_set = std::max(now(), m_deadline + skewMs);
        m_since.restart();
        std::exchange(m_pending, nullptr)();
    }

private:
    qint64 m_set;
    QElapsedTimer m_since;
    qint64 m_deadline = 0;
    std::function<void()> m_pending;
};

// The skews of the timers that wake up to 5 % early or a little late, taken in turn; a timer
// that woke early is asked again at once, and that wake-up is exact.
class Wakeups
{
public:
    qint64 next()
    {
        static constexpr qint64 kSkews[] = {-3000, 0, -500, 40, -1, 900};
        const qint64 skew = m_wasEarly ? 0 : kSkews[m_i++ % std::size(kSkews)];
        m_wasEarly = skew < 0;
        return skew;
    }

private:
    size_t m_i = 0;
    bool m_wasEarly = false;
};

// The schedule's looks fired one at a time with the wake-ups above, up to a moment: the whole
// minutes (of the clock) at which a look asked the registrar anything, and what each asked.
class LookCounter
{
public:
    // afterFire waits for the look that a firing started to end (a download runs as a job).
    LookCounter(HandClock &clock, qint64 until, std::function<int()> requests, std::function<void()> afterFire = {})
        : m_clock(clock), m_until(until), m_requests(std::move(requests)), m_afterFire(std::move(afterFire))
    {
    }
    // Fires the pending look; false (firing nothing) when none is pending up to the moment.
    bool step()
    {
        if (!m_clock.pending() || m_clock.deadline() > m_until)
            return false;
        const int was = m_requests();
        m_clock.fire(m_wakeups.next());
        if (m_afterFire)
            m_afterFire();
        if (const int asked = m_requests() - was) {
            minutes << m_clock.firedAt() / 60000 * 60000;
            requests << asked;
        }
        return true;
    }
    QList<qint64> minutes;
    QList<int> requests;

private:
    HandClock &m_clock;
    qint64 m_until;
    std::function<int()> m_requests;
    std::function<void()> m_afterFire;
    Wakeups m_wakeups;
};
