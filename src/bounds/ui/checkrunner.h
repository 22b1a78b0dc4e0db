// The whole-process check of the main window (ACheckBoundsAlarmExecute): the process's
// parameters, bounds and sensor names are taken on the UI thread, the readings file is
// scanned on a worker thread, and the warnings window is built on the UI thread from the
// result. One check at a time; a download may run meanwhile (the check covers the readings
// present when it starts). Destroying the runner cancels a running scan and waits for it.
// UI thread only.
#pragma once

#include "bounds/processscan.h"

#include <QObject>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>

class QWidget;

class BoundsCheckRunner : public QObject
{
    Q_OBJECT
public:
    explicit BoundsCheckRunner(QWidget *mainWindow);
    ~BoundsCheckRunner() override;

    // listEmpty: the process list has no entry; iniPath: the selected process (may be empty).
    void start(bool listEmpty, const QString &iniPath, bool errorsOn);
    bool busy() const { return m_worker.joinable(); }
    void cancel() { m_cancel = true; }

    // Past this long a running scan shows its progress.
    static constexpr int kProgressDelayMs = 500;

Q_SIGNALS:
    void progressVisible(bool visible);
    void progressChanged(int percent);
    void finished(); // also after a cancel; windows and messages are done by then

private:
    void scanDone(const bounds::ScanResult &result);
    void poll();

    QWidget *m_main;
    std::thread m_worker;
    std::atomic<bool> m_cancel{false};
    std::atomic<int64_t> m_bytesDone{0};
    std::atomic<int64_t> m_bytesTotal{0};
    bounds::CheckPlan m_plan;
    QTimer m_poll;
    int m_polls = 0;
    bool m_progressShown = false;
};
