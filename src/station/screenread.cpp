/*
 * Reads the registrar's screen image over the link on a background job, one read at a time under
 * the link's busy guard, and can repeat reads as a timed series. start() claims the busy flag and
 * clears leftover cancel flags, then runs ScreenRd on a Job. On completion it emits screenRead
 * only for a full good read, then finished, releases the busy flag, and hands the result to
 * seriesEnded when the series began it. A key press brings a redraw read kKeyRedrawMs later.
 * abandon cancels quietly, and a repeating watch timer ends the series when the link drops.
 */
#include "station/screenread.h"

#include "base/failuretexts.h"
#include "base/job.h"
#include "base/lang.h"
#include "link/devicelink.h"
#include "link/download.h"
#include "link/linkprocedures.h"
#include "link/linkstate.h"


#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace station {

using devlink::LinkProc;
using devlink::TLinkThread;
using proto::Family;

ScreenRead::ScreenRead(devlink::DeviceLink &link, devlink::DownloadUi &ui, QObject *parent)
    : QObject(parent), m_link(link), m_ui(ui)
{
    // Single-shot and restarted by each press, so a burst of presses gives one read, kKeyRedrawMs
    // after the last.
    m_keyRedraw.setSingleShot(true);
    m_keyRedraw.setInterval(LinkProc::kKeyRedrawMs);
    connect(&m_keyRedraw, &QTimer::timeout, this, [this] { start(); });
    m_seriesTimer.setSingleShot(true);
    connect(&m_seriesTimer, &QTimer::timeout, this, &ScreenRead::seriesTick);
    // Repeats every kSeriesWatchMs from startSeries, so a lost link is noticed during the wait
    // between shots too.
    connect(&m_seriesWatch, &QTimer::timeout, this, [this] {
        if (m_seriesOn && !connected())
            loseSeries();
    });
}

ScreenRead::~ScreenRead() { delete m_job; }

bool ScreenRead::connected() const { return m_link.state().connected(); }
Family ScreenRead::family() const { return m_link.state().family(); }
int ScreenRead::firmwareDate() const { return m_link.state().version().firmwareDate; }

ScreenRead::Start ScreenRead::start()
{
    devlink::LinkState &state = m_link.state();
    if (!state.connected()) {
        m_ui.generalStatus(tr2("Прибор не подключен", "The instrument is not connected"));
        return Start::NotConnected;
    }
    // Held on the heap so it can outlive start() until the job ends. When refused, the guard is
    // dropped here and no state has changed.
    auto busy = std::make_unique<devlink::BusyGuard>(state, devlink::Operation::Screen);
    if (!*busy) {
        m_ui.generalStatus(devlink::busyRefusalText());
        return Start::Busy;
    }
    m_busy = std::move(busy);
    m_reading = true;
    m_abandoned = false;
    // A cancel left from an earlier download must not end this read at once.
    state.cancel = false;
    state.cancelQuietly = false;
    Screen screen;
    screen.family = state.family();
    screen.firmwareDate = state.version().firmwareDate;
    // Only TFT reads report blocks; started(0) tells viewers there is no count for LCD.
    const bool tft = screen.family == Family::TFT;
    if (tft)
        m_ui.InitProgress(proto::kTftScreenBlocks);
    Q_EMIT started(tft ? proto::kTftScreenBlocks : 0);

    // The wait for the registrar's answer runs on a job, so the window keeps turning meanwhile.
    struct Outcome
    {
        bool read = false;
        bool threw = false;
        QByteArray bytes;
    };
    m_job = Job::start(
        this,
        [proc = &m_link.proc(), tft](JobControl &c) {
            Outcome out;
            try {
                std::vector<uint8_t> buffer(tft ? proto::kTftScreenData : proto::kLcdScreenData);
                // TFT block counts go through c.setDone to the Job's progress signal, which is
                // connected below.
                const int result = proc->ScreenRd(buffer.data(), uint32_t(buffer.size()), [&](int blocks) {
                    if (tft)
                        c.setDone(blocks);
                });
                out.read = result == TLinkThread::Ok;
                if (out.read)
                    out.bytes = QByteArray(reinterpret_cast<const char *>(buffer.data()), qsizetype(buffer.size()));
            } catch (const std::exception &) {
                out.threw = true;
            }
            return out;
        },
        [this, screen](Outcome out) mutable {
            m_link.state().cancelQuietly = false; // an abandon that came after the last request
            if (out.threw)
                m_ui.reportFailure(failureText("frmScreenshot::BtnGetPictureClick"));
            // A read that completed after an abandon is dropped like a failed one.
            bool read = out.read && !m_abandoned;
            // Only a whole screen with every check good is shown; anything else keeps the last one.
            if (read) {
                screen.bytes = std::move(out.bytes);
                Q_EMIT screenRead(screen);
                m_ui.EndDataRead();
                m_ui.generalStatus(tr2("Образ экрана считан", "Screenshot read"));
            } else {
                m_ui.EndDataRead();
            }
            m_reading = false;
            Q_EMIT finished(read);
            // The busy flag is released before seriesEnded, so the next shot's start() can claim
            // it. The exchange clears the series mark, so a later key or user read is not taken as
            // a shot.
            m_busy.reset();
            if (std::exchange(m_seriesReading, false))
                seriesEnded(read);
        });
    if (tft)
        connect(m_job, &Job::progress, this, [this](qint64 blocks) {
            m_ui.SetProgress(int(blocks));
            Q_EMIT progress(int(blocks));
        });
    return Start::Began;
}

