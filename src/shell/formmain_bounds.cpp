// Main window: the bounds settings window, the two warning switches, the per-reading check of
// new rows and the whole-process check.
#include "formmain.h"

#include "bounds/alarmsettings.h"
#include "bounds/ui/alarm.h"
#include "bounds/ui/boundalarm.h"
#include "bounds/ui/checkrunner.h"
#include "base/failuretexts.h"
#include "base/guarded.h"
#include "station/station.h"
#include "base/inifile.h"
#include "base/paths.h"
#include "measure/datatablemodel.h"
#include "measure/ui/datatable.h"
#include "statusbar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QListWidget>

#include <stdexcept>

// Sets up bound checking in order: the warnings object is created before the station gets a raw
// pointer to it, and the station reads both switches through lambdas, so each reading sees the
// check boxes as they are at that moment.
void TForm1::BoundsCreate()
{
    m_alarmWarnings = std::make_unique<AlarmWarnings>(this);
    // The switches are the check boxes: a write of Alarm.ini that failed leaves them as the
    // user set them for this run.
    m_station->setReadingWarnings(m_alarmWarnings.get(), [this] { return alarmEnabled(); }, [this] { return errorEnabled(); });
    m_checkRunner = std::make_unique<BoundsCheckRunner>(this);
    // The runner's progress and visibility go to the status bar, and the status bar's cancel
    // request goes back to the runner.
    connect(m_checkRunner.get(), &BoundsCheckRunner::progressVisible, StatusBar1, &StatusBar::showCheckProgress);
    connect(m_checkRunner.get(), &BoundsCheckRunner::progressChanged, StatusBar1, &StatusBar::setCheckProgress);
    connect(StatusBar1, &StatusBar::checkCancelRequested, m_checkRunner.get(), &BoundsCheckRunner::cancel);
    // Re-enables the check action that ACheckBoundsAlarmExecute disabled when a run began.
    connect(m_checkRunner.get(), &BoundsCheckRunner::finished, this, [this] { action("ACheckBoundsAlarm")->setEnabled(true); });

    QAction *check = action("ACheckBoundsAlarm");
    check->setEnabled(true);
    connect(check, &QAction::triggered, this, &TForm1::ACheckBoundsAlarmExecute);
    QAction *settings = action("itmBoundAlarm");
    settings->setEnabled(true);
    connect(settings, &QAction::triggered, this, [this] {
        // The table getter runs only when the settings window calls it, and gives nullptr while
        // StringGrid1 does not exist.
        TfrmBoundAlarm::open(this, [this]() -> const archive::AdapterTable * {
            return StringGrid1 ? &StringGrid1->tableModel()->adapterTable() : nullptr;
        });
    });
    connect(cbAlarmEnable, &QCheckBox::clicked, this, &TForm1::cbAlarmEnableClick);
    connect(cbErrorEnable, &QCheckBox::clicked, this, &TForm1::cbErrorEnableClick);
}

// Once the runner is destroyed, ACheckBoundsAlarmExecute returns at once because m_checkRunner is
// null.
void TForm1::BoundsFinish() { m_checkRunner.reset(); }

archive::NewRowsListener *TForm1::newRowsListener() const { return m_station->readingCheck(); }

// Turns a refused store into an exception, so the guarded call in each click handler reports it
// under that handler's failure text.
static void writeSwitch(IniFile &alarm, bounds::AlarmSwitch which, bool on)
{
    // A refused write leaves the switch as the user set it for this run.
    if (!bounds::storeAlarmSwitch(alarm, which, on))
        throw std::runtime_error("Alarm.ini not written");
}

void TForm1::cbAlarmEnableClick()
{
    guarded(failureText("Form1::cbAlarmEnableClick"),
            [&] { writeSwitch(*m_alarmIni, bounds::AlarmSwitch::Warnings, cbAlarmEnable->isChecked()); });
}

void TForm1::cbErrorEnableClick()
{
    guarded(failureText("Form1::cbErrorEnableClick"),
            [&] { writeSwitch(*m_alarmIni, bounds::AlarmSwitch::SensorErrors, cbErrorEnable->isChecked()); });
}

void TForm1::ACheckBoundsAlarmExecute()
{
    // Ignores the command while a check is running or after BoundsFinish.
    if (!m_checkRunner || m_checkRunner->busy())
        return;
    // Disabled before start; a run that starts re-enables it through the finished signal.
    action("ACheckBoundsAlarm")->setEnabled(false);
    const QString name = selectedFileName();
    // The first argument is true when no process is listed, and the path is empty when nothing is
    // selected; the sensor-error switch is read once, at start.
    m_checkRunner->start(m_fileNames.isEmpty(), name.isEmpty() ? QString() : paths::dataFolder() + name, errorEnabled());
    // A start that did not begin a run emits no finished signal, so the action is re-enabled here.
    if (!m_checkRunner->busy())
        action("ACheckBoundsAlarm")->setEnabled(true);
}
