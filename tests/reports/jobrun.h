// A job under test: started on a context of its own, its last progress and its result kept.
#pragma once

#include "base/job.h"

#include <QObject>
#include <QPointer>
#include <optional>

template <typename R>
struct JobRun
{
    template <typename Work>
    explicit JobRun(Work work)
    {
        job = Job::start(&owner, std::move(work), [this](R r) { result = std::move(r); });
        QObject::connect(job, &Job::progress, &owner, [this](qint64 d, qint64 t) {
            done = d;
            total = t;
        });
    }
    bool finished() const { return result.has_value(); }
    void cancel()
    {
        if (job)
            job->cancel();
    }

    QObject owner;
    QPointer<Job> job;
    std::optional<R> result;
    qint64 done = 0, total = 0; // as last delivered
};
