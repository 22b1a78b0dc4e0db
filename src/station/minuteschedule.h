// The station's own looks for new data: the first a few seconds after start-up, then one at
// each whole minute of the computer's clock, never two within one minute; or, for a test
// interval, one that long after the end of the last.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

namespace station {

// The clock the schedule reads and the single pending call it arms. The window uses the
// computer's clock; tests put in one they move by hand (and fire early or late, as a loaded
// machine's timers do).
class ScheduleClock
{
public:
    virtual ~ScheduleClock() = default;
    // Milliseconds since the epoch on the wall clock.
    virtual qint64 now() const = 0;
    // Calls `due` once, about ms from now; a new call replaces the one pending.
    virtual void callAfter(int ms, std::function<void()> due) = 0;
    virtual void cancel() = 0;
};

class MinuteSchedule : public QObject
{
public:
    // `look` starts one look for new data. It returns true when the look goes on after it
    // returned: lookEnded() is called once it has ended, and the next look counts from then.
    MinuteSchedule(int firstDelayMs, std::function<bool()> look, QObject *parent = nullptr);
    ~MinuteSchedule() override;

    // Arms the first look, firstDelayMs from now.
    void start();
    // Takes effect at the next start().
    void setFirstDelay(int ms) { m_firstDelayMs = ms; }
    // 0: at whole minutes; otherwise this long after the end of each look.
    void setInterval(int ms) { m_intervalMs = ms; }
    void stop();
    // The look that went on after it returned has ended (nothing when none is in hand).
    void lookEnded();
    // nullptr: the computer's clock. What is pending moves to the new clock.
    void setClock(ScheduleClock *clock);
    // The moment (ms since the epoch) of the next look; 0 before the first one is due.
    qint64 due() const { return m_due; }

    // The first whole minute strictly after `ms`.
    static qint64 nextWholeMinute(qint64 ms);

private:
    void arm();
    void fired();
    void armAfterLook();

    class SystemClock;
    int m_firstDelayMs;
    int m_intervalMs = 0;
    std::function<bool()> m_look;
    bool m_looking = false; // a look that went on after it returned has not ended yet
    std::unique_ptr<SystemClock> m_system;
    ScheduleClock *m_clock;
    bool m_running = false;
    bool m_first = true;
    qint64 m_due = 0; // 0: the first look, armed by delay rather than by a moment
    qint64 period() const;
};

} // namespace station
