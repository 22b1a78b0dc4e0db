// Main window: the station and its device link. The window owns the station (the link, its
// downloads, dumps and schedule), shows its status texts, lamp, port and progress in the
// status bar, and offers the port actions in the ports submenu and in the pop-up of the port
// panel.
#include "formmain.h"

#include "link/devicelink.h"
#include "station/station.h"
#include "screen/ui/screenshots.h"
#include "base/failuretexts.h"
#include "base/guarded.h"
#include "base/lang.h"
#include "base/paths.h"
#include "base/prompter.h"
#include "statusbar.h"

#include <QAction>
#include <QMenu>
#include <QProgressBar>
#include <QTime>
#include <cstdlib>

using devlink::DeviceLink;
using devlink::Lamp;

// What the station shows, in the status bar, the history and the process list.
class FormStationUi : public station::StationUi
{
public:
    // Keeps only a reference to the window, so this object must not outlive it.
    explicit FormStationUi(TForm1 &form) : m_form(form) {}

    // LinkUi
    void showLinkStatus(const QString &text) override { m_form.statusBar1()->setLinkText(text); }
    void generalStatus(const QString &text) override { m_form.SetStatusBarGeneral(text); }
    void setPortText(const QString &text) override { m_form.statusBar1()->setPortText(text); }
    void setLamp(Lamp lamp) override
    {
        // Kept so lamp() returns the last lamp set; it starts as ButtonFace.
        m_lamp = lamp;
        m_form.statusBar1()->setLamp(colorOf(lamp));
    }
    Lamp lamp() const override { return m_lamp; }
    void portsChanged() override { m_form.itmCOMportClick(); }
    // std::_Exit ends the process at once, with no destructors, atexit handlers or Qt shutdown.
    void abortProgram(int exitCode) override { std::_Exit(exitCode); }

    // DownloadUi
    void InitProgress(int maximum) override
    {
        StatusBar *bar = m_form.statusBar1();
        // std::max keeps the range non-empty: a maximum of 0 gives 0..1 rather than 0..0, a range
        // that QProgressBar draws as a busy indicator.
        bar->setProgress(0, std::max(1, maximum));
        bar->setLinkText(QString());
        bar->showProgress(true);
    }
    void SetProgress(int value) override
    {
        QProgressBar *p = m_form.statusBar1()->progressBar();
        // Clamped to the bar's range: on a 0..50 bar at 48, AddProgress(5) asks for 53 and sets
        // 50.
        p->setValue(std::clamp(value, p->minimum(), p->maximum()));
    }
    // Steps add to the bar's current value and pass through SetProgress's clamp.
    void AddProgress(int step) override { SetProgress(m_form.statusBar1()->progressBar()->value() + step); }
    void hideProgress() override { m_form.statusBar1()->showProgress(false); }
    void EndDataRead() override
    {
        StatusBar *bar = m_form.statusBar1();
        bar->showProgress(false);
        bar->setLinkText(tr2("Последнее чтение - ", "Last Read - ") + QTime::currentTime().toString(QStringLiteral("hh:mm")));
        bar->setGeneralText(QString());
    }
    void setLinkPanel(const QString &text) override { m_form.statusBar1()->setLinkText(text); }
    void lampIdle() override { m_form.statusBar1()->setLamp(QColor()); }
    void processListChanged() override { m_form.ListBoxChoiceProcFill(); }
    bool askRetry(const QString &text) override
    {
        // Only a Retry answer returns true; Cancel is the default button.
        return prompter().ask(Prompter::Question, text, Prompter::Retry | Prompter::Cancel, Prompter::Cancel) == Prompter::Retry;
    }
    void reportFailure(const QString &text) override { reportException(text); }

    // StationUi
    void downloadStarting() override
    {
        m_form.statusBar1()->setGeneralText(tr2("Чтение новых данных из прибора...", "Reading new data from the device..."));
    }

    static QColor colorOf(Lamp lamp)
    {
        // Each colour-bearing lamp maps to a fixed colour; ButtonFace falls through to the invalid
        // colour.
        switch (lamp) {
        case Lamp::Green: return Qt::green;
        case Lamp::Grey: return Qt::gray;
        case Lamp::Red: return Qt::red;
        case Lamp::Black: return Qt::black;
        case Lamp::ButtonFace: break;
        }
        return QColor(); // idle: the button colour of whatever look is current

    }

private:
    TForm1 &m_form;
    Lamp m_lamp = Lamp::ButtonFace;
};

devlink::DeviceLink *TForm1::link() const { return m_station ? &m_station->link() : nullptr; }

