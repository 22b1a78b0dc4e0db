/*
 * Tests Job::start, which runs a work function away from the owner's thread and hands what it
 * returns to a finish callback on the owner's thread, tied to a context QObject. Work sees
 * cancellation through JobControl::cancelled and reports progress through setTotal and setDone,
 * which reach the owner as Job::progress signals. The tests check the thread each part runs on,
 * cancelling, destroying the context mid-run or with the delivery still queued, the order of
 * progress against finish, and a finish that starts the next job and deletes the context.
 */
#include "base/job.h"
#include "base/prompter.h"

#include "scriptedprompter.h"
#include "waituntil.h"

#include <QPointer>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

namespace {

// The time limit, in milliseconds, given to each waitUntil below.
constexpr int kWaitMs = 10000;

// Work that runs until it is cancelled; `started` tells the test it is under way.
struct Endless
{
    // Held through shared_ptr so that the work lambda owns copies and the atomics stay valid even
    // after this Endless is gone while the worker thread is still running.
    std::shared_ptr<std::atomic<bool>> started = std::make_shared<std::atomic<bool>>(false);
    // Set only after the loop has seen cancellation, so tests can check that the work really
    // stopped rather than merely that finish was skipped.
    std::shared_ptr<std::atomic<bool>> sawCancel = std::make_shared<std::atomic<bool>>(false);

    auto work() const
    {
        // Captures the pointers by value, not `this`, so the returned lambda does not depend on
        // the Endless object's lifetime.
        return [started = started, sawCancel = sawCancel](JobControl &c) {
            *started = true;
            // The only way out of this loop is cancellation, so a job that is neither cancelled
            // nor destroyed keeps its thread spinning.
            while (!c.cancelled())
                std::this_thread::yield();
            *sawCancel = true;
            // A fixed return value lets the cancel test check that finish still receives what the
            // work returned.
            return QStringLiteral("cancelled");
        };
    }
};

} // namespace

TEST(Job, WorkRunsOffTheOwnersThreadAndFinishBringsTheResultBackToIt)
{
    QObject context;
    // Atomic because the worker thread writes it; finishThread is written on the test's own thread
    // and needs no atomic.
    std::atomic<Qt::HANDLE> workThread{nullptr};
    Qt::HANDLE finishThread = nullptr;
    std::optional<std::vector<int>> result;
    const std::vector<int> input{3, 1, 2};
    // A QPointer lets the test see the job delete itself after finish without holding a dangling
    // pointer.
    QPointer<Job> job = Job::start(
        &context,
        [input, &workThread](JobControl &) {
            workThread = QThread::currentThreadId();
            std::vector<int> sorted = input;
            std::sort(sorted.begin(), sorted.end());
            return sorted;
        },
        [&](std::vector<int> r) {
            finishThread = QThread::currentThreadId();
            result = std::move(r);
        });
    ASSERT_TRUE(job);
    // Even if the work is already done, its delivery is queued to this thread, so finish cannot
    // have run before the event loop gets control.
    EXPECT_FALSE(result) << "finish ran before control came back to the event loop";
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, kWaitMs));
    // The input {3, 1, 2} sorted on the worker gives {1, 2, 3}.
    EXPECT_EQ(*result, (std::vector<int>{1, 2, 3}));
    EXPECT_NE(workThread.load(), QThread::currentThreadId());
    EXPECT_EQ(finishThread, QThread::currentThreadId());
    // The job removes itself once finish has run; the QPointer turns null when that happens.
    EXPECT_TRUE(waitUntil([&] { return job.isNull(); }, kWaitMs)) << "a finished job stays behind";
}

TEST(Job, CancelEndsTheWorkAndFinishStillComesWithWhatItReturned)
{
    QObject context;
    Endless endless;
    QString result;
    QPointer<Job> job = Job::start(&context, endless.work(), [&](QString r) { result = r; });
    // Cancel only once the loop is running, so it is the running work that has to notice the
    // cancellation.
    ASSERT_TRUE(waitUntil([&] { return endless.started->load(); }, kWaitMs));
    job->cancel();
    // cancelled() reads true on the owner's side at once, before the work has noticed.
    EXPECT_TRUE(job->cancelled());
    ASSERT_TRUE(waitUntil([&] { return !result.isEmpty(); }, kWaitMs));
    EXPECT_EQ(result, "cancelled");
    EXPECT_TRUE(endless.sawCancel->load());
}

