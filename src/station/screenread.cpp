#include "station/screenread.h"

#include "base/failuretexts.h"
#include "base/lang.h"
#include "link/devicelink.h"
#include "link/download.h"
#include "link/linkprocedures.h"
#include "link/linkstate.h"

#include <QScopeGuard>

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
    m_keyRedraw.setSingleShot(true);
    m_keyRedraw.setInterval(LinkProc::kKeyRedrawMs);
    connect(&m_keyRedraw, &QTimer::timeout, this, [this] { start(); });
    m_seriesTimer.setSingleShot(true);
    connect(&m_seriesTimer, &QTimer::timeout, this, &ScreenRead::seriesTick);
    connect(&m_seriesWatch, &QTimer::timeout, this, [this] {
        if (m_seriesOn && !connected())
            loseSeries();
    });
}

ScreenRead::~ScreenRead() = default;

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
    devlink::BusyGuard busy(state, devlink::Operation::Screen);
    if (!busy) {
        m_ui.generalStatus(devlink::busyRefusalText());
        return Start::Busy;
    }
    m_reading = true;
    m_abandoned = false;
    const auto over = qScopeGuard([this] { m_reading = false; });

    Screen screen;
    bool read = false;
    try {
        read = readInto(screen);
    } catch (const std::exception &) {
        m_ui.reportFailure(failureText("frmScreenshot::BtnGetPictureClick"));
    }
    // Only a whole screen with every check good is shown; anything else keeps the last one.
    if (read && !m_abandoned) {
        Q_EMIT screenRead(screen);
        m_ui.EndDataRead();
        m_ui.generalStatus(tr2("Образ экрана считан", "Screenshot read"));
    } else {
        read = false;
        m_ui.EndDataRead();
    }
    m_reading = false;
    Q_EMIT finished(read);
    if (std::exchange(m_seriesReading, false))
        seriesEnded(read);
    return Start::Began;
}

bool ScreenRead::readInto(Screen &screen)
{
    devlink::LinkState &state = m_link.state();
    // A cancel left from an earlier download must not end this read at once.
    state.cancel = false;
    state.cancelQuietly = false;
    screen.family = state.family();
    screen.firmwareDate = state.version().firmwareDate;
    const bool tft = screen.family == Family::TFT;
    std::vector<uint8_t> buffer(tft ? proto::kTftScreenData : proto::kLcdScreenData);
    if (tft)
        m_ui.InitProgress(proto::kTftScreenBlocks);
    Q_EMIT started(tft ? proto::kTftScreenBlocks : 0);
    const int result = m_link.proc().ScreenRd(buffer.data(), uint32_t(buffer.size()), [&](int blocks) {
        if (tft) {
            m_ui.SetProgress(blocks);
            Q_EMIT progress(blocks);
        }
    });
    state.cancelQuietly = false; // an abandon that came after the last request
    if (result != TLinkThread::Ok)
        return false;
    screen.bytes = QByteArray(reinterpret_cast<const char *>(buffer.data()), qsizetype(buffer.size()));
    return true;
}

void ScreenRead::pressKey(uint8_t code)
{
    m_link.proc().KeyCodeSend(code);
    m_keyRedraw.start();
}

void ScreenRead::cancel() { m_link.cancelPressed(); }

void ScreenRead::abandon()
{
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
    m_sinceSeriesRead.start();
    m_seriesReading = true;
    const Start s = start();
    if (s == Start::Began)
        return; // its end takes the shot
    m_seriesReading = false;
    if (s == Start::NotConnected)
        return loseSeries();
    seriesEnded(false); // a download held the link: the next one is on time
}

void ScreenRead::seriesEnded(bool read)
{
    if (!m_seriesOn)
        return; // stopped while it read
    Q_EMIT seriesShot(read);
    if (!m_seriesOn)
        return;
    const qint64 left = qint64(m_seriesIntervalMs) - m_sinceSeriesRead.elapsed();
    m_seriesTimer.start(int(std::max<qint64>(0, left)));
}

} // namespace station
