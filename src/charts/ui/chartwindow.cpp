/*
 * Shared body of the column graph and graph set windows. Subclasses build it through createChart,
 * createActions, setActionTexts, createSignal and startPolling; setActionTexts needs both the
 * buttons of createChart and the actions of createActions. The refresh signal's wake starts
 * TimerRedraw once startPolling has set m_redrawing. TimerRedrawTimer then takes the signal's
 * update and either hands a read from nothing to readOnJob or calls the subclass's fill directly.
 * s_open lists the open windows for followFolderChange and openOf, CursorHub relays the mouse time
 * between windows of the same process key, and every stored setting goes to the window's section
 * of the main settings file.
 */
#include "chartwindow.h"

#include "charts/draw/chartoutput.h"
#include "charts/draw/chartplot.h"
#include "cursorhub.h"
#include "printpreview.h"
#include "base/generalstatus.h"
#include "base/guarded.h"
#include "base/inifile.h"
#include "base/job.h"
#include "base/paths.h"
#include "base/placement.h"
#include "base/programsettings.h"
#include "base/prompter.h"
#include "base/refreshsignals.h"
#include "measure/archivefollow.h"
#include "measure/readingsfile.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>
#include <QToolButton>

namespace charts {

namespace {

// The stored texts of the Maximized key; only kYes counts as maximised when it is read back.
const QString kYes = QStringLiteral("Yes");
const QString kNo = QStringLiteral("No");
// A redraw follows a raise of the window's signal this late, so that a run of commits (a
// download appending to several processes) is drawn once; and the size-save delay after the
// last resize or move.
constexpr int kRedrawDelayMs = 20;
constexpr int kSizeSaveMs = 200;
// Steps of the fill's progress bar.
constexpr int kFillProgressScale = 1000;
const TextPair kCantWrite{"Не удается записать файл ", "Can't write file "};

// Falls back to 1024x768 when there is no primary screen, so sizes are still clamped to something.
QSize screenSize()
{
    const QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry().size() : QSize(1024, 768);
}

} // namespace

// Guarded pointers, so an entry for a deleted window reads null; the destructor also removes its
// own entry.
QList<QPointer<ChartWindow>> ChartWindow::s_open;

// m_processKey is computed once here and compared in linkedCursor with the key that other windows
// publish.
ChartWindow::ChartWindow(QWidget *mainWindow, const QString &iniPath, const Setup &setup)
    : QWidget(mainWindow, Qt::Window), m_setup(setup), m_iniPath(iniPath), m_processKey(CursorHub::processKey(iniPath))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QString::fromLatin1(setup.objectName));
    // Single shot, and start() restarts a running timer, so raises less than 20 ms apart give one
    // redraw 20 ms after the last of them.
    TimerRedraw.setSingleShot(true);
    connect(&TimerRedraw, &QTimer::timeout, this, &ChartWindow::TimerRedrawTimer);
    // Each resize or move restarts this timer, so the geometry is written 200 ms after the last
    // one rather than on every step of a drag.
    TimerSizeSave.setSingleShot(true);
    TimerSizeSave.setInterval(kSizeSaveMs);
    connect(&TimerSizeSave, &QTimer::timeout, this,
            [this] { guarded(failureText(m_setup.sizeSave), [&] { saveGeometry(); }); });
}

ChartWindow::~ChartWindow()
{
    // Destroyed with the main window without being closed: the signal goes all the same.
    if (m_signal) {
        DeleteRefreshEvent(m_signal);
        m_signal = nullptr;
    }
    // Entries pointing to this window are removed so that followFolderChange and openOf no longer
    // see it.
    s_open.removeAll(QPointer<ChartWindow>(this));
}

// Windows without a signal, which are closed or failed to create one, are skipped. A count of
// nullopt from countedReadings raises nothing.
void ChartWindow::followFolderChange()
{
    for (const QPointer<ChartWindow> &w : s_open)
        if (w && w->m_signal) {
            // This program's own commits show in the folder too: those were read already. A
            // readings file put in the process's place is read again whatever its count.
            const ProcessColumns &shown = w->columnsShown();
            // True when the file the chart read from no longer sits at the process's bin path, for
            // example after another file was put there.
            const bool replaced = shown.file() && !shown.file()->samePlaceAs(shown.binPath());
            if (const std::optional<qint64> counted = measure::countedReadings(w->m_iniPath);
                counted && (*counted != shown.count() || replaced))
                w->m_signal->raiseRows(*counted);
        }
}

