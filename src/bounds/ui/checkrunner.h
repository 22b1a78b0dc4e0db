// The whole-process check of the main window (ACheckBoundsAlarmExecute): the process's
// parameters, bounds and sensor names are taken on the UI thread, the readings file is
// scanned on a job, and the warnings window is built on the UI thread from the result. One
// check at a time; a download may run meanwhile (the check covers the readings present when
// it starts). Destroying the runner cancels a running scan and drops its result.
// UI thread only.
#pragma once

#include "bounds/processscan.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class Job;
class QWidget;

class BoundsCheckRunner : public QObject
{
    Q_OBJECT
public:
    explicit BoundsCheckRunner(QWidget *mainWindow);
    ~BoundsCheckRunner() override;

    // listEmpty: the process list has no entry; iniPath: the selected process (may be empty).
    void start(bool listEmpty, const QString &iniPath, bool errorsOn);
    bool busy() const { return !m_job.isNull(); }
    void cancel();

    // Past this long a running scan shows its progress.
    static constexpr int kProgressDelayMs = 500;

Q_SIGNALS:
    void progressVisible(bool visible);
    void progressChanged(int percent);
    void finished(); // also after a cancel; windows and messages are done by then

private:
    void scanDone(const bounds::ScanResult &result);
    void showProgress();

    QWidget *m_main;
    QPointer<Job> m_job;
    bounds::CheckPlan m_plan;
    QTimer m_progressDelay;
    bool m_progressShown = false;
};