void ScreenRead::shutdown()
{
    stopSeries();
    abandon();
    // The link's end ends the job's wait; its result is dropped, and a viewer still hears the
    // read is over.
    const bool wasReading = std::exchange(m_reading, false);
    delete m_job;
    m_busy.reset();
    if (wasReading)
        Q_EMIT finished(false);
}

void ScreenRead::pressKey(uint8_t code)
{
    // Sent straight through the link procedures, without the busy guard.
    m_link.proc().KeyCodeSend(code);
    m_keyRedraw.start();
}

void ScreenRead::cancel() { m_link.cancelPressed(); }

void ScreenRead::abandon()
{
    // A pending key redraw is dropped even when no read is running.
    m_keyRedraw.stop();
    if (!m_reading)
        return;
    m_abandoned = true;
    devlink::LinkState &state = m_link.state();
    // Nobody pressed Cancel: no box says so.
    state.cancelQuietly = true;
    state.cancel = true;
}

// ---------------------------------------------------------------- the series

void ScreenRead::startSeries(int intervalMs)
{
    m_seriesIntervalMs = intervalMs;
    m_seriesOn = true;
    m_seriesWatch.start(kSeriesWatchMs);
    // The first shot runs at once.
    m_seriesTimer.start(0);
}

void ScreenRead::stopSeries()
{
    m_seriesOn = false;
    m_seriesTimer.stop();
    m_seriesWatch.stop();
}

void ScreenRead::loseSeries()
{
    stopSeries();
    Q_EMIT seriesLost();
}

void ScreenRead::seriesTick()
{
    if (!m_seriesOn)
        return;
    if (!connected())
        return loseSeries();
    // The interval counts from each read's start. With 5000 ms and a read of 1200 ms, the next
    // shot comes 3800 ms after the read ends; a read longer than the interval gives 0.
    m_sinceSeriesRead.start();
    m_seriesReading = true;
    const Start s = start();
    if (s == Start::Began)
        return; // its end takes the shot
    m_seriesReading = false;
    if (s == Start::NotConnected)
        return loseSeries();
    // A read refused as busy counts as a failed shot and keeps the series on its timing.
    seriesEnded(false); // a download held the link: the next one is on time
}

void ScreenRead::seriesEnded(bool read)
{
    if (!m_seriesOn)
        return; // stopped while it read
    Q_EMIT seriesShot(read);
    // Checked again because a slot connected to seriesShot may have stopped the series.
    if (!m_seriesOn)
        return;
    const qint64 left = qint64(m_seriesIntervalMs) - m_sinceSeriesRead.elapsed();
    m_seriesTimer.start(int(std::max<qint64>(0, left)));
}

} // namespace station
