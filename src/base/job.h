// Long work off the UI thread, one way for every window: the work gets copies of what it needs
// (never a widget), runs on a thread of its own, checks a cancel flag, reports progress, and
// hands a result back on the thread of its context object, where `finished` runs.
//
//     m_job = Job::start(this, [rows](JobControl &c) { return scan(rows, c); },
//                        [this](Result r) { show(r); });
//
// The job is a child of its context: destroying the context (or deleting the job) cancels the
// work, waits for its next cancel check and drops the result, so `finish` never reaches a
// destroyed window. A cancel asked for by the owner still ends in `finish`, with what the
// work returned (it tells a cancelled result apart itself, or by JobControl::cancelled()).
// After `finish` the job deletes itself; owners hold it in a QPointer. The work returns its
// failures in its result: an exception escaping it ends the program, as on any thread.
// Work that would ask the user ends instead (see ThreadPrompter) and the owner asks on the UI
// thread, then starts a new job with the answer.
#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

// What the work sees: the cancel flag and its progress (done out of total, in the work's own
// units). Any thread. Also used without a Job by callers that run the same work in place
// (the command-line program), where nothing listens to the progress.
class JobControl
{
public:
    bool cancelled() const { return m_cancel.load(std::memory_order_relaxed); }
    void cancel() { m_cancel.store(true, std::memory_order_relaxed); }
    void setTotal(qint64 total);
    void setDone(qint64 done);
    qint64 done() const { return m_done.load(std::memory_order_relaxed); }
    qint64 total() const { return m_total.load(std::memory_order_relaxed); }
    // done * scale / total, 0 while the total is not known.
    int fraction(int scale) const;

private:
    friend class Job;
    void changed();

    std::atomic<bool> m_cancel{false};
    std::atomic<qint64> m_done{0};
    std::atomic<qint64> m_total{0};
    // One progress delivery waits at a time: the UI thread gets the latest values, not a flood.
    std::atomic<bool> m_pending{false};
    std::function<void()> m_notify; // set before the work starts, never changed while it runs
};

class Job : public QObject
{
    Q_OBJECT
public:
    // Starts `work` (R(JobControl &)) now; `finish` (void(R)) runs on the context's thread once
    // it returned. The returned job belongs to the context.
    template <typename Work, typename Finish>
    static Job *start(QObject *context, Work work, Finish finish);

    // Cancels and waits for the work's next cancel check; the result is dropped.
    ~Job() override;

    void cancel() { m_control.cancel(); }
    bool cancelled() const { return m_control.cancelled(); }
    const JobControl &control() const { return m_control; }

Q_SIGNALS:
    // On the context's thread, latest values only, always before `finish`.
    void progress(qint64 done, qint64 total);

private:
    explicit Job(QObject *context);
    void run(std::function<void(JobControl &)> work, std::function<void()> deliver);
    void deliverProgress();

    JobControl m_control;
    std::function<void()> m_deliver;
    std::thread m_thread;
};

template <typename Work, typename Finish>
Job *Job::start(QObject *context, Work work, Finish finish)
{
    using R = std::invoke_result_t<Work &, JobControl &>;
    auto *job = new Job(context);
    auto slot = std::make_shared<std::optional<R>>();
    job->run([work = std::move(work), slot](JobControl &c) mutable { slot->emplace(work(c)); },
             [finish = std::move(finish), slot]() mutable { finish(std::move(**slot)); });
    return job;
}
