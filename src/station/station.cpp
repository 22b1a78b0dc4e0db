#include "station/station.h"

#include "base/lang.h"
#include "base/paths.h"
#include "base/programsettings.h"
#include "bounds/alarmsettings.h"
#include "bounds/boundset.h"
#include "base/job.h"
#include "base/prompter.h"
#include "link/devicelink.h"
#include "link/uisync.h"
#include "station/downloader.h"
#include "station/minuteschedule.h"

#include <QThread>
#include <atomic>
#include <utility>

namespace station {

namespace {
std::function<void(Station &)> &createdHook()
{
    static std::function<void(Station &)> hook;
    return hook;
}
} // namespace

// Between the engines and the driver's interface. The link's calls arrive on the UI thread
// (the link posts them); a job's calls are posted there from the job's thread, its question
// waits for the answer there. The automatic clock hooks into the version reply, and the end
// processing of a download is counted.
class Station::Relay : public devlink::LinkUi, public devlink::DownloadUi
{
public:
    Relay(Station &station, StationUi &ui) : m_station(station), m_link(ui), m_transfer(ui) {}

    // LinkUi (UI thread)
    void showLinkStatus(const QString &text) override { changed([&] { m_link.showLinkStatus(text); }); }
    void generalStatus(const QString &text) override
    {
        if (onUi())
            changed([&] { m_link.generalStatus(text); });
        else
            post([this, text] { m_transfer.generalStatus(text); });
    }
    void setPortText(const QString &text) override { changed([&] { m_link.setPortText(text); }); }
    void setLamp(devlink::Lamp lamp) override { changed([&] { m_link.setLamp(lamp); }); }
    devlink::Lamp lamp() const override { return m_link.lamp(); }
    void portsChanged() override { m_link.portsChanged(); }
    // A TFT registrar just connected gets the computer's time; nothing waits for its reply
    // (its outcome shows in the general status).
    void versionAccepted() override
    {
        if (m_station.m_options.autoClockAllowed && m_station.m_autoClock
            && m_station.m_link->state().family() == proto::Family::TFT)
            m_station.m_link->proc().requestClock();
        m_station.m_publishing->follow(m_station.m_link->state().deviceId());
        changed([&] { m_link.versionAccepted(); });
    }
    void abortProgram(int exitCode) override { m_link.abortProgram(exitCode); }
    void portDenied(const QString &path) override { changed([&] { m_link.portDenied(path); }); }

    // DownloadUi (a job's thread)
    void InitProgress(int maximum) override { post([this, maximum] { m_transfer.InitProgress(maximum); }); }
    void SetProgress(int value) override { post([this, value] { m_transfer.SetProgress(value); }); }
    void AddProgress(int step) override { post([this, step] { m_transfer.AddProgress(step); }); }
    void hideProgress() override { post([this] { m_transfer.hideProgress(); }); }
    void EndDataRead() override
    {
        ++ends;
        post([this] { m_transfer.EndDataRead(); });
    }
    void setLinkPanel(const QString &text) override { post([this, text] { m_transfer.setLinkPanel(text); }); }
    void lampIdle() override { post([this] { m_transfer.lampIdle(); }); }
    void processListChanged() override { post([this] { m_transfer.processListChanged(); }); }
    bool askRetry(const QString &text) override
    {
        bool retry = false; // Cancel once shutdown began
        m_station.m_asks->synchronize([&] { retry = m_transfer.askRetry(text); });
        return retry;
    }
    void reportFailure(const QString &text) override { post([this, text] { m_transfer.reportFailure(text); }); }

    std::atomic<int> ends{0};

private:
    bool onUi() const { return QThread::currentThread() == m_station.thread(); }
    void post(std::function<void()> fn) { m_station.m_post->post(std::move(fn)); }
    template <class F>
    void changed(F show)
    {
        show();
        Q_EMIT m_station.linkChanged();
    }

