#include "station/minuteschedule.h"

#include <QDateTime>
#include <utility>

namespace station {

namespace {
constexpr qint64 kMinuteMs = 60000;
}

class MinuteSchedule::SystemClock : public ScheduleClock
{
public:
    SystemClock()
    {
        // A coarse timer may fire a few per cent early: at hh:mm:59.5 for a minute's wait, and
        // the wait that follows would then end at the very next whole minute.
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto due = std::exchange(m_due, nullptr))
                due();
        });
    }
    qint64 now() const override { return QDateTime::currentMSecsSinceEpoch(); }
    void callAfter(int ms, std::function<void()> due) override
    {
        m_due = std::move(due);
        m_timer.start(std::max(0, ms));
    }
    void cancel() override
    {
        m_timer.stop();
        m_due = nullptr;
    }

private:
    QTimer m_timer;
    std::function<void()> m_due;
};

MinuteSchedule::MinuteSchedule(int firstDelayMs, std::function<bool()> look, QObject *parent)
    : QObject(parent), m_firstDelayMs(firstDelayMs), m_look(std::move(look)), m_system(std::make_unique<SystemClock>()),
      m_clock(m_system.get())
{
}

MinuteSchedule::~MinuteSchedule()
{
    if (m_clock)
        m_clock->cancel();
}

qint64 MinuteSchedule::nextWholeMinute(qint64 ms) { return (ms / kMinuteMs + 1) * kMinuteMs; }

void MinuteSchedule::start()
{
    m_running = true;
    m_first = true;
    m_looking = false;
    m_due = 0;
    arm();
}

void MinuteSchedule::stop()
{
    m_running = false;
    m_clock->cancel();
}

void MinuteSchedule::setClock(ScheduleClock *clock)
{
    m_clock->cancel();
    m_clock = clock ? clock : m_system.get();
    if (m_running)
        arm();
}

qint64 MinuteSchedule::period() const { return m_intervalMs > 0 ? m_intervalMs : kMinuteMs; }

void MinuteSchedule::arm()
{
    const int ms = m_first ? m_firstDelayMs : int(std::clamp<qint64>(m_due - m_clock->now(), 0, period()));
    m_clock->callAfter(ms, [this] { fired(); });
}

void MinuteSchedule::fired()
{
    if (!m_running)
        return;
    if (!m_first) {
        const qint64 now = m_clock->now();
        if (now < m_due && m_due - now <= period()) {
            // Woken before the minute: wait out the rest rather than look now and again at
            // the minute.
            arm();
            return;
        }
    }
    m_first = false;
    m_looking = m_look();
    if (!m_looking)
        armAfterLook();
}

void MinuteSchedule::lookEnded()
{
    if (std::exchange(m_looking, false))
        armAfterLook();
}

void MinuteSchedule::armAfterLook()
{
    if (!m_running)
        return;
    // The first whole minute after the look has ended: a look that ran past a minute gives
    // that minute up rather than start again at once, and a clock set back counts from its
    // new time. A test interval counts from the end of the look.
    m_due = m_intervalMs > 0 ? m_clock->now() + m_intervalMs : nextWholeMinute(m_clock->now());
    arm();
}

} // namespace station