QString ChartWindow::section() const { return QString::fromLatin1(m_setup.section); }

// Every child is parented to the window. The plot's reset requests come back to endReset and
// viewReset, and the hub's moves arrive in linkedCursor.
void ChartWindow::createChart()
{
    Chart1 = new ChartPlot(this);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    BitBtnPrint = new QToolButton(this);
    BitBtnPrint->setObjectName(QStringLiteral("BitBtnPrint"));
    BitBtnPrint->setIcon(QIcon::fromTheme(QStringLiteral("document-print"), style()->standardIcon(QStyle::SP_FileIcon)));
    BitBtnCopy = new QToolButton(this);
    BitBtnCopy->setObjectName(QStringLiteral("BitBtnCopy"));
    BitBtnCopy->setIcon(QIcon::fromTheme(QStringLiteral("edit-copy"), style()->standardIcon(QStyle::SP_FileDialogDetailedView)));
    // Over the chart's lower left corner, while a read on a job runs.
    m_fillProgress = new QProgressBar(this);
    m_fillProgress->setObjectName(QStringLiteral("FillProgress"));
    m_fillProgress->setTextVisible(false);
    m_fillProgress->setRange(0, kFillProgressScale);
    m_fillProgress->hide();
    connect(BitBtnPrint, &QToolButton::clicked, this, &ChartWindow::APrintExecute);
    connect(BitBtnCopy, &QToolButton::clicked, this, &ChartWindow::AClipboardExecute);

    connect(Chart1, &ChartPlot::endResetRequested, this, &ChartWindow::endReset);
    connect(Chart1, &ChartPlot::viewResetRequested, this, &ChartWindow::viewReset);
    connect(&CursorHub::instance(), &CursorHub::moved, this, &ChartWindow::linkedCursor);
}

// Actions are later found by object name through action(). The three connections below look up
// APrint, AClipboard and ASaveToFile, so texts must name them.
void ChartWindow::createActions(const NamedText *texts, int count)
{
    for (int i = 0; i < count; ++i) {
        auto *a = new QAction(this);
        a->setObjectName(QString::fromLatin1(texts[i].name));
        addAction(a);
    }
    connect(action(QStringLiteral("APrint")), &QAction::triggered, this, &ChartWindow::APrintExecute);
    connect(action(QStringLiteral("AClipboard")), &QAction::triggered, this, &ChartWindow::AClipboardExecute);
    connect(action(QStringLiteral("ASaveToFile")), &QAction::triggered, this, &ChartWindow::ASaveToFileExecute);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
}

// The buttons show only their icons; their tooltips take the texts of the print and copy actions,
// so this runs after createChart and createActions.
void ChartWindow::setActionTexts(const NamedText *texts, int count)
{
    for (int i = 0; i < count; ++i)
        action(QString::fromLatin1(texts[i].name))->setText(texts[i].text.text());
    BitBtnPrint->setText(QString());
    BitBtnCopy->setText(QString());
    BitBtnPrint->setToolTip(action(QStringLiteral("APrint"))->text());
    BitBtnCopy->setToolTip(action(QStringLiteral("AClipboard"))->text());
}

// findChild searches all descendants and returns the first object with that name.
QAction *ChartWindow::action(const QString &name) const { return findChild<QAction *>(name); }

// The width and height default to 500x400 and are capped by the available screen; for example, a
// stored width of 2000 on a 1920 px screen gives 1920. The position defaults to centred and is
// clamped so that the window stays on the screen.
void ChartWindow::restoreSize()
{
    const IniFile main(paths::mainIni());
    const QSize screen = screenSize();
    resize(std::min(main.readInteger(section(), settings::window::Width.name(), 500), screen.width()),
           std::min(main.readInteger(section(), settings::window::Height.name(), 400), screen.height()));
    if (m_setup.storesPlace) {
        const QPoint at(main.readInteger(section(), settings::window::Left.name(), (screen.width() - width()) / 2),
                        main.readInteger(section(), settings::window::Top.name(), (screen.height() - height()) / 2));
        move(clampToScreen(at, size(), screen));
    }
}

