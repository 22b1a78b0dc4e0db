#include "checkrunner.h"

#include "alarm.h"

#include "base/generalstatus.h"
#include "base/guarded.h"
#include "base/prompter.h"

#include <QPointer>
#include <QWidget>

namespace {
constexpr int kPollMs = 100;
}

BoundsCheckRunner::BoundsCheckRunner(QWidget *mainWindow) : m_main(mainWindow)
{
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &BoundsCheckRunner::poll);
}

BoundsCheckRunner::~BoundsCheckRunner()
{
    m_cancel = true;
    if (m_worker.joinable())
        m_worker.join();
}

void BoundsCheckRunner::start(bool listEmpty, const QString &iniPath, bool errorsOn)
{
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
        while ((fd = bounds::openReadings(m_plan)) < 0) {
            if (prompter().ask(Prompter::Exclamation, bounds::cantReadText() + m_plan.readingsPath,
                               Prompter::Retry | Prompter::Cancel, Prompter::Cancel)
                != Prompter::Retry)
                return;
        }
        bounds::ScanInput input{fd, int(m_plan.channels.size()), m_plan.table.point, m_plan.bounds, errorsOn};
        m_cancel = false;
        m_bytesDone = 0;
        m_bytesTotal = 0;
        m_polls = 0;
        m_progressShown = false;
        m_poll.start();
        QPointer<BoundsCheckRunner> self(this);
        m_worker = std::thread([this, input = std::move(input)]() mutable {
            auto result = std::make_shared<bounds::ScanResult>(
                bounds::scanProcess(std::move(input), &m_cancel, &m_bytesDone, &m_bytesTotal));
            QMetaObject::invokeMethod(this, [this, result] { scanDone(*result); }, Qt::QueuedConnection);
        });
    });
}

void BoundsCheckRunner::poll()
{
    ++m_polls;
    if (!m_progressShown && m_polls * kPollMs >= kProgressDelayMs) {
        m_progressShown = true;
        Q_EMIT progressVisible(true);
    }
    if (m_progressShown && m_bytesTotal > 0)
        Q_EMIT progressChanged(int(m_bytesDone.load() * 100 / m_bytesTotal));
}

void BoundsCheckRunner::scanDone(const bounds::ScanResult &result)
{
    if (m_worker.joinable())
        m_worker.join();
    m_poll.stop();
    if (m_progressShown)
        Q_EMIT progressVisible(false);
    guarded(bounds::processCheckFailureText(), [&] {
        if (result.cancelled) {
            status::general(bounds::cancelledText());
            return;
        }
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
    Q_EMIT finished();
}
