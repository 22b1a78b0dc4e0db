// Main window: start-up, shutdown, the process list, the table fill and the comment.
#include "formmain.h"
#include "framekeeper.h"

#include "aboutbox.h"
#include "appearance.h"
#include "archive/archive.h"
#include "archive/archiveevents.h"
#include "archive/processlist.h"
#include "archive/prockeys.h"
#include "bounds/alarmsettings.h"
#include "bounds/ui/alarm.h"
#include "bounds/ui/checkrunner.h"
#include "charts/grset.h"
#include "charts/ui/chartwindow.h"
#include "archive/procfile.h"
#include "geometry.h"
#include "link/devicelink.h"
#include "measure/aliases.h"
#include "measure/archivefollow.h"
#include "measure/datatablemodel.h"
#include "measure/ui/datatable.h"
#include "measure/units.h"
#include "base/failuretexts.h"
#include "base/generalstatus.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/programsettings.h"
#include "base/prompter.h"
#include "base/refreshsignals.h"
#include "station/station.h"
#include "status.h"
#include "statusbar.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QThread>
#include <QTime>
#include <QUrl>

namespace {
QSize screenSize()
{
    const QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->size() : QSize(1024, 768);
}

// A run of changes to the Data folder (a commit renames several files) rebuilds the list once.
constexpr int kFolderDelayMs = 50;
const QString kFormMain = QLatin1String(settings::program::MainWindow);
const QString kHistory = QLatin1String(settings::program::HistoryWindow);
} // namespace

TForm1::TForm1(QWidget *parent) : QMainWindow(parent)
{
    setObjectName("Form1");
    m_look = new appearance::Look(this); // first: it notes the look the program started with
    new FrameKeeper(this);
    setMinimumSize(394, 300);
    createActions();
    createMenus();
    createCentral();
    TimerRedraw.setInterval(20);
    TimerRedraw.setSingleShot(true);
    connect(&TimerRedraw, &QTimer::timeout, this, &TForm1::TimerRedrawTimer);
    TimerWriteComment.setInterval(5000);
    TimerWriteComment.setSingleShot(true);
    connect(&TimerWriteComment, &QTimer::timeout, this, &TForm1::TimerWriteCommentTimer);
    status::setGeneralSink([this](const QString &text) { SetStatusBarGeneral(text); });
    status::setPanelSink([this](const QString &text) { StatusBar1->setGeneralText(text); });
    FormCreate();
    TimerRedraw.start();
    m_station->startSchedule({station::kFirstDownloadDelayMs}); // the first look for new data, 5 s after start-up
}

TForm1::~TForm1()
{
    // The link's last synchronised calls need a whole window; a window closed normally has
    // done this already.
    BoundsFinish();
    LinkStop();
    LinkFinish();
    if (m_tableSignal) { // not closed through FormClose: no dangling signal for the next window
        setTableRefreshSignal(nullptr);
        DeleteRefreshEvent(m_tableSignal);
        m_tableSignal = nullptr;
    }
    status::setGeneralSink(nullptr);
    status::setPanelSink(nullptr);
    delete frmStatus;
}