    Station &m_station;
    devlink::LinkUi &m_link;
    devlink::DownloadUi &m_transfer;
};

// The per-reading check's lines go to the driver's warnings and, named with their process, to
// the broker while publishing runs.
class Station::Warnings : public bounds::RowWarnings
{
public:
    Warnings(bounds::RowWarnings &out, Publishing &publishing) : m_out(out), m_publishing(publishing) {}
    void rowStarting() override { m_out.rowStarting(); }
    void addLine(const bounds::WarningLine &line) override
    {
        m_out.addLine(line);
        m_publishing.warning(line, process);
    }
    void rowChecked(int lines) override { m_out.rowChecked(lines); }

    QString process; // of the rows being checked

private:
    bounds::RowWarnings &m_out;
    Publishing &m_publishing;
};

// The per-reading check runs where its warnings are shown and its language is switched: on the
// UI thread, while the download that appends the rows waits (its rows stay valid meanwhile).
class Station::UiRows : public archive::NewRowsListener
{
public:
    UiRows(archive::NewRowsListener &check, devlink::UiSync &sync, Warnings &warnings)
        : m_check(check), m_sync(sync), m_warnings(warnings)
    {
    }
    bool wantsRows() const override
    {
        bool wants = false;
        m_sync.synchronize([&] { wants = m_check.wantsRows(); });
        return wants;
    }
    void rowsAppending(const archive::NewRows &rows) override
    {
        m_sync.synchronize([&] {
            m_warnings.process = rows.process;
            m_check.rowsAppending(rows);
        });
    }

private:
    archive::NewRowsListener &m_check;
    devlink::UiSync &m_sync;
    Warnings &m_warnings;
};

Station::Station(StationUi &ui, IniFile &mainIni, const Options &options, QObject *parent)
    : QObject(parent), m_ui(ui), m_ini(mainIni), m_options(options),
      m_alarm(paths::alarmIni(options.programFolder))
{
    m_autoClock = settings::get(m_ini, settings::program::ClockSynchroAuto);
    closeThreadPrompts(false);
    m_post = std::make_unique<devlink::UiPost>();
    m_asks = std::make_unique<devlink::UiSync>();
    m_publishing = std::make_unique<Publishing>(m_options.programFolder + QStringLiteral("Data/"), m_options.publishedAs);
    m_relay = std::make_unique<Relay>(*this, ui);
    m_link = std::make_unique<devlink::DeviceLink>(*m_relay, m_ini);
    m_downloader = std::make_unique<Downloader>(m_link->proc(), m_link->state(), *m_relay, m_options.programFolder);
    // A download refused while a screen read or a dump held the link starts once it is free,
    // as the read-new-data command.
    m_downloader->setDeferredStart([this] { download(false); });
    m_dump = std::make_unique<MemoryDump>(m_link->proc(), m_link->state(), *m_relay, m_options.programFolder);
    m_screen = std::make_unique<ScreenRead>(*m_link, *m_relay);
    m_schedule = std::make_unique<MinuteSchedule>(kFirstDownloadDelayMs, [this] { return look(); });
    if (createdHook())
        createdHook()(*this);
}

Station::~Station()
{
    m_schedule.reset();
    shutdownBegin();
    shutdownEnd();
}

void Station::shutdownBegin()
{
    m_post->stop();
    m_asks->stop();
    closeThreadPrompts(true);
    m_link->shutdownBegin();
}

void Station::shutdownEnd()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    // The link's cancel and the end of its thread end every wait of a job quickly; a job
    // deleted waits for its work and drops its result.
    delete m_downloadJob;
    delete m_dumpJob;
    delete m_clockJob;
    m_screen->shutdown();
    m_link->shutdownEnd();
    m_publishing->stop();
}

void Station::setCreatedHook(std::function<void(Station &)> hook) { createdHook() = std::move(hook); }

void Station::setAutoClock(bool on)
{
    m_autoClock = on;
    settings::set(m_ini, settings::program::ClockSynchroAuto, on);
}