void ChartWindow::restoreMaximized()
{
    if (IniFile(paths::mainIni()).readString(section(), settings::window::Maximized.name()) == kYes)
        setWindowState(windowState() | Qt::WindowMaximized);
}

bool ChartWindow::readSwitch(const settings::YesNo &key) const
{
    return settings::get(IniFile(paths::mainIni()), section(), key);
}

void ChartWindow::writeSwitch(const settings::YesNo &key, bool on)
{
    IniFile main(paths::mainIni());
    settings::set(main, section(), key, on);
}

// The checked state is stored before apply runs. Any failure in either step is reported through
// the handler's text instead of propagating.
void ChartWindow::switchAction(failures::Handler handler, const char *name, const settings::YesNo &key,
                               const std::function<void(bool)> &apply)
{
    guarded(failureText(handler), [&] {
        const bool on = action(QString::fromLatin1(name))->isChecked();
        writeSwitch(key, on);
        apply(on);
    });
}

// NewRefreshEvent may give null; the window then has no wake, and TimerRedrawTimer returns at
// once. Until startPolling sets m_redrawing a wake starts nothing, but the raise stays for the
// first poll.
void ChartWindow::createSignal()
{
    m_signal = NewRefreshEvent();
    if (m_signal) {
        // Woken by the signal rather than polling it: the window redraws once the archive or
        // a setting it shows has changed, and not otherwise.
        m_signal->setWake(this, [this] {
            if (m_redrawing)
                TimerRedraw.start(kRedrawDelayMs);
        });
        m_signal->raise();
        // A commit to the process says which readings now count: the fill reads those.
        measure::followArchiveEvents(this, [this](const QString &key) { return key == m_processKey ? m_signal : nullptr; });
    }
    status::panel(QString());
}

// Interval 0 runs the first redraw on the next turn of the event loop, after the caller has
// finished building the window.
void ChartWindow::startPolling()
{
    s_open << QPointer<ChartWindow>(this);
    m_storesSize = true;
    m_redrawing = true;
    TimerRedraw.start(0);
}

void ChartWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // resizeEvent can arrive before createChart, so the layout waits for the plot to exist.
    if (Chart1) {
        layoutOnResize();
        placeFillProgress();
    }
    // m_storesSize is false until startPolling, so the resize done by restoreSize does not write
    // the size back.
    if (m_storesSize)
        TimerSizeSave.start();
}

void ChartWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (m_storesSize && m_setup.storesPlace)
        TimerSizeSave.start();
}

// The Batch makes all the writes of this call one disk write. A maximised window stores only the
// flag, leaving the normal size stored earlier for the next restore.
void ChartWindow::saveGeometry()
{
    IniFile main(paths::mainIni());
    IniFile::Batch batch(main);
    if (isMaximized()) {
        main.writeString(section(), settings::window::Maximized.name(), kYes);
        return;
    }
    main.writeString(section(), settings::window::Maximized.name(), kNo);
    main.writeInteger(section(), settings::window::Width.name(), width());
    main.writeInteger(section(), settings::window::Height.name(), height());
    if (m_setup.storesPlace) {
        main.writeInteger(section(), settings::window::Left.name(), pos().x());
        main.writeInteger(section(), settings::window::Top.name(), pos().y());
    }
}

