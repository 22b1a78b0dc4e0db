// The registrar's screen: a read of the connected registrar's screen into its bytes, a key of
// an LCD registrar's keypad followed, once the registrar had time to redraw, by a read of the
// screen it drew, and a series of reads at a fixed interval. The screenshot window shows what
// comes out; the bytes are drawn (and a series' shots saved) there.
//
// A read holds the link's busy flag, so it never overlaps a download or a dump; one refused
// says why in the general status. Its progress, EndDataRead and the "Screenshot read" status
// go through the download's interface, as a dump's do; the rest comes as signals: started,
// progress, screenRead (a whole screen with every check good) and finished. A refused start
// emits none of them.
//
// The read itself is a request to the link thread that a job waits for; start() returns once
// it began and a viewer takes everything from the signals. UI thread: construct, use and
// destroy there.
#pragma once

#include "link/protocol.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

class Job;

namespace devlink {
class BusyGuard;
class DeviceLink;
class DownloadUi;
} // namespace devlink

namespace station {

// One whole screen as the registrar sent it.
struct Screen
{
    proto::Family family = proto::Family::None; // of the registrar that drew it
    int firmwareDate = 0;                       // its packed LCD firmware date (0 for TFT)
    // LCD: 1024 bytes, 8 bands of 128 column bytes. TFT: 320 rows of 240 RGB565 pixels.
    QByteArray bytes;
};

class ScreenRead : public QObject
{
    Q_OBJECT
public:
    ScreenRead(devlink::DeviceLink &link, devlink::DownloadUi &ui, QObject *parent = nullptr);
    ~ScreenRead() override;

    enum class Start {
        Began,        // finished follows
        NotConnected, // "The instrument is not connected"
        Busy,         // a download, a dump or another read holds the link
    };
    // Reads the connected registrar's screen. A cancel left from an earlier operation does not
    // end it at once.
    Start start();
    // Sends the key code, then reads the screen kKeyRedrawMs later (whether the echo came or
    // not: the lamp shows that). A second key before that read moves it after the second.
    void pressKey(uint8_t code);
    // The user's Cancel: the read ends with the "Cancel button pressed" box.
    void cancel();
    // The viewer went away: a key's read not yet begun is dropped, and a running read is
    // cancelled without the box and its screen not shown (finished still follows).
    void abandon();

    bool reading() const { return m_reading; }
    // The station ends: the series stops, a running read is abandoned and waited for (the
    // link's end ends its wait), and nothing more is shown.
    void shutdown();
    bool keyPending() const { return m_keyRedraw.isActive(); }

    // A series: a read now, then one every intervalMs from the start of the previous one (right
    // after it when it took longer). A read refused because the link is busy, or one that
    // failed, is a skipped shot and the next keeps its time. It ends by stopSeries() or by
    // itself when the registrar goes (seriesLost), which is looked at every kSeriesWatchMs.
    void startSeries(int intervalMs);
    void stopSeries();
    bool seriesRunning() const { return m_seriesOn; }
    static constexpr int kSeriesWatchMs = 1000;

    // What a viewer needs to know of the registrar between reads, and where it reports.
    bool connected() const;
    proto::Family family() const;
    int firmwareDate() const;
    devlink::DownloadUi &ui() const { return m_ui; }

Q_SIGNALS:
    // A read began: `blocks` is the number of blocks its progress counts to (0 for an LCD
    // screen, which comes in one answer).
    void started(int blocks);
    void progress(int blocks);
    // Before the read's EndDataRead and "Screenshot read": the viewer draws (and saves) first.
    void screenRead(const station::Screen &screen);
    // The read is over (`read`: screenRead came). It comes before the link is let go: a read
    // started from here is refused as busy.
    void finished(bool read);
    // A shot of the series: `read` when its screen came (screenRead came first), false for a
    // skipped one. A handler may stop the series.
    void seriesShot(bool read);
    // The registrar went away during a series, which has stopped.
    void seriesLost();

private:
    void seriesTick();
    void seriesEnded(bool read);
    void loseSeries();

    devlink::DeviceLink &m_link;
    devlink::DownloadUi &m_ui;
    QPointer<Job> m_job;
    std::unique_ptr<devlink::BusyGuard> m_busy; // the link held for the read in hand
    QTimer m_keyRedraw;
    bool m_reading = false;
    bool m_abandoned = false;

    QTimer m_seriesTimer, m_seriesWatch;
    QElapsedTimer m_sinceSeriesRead;
    int m_seriesIntervalMs = 0;
    bool m_seriesOn = false;
    bool m_seriesReading = false; // the series' read began and has not ended
};

} // namespace station

Q_DECLARE_METATYPE(station::Screen)
