#include "station/station.h"

#include "base/lang.h"
#include "base/paths.h"
#include "base/programsettings.h"
#include "bounds/alarmsettings.h"
#include "bounds/boundset.h"
#include "link/devicelink.h"
#include "station/downloader.h"
#include "station/minuteschedule.h"

#include <utility>

namespace station {

namespace {
std::function<void(Station &)> &createdHook()
{
    static std::function<void(Station &)> hook;
    return hook;
}
} // namespace

// Between the engines and the driver's interface: the automatic clock hooks into the version
// reply, and the end processing of a download is counted.
class Station::Relay : public devlink::LinkUi, public devlink::DownloadUi
{
public:
    Relay(Station &station, StationUi &ui) : m_station(station), m_link(ui), m_transfer(ui) {}

    // LinkUi
    void showLinkStatus(const QString &text) override { m_link.showLinkStatus(text); }
    void generalStatus(const QString &text) override { m_link.generalStatus(text); }
    void setPortText(const QString &text) override { m_link.setPortText(text); }
    void setLamp(devlink::Lamp lamp) override { m_link.setLamp(lamp); }
    devlink::Lamp lamp() const override { return m_link.lamp(); }
    void portsChanged() override { m_link.portsChanged(); }
    // A TFT registrar just connected gets the computer's time; nothing waits for its reply
    // (its outcome shows in the general status).
    void versionAccepted() override
    {
        if (m_station.m_options.autoClockAllowed && m_station.m_autoClock
            && m_station.m_link->state().family() == proto::Family::TFT)
            m_station.m_link->proc().requestClock();
        m_link.versionAccepted();
    }
    void abortProgram(int exitCode) override { m_link.abortProgram(exitCode); }
    void portDenied(const QString &path) override { m_link.portDenied(path); }

    // DownloadUi
    void InitProgress(int maximum) override { m_transfer.InitProgress(maximum); }
    void SetProgress(int value) override { m_transfer.SetProgress(value); }
    void AddProgress(int step) override { m_transfer.AddProgress(step); }
    void hideProgress() override { m_transfer.hideProgress(); }
    void EndDataRead() override
    {
        ++ends;
        m_transfer.EndDataRead();
    }
    void setLinkPanel(const QString &text) override { m_transfer.setLinkPanel(text); }
    void lampIdle() override { m_transfer.lampIdle(); }
    void processListChanged() override { m_transfer.processListChanged(); }
    bool askRetry(const QString &text) override { return m_transfer.askRetry(text); }
    void reportFailure(const QString &text) override { m_transfer.reportFailure(text); }

    int ends = 0;

private:
    Station &m_station;
    devlink::LinkUi &m_link;
    devlink::DownloadUi &m_transfer;
};

Station::Station(StationUi &ui, IniFile &mainIni, const Options &options, QObject *parent)
    : QObject(parent), m_ui(ui), m_ini(mainIni), m_options(options),
      m_alarm(paths::alarmIni(options.programFolder))
{
    m_autoClock = settings::get(m_ini, settings::program::ClockSynchroAuto);
    m_relay = std::make_unique<Relay>(*this, ui);
    m_link = std::make_unique<devlink::DeviceLink>(*m_relay, m_ini);
    m_downloader = std::make_unique<Downloader>(m_link->proc(), m_link->state(), *m_relay, m_options.programFolder);
    // A download refused while a screen read or a dump held the link starts once it is free,
    // as the read-new-data command.
    m_downloader->setDeferredStart([this] { download(false); });
    m_dump = std::make_unique<MemoryDump>(m_link->proc(), m_link->state(), *m_relay, m_options.programFolder);
    m_screen = std::make_unique<ScreenRead>(*m_link, *m_relay);
    m_schedule = std::make_unique<MinuteSchedule>(kFirstDownloadDelayMs, [this] { look(); });
    if (createdHook())
        createdHook()(*this);
}

Station::~Station()
{
    m_schedule.reset();
    m_link->shutdownBegin();
    m_link->shutdownEnd();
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
    if (out) {
        if (!warningsOn)
            warningsOn = [this] { return bounds::alarmSwitch(m_alarm, bounds::AlarmSwitch::Warnings); };
        if (!errorsOn)
            errorsOn = [this] { return bounds::alarmSwitch(m_alarm, bounds::AlarmSwitch::SensorErrors); };
        m_check = std::make_unique<bounds::ReadingCheck>(*out, std::move(warningsOn), std::move(errorsOn));
    }
    m_downloader->setNewRowsListener(m_check.get());
}

archive::NewRowsListener *Station::readingCheck() const { return m_check.get(); }

bool Station::download(bool full)
{
    if (full && !m_downloader->prepareFullRead(m_link->portEnabled()))
        return false;
    if (!m_link->portEnabled() || m_downloading)
        return false;
    m_downloading = true;
    m_ui.downloadStarting();
    DownloadOutcome o;
    // Refused, the download says so itself (and may run later); with no registrar it does nothing.
    o.started = !m_link->state().busy() && m_link->state().connected();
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
    m_last = o;
    // Still marked as running while the driver shows the outcome: a box it opens keeps the
    // schedule's next look from starting under it.
    Q_EMIT downloadEnded(m_last);
    m_downloading = false;
    return true;
}

MemoryDump::Outcome Station::dump() { return m_dump->run(); }

QString Station::dumpReason() const { return m_dump->reason(); }

void Station::startSchedule(const Schedule &schedule)
{
    m_nextFull = schedule.firstFull;
    m_schedule->setFirstDelay(schedule.firstDelayMs);
    m_schedule->setInterval(schedule.intervalMs);
    m_schedule->start();
}

void Station::stopSchedule() { m_schedule->stop(); }

void Station::look()
{
    if (!m_link->state().connected())
        return;
    download(std::exchange(m_nextFull, false));
}

} // namespace station