void ChartWindow::TimerRedrawTimer()
{
    // A failing fill is reported once per raise; the poll goes on.
    guarded(failureText(m_setup.redraw), [&] {
        // Raises during a read on a job stay raised: looked at once it has been shown.
        if (!m_signal || m_fillJob)
            return;
        // The update holds what was raised since the last take: either the whole process or the
        // row end that a commit made count.
        const RefreshSignal::Update update = m_signal->take();
        if (!update.any())
            return;
        const ProcessColumns &shown = columnsShown();
        // Nothing read yet, or the process was put anew in its place (an import, a full
        // re-read): the whole of it is read on a job, as long as it may be. The chart keeps
        // showing what it read until the new columns come.
        const bool fromNothing =
            shown.count() == 0 || (update.whole ? shown.readsAnew(m_iniPath) : shown.readsAnewTo(update.rowsEnd));
        // A read from nothing goes to a job only when the subclass gives a request; without one it
        // falls through to the synchronous fill.
        if (fromNothing)
            if (const std::optional<ColumnsRequest> request = readRequest()) {
                readOnJob(*request);
                return;
            }
        // A whole update fills from whatever the process holds now; otherwise the fill reads up to
        // rowsEnd.
        fill(update.whole ? std::nullopt : std::optional(update.rowsEnd));
        fillEnded();
    });
}

// The completion callback clears m_fillJob and hides the bar, then takes the columns unless the
// read failed. After a full fill it restarts TimerRedraw, because raises that arrived during the
// read were left untaken.
void ChartWindow::readOnJob(const ColumnsRequest &request)
{
    m_fillJob = Job::start(
        this, [request](JobControl &control) { return readColumns(request, control); },
        [this](ColumnsRead read) {
            m_fillJob = nullptr;
            m_fillProgress->hide();
            guarded(failureText(m_setup.redraw), [&] {
                // A file that could not be read is tried again by the fill, which says so.
                if (read.read != ProcessColumns::Read::Failed)
                    takeColumns(std::move(read.columns));
                fill(std::nullopt);
            });
            fillEnded();
            if (m_redrawing)
                TimerRedraw.start(kRedrawDelayMs);
        });
    m_fillProgress->setValue(0);
    placeFillProgress();
    m_fillProgress->show();
    m_fillProgress->raise();
    // The job's progress is scaled to the bar's 0..1000 range. The bar is the connection's
    // context, so no update reaches it after the bar is gone.
    connect(m_fillJob, &Job::progress, m_fillProgress,
            [bar = m_fillProgress, job = m_fillJob.data()] { bar->setValue(job->control().fraction(kFillProgressScale)); });
}

// The bar sits half its height in from the chart's lower left corner and spans a third of the
// chart's width; a 600 px chart gives a 200 px bar.
void ChartWindow::placeFillProgress()
{
    const QRect chart = Chart1->geometry();
    const int h = m_fillProgress->sizeHint().height();
    const int margin = h / 2;
    m_fillProgress->setGeometry(chart.left() + margin, chart.bottom() - h - margin, std::max(0, chart.width() / 3), h);
}

// m_fills counts the fills that were finished, read by tests through fillCount, before filled is
// sent.
void ChartWindow::fillEnded()
{
    ++m_fills;
    Q_EMIT filled();
}

// m_fillJob is a QPointer, so it reads null after the delete, and deleting when no job runs does
// nothing.
void ChartWindow::dropFillJob()
{
    delete m_fillJob.data();
    if (m_fillProgress)
        m_fillProgress->hide();
}

void ChartWindow::closeEvent(QCloseEvent *event)
{
    guarded(failureText(m_setup.formClose), [&] {
        // m_redrawing goes false first, so a wake during the teardown cannot restart the timer.
        // The read and the signal then go before the subclass's closing hook runs.
        m_redrawing = false;
        TimerRedraw.stop();
        dropFillJob();
        if (m_signal) {
            DeleteRefreshEvent(m_signal);
            m_signal = nullptr;
        }
        closing();
    });
    // The close is accepted even when a step above failed and was reported.
    event->accept();
}

// Resetting either end of an axis frees both of its ends: time start and end, value top and
// bottom, or the right axis's pair.
void ChartWindow::endReset(DragMode end)
{
    guarded(failureText(m_setup.mouseUp), [&] {
        if (!resetAxisEnd(end))
            return;
        // The reset axis follows the readings again.
        if (isTimeDrag(end)) {
            Chart1->clearUserSet(DragMode::TimeStart);
            Chart1->clearUserSet(DragMode::TimeEnd);
        } else if (end == DragMode::ValueTop || end == DragMode::ValueBottom) {
            Chart1->clearUserSet(DragMode::ValueTop);
            Chart1->clearUserSet(DragMode::ValueBottom);
        } else {
            Chart1->clearUserSet(DragMode::RightTop);
            Chart1->clearUserSet(DragMode::RightBottom);
        }
        afterReset();
        Chart1->replot();
    });
}

