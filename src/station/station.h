// One registrar on one port and one archive folder, without windows: the device link (port
// choice and memory, version, the automatic clock on connect), the download engine, the
// memory dump, the screen read, the per-reading bounds check of the rows a download appends, the schedule
// of downloads (the first a few seconds after start, then one per whole minute or per fixed
// interval, and the full re-read), and the publishing of its archive to a broker. The main window and zarvo-cli drive it and show what it
// reports; neither holds a download loop, a schedule or one of its settings keys.
//
// It asks the user only through prompter() and reports through its UI interface (texts,
// progress, the process list) and its signals (outcomes). The device work (download, dump,
// clock) runs as jobs (Job) on threads of their own, one per kind at a time; whatever a job shows or
// asks reaches the UI interface on the UI thread, in order (a question waits for its answer
// there), and its outcome comes as a signal on the UI thread. The rows a download appends are
// checked on the UI thread while the job waits. Once shutdown began nothing more is shown and
// every question gets its default answer, so closing never waits for the UI.
//
// UI thread: construct, use and destroy there.
#pragma once

#include "base/inifile.h"
#include "bounds/rowcheck.h"
#include "link/download.h"
#include "link/linkui.h"
#include "station/memorydump.h"
#include "station/publishing.h"
#include "station/screenread.h"

#include <QObject>
#include <QString>
#include <QPointer>
#include <functional>
#include <memory>

class Job;

namespace devlink {
class DeviceLink;
class UiPost;
class UiSync;
}

namespace station {

class Downloader;
class MinuteSchedule;

// What the station shows: the link's texts, lamp and port, and the progress and texts of its
// downloads, dumps and screen reads.
class StationUi : public devlink::LinkUi, public devlink::DownloadUi
{
public:
    // A download is about to begin: "Reading new data from the device...".
    virtual void downloadStarting() = 0;
};

// How one download went.
struct DownloadOutcome
{
    bool started = false;  // a registrar was connected and the link was free when it was asked
    bool ended = false;    // it reached its end processing ("Last Read")
    bool endedEarly = false;
    bool archiveBusy = false;
    bool threw = false;    // the engine threw; the driver names the failure
    QString failure;       // a file that could not be written, or the folder's lock
    // Started but cut short: no end processing, a read that failed, a cancel, a write.
    bool interrupted() const { return started && (!ended || endedEarly || !failure.isEmpty()); }
};

class Station : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString programFolder;  // ends with '/'
        // A TFT registrar that connects gets the computer's time when [Config] ClockSynchroAuto
        // is on; false for a session that sets the clock itself.
        bool autoClockAllowed = true;
        // The program's name and version, which publishing sends with "online".
        QString publishedAs = {};
    };
    // The download schedule: the first look firstDelayMs after start, then one at every whole
    // minute, or intervalMs after the end of the last one when intervalMs is set. A look
    // downloads only when a registrar is connected; the first that does is a full re-read
    // when firstFull is set.
    struct Schedule
    {
        int firstDelayMs;
        int intervalMs = 0;
        bool firstFull = false;
    };

    // mainIni is the program's settings object (the UI thread's).
    Station(StationUi &ui, IniFile &mainIni, const Options &options, QObject *parent = nullptr);
    ~Station() override;

    devlink::DeviceLink &link() { return *m_link; }
    const devlink::DeviceLink &link() const { return *m_link; }

    // The automatic clock on connect ([Config] ClockSynchroAuto); set stores it.
    bool autoClock() const { return m_autoClock; }
    void setAutoClock(bool on);

    // The per-reading check of rows appended to the process being recorded: its lines go to
    // `out` (not owned; nullptr: no check), the window's warnings window or zarvo-cli's
    // printed lines. The switches are asked at every append and every row; unset, each ask
    // reads Alarm.ini.
    void setReadingWarnings(bounds::RowWarnings *out, std::function<bool()> warningsOn = {}, std::function<bool()> errorsOn = {});
    archive::NewRowsListener *readingCheck() const;

    // The read-new-data command (full: the full re-read, which forgets what was read first).
    // False when it did not start: the port is closed or a download is in hand. Once started,
    // downloadEnded comes when it ended and lastDownload() tells how it went.
    bool download(bool full = false);
    const DownloadOutcome &lastDownload() const { return m_last; }
    bool downloading() const { return m_downloading; }

    // The memory dump of the connected registrar into the program folder; dumpEnded comes when
    // it ended. False when a dump is in hand already.
    bool dump();
    QString dumpReason() const;

    // The archive's readings and the per-reading check's lines sent to a broker; it follows the
    // connected registrar's id by itself, the driver only sets the broker and shows its states.
    Publishing &publishing() { return *m_publishing; }

    // The registrar's screen, read for the screenshot window.
    ScreenRead &screen() { return *m_screen; }

    // The clock request of a TFT registrar; clockEnded comes with the registrar's reply byte
    // (-1: none within waitMs). The status texts and the lamp tell the user either way.
    // False when one is in hand already.
    bool setClock(int waitMs);

    // No download, dump or clock job is in hand.
    bool idle() const { return !m_downloading && !m_dumping && !m_clocking; }
    // A job waits for the answer to a question it asked on the UI thread (any thread).
    bool askingUi() const;

    // The window is closing or the command ends: cancel what is in hand, show nothing more,
    // answer every question from a job with its default, end the link thread.
    void shutdownBegin();
    // Waits for the jobs, closes the port and waits for the link thread; publishing says
    // "offline" and stops.
    void shutdownEnd();

    void startSchedule(const Schedule &schedule);
    void stopSchedule();
    MinuteSchedule *schedule() const { return m_schedule.get(); }

    // A test reaches the station a command makes through this (nullptr: none).
    static void setCreatedHook(std::function<void(Station &)> hook);

Q_SIGNALS:
    void downloadEnded(const station::DownloadOutcome &outcome);
    void dumpEnded(station::MemoryDump::Outcome outcome);
    void clockEnded(int reply);
    // The link showed something (a text, the lamp, the port, a version accepted): a driver
    // waiting for a registrar looks again.
    void linkChanged();

private:
    class Relay;
    class UiRows;
    class Warnings;
    // The schedule's look: true when a download started (the schedule waits for its end).
    bool look();

    StationUi &m_ui;
    IniFile &m_ini;
    Options m_options;
    IniFile m_alarm;
    bool m_autoClock = true;
    std::unique_ptr<devlink::UiPost> m_post;  // job -> UI, in order
    std::unique_ptr<devlink::UiSync> m_asks;  // job -> UI, waiting for the answer
    std::unique_ptr<Publishing> m_publishing;
    std::unique_ptr<Relay> m_relay;
    std::unique_ptr<devlink::DeviceLink> m_link;
    std::unique_ptr<Downloader> m_downloader;
    std::unique_ptr<MemoryDump> m_dump;
    std::unique_ptr<ScreenRead> m_screen;
    std::unique_ptr<Warnings> m_warnings;
    std::unique_ptr<bounds::ReadingCheck> m_check;
    std::unique_ptr<UiRows> m_checkOnUi;
    std::unique_ptr<MinuteSchedule> m_schedule;
    DownloadOutcome m_last;
    bool m_downloading = false, m_dumping = false, m_clocking = false;
    bool m_nextFull = false;
    bool m_shutDown = false;
    QPointer<Job> m_downloadJob, m_dumpJob, m_clockJob;
};

// The first download after start-up waits this long, so the port check and the first redraw
// of the window come first; later ones run at every whole minute.
constexpr int kFirstDownloadDelayMs = 5000;

} // namespace station
