// Main window: the download of new processes, started once a minute, by the read-new-data
// command and by the full re-read; its progress bar and cancel button in the status bar.
#include "formmain.h"

#include "link/devicelink.h"
#include "station/downloader.h"
#include "station/memorydump.h"
#include "base/lang.h"
#include "base/paths.h"
#include "base/prompter.h"
#include "station/minuteschedule.h"
#include "statusbar.h"

#include <QAction>
#include <QCoreApplication>
#include <QProgressBar>
#include <QTime>

class FormDownloadUi : public devlink::DownloadUi
{
public:
    explicit FormDownloadUi(TForm1 &form) : m_form(form) {}

    void InitProgress(int maximum) override
    {
        StatusBar *bar = m_form.statusBar1();
        bar->setProgress(0, std::max(1, maximum));
        bar->setLinkText(QString());
        bar->showProgress(true);
    }
    void SetProgress(int value) override
    {
        QProgressBar *p = m_form.statusBar1()->progressBar();
        p->setValue(std::clamp(value, p->minimum(), p->maximum()));
        QCoreApplication::processEvents();
    }
    void AddProgress(int step) override { SetProgress(m_form.statusBar1()->progressBar()->value() + step); }
    void hideProgress() override { m_form.statusBar1()->showProgress(false); }
    void EndDataRead() override
    {
        ended = true;
        StatusBar *bar = m_form.statusBar1();
        bar->showProgress(false);
        bar->setLinkText(tr2("Последнее чтение - ", "Last Read - ") + QTime::currentTime().toString(QStringLiteral("hh:mm")));
        bar->setGeneralText(QString());
    }
    void setLinkPanel(const QString &text) override { m_form.statusBar1()->setLinkText(text); }
    void generalStatus(const QString &text) override { m_form.SetStatusBarGeneral(text); }
    void lampIdle() override { m_form.statusBar1()->setLamp(QColor()); }
    void processListChanged() override { m_form.ListBoxChoiceProcFill(); }
    bool askRetry(const QString &text) override
    {
        return prompter().ask(Prompter::Question, text, Prompter::Retry | Prompter::Cancel, Prompter::Cancel) == Prompter::Retry;
    }
    void reportFailure(const QString &text) override { reportException(text); }

    bool ended = false; // the last download reached its end processing

private:
    TForm1 &m_form;
};

void TForm1::DownloadCreate()
{
    m_downloadUi = std::make_unique<FormDownloadUi>(*this);
    m_downloader = std::make_unique<station::Downloader>(m_link->proc(), m_link->state(), *m_downloadUi, paths::programFolder());
    // A download refused while a screen read or a dump held the link starts as this command.
    m_downloader->setDeferredStart([this] { AUpdateReadExecute(); });
    m_dump = std::make_unique<station::MemoryDump>(m_link->proc(), m_link->state(), *m_downloadUi, paths::programFolder());
    action("AUpdateRead")->setEnabled(true);
    action("ARetryRd")->setEnabled(true);
    connect(action("AUpdateRead"), &QAction::triggered, this, &TForm1::AUpdateReadExecute);
    connect(action("ARetryRd"), &QAction::triggered, this, &TForm1::ARetryRdExecute);
    m_schedule = new station::MinuteSchedule(station::kFirstDownloadDelayMs, [this] {
        if (m_link && m_link->state().connected())
            AUpdateReadExecute();
    }, this);
}

void TForm1::AUpdateReadExecute()
{
    if (!m_link || !m_link->portEnabled() || m_updateRunning)
        return;
    m_updateRunning = true;
    StatusBar1->setGeneralText(tr2("Чтение новых данных из прибора...", "Reading new data from the device..."));
    // Refused, the download says so itself (and may run later); with no registrar it does nothing.
    const bool started = !m_link->state().busy() && m_link->state().connected();
    auto &ui = static_cast<FormDownloadUi &>(*m_downloadUi);
    ui.ended = false;
    try {
        m_downloader->run();
    } catch (const std::exception &) {
        reportException(QStringLiteral("Exception in Form1::AUpdateReadExecute()"));
    }
    // A download that gave up (no parameters, a header that cannot be read) or ended early
    // (a link error, an unplug, a file that cannot be written, Cancel) says so, and leaves
    // no "Reading new data" or request text behind.
    if (started && (!ui.ended || m_downloader->endedEarly() || !m_downloader->failure().isEmpty())) {
        StatusBar1->showProgress(false);
        StatusBar1->setGeneralText(QString());
        StatusBar1->setLinkText(tr2("Чтение прервано - ", "Reading interrupted - ")
                                + QTime::currentTime().toString(QStringLiteral("hh:mm")));
        SetStatusBarGeneral(tr2("Чтение новых данных прервано", "Reading of new data interrupted"));
    } else if (!started && !ui.ended) {
        StatusBar1->setGeneralText(QString());
    }
    m_updateRunning = false;
}

void TForm1::ARetryRdExecute()
{
    if (m_link && m_downloader->prepareFullRead(m_link->portEnabled()))
        AUpdateReadExecute();
}