TEST(Job, DestroyingTheContextWhileRunningCancelsAndDropsTheResult)
{
    // Destroying the context before the work ends, and after it ended with its delivery still
    // queued: neither may reach the finish of a window that is gone.
    for (const bool workEnded : {false, true}) {
        // Labels any failure with which of the two cases produced it.
        SCOPED_TRACE(workEnded ? "delivery queued" : "work running");
        // Held in a unique_ptr so that the context can be destroyed in the middle of the test.
        auto context = std::make_unique<QObject>();
        Endless endless;
        bool finished = false;
        QPointer<Job> job = Job::start(context.get(), endless.work(), [&](QString) { finished = true; });
        ASSERT_TRUE(waitUntil([&] { return endless.started->load(); }, kWaitMs));
        // Here the work returns before the context dies, and because no events are processed its
        // result stays queued and undelivered.
        if (workEnded) {
            job->cancel();
            // The work ends; its delivery waits in the queue, which this test does not run.
            while (!endless.sawCancel->load())
                std::this_thread::yield();
        }
        // The check on sawCancel right after this runs without waiting, so destroying the context
        // has to stop running work before the reset returns.
        context.reset();
        EXPECT_TRUE(job.isNull());
        EXPECT_TRUE(endless.sawCancel->load()) << "the destroyed job left its work running";
        // Two passes give any queued delivery its chance to run; finish must still not be called.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_FALSE(finished);
    }
}

TEST(Job, ProgressArrivesOnTheOwnersThreadInOrderAndBeforeFinish)
{
    QObject context;
    // Far more steps than are likely to be delivered one by one: seen may hold fewer than kSteps
    // values, and only their order and the final value are required.
    constexpr int kSteps = 20000;
    std::vector<qint64> seen;
    bool finished = false, progressAfterFinish = false, offThread = false;
    Job *job = Job::start(
        &context,
        [](JobControl &c) {
            c.setTotal(kSteps);
            for (int i = 1; i <= kSteps; ++i)
                c.setDone(i);
            return 0;
        },
        [&](int) { finished = true; });
    // Connected after start, yet the last progress is still expected, so progress has to reach the
    // owner through its event loop, which has not run yet.
    QObject::connect(job, &Job::progress, &context, [&](qint64 done, qint64 total) {
        // Records whether any progress arrived once finish had already run.
        progressAfterFinish |= finished;
        // Records whether any progress was delivered on a thread other than the context's.
        offThread |= QThread::currentThread() != context.thread();
        EXPECT_EQ(total, kSteps);
        seen.push_back(done);
    });
    ASSERT_TRUE(waitUntil([&] { return finished; }, kWaitMs));
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), kSteps) << "the last progress was lost";
    EXPECT_FALSE(progressAfterFinish);
    EXPECT_FALSE(offThread);
}

TEST(Job, FinishMayStartTheNextJobAndDeleteItsContext)
{
    // The way a job that needs an answer goes on: it ends with the question, the owner asks on
    // its own thread and a new job carries on with the answer; the last finish closes the window.
    ScriptedPrompter ui;
    ui.answers = {Prompter::Yes};
    // On the heap because the last finish deletes it; alive turns null when that happens, which
    // ends the wait below.
    auto *context = new QObject;
    QPointer<QObject> alive(context);
    std::vector<QString> steps;
    // While deferred lives, the prompt made on the job's thread returns its default No, and the
    // question is kept for the owner to ask again.
    auto ask = [](JobControl &) {
        DeferredQuestion deferred;
        const bool yes = prompter().ask(Prompter::Question, "Replace it?", Prompter::Yes | Prompter::No, Prompter::No)
                         == Prompter::Yes;
        return std::make_pair(yes, deferred.question());
    };
    // Runs on the owner's thread and asks the kept question again through the real prompter, which
    // answers with the scripted Yes.
    Job::start(context, ask, [&, context](std::pair<bool, std::optional<DeferredQuestion::Question>> r) {
        steps.push_back(r.first ? "yes on the job" : "no on the job");
        ASSERT_TRUE(r.second);
        EXPECT_EQ(r.second->text, "Replace it?");
        EXPECT_EQ(r.second->defaultButton, Prompter::No);
        // Any answer other than Yes ends the chain: the context is never deleted and the wait at
        // the end fails.
        if (prompter().ask(r.second->icon, r.second->text, r.second->buttons, r.second->defaultButton) != Prompter::Yes)
            return;
        Job::start(context, [](JobControl &) { return QStringLiteral("replaced"); }, [&, context](QString s) {
            steps.push_back(s);
            // Deletes the context from inside the finish of a job that belongs to it; the test
            // requires this to work.
            delete context;
        });
    });
    ASSERT_TRUE(waitUntil([&] { return alive.isNull(); }, kWaitMs));
    EXPECT_EQ(steps, (std::vector<QString>{"no on the job", "replaced"}));
    // Only the owner's second ask reached the scripted UI; the prompt made on the job's thread did
    // not.
    ASSERT_EQ(ui.asked.size(), 1u) << "the job's question reached the UI's prompter from its thread";
}
