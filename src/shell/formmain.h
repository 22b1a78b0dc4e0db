// The main window: owns the settings objects, the station (the registrar's link, downloads and
// schedule), the process list, the data table, the comment, the status bar and the table
// refresh signal for the whole run. Everything here runs on the
// UI thread. Constructing it runs the start-up sequence; closing it runs the shutdown steps.
#pragma once

#include "base/failuretexts.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <memory>

class IniFile;
class Job;
class QAction;
class QActionGroup;
class QCheckBox;
class QGroupBox;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QToolBar;
namespace measure {
class DataTable;
}
class RefreshSignal;
namespace appearance {
class Look;
}
class StatusBar;
class TfrmStatus;
namespace devlink {
class DeviceLink;
} // namespace devlink
namespace station {
class MinuteSchedule;
class Station;
class StationUi;
struct DownloadOutcome;
struct PublishSettings;
} // namespace station
class AlarmWarnings;
class BoundsCheckRunner;
namespace archive {
class NewRowsListener;
struct ProcessList;
}

class TForm1 : public QMainWindow
{
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // Program entry creates the history window right after the main window.
    void createHistoryWindow();

    void SetStatusBarGeneral(const QString &text);
    // Reads the process list on a job and fills the list box when it has; a rebuild asked
    // while one runs makes one more after it.
    void ListBoxChoiceProcFill();
    bool processListRebuilding() const { return !m_listJob.isNull(); }
    // Fills the table from the selected process; a failure is reported in the name of the
    // handler that asked (caller: "TimerRedrawTimer", "ListBoxChoiceProcKeyDown", ...).
    void StringGrid1Fill(failures::Handler caller);
    void MenuFill();
    void ALangRusExecute();
    void ALangEngExecute();
    void FormResize();
    void storePendingComment();
    void ADeleteProcessExecute();
    void AOpenExecute();
    // Open's import of a chosen project file: its checks, messages and the list rebuilt. Also
    // for a file named on the command line or handed over by a second copy. Runs on a job;
    // files given while an import or export runs wait their turn.
    void importProjectFile(const QString &path);
    void ASaveExecute();
    bool projectBusy() const { return !m_projectJob.isNull(); }
    void sbStatusClick();
    // The comment is stored this long after the first unsaved change (5 s; tests shorten it).
    void setCommentStoreDelay(int ms);
    // Milliseconds until the pending comment is stored; -1 when nothing waits.
    int commentStoreRemainingMs() const { return TimerWriteComment.remainingTime(); }

    // Read by other windows and by tests.
    IniFile &mainIni() const { return *m_ini; }
    const QStringList &fileNames() const { return m_fileNames; }
    int selectedIndex() const;
    void selectIndex(int index); // selects and fills the table, as a user's choice does
    QString selectedFileName() const;
    QString currentProcessPath() const { return m_currentPath; }
    QListWidget *processList() const { return ListBoxChoiceProc; }
    QPlainTextEdit *commentField() const { return MemoComment; }
    measure::DataTable *table() const { return StringGrid1; }
    StatusBar *statusBar1() const { return StatusBar1; }
    TfrmStatus *history() const { return frmStatus; }
    appearance::Look *look() const { return m_look; }
    QAction *action(const QString &objectName) const;
    bool alarmEnabled() const;
    bool errorEnabled() const;

    // formmain_link.cpp: the station (its device link: port, link thread, port selection)
    station::Station *station() const { return m_station.get(); }
    devlink::DeviceLink *link() const;
    void PortClose();
    void COM_PortSelect(int port, bool silent);
    void DeviceComPortMenuFill();
    void itmCOMportClick();

    // formmain_charts.cpp: the column graph and the graph scales
    void AGraphExecute();
    void AGraphUniversExecute();
    void itmScaleTuneClick();

    // formmain_download.cpp: the station's downloads, once a minute and on command
    void AUpdateReadExecute();
    void ARetryRdExecute();
    // The looks for new data at start-up and once a minute (tests give it their own clock).
    station::MinuteSchedule *downloadSchedule() const;

    // formmain_link.cpp: the registrar's clock, memory dump and screen
    void ATimeSincExecute();
    void AFlashRdExecute();
    void AGetScreenshotExecute();
    bool clockSynchroAuto() const;

    // formmain_publishing.cpp: the publishing window; the station follows what it stored.
    void itmPublishingClick();