void Station::setReadingWarnings(bounds::RowWarnings *out, std::function<bool()> warningsOn, std::function<bool()> errorsOn)
{
    m_check.reset();
    m_warnings.reset();
    if (out) {
        m_warnings = std::make_unique<Warnings>(*out, *m_publishing);
        if (!warningsOn)
            warningsOn = [this] { return bounds::alarmSwitch(m_alarm, bounds::AlarmSwitch::Warnings); };
        if (!errorsOn)
            errorsOn = [this] { return bounds::alarmSwitch(m_alarm, bounds::AlarmSwitch::SensorErrors); };
        m_check = std::make_unique<bounds::ReadingCheck>(*m_warnings, std::move(warningsOn), std::move(errorsOn));
    }
    m_checkOnUi = m_check ? std::make_unique<UiRows>(*m_check, *m_asks, *m_warnings) : nullptr;
    m_downloader->setNewRowsListener(m_checkOnUi.get());
}

archive::NewRowsListener *Station::readingCheck() const { return m_check.get(); }

bool Station::download(bool full)
{
    if (m_downloading || m_shutDown)
        return false;
    if (full && !m_downloader->prepareFullRead(m_link->portEnabled()))
        return false;
    if (!m_link->portEnabled())
        return false;
    m_downloading = true;
    m_ui.downloadStarting();
    DownloadOutcome o;
    // Refused, the download says so itself (and may run later); with no registrar it does nothing.
    o.started = !m_link->state().busy() && m_link->state().connected();
    m_downloadJob = Job::start(
        this,
        [this, o](JobControl &) mutable {
            const AskOnUiThread asks;
            const int ends = m_relay->ends;
            try {
                m_downloader->run();
            } catch (const std::exception &) {
                o.threw = true;
            }
            o.ended = m_relay->ends > ends;
            o.endedEarly = m_downloader->endedEarly();
            o.archiveBusy = m_downloader->archiveBusy();
            o.failure = m_downloader->failure();
            return o;
        },
        [this](const DownloadOutcome &outcome) {
            m_last = outcome;
            m_publishing->follow(m_link->state().deviceId());
            // Still marked as running while the driver shows the outcome: a box it opens keeps
            // the schedule's next look from starting under it.
            Q_EMIT downloadEnded(m_last);
            m_downloading = false;
            m_schedule->lookEnded(); // when this was the schedule's look, the next is armed now
        });
    return true;
}

bool Station::askingUi() const { return m_asks->waiting() > 0; }

bool Station::dump()
{
    if (m_dumping || m_shutDown)
        return false;
    m_dumping = true;
    m_dumpJob = Job::start(
        this,
        [this](JobControl &) {
            const AskOnUiThread asks;
            return m_dump->run();
        },
        [this](MemoryDump::Outcome outcome) {
            m_dumping = false;
            Q_EMIT dumpEnded(outcome);
        });
    return true;
}

QString Station::dumpReason() const { return m_dump->reason(); }

bool Station::setClock(int waitMs)
{
    if (m_clocking || m_shutDown)
        return false;
    m_clocking = true;
    m_clockJob = Job::start(
        this,
        [this, waitMs](JobControl &) {
            const AskOnUiThread asks;
            return m_link->proc().SyncDateTime(waitMs);
        },
        [this](int reply) {
            m_clocking = false;
            Q_EMIT clockEnded(reply);
        });
    return true;
}

void Station::startSchedule(const Schedule &schedule)
{
    m_nextFull = schedule.firstFull;
    m_schedule->setFirstDelay(schedule.firstDelayMs);
    m_schedule->setInterval(schedule.intervalMs);
    m_schedule->start();
}

void Station::stopSchedule() { m_schedule->stop(); }

bool Station::look()
{
    if (!m_link->state().connected())
        return false;
    return download(std::exchange(m_nextFull, false));
}

} // namespace station
