// Main window: the device link. The window owns the link, shows its status texts, lamp and
// port in the status bar, and offers the port actions in the ports submenu and in the pop-up
// of the port panel.
#include "formmain.h"

#include "link/devicelink.h"
#include "station/downloader.h"
#include "station/memorydump.h"
#include "screen/ui/screenshots.h"
#include "base/guarded.h"
#include "base/lang.h"
#include "base/prompter.h"
#include "statusbar.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <cstdlib>

using devlink::DeviceLink;
using devlink::Lamp;

class FormLinkUi : public devlink::LinkUi
{
public:
    explicit FormLinkUi(TForm1 &form) : m_form(form) {}

    void showLinkStatus(const QString &text) override { m_form.statusBar1()->setLinkText(text); }
    void generalStatus(const QString &text) override { m_form.SetStatusBarGeneral(text); }
    void setPortText(const QString &text) override { m_form.statusBar1()->setPortText(text); }
    void setLamp(Lamp lamp) override
    {
        m_lamp = lamp;
        m_form.statusBar1()->setLamp(colorOf(lamp));
    }
    Lamp lamp() const override { return m_lamp; }
    void portsChanged() override { m_form.itmCOMportClick(); }
    // The automatic clock setting: a TFT registrar just connected gets the computer's time;
    // nothing waits for its reply (its outcome shows in the general status).
    void versionAccepted() override
    {
        if (m_form.clockSynchroAuto() && m_form.link() && m_form.link()->state().family() == proto::Family::TFT)
            m_form.link()->proc().requestClock();
    }
    void abortProgram(int exitCode) override { std::_Exit(exitCode); }

    static QColor colorOf(Lamp lamp)
    {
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

void TForm1::LinkCreate()
{
    m_linkUi = std::make_unique<FormLinkUi>(*this);
    m_linkUi->setLamp(Lamp::ButtonFace);
    StatusBar1->setPortText(QStringLiteral("COMx"));
    m_link = std::make_unique<DeviceLink>(*m_linkUi, *m_ini);

    PopupMenuCOMportChange = new QMenu(this);
    PopupMenuCOMportChange->setObjectName("PopupMenuCOMportChange");
    for (int i = 0; i < m_portItems.size(); ++i) {
        QAction *a = m_portItems[i];
        a->setEnabled(true);
        a->setVisible(false);
        connect(a, &QAction::triggered, this, [this, a] { COM_PortSelect(a->data().toInt(), false); });
        PopupMenuCOMportChange->addAction(a);
    }
    connect(mnuPorts, &QMenu::aboutToShow, this, &TForm1::itmCOMportClick);
    connect(StatusBar1, &StatusBar::portMenuRequested, this, [this](const QPoint &at) {
        itmCOMportClick();
        PopupMenuCOMportChange->popup(at);
    });
    connect(StatusBar1, &StatusBar::cancelRequested, this, [this] { m_link->cancelPressed(); });
    for (const char *name : {"ATimeSinc", "AFlashRd", "AGetScreenshot"})
        action(QString::fromLatin1(name))->setEnabled(true);
    connect(action("ATimeSinc"), &QAction::triggered, this, &TForm1::ATimeSincExecute);
    connect(action("AFlashRd"), &QAction::triggered, this, &TForm1::AFlashRdExecute);
    connect(action("AGetScreenshot"), &QAction::triggered, this, &TForm1::AGetScreenshotExecute);
}

void TForm1::ATimeSincExecute()
{
    guarded(QStringLiteral("Exception in Form1::ATimeSincExecute()"), [&] {
        SetStatusBarGeneral(tr2("Установка часов прибора...", "Setting the device clock..."));
        switch (m_link->state().family()) {
        case proto::Family::LCD:
            SetStatusBarGeneral(tr2("Команда установки часов не поддерживается прибором",
                                    "The clock setting command is not supported by the device"));
            break;
        case proto::Family::TFT: m_link->proc().SyncDateTime(); break;
        case proto::Family::None: prompter().message(tr2("Прибор не подключен", "The instrument is not connected")); break;
        }
    });
}

void TForm1::AFlashRdExecute()
{
    guarded(QStringLiteral("Exception in Form1::AFlashRdExecute()"), [&] {
        if (m_link->state().connected())
            m_dump->run();
    });
}

void TForm1::AGetScreenshotExecute()
{
    guarded(QStringLiteral("Exception in Form1::AGetScreenshotExecute()"),
            [&] { TfrmScreenshot::open(this, *m_link, *m_downloadUi, *m_ini); });
}

void TForm1::LinkPortCheck()
{
    m_link->startupPortCheck();
    m_link->startDeviceWatch();
}

void TForm1::LinkStop()
{
    // The screenshot window first: a read it waits for is cancelled, and it closes once that
    // wait has returned.
    if (TfrmScreenshot *w = TfrmScreenshot::instance())
        w->close();
    if (m_link)
        m_link->shutdownBegin();
}

void TForm1::LinkFinish()
{
    if (m_link)
        m_link->shutdownEnd();
}

void TForm1::PortClose() { m_link->PortClose(); }

void TForm1::COM_PortSelect(int port, bool silent) { m_link->COM_PortSelect(port, silent); }

void TForm1::LampOn(const QColor &color)
{
    if (m_linkUi->lamp() == Lamp::Red)
        devlink::pumpFor(devlink::kRedLampMs);
    StatusBar1->setLamp(color);
    QCoreApplication::processEvents();
}

void TForm1::DeviceComPortMenuFill()
{
    try {
        const QList<int> found = m_link ? m_link->foundPorts() : QList<int>();
        for (int i = 0; i < m_portItems.size(); ++i) {
            QAction *a = m_portItems[i];
            a->setVisible(i < found.size());
            if (i < found.size()) {
                a->setData(found[i]);
                a->setText(QStringLiteral("COM%1").arg(found[i]));
            }
        }
    } catch (const std::exception &) {
        reportException(QStringLiteral("Exception in Form1::DeviceComPortMenuFill()"));
    }
}

void TForm1::itmCOMportClick()
{
    try {
        DeviceComPortMenuFill();
        const int open = m_link ? m_link->openPort() : 0;
        for (QAction *a : m_portItems)
            a->setChecked(a->isVisible() && open != 0 && a->data().toInt() == open);
    } catch (const std::exception &) {
        reportException(QStringLiteral("Exception in Form1::itmCOMportClick()"));
    }
}