void TForm1::FormCreate()
{
    // 1, 2: program folder and the settings objects.
    paths::setProgramFolder(QDir::currentPath());
    m_ini = std::make_unique<IniFile>(paths::mainIni());
    m_dimensionsIni = std::make_unique<IniFile>(paths::dimensionsIni());
    m_alarmIni = std::make_unique<IniFile>(paths::alarmIni());
    m_aliasIni = std::make_unique<IniFile>(paths::aliasIni());
    m_scaleIni = std::make_unique<IniFile>(paths::scaleIni());
    clearRefreshSignals();
    // 3: folders; start-up goes on whatever the user chose.
    CheckAndCreateDataFolder();
    CheckAndCreateConfigFolder();
    // 5: link log.
    LogBegin();
    // 7: the station (the link thread, its downloads and dumps).
    LinkCreate();
    DownloadCreate();
    BoundsCreate();
    // 8: look and border; a first start on a desktop that prefers dark takes the system look.
    const QString skin = m_ini->readString(kFormMain, settings::program::Skin.name(),
                                           m_look->desktopPrefersDark() ? appearance::kSystemLook : appearance::kDefaultSkin);
    if (skin == appearance::kSystemLook) {
        m_noSkin->setChecked(true);
        m_look->setSystem();
    } else {
        setSkin(skin);
    }
    const bool border = settings::get(*m_ini, settings::program::Border);
    m_look->setBorder(border);
    setTickIcon(m_extraBorder, border);
    // 9: language; an empty choice asks once, before the window is shown.
    const QString langId = settings::get(*m_ini, settings::program::LangId);
    if (langId == QLatin1String("Eng")) {
        ALangEngExecute();
    } else if (!langId.isEmpty()) {
        ALangRusExecute();
    } else {
        const int choice = prompter().chooseLanguage();
        if (choice == 1)
            ALangEngExecute();
        else if (choice == 0)
            ALangRusExecute();
    }
    // 10: geometry.
    const auto placement = shellgeo::mainWindowPlacement(*m_ini, screenSize());
    setGeometry(placement.rect);
    m_lastPos = pos();
    if (placement.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    // 11: minimum sensor column width.
    measure::setMinColumnWidth(shellgeo::limitColWidth(settings::get(*m_ini, settings::program::ColWidth)));
    // 12: automatic clock setting.
    setTickIcon(m_clockAuto, m_station->autoClock());
    // 13, 14: units and the warning switches.
    units::load(*m_dimensionsIni);
    cbAlarmEnable->setChecked(bounds::alarmSwitch(*m_alarmIni, bounds::AlarmSwitch::Warnings));
    cbErrorEnable->setChecked(bounds::alarmSwitch(*m_alarmIni, bounds::AlarmSwitch::SensorErrors));
    // 15: flash read command.
    action("AFlashRd")->setVisible(settings::get(*m_ini, settings::program::Flash));
    // 16: the broker the archive is published to, then the ports and the registrar.
    PublishingCreate();
    LinkPortCheck();
    // 17: launch counter.
    settings::set(*m_ini, settings::program::Uses, settings::get(*m_ini, settings::program::Uses) + 1);
    // 18: layout, texts (stores LangId), process list.
    FormResize();
    MenuFill();
    // What a killed program left is put away before the list is read, unless a download of
    // another program is writing the folder (its working files are not debris).
    if (const archive::Archive data(paths::dataFolder()); const auto lock = data.lockDownload())
        data.recover();
    // Read in place: the window is not shown yet, and its first table fill needs the list.
    fillProcessList(archive::Archive(paths::dataFolder()).list());
    // 19: the table refresh signal, raised so the first tick fills the table.
    m_tableSignal = NewRefreshEvent();
    setTableRefreshSignal(m_tableSignal);
    // Woken by its signal rather than polling it: the table refills once something it shows
    // changed (a download, a unit, a name), a run of changes once.
    m_tableSignal->setWake(this, [this] { TimerRedraw.start(); });
    m_tableSignal->raise();
    // A commit to the process shown says which readings now count: the table adds those.
    measure::followArchiveEvents(this, [this](const QString &key) -> RefreshSignal * {
        const QString shown = StringGrid1->shownPath();
        return !shown.isEmpty() && measure::processKey(shown) == key ? m_tableSignal : nullptr;
    });
    followDataFolder();
}

void TForm1::followDataFolder()
{
    TimerFolder.setSingleShot(true);
    TimerFolder.setInterval(kFolderDelayMs);
    connect(&TimerFolder, &QTimer::timeout, this, &TForm1::dataFolderChanged);
    const QString data = QDir::cleanPath(paths::dataFolder());
    connect(
        &archive::ArchiveEvents::instance(), &archive::ArchiveEvents::processesChanged, this,
        [this, data](const QString &folder) {
            if (QDir::cleanPath(folder) == data)
                TimerFolder.start();
        },
        Qt::QueuedConnection);
    // This program's own commits show here too; they cost one more read of the list.
    connect(new archive::FolderWatch(paths::dataFolder(), this), &archive::FolderWatch::changed, this, [this] {
        m_folderChangedOutside = true;
        TimerFolder.start();
    });
}

void TForm1::dataFolderChanged()
{
    if (m_closing)
        return;
    ListBoxChoiceProcFill();
    if (!std::exchange(m_folderChangedOutside, false))
        return;
    // Only the count of readings can be learnt from the folder: the table and the graphs
    // read on to it, and fill anew when their readings file was replaced.
    // This program's own commits show in the folder too: those were read already. A readings
    // file put in the process's place is read again whatever its count.
    const QString shown = StringGrid1->shownPath();
    const measure::DataTableModel *model = StringGrid1->tableModel();
    if (m_tableSignal && !shown.isEmpty())
        if (const std::optional<qint64> counted = measure::countedReadings(shown);
            counted && (*counted != model->rowCount() || !model->readings().samePlaceAs(archive::readingsPath(shown))))
            m_tableSignal->raiseRows(*counted);
    charts::ChartWindow::followFolderChange();
}

void TForm1::createHistoryWindow()
{
    if (frmStatus)
        return;
    frmStatus = new TfrmStatus(this);
    frmStatus->resize(shellgeo::historySize(*m_ini, screenSize()));
}

bool TForm1::CheckAndCreateDataFolder()
{
    const QString path = paths::dataFolder();
    return QFileInfo(path).isDir() || createFolderAsking(path);
}

bool TForm1::CheckAndCreateConfigFolder()
{
    const QString path = paths::configFolder();
    if (QFileInfo(path).isDir())
        return true;
    if (!createFolderAsking(path))
        return false;
    moveOldGraphSets();
    return true;
}

void TForm1::moveOldGraphSets()
{
    for (int failed = charts::moveOldGraphSets(*m_ini); failed > 0; --failed)
        reportException(failureText("CheckAndCreateConfigFolder"));
}

void TForm1::LogBegin()
{
    if (settings::get(*m_ini, settings::program::ComPortLog) == QLatin1String("No"))
        return;
    QFile log(paths::linkLog());
    if (!log.open(QIODevice::Append)) {
        reportException(failureText("Form1::LogBegin"));
        return;
    }
    log.write("\r\n========== " + QDate::currentDate().toString("dd.MM.yyyy").toLatin1() + " ==========\r\n");
}

void TForm1::SetStatusBarGeneral(const QString &text)
{
    StatusBar1->setGeneralText(text);
    if (frmStatus)
        frmStatus->appendLine(QTime::currentTime().toString("hh:mm:ss,zzz") + QStringLiteral(": ") + text);
}

void TForm1::sbStatusClick()
{
    if (!frmStatus)
        return;
    frmStatus->setGeometry(shellgeo::historyPlacement(frmStatus->geometry(), geometry(), screenSize().height()));
    frmStatus->setVisible(!frmStatus->isVisible());
}

void TForm1::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    if (frmStatus)
        frmStatus->mainWindowMoved(m_lastPos, pos());
    m_lastPos = pos();
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TForm1::itmClockSynchroAutoClick()
{
    m_station->setAutoClock(!m_station->autoClock());
    setTickIcon(m_clockAuto, m_station->autoClock());
}

bool TForm1::clockSynchroAuto() const { return m_station->autoClock(); }

bool TForm1::alarmEnabled() const { return cbAlarmEnable->isChecked(); }
bool TForm1::errorEnabled() const { return cbErrorEnable->isChecked(); }

// ---- process list ----

int TForm1::selectedIndex() const { return ListBoxChoiceProc->currentRow(); }

QString TForm1::selectedFileName() const
{
    const int i = selectedIndex();
    return i >= 0 && i < m_fileNames.size() ? m_fileNames[i] : QString();
}

void TForm1::selectIndex(int index)
{
    if (index == selectedIndex())
        StringGrid1Fill("Form1::ListBoxChoiceProcMouseDown");
    else
        ListBoxChoiceProc->setCurrentRow(index); // fills through the row-change signal
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool ctrlOrAlt = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
        if (key->key() == Qt::Key_R && ctrlOrAlt && (watched == ListBoxChoiceProc || watched == MemoComment)) {
            action("AUpdateRead")->trigger();
            return true;
        }
        if (watched == ListBoxChoiceProc && key->key() == Qt::Key_Delete) {
            ADeleteProcessExecute();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- table fill and comment ----

void TForm1::StringGrid1Fill(failures::Handler caller)
{
    const QString name = selectedFileName();
    if (m_fileNames.isEmpty() || name.isEmpty())
        return;
    const QString path = paths::dataFolder() + name;
    // This fill reads what every refresh raised before it asked for; the pending tick would only
    // fill again, and from a list that may be stale by then.
    if (m_tableSignal)
        m_tableSignal->test();
    storePendingComment();
    m_currentPath = path;
    loadComment(path);
    if (StringGrid1->StringGrid1Fill(path) == measure::DataTable::FillResult::BadStartDate) {
        // The fill fails as a whole; the handler that asked for it names itself.
        reportException(failureText(caller));
        return;
    }
    // A damaged process is named once, not at every refill of the redraw timer.
    const QString damage = StringGrid1->tableModel()->damage();
    const QString reported = damage.isEmpty() ? QString() : path + QLatin1Char('\n') + damage;
    if (reported != m_damageReported && !damage.isEmpty())
        SetStatusBarGeneral(tr2("Повреждён процесс ", "Damaged process ") + name + QStringLiteral(": ") + damage);
    m_damageReported = reported;
    FormResize();
}

void TForm1::TimerRedrawTimer()
{
    // A failing fill is reported once per raise; the next raise tries again. Rows a commit
    // appended are added to the table as they are; anything else fills it again.
    if (!m_tableSignal)
        return;
    const RefreshSignal::Update update = m_tableSignal->take();
    if (update.whole || (update.rowsEnd >= 0 && !StringGrid1->appendRows(update.rowsEnd)))
        StringGrid1Fill("Form1::TimerRedrawTimer");
}

void TForm1::loadComment(const QString &iniPath)
{
    m_loadingComment = true;
    MemoComment->clear();
    const QString comment = archive::storedComment(iniPath);
    if (!comment.isEmpty())
        MemoComment->setPlainText(archive::OneToCRLF(comment).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    m_loadingComment = false;
}

void TForm1::setCommentStoreDelay(int ms) { TimerWriteComment.setInterval(ms); }

void TForm1::storePendingComment()
{
    if (TimerWriteComment.isActive())
        TimerWriteCommentTimer();
}

void TForm1::TimerWriteCommentTimer()
{
    TimerWriteComment.stop();
    const QString text = archive::commentToStored(MemoComment->toPlainText());
    if (m_currentPath.isEmpty())
        return;
    if (QString error; !archive::Archive(paths::dataFolder()).writeComment(QFileInfo(m_currentPath).fileName(), text, &error))
        reportException(failureText("Form1::TimerWriteCommentTimer") + QLatin1Char('\n') + error);
}

void TForm1::ADeleteProcessExecute()
{
    const int index = selectedIndex();
    if (index < 0)
        return;
    if (prompter().ask(Prompter::Question,
                       tr2("Вы действительно хотите удалить с диска информацию о процессе регистрации?",
                           "Delete files? Are you sure?"),
                       Prompter::Yes | Prompter::No, Prompter::No)
        != Prompter::Yes)
        return;
    const QString name = selectedFileName();
    SetStatusBarGeneral(tr2("Удаление ", "Deletion ") + name);
    if (name.isEmpty())
        return;
    const QString iniPath = paths::dataFolder() + name;
    if (iniPath == m_currentPath)
        TimerWriteComment.stop(); // the comment goes with its file
    if (QString error; !archive::Archive(paths::dataFolder()).remove(name, &error)) {
        prompter().ask(Prompter::Exclamation, error, Prompter::Ok, Prompter::Ok);
        if (QFileInfo::exists(iniPath))
            return; // still there, and still listed
    }
    m_fileNames.removeAt(index);
    int next = index;
    {
        const QSignalBlocker block(ListBoxChoiceProc);
        delete ListBoxChoiceProc->takeItem(index);
        if (next >= ListBoxChoiceProc->count())
            next = ListBoxChoiceProc->count() - 1;
        ListBoxChoiceProc->setCurrentRow(next);
    }
    if (ListBoxChoiceProc->count() > 0)
        StringGrid1Fill("Form1::ADeleteProcessExecute");
}

// ---- help, about, shutdown ----

void TForm1::AChmHelpExecute()
{
    const QString bin = QCoreApplication::applicationDirPath();
    QString page = paths::helpIndex(bin);
    if (page.isEmpty())
        page = paths::helpIndexCandidates(bin).constLast(); // named where an installed copy keeps it
    else if (QDesktopServices::openUrl(QUrl::fromLocalFile(page)))
        return;
    SetStatusBarGeneral(tr2("Не удается открыть справку ", "Can't open the help ") + page);
}

void TForm1::AAboutExecute()
{
    TAboutBox box(this);
    box.exec();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (!m_closing) {
        m_closing = true;
        FormClose();
    }
    event->accept();
    // Ends the program's loop; with no loop running (a window closed before the program's loop
    // or by a test) an exit would only make every later modal box return at once.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}

void TForm1::FormClose()
{
    StatusBar1->setStatusButtonVisible(false);
    StatusBar1->setGeneralText(tr2("Подождите, программа завершается...", "Wait, the program is ending..."));
    // Painted now: the steps below may wait for the link thread before the loop runs again.
    StatusBar1->repaint();
    storePendingComment();
    // A running bounds check is cancelled and waited for.
    BoundsFinish();
    // 3: cancel the link and tell its thread to end.
    LinkStop();
    TimerRedraw.stop();
    TimerFolder.stop();
    m_station->stopSchedule();
    if (isMaximized()) {
        m_ini->writeString(kFormMain, settings::window::Maximized.name(), "Yes");
    } else {
        IniFile::Batch batch(*m_ini);
        m_ini->writeString(kFormMain, settings::window::Maximized.name(), "No");
        m_ini->writeInteger(kFormMain, settings::window::Left.name(), geometry().left());
        m_ini->writeInteger(kFormMain, settings::window::Top.name(), geometry().top());
        m_ini->writeInteger(kFormMain, settings::window::Width.name(), geometry().width());
        m_ini->writeInteger(kFormMain, settings::window::Height.name(), geometry().height());
    }
    if (frmStatus) {
        IniFile::Batch batch(*m_ini);
        m_ini->writeString(kHistory, settings::window::Width.name(), QString::number(frmStatus->width()));
        m_ini->writeString(kHistory, settings::window::Height.name(), QString::number(frmStatus->height()));
    }
    m_ini->writeString(kFormMain, settings::program::Skin.name(), m_look->storedName());
    settings::set(*m_ini, settings::program::Border, m_look->border());
    // 8, 9: close the port, wait for the link thread.
    LinkFinish();
    setTableRefreshSignal(nullptr);
    DeleteRefreshEvent(m_tableSignal);
    m_tableSignal = nullptr;
    if (frmStatus)
        frmStatus->hide();
}
