#include "job.h"

#include <QMetaObject>
#include <algorithm>

void JobControl::setTotal(qint64 total)
{
    m_total.store(total, std::memory_order_relaxed);
    changed();
}

void JobControl::setDone(qint64 done)
{
    m_done.store(done, std::memory_order_relaxed);
    changed();
}

int JobControl::fraction(int scale) const
{
    const qint64 t = total();
    return t > 0 ? int(std::clamp<qint64>(done(), 0, t) * scale / t) : 0;
}

void JobControl::changed()
{
    if (m_notify && !m_pending.exchange(true, std::memory_order_acq_rel))
        m_notify();
}

Job::Job(QObject *context) : QObject(context) {}

Job::~Job()
{
    m_control.cancel();
    if (m_thread.joinable())
        m_thread.join();
    // Deliveries still queued for this job are dropped with it.
}

void Job::run(std::function<void(JobControl &)> work, std::function<void()> deliver)
{
    m_deliver = std::move(deliver);
    // Queued to the job itself: it lives until the thread has been joined, so the thread never
    // posts to a deleted object, and Qt drops what is still queued when the job goes.
    m_control.m_notify = [this] { QMetaObject::invokeMethod(this, &Job::deliverProgress, Qt::QueuedConnection); };
    m_thread = std::thread([this, work = std::move(work)]() mutable {
        work(m_control);
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_thread.join(); // the thread has nothing left to do but end
                const std::function<void()> deliver = std::move(m_deliver);
                // Deleted later, so `finish` may start another job, or delete the context.
                deleteLater();
                deliver();
            },
            Qt::QueuedConnection);
    });
}

void Job::deliverProgress()
{
    m_control.m_pending.store(false, std::memory_order_release);
    Q_EMIT progress(m_control.done(), m_control.total());
}