    // formmain_bounds.cpp: bounds settings, the warning switches and both checks
    void cbAlarmEnableClick();
    void cbErrorEnableClick();
    void ACheckBoundsAlarmExecute();
    BoundsCheckRunner *checkRunner() const { return m_checkRunner.get(); }
    AlarmWarnings *alarmWarnings() const { return m_alarmWarnings.get(); }
    // The per-reading check the downloads hand new rows to.
    archive::NewRowsListener *newRowsListener() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // formmain.cpp: widgets, menus and texts
    void createActions();
    void createMenus();
    void createToolBar();
    void createCentral();
    QAction *newAction(const char *name, bool enabled = true);
    void setSkin(const QString &storedName);
    void itmSkinClick(QAction *item);
    void itmNoSkinClick();
    void itmExtraBorderClick();
    void setTickIcon(QAction *item, bool tick);
    void setToolBarIcons();
    void updateSelectionCopies();

    // formmain_run.cpp: start-up, shutdown, archive view
    void FormCreate();
    bool CheckAndCreateDataFolder();
    bool CheckAndCreateConfigFolder();
    void moveOldGraphSets();
    void LogBegin();
    void FormClose();
    void TimerRedrawTimer();
    void TimerWriteCommentTimer();
    void loadComment(const QString &iniPath);
    void AChmHelpExecute();
    void AAboutExecute();
    void itmClockSynchroAutoClick();

    // formmain_link.cpp
    void LinkCreate();
    void LinkPortCheck();
    void LinkStop();
    void LinkFinish();

    std::unique_ptr<IniFile> m_ini, m_dimensionsIni, m_alarmIni, m_aliasIni, m_scaleIni;
    // After the settings objects: the link's thread reads the main settings file until it ends.
    std::unique_ptr<station::StationUi> m_stationUi;
    std::unique_ptr<station::Station> m_station;
    void DownloadCreate();
    void downloadEnded(const station::DownloadOutcome &outcome);
    void BoundsCreate();
    void BoundsFinish();
    void PublishingCreate();
    // The station publishes as [Publish] says, started again when that changed.
    void publishingFollowSettings();
    std::unique_ptr<station::PublishSettings> m_publishApplied;
    std::unique_ptr<AlarmWarnings> m_alarmWarnings;
    std::unique_ptr<BoundsCheckRunner> m_checkRunner;
    QMenu *PopupMenuCOMportChange = nullptr;

    // formmain_project.cpp: the process list, project import and export
    void fillProcessList(const archive::ProcessList &list);
    // The list and the windows follow the Data folder: this program's changes as its archive
    // announces them, another program's as the folder shows them, a run of them at once.
    void followDataFolder();
    void dataFolderChanged();
    void importProject(const QString &path, bool replaceLonger);
    void saveProject(const QString &iniPath, const QString &preset);
    void nextImport();
    QPointer<Job> m_projectJob, m_listJob;
    QStringList m_importsWaiting;
    bool m_listAgain = false;
    QTimer TimerFolder;
    bool m_folderChangedOutside = false;


    QToolBar *ToolBar1 = nullptr;
    QWidget *m_central = nullptr;
    QListWidget *ListBoxChoiceProc = nullptr;
    QGroupBox *grpComment = nullptr;
    QPlainTextEdit *MemoComment = nullptr;
    measure::DataTable *StringGrid1 = nullptr;
    StatusBar *StatusBar1 = nullptr;
    TfrmStatus *frmStatus = nullptr;
    QCheckBox *cbAlarmEnable = nullptr;
    QCheckBox *cbErrorEnable = nullptr;

    QMenu *mnuFile = nullptr, *mnuEdit = nullptr, *mnuInstrument = nullptr, *mnuParameters = nullptr,
          *mnuHelp = nullptr, *mnuReports = nullptr, *mnuPorts = nullptr, *mnuGsm = nullptr,
          *mnuLanguage = nullptr, *mnuSkins = nullptr;
    QActionGroup *m_skinGroup = nullptr;
    QList<QAction *> m_reportItems, m_portItems, m_gsmItems;
    QAction *m_noSkin = nullptr, *m_extraBorder = nullptr, *m_clockAuto = nullptr;
    appearance::Look *m_look = nullptr;

    QStringList m_fileNames;
    QString m_currentPath; // process shown by the table; the comment is stored into it
    QString m_damageReported; // the process and damage last named in the status
    RefreshSignal *m_tableSignal = nullptr;
    QTimer TimerRedraw;
    QTimer TimerWriteComment;
    bool m_loadingComment = false;
    bool m_closing = false;
    QPoint m_lastPos;
};
