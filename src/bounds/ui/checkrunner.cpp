/*
 * Runs the whole-process bounds check. start plans the check and opens the readings file on the UI
 * thread, offering Retry, then hands a ScanInput to a Job whose result comes back to scanDone. A
 * single-shot timer holds back the progress display, so a short scan never shows it; once the
 * timer fires, each progress report is forwarded as a percent. scanDone clears the job, hides any
 * shown progress and reports through the warnings window, a message box or status text, then emits
 * finished. busy() tests m_job, so only one check runs at a time.
 */
#include "checkrunner.h"

#include "alarm.h"

#include "base/generalstatus.h"
#include "base/guarded.h"
#include "base/job.h"
#include "base/prompter.h"
#include "archive/procfile.h"

#include <QWidget>

BoundsCheckRunner::BoundsCheckRunner(QWidget *mainWindow) : m_main(mainWindow)
{
    m_progressDelay.setSingleShot(true);
    m_progressDelay.setInterval(kProgressDelayMs);
    connect(&m_progressDelay, &QTimer::timeout, this, &BoundsCheckRunner::showProgress);
}

// The job is a child of the runner: it goes first, cancelled, and its result with it.
BoundsCheckRunner::~BoundsCheckRunner() = default;

void BoundsCheckRunner::cancel()
{
    if (m_job)
        m_job->cancel();
}

void BoundsCheckRunner::start(bool listEmpty, const QString &iniPath, bool errorsOn)
{
    // A start while a scan runs is ignored without a message.
    if (busy())
        return;
    guarded(bounds::processCheckFailureText(), [&] {
        if (listEmpty) {
            prompter().message(bounds::noDataText());
            return;
        }
        status::general(bounds::checkingText());
        m_plan = bounds::planCheck(iniPath, bounds::usableBounds());
        if (m_plan.outcome == bounds::CheckPlan::Outcome::NoData) {
            prompter().message(bounds::noDataText());
            return;
        }
        if (m_plan.outcome == bounds::CheckPlan::Outcome::BadStart)
            throw std::runtime_error("the start is not a calendar date");
        int fd = -1;
        // Tries again until the file opens or the user answers anything other than Retry; the plan
        // stays the same between tries.
        while ((fd = bounds::openReadings(m_plan)) < 0) {
            if (prompter().ask(Prompter::Exclamation, archive::cantReadDataText() + m_plan.readingsPath,
                               Prompter::Retry | Prompter::Cancel, Prompter::Cancel)
                != Prompter::Retry)
                return;
        }
        // The input is moved into the job's function, so the scan reads none of the runner's
        // members.
        bounds::ScanInput input{fd, int(m_plan.channels.size()), m_plan.table.point, m_plan.bounds, errorsOn};
        m_progressShown = false;
        m_job = Job::start(
            this, [input = std::move(input)](JobControl &c) { return bounds::scanProcess(input, &c); },
            [this](const bounds::ScanResult &result) { scanDone(result); });
        connect(m_job, &Job::progress, this, [this] {
            // Reports that arrive before the delay has run out are dropped.
            if (m_progressShown && m_job)
                Q_EMIT progressChanged(m_job->control().fraction(100));
        });
        m_progressDelay.start();
    });
}

void BoundsCheckRunner::showProgress()
{
    // Returns when no scan is running.
    if (!m_job)
        return;
    m_progressShown = true;
    Q_EMIT progressVisible(true);
    Q_EMIT progressChanged(m_job->control().fraction(100));
}

void BoundsCheckRunner::scanDone(const bounds::ScanResult &result)
{
    // Cleared first, so busy() is already false when the messages below are shown.
    m_job = nullptr;
    m_progressDelay.stop();
    if (m_progressShown)
        Q_EMIT progressVisible(false);
    guarded(bounds::processCheckFailureText(), [&] {
        if (result.cancelled) {
            status::general(bounds::cancelledText());
            return;
        }
        // A file with fewer readings than the plan expects gets a status text, and the readings
        // that were scanned are still reported.
        if (result.scanned < m_plan.table.point)
            status::general(bounds::shortFileText(result.scanned, m_plan.table.point));
        const std::vector<bounds::WarningLine> lines = bounds::stretchLines(result, m_plan);
        if (!lines.empty()) {
            auto *w = new TfrmAlarm(m_main);
            for (const bounds::WarningLine &line : lines)
                w->addLine(line);
            w->place(m_main);
            w->show();
            status::general(bounds::excessFoundText());
        } else if (result.boundedSensors == 0) {
            prompter().message(bounds::noBoundsBoxText());
            status::general(bounds::noBoundsStatusText());
        } else {
            prompter().message(bounds::noExcessText());
            status::general(bounds::noExcessText());
        }
    });
    // Emitted on every path, cancel included, after the reports above.
    Q_EMIT finished();
}