void ChartWindow::viewReset()
{
    // The ranges from before the zoom are back; the left and time axes are set anew, a right
    // axis keeps the restored range.
    guarded(failureText(m_setup.mouseUp), [&] {
        // The right axis ends are left out, so it keeps the range that the zoom reset restored.
        for (DragMode end : {DragMode::ValueTop, DragMode::ValueBottom, DragMode::TimeStart, DragMode::TimeEnd})
            resetAxisEnd(end);
        afterReset();
        Chart1->replot();
    });
}

// The window passes itself as the source so that linkedCursor can skip its own publications.
void ChartWindow::publishCursor(std::optional<double> x) { CursorHub::instance().publish(this, m_iniPath, x); }

void ChartWindow::linkedCursor(QObject *source, const QString &process, std::optional<double> x)
{
    // Only other windows showing the same process follow the cursor.
    if (source != this && process == m_processKey)
        followCursor(x);
}

void ChartWindow::AClipboardExecute()
{
    guarded(failureText(m_setup.clipboard), [&] { copyChart(Chart1, chartTitle()); });
}

void ChartWindow::APrintExecute()
{
    guarded(failureText(m_setup.print), [&] {
        IniFile main(paths::mainIni());
        // A stored setting that is not a whole number reads as its default.
        const auto key = [&](const settings::Key &name, int def) {
            return storedWholeNumber(main.readString(section(), name.name(), QString::number(def))).value_or(def);
        };
        PrintSettings s{key(settings::window::PrintTopMargin, 0), key(settings::window::PrintBottomMargin, 0), key(settings::window::PrintLeftMargin, 0),
                        key(settings::window::PrintRightMargin, 0), key(settings::window::PrintResolution, -100)};
        const QString title = chartTitle();
        // The preview runs printChart for each page with the settings it is given, and the title
        // is captured once before it starts.
        chartPrinter().preview(s, [this, title](QPrinter &printer, const PrintSettings &settings) {
            printChart(Chart1, printer, settings, title);
        });
        // What s holds after the preview is written back in one disk write, so the next print
        // starts from these values.
        IniFile::Batch batch(main);
        main.writeInteger(section(), settings::window::PrintTopMargin.name(), s.top);
        main.writeInteger(section(), settings::window::PrintBottomMargin.name(), s.bottom);
        main.writeInteger(section(), settings::window::PrintLeftMargin.name(), s.left);
        main.writeInteger(section(), settings::window::PrintRightMargin.name(), s.right);
        main.writeInteger(section(), settings::window::PrintResolution.name(), s.resolution);
    });
}

void ChartWindow::ASaveToFileExecute()
{
    // The dialog starts in the last export folder, or the home folder when none is stored, with
    // the window's picture name offered.
    guarded(failureText(m_setup.saveToFile), [&] {
        IniFile main(paths::mainIni());
        const QString folder = main.readString(section(), settings::window::ExportPath.name(), QDir::homePath());
        const QString path = prompter().saveFileName(action(QStringLiteral("ASaveToFile"))->text(), exportFilter(),
                                                     QDir(folder).filePath(QString::fromLatin1(m_setup.imageName)));
        // An empty path means the dialog was cancelled, and nothing is written.
        if (path.isEmpty())
            return;
        // A path without a .png, .pdf or .svg extension gets ".png", and the message below names
        // that final target.
        const QString target = exportTarget(path);
        if (!exportChart(Chart1, target, chartTitle())) {
            prompter().message(kCantWrite.text() + target);
            return;
        }
        // The folder is stored only after a successful export, so a failed one keeps the previous
        // folder.
        main.writeString(section(), settings::window::ExportPath.name(), QFileInfo(target).absolutePath());
    });
}

} // namespace charts