void TForm1::LinkCreate()
{
    // The station takes a reference to this object, so it is created first, and the lamp is set
    // before the station exists.
    m_stationUi = std::make_unique<FormStationUi>(*this);
    m_stationUi->setLamp(Lamp::ButtonFace);
    StatusBar1->setPortText(QStringLiteral("COMx"));
    m_station = std::make_unique<station::Station>(*m_stationUi, *m_ini, station::Station::Options{paths::programFolder(), true, QStringLiteral("zarvo " ZARVO_VERSION)});

    PopupMenuCOMportChange = new QMenu(this);
    PopupMenuCOMportChange->setObjectName("PopupMenuCOMportChange");
    // Every port item starts hidden; DeviceComPortMenuFill later shows items and gives each its
    // port number in data().
    for (int i = 0; i < m_portItems.size(); ++i) {
        QAction *a = m_portItems[i];
        a->setEnabled(true);
        a->setVisible(false);
        // The port number is read from data() when the item is triggered, so it follows the latest
        // menu fill.
        connect(a, &QAction::triggered, this, [this, a] { COM_PortSelect(a->data().toInt(), false); });
        PopupMenuCOMportChange->addAction(a);
    }
    connect(mnuPorts, &QMenu::aboutToShow, this, &TForm1::itmCOMportClick);
    // The list is refilled before the pop-up opens, so it shows the ports found at that moment.
    connect(StatusBar1, &StatusBar::portMenuRequested, this, [this](const QPoint &at) {
        itmCOMportClick();
        PopupMenuCOMportChange->popup(at);
    });
    connect(StatusBar1, &StatusBar::cancelRequested, this, [this] { link()->cancelPressed(); });
    for (const char *name : {"ATimeSinc", "AFlashRd", "AGetScreenshot"})
        action(QString::fromLatin1(name))->setEnabled(true);
    connect(action("ATimeSinc"), &QAction::triggered, this, &TForm1::ATimeSincExecute);
    connect(action("AFlashRd"), &QAction::triggered, this, &TForm1::AFlashRdExecute);
    connect(action("AGetScreenshot"), &QAction::triggered, this, &TForm1::AGetScreenshotExecute);
}

void TForm1::ATimeSincExecute()
{
    guarded(failureText("Form1::ATimeSincExecute"), [&] {
        SetStatusBarGeneral(tr2("Установка часов прибора...", "Setting the device clock..."));
        // Only the TFT family receives the clock command; LCD gets a status message, and None gets
        // a message box.
        switch (link()->state().family()) {
        case proto::Family::LCD:
            SetStatusBarGeneral(tr2("Команда установки часов не поддерживается прибором",
                                    "The clock setting command is not supported by the device"));
            break;
        case proto::Family::TFT: m_station->setClock(devlink::LinkProc::kClockWaitMs); break;
        case proto::Family::None: prompter().message(tr2("Прибор не подключен", "The instrument is not connected")); break;
        }
    });
}

void TForm1::AFlashRdExecute()
{
    guarded(failureText("Form1::AFlashRdExecute"), [&] {
        // A dump is started only while the link reports a connection; otherwise the command does
        // nothing.
        if (link()->state().connected())
            m_station->dump();
    });
}

void TForm1::AGetScreenshotExecute()
{
    guarded(failureText("Form1::AGetScreenshotExecute"),
            [&] { TfrmScreenshot::open(this, m_station->screen(), *m_ini); });
}

void TForm1::LinkPortCheck()
{
    // The window shows and turns while the ports are listed; the watch for adapters plugged
    // in or pulled starts once the first listing has chosen a port.
    link()->beginStartupPortCheck([this] { link()->startDeviceWatch(); });
}

void TForm1::LinkStop()
{
    // The screenshot window first: a read it waits for is cancelled, and it closes once that
    // wait has returned.
    if (TfrmScreenshot *w = TfrmScreenshot::instance())
        w->close();
    // First half of shutdown; LinkFinish calls shutdownEnd.
    if (m_station)
        m_station->shutdownBegin();
}

void TForm1::LinkFinish()
{
    if (m_station)
        m_station->shutdownEnd();
}

void TForm1::PortClose() { link()->PortClose(); }

void TForm1::COM_PortSelect(int port, bool silent) { link()->COM_PortSelect(port, silent); }

void TForm1::DeviceComPortMenuFill()
{
    try {
        // With no station the list is empty, so every port item is hidden.
        const QList<int> found = m_station ? link()->foundPorts() : QList<int>();
        for (int i = 0; i < m_portItems.size(); ++i) {
            QAction *a = m_portItems[i];
            // Items past the found count are hidden and keep their old data: with ports {3, 7} and
            // four items, only COM3 and COM7 show.
            a->setVisible(i < found.size());
            if (i < found.size()) {
                a->setData(found[i]);
                a->setText(QStringLiteral("COM%1").arg(found[i]));
            }
        }
    } catch (const std::exception &) {
        reportException(failureText("Form1::DeviceComPortMenuFill"));
    }
}

void TForm1::itmCOMportClick()
{
    try {
        DeviceComPortMenuFill();
        // Zero means no port is open, so no item gets a check mark.
        const int open = m_station ? link()->openPort() : 0;
        for (QAction *a : m_portItems)
            a->setChecked(a->isVisible() && open != 0 && a->data().toInt() == open);
    } catch (const std::exception &) {
        reportException(failureText("Form1::itmCOMportClick"));
    }
}
