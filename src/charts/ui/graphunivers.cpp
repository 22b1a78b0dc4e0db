/*
 * Shows one graph set of a process in a chart window: a list of the sets and a settings button
 * above a plot whose series a SetChart builds and fills from the process's readings. FormCreate
 * creates the SetChart, the widgets and the actions, restores the window and the switches, and
 * builds the last chosen set before anything else can reach m_chart. ASetExecute rebuilds the
 * series from the set file whenever the choice changes, and ASetConfigExecute runs the
 * configuration dialog and writes the file back. The cursor follows the mouse and may be published
 * to linked windows. CSV export reads the readings file on a Job worker, using values taken
 * beforehand.
 */
#include "graphunivers.h"

#include "charts/draw/chartplot.h"
#include "graphuconfig.h"
#include "modal.h"
#include "charts/draw/setchart.h"
#include "base/failuretexts.h"
#include "base/guarded.h"
#include "base/inifile.h"
#include "base/job.h"
#include "base/lang.h"
#include "base/paths.h"
#include "base/placement.h"
#include "base/prompter.h"
#include "base/programsettings.h"
#include "base/refreshsignals.h"
#include "charts/grset.h"
#include "charts/rangecsv.h"
#include "measure/csvrows.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>

#include <stdexcept>

using charts::DragMode;

namespace {

// The section of the main ini that holds this window's last set, the configuration dialog's
// position and the export folder.
const QString kSection = QLatin1String(settings::program::SetWindow);
// A CSV export's progress shows after this long.
constexpr int kProgressShowMs = 500;

// Tells the ChartWindow base this window's object name, its settings section, an image file name,
// a flag, and the failure texts for the base-class steps it runs for this window.
const charts::ChartWindow::Setup kSetup{"frmGraphUnivers",
                                        settings::program::SetWindow,
                                        "graphs.png",
                                        true,
                                        "frmGraphUnivers::FormClose",
                                        "frmGraphUnivers::TimerSizeSaveTimer",
                                        "frmGraphUnivers::TimerRedrawTimer",
                                        "frmGraphUnivers::Chart1MouseUp",
                                        "frmGraphUnivers::APrintExecute",
                                        "frmGraphUnivers::AClipboardExecute",
                                        "frmGraphUnivers::ASaveToFileExecute"};

// createActions and setTexts both walk this table, each up to kActionCount entries. The code
// elsewhere looks actions up by these names, so a renamed entry must also be renamed in
// createActions and in every action() call.
const charts::ChartWindow::NamedText kActions[] = {
    {"AShowLegend", {"Показывать легенду", "Show legend"}},
    {"APoints", {"Показывать точки", "Show points"}},
    {"APrint", {"Напечатать график", "Print"}},
    {"AClipboard", {"Скопировать график в буфер обмена", "Copy to clipboard"}},
    {"ASaveToFile", {"Сохранить график в файл...", "Save graph to file..."}},
    {"AExportCsv", {"Экспорт видимой части в CSV...", "Export visible range to CSV..."}},
    {"ACursor", {"Курсор", "Cursor"}},
    {"ALinkCursors", {"Связать курсоры", "Link cursors"}},
};
constexpr int kActionCount = int(std::size(kActions));
const TextPair kSettings{"Свойства", "Settings"};
const TextPair kCantWrite{"Не удается записать файл ", "Can't write file "};
const TextPair kExporting{"Экспорт в CSV...", "Exporting to CSV..."};
const TextPair kCancel{"Отмена", "Cancel"};

// Used only to keep the configuration dialog on screen. With no primary screen it falls back to
// 1024 × 768.
QSize screenSize()
{
    const QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry().size() : QSize(1024, 768);
}

} // namespace

// The window comes back already shown. The pointer is only good until the window is closed,
// because the window deletes itself then.
TfrmGraphUnivers *TfrmGraphUnivers::open(QWidget *mainWindow, const QString &iniPath)
{
    auto *w = new TfrmGraphUnivers(mainWindow, iniPath);
    w->show();
    return w;
}

QList<TfrmGraphUnivers *> TfrmGraphUnivers::openWindows() { return openOf<TfrmGraphUnivers>(); }

// FormCreate must come before polling starts, since fill, readRequest and takeColumns all go
// through m_chart, which FormCreate creates.
TfrmGraphUnivers::TfrmGraphUnivers(QWidget *mainWindow, const QString &iniPath)
    : ChartWindow(mainWindow, iniPath, kSetup)
{
    FormCreate();
    startPolling();
}

// Only the two display switches and the two cursor switches are checkable; the rest are one-shot
// commands. Separators split the menu into display, print and copy, save and export, and cursor
// groups.
void TfrmGraphUnivers::createActions()
{
    ChartWindow::createActions(kActions, kActionCount);
    for (const char *name : {"AShowLegend", "APoints", "ACursor", "ALinkCursors"})
        action(QString::fromLatin1(name))->setCheckable(true);
    connect(action("AShowLegend"), &QAction::triggered, this, &TfrmGraphUnivers::AShowLegendExecute);
    connect(action("APoints"), &QAction::triggered, this, &TfrmGraphUnivers::APointsExecute);
    connect(action("AExportCsv"), &QAction::triggered, this, &TfrmGraphUnivers::AExportCsvExecute);
    connect(action("ACursor"), &QAction::triggered, this, &TfrmGraphUnivers::ACursorExecute);
    connect(action("ALinkCursors"), &QAction::triggered, this, &TfrmGraphUnivers::ALinkCursorsExecute);

    PopupMenu1->addAction(action("AShowLegend"));
    PopupMenu1->addAction(action("APoints"));
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(action("APrint"));
    PopupMenu1->addAction(action("AClipboard"));
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(action("ASaveToFile"));
    PopupMenu1->addAction(action("AExportCsv"));
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(action("ACursor"));
    PopupMenu1->addAction(action("ALinkCursors"));
}

// The title starts as set 1 with no title until ASetExecute puts in the real one. The button is at
// least 75 pixels wide: a size hint 60 wide gives 75, and one 90 wide stays 90.
void TfrmGraphUnivers::setTexts()
{
    setWindowTitle(charts::setWindowTitle(1, QString()));
    setActionTexts(kActions, kActionCount);
    btnConfig->setText(kSettings.text());
    btnConfig->resize(std::max(75, btnConfig->sizeHint().width()), btnConfig->sizeHint().height());
}

// The whole build runs inside one guarded lambda, so a throw skips every later step, including the
// connections and the refresh signal.
void TfrmGraphUnivers::FormCreate()
{
    guarded(failureText("frmGraphUnivers::FormCreate"), [&] {
        createChart();
        // Must follow createChart, because the SetChart works on the Chart1 that createChart
        // makes.
        m_chart = new charts::SetChart(Chart1);
        ComboBoxProcList = new QComboBox(this);
        ComboBoxProcList->setObjectName(QStringLiteral("ComboBoxProcList"));
        btnConfig = new QPushButton(this);
        btnConfig->setObjectName(QStringLiteral("btnConfig"));
        createActions();
        setTexts();
        connect(btnConfig, &QPushButton::clicked, this, &TfrmGraphUnivers::ASetConfigExecute);

        // The set list.
        for (int n = 1; n <= charts::kGraphSets; ++n)
            ComboBoxProcList->addItem(charts::setListEntry(n, charts::readGraphSet(n, 0).title));

        // The process and its channels.
        m_chart->FillGraphUniversParam(iniPath());

        // Size, position and state.
        restoreSize();
        // Runs after restoreSize, so a window stored as maximized is maximized over its restored
        // size.
        restoreMaximized();

        // The switches.
        action("AShowLegend")->setChecked(readSwitch(settings::window::ShowLegend));
        // The chart and the menu entries read the same switches, so they start in step. The cursor
        // switches have no chart state to set; the cursor only appears on the next mouse move.
        m_chart->setLegendShown(readSwitch(settings::window::ShowLegend));
        action("APoints")->setChecked(readSwitch(settings::window::Points));
        m_chart->setPointsShown(readSwitch(settings::window::Points));
        action("ACursor")->setChecked(readSwitch(settings::window::Cursor));
        action("ALinkCursors")->setChecked(readSwitch(settings::window::LinkCursors));

        // The last set, built without storing it again.
        const IniFile main(paths::mainIni());
        // Set numbers are 1-based and list indexes are 0-based: a stored set 5 selects index 4.
        // Building with userChoice false leaves LastGrSet unwritten at startup.
        ComboBoxProcList->setCurrentIndex(charts::lastGraphSet(main.readString(kSection, settings::window::LastGrSet.name())) - 1);
        ASetExecute(false);
        // Connected only after the index has been set, and QComboBox::activated fires only on a
        // user's pick, so setting the index in code never stores a choice.
        connect(ComboBoxProcList, &QComboBox::activated, this, [this] { ASetExecute(true); });

        // Comes after the combo box, the button and the chart exist, because it places all three.
        layoutWindow();
        connect(Chart1, &charts::ChartPlot::hovered, this, &TfrmGraphUnivers::Chart1MouseMove);
        // A zoom or pan by the user changes the time span, so the minor ticks of the time axis are
        // worked out again.
        connect(Chart1, &charts::ChartPlot::viewChangedByUser, this, [this] { m_chart->SetTimeMinorTickCount(); });
        connect(Chart1, &charts::ChartPlot::contextMenuRequested, this,
                [this](const QPoint &pos) { PopupMenu1->popup(Chart1->mapToGlobal(pos)); });
        // Decides what a press on the plot drags. With no series on either axis it returns
        // nullopt, and the press does nothing.
        Chart1->setDragModeRule([this](QPointF pos, DragMode current) -> std::optional<DragMode> {
            // Presses go through the reference series: the last on the left axis, else the
            // last on the right; with neither a press does nothing.
            if (m_chart->lastLeft() < 0 && m_chart->lastRight() < 0)
                return std::nullopt;
            // Gets the area of the axis rectangle and whether each of the two value axes has
            // series, so a press only drags the ends of an axis that is in use.
            return charts::setPressDragMode(pos, Chart1->axisRect()->rect(), current, m_chart->hasSeries(false),
                                            m_chart->hasSeries(true));
        });

        // ASetExecute raises m_signal only when it is set, so the first build above can run before
        // the signal exists.
        createSignal();
    });
}

// Converts the list's 0-based index to a 1-based set number: index 0 is set 1. An empty list has
// index −1, which gives 0.
int TfrmGraphUnivers::setNumber() const { return ComboBoxProcList->currentIndex() + 1; }

void TfrmGraphUnivers::ASetExecute(bool userChoice)
{
    guarded(failureText("frmGraphUnivers::ASetExecute"), [&] {
        // The series being read go: the new ones are read from the start.
        dropFillJob();
        const int n = setNumber();
        // Only a pick by the user is stored as the last set. A build at startup leaves the ini as
        // it is.
        if (userChoice)
            IniFile(paths::mainIni()).writeInteger(kSection, settings::window::LastGrSet.name(), n);
        // Reads the set with the process's column count, whereas the list in FormCreate reads each
        // set with 0 only to get its title.
        const charts::GraphSetFile set = charts::readGraphSet(n, int(m_chart->channels().size()));
        setWindowTitle(charts::setWindowTitle(n, set.title));
        // The entry is refreshed because the configuration dialog may have renamed the set.
        ComboBoxProcList->setItemText(n - 1, charts::setListEntry(n, set.title));
        m_chart->build(charts::buildSetSeries(set, m_chart->channels(), m_chart->backgrounds()));
        Chart1->clearUserSet();
        // Wakes the refresh so that the new series are read from the start.
        if (m_signal)
            m_signal->raise();
    });
}

// First builds and stores the current set, then reads the set file again for the dialog. It shows
// the dialog at the stored position, stores the dialog's position whatever the outcome, and writes
// the set back.
void TfrmGraphUnivers::ASetConfigExecute()
{
    guarded(failureText("frmGraphUnivers::ASetConfigExecute"), [&] {
        ASetExecute(true);
        const int n = setNumber();
        IniFile main(paths::mainIni());
        const charts::GraphSetFile set = charts::readGraphSet(n, int(m_chart->channels().size()));
        TfrmGraphUConfig config(n, set, m_chart->channels(), m_chart->backgrounds(), this);
        // A position that is missing or not a whole number falls back to 50 on that axis.
        const QPoint at(storedWholeNumber(main.readString(kSection, settings::window::SetupLeft.name(), QStringLiteral("50"))).value_or(50),
                        storedWholeNumber(main.readString(kSection, settings::window::SetupTop.name(), QStringLiteral("50"))).value_or(50));
        // Keeps the whole frame of the dialog on the available screen area, starting from the
        // stored corner.
        config.move(charts::setConfigPlacement(at, config.frameGeometry().size(), screenSize()));
        charts::runModal(config);
        {
            // The batch groups the two position writes into one change of the ini.
            IniFile::Batch batch(main);
            main.writeInteger(kSection, settings::window::SetupLeft.name(), config.pos().x());
            main.writeInteger(kSection, settings::window::SetupTop.name(), config.pos().y());
        }
        // A result of 0 counts as a cancel too. runModal sets 0 before running a hook, so a hook
        // that never calls done() leaves the set unchanged. Ok and Yes both keep the rows.
        const bool cancelled = config.outcome() == TfrmGraphUConfig::Cancel || config.result() == 0;
        // The rows are read while the dialog still exists. On a cancel the call below gets no
        // rows, only the title.
        const std::vector<charts::SetRow> rows = config.rows();
        // The set file is replaced whole or not at all; the chart keeps the set it shows.
        if (!charts::writeGraphSet(n, config.title(), cancelled ? nullptr : &rows, m_chart->channels()))
            throw std::runtime_error("graph set not written");
        // The chart is rebuilt from the written file only when the rows were kept.
        if (!cancelled)
            ASetExecute(true);
    });
}

// Fixed pixel layout. The list sits at (8, 3) and is 260 wide, and the button starts 20 pixels to
// its right, at x = 288. The chart leaves a 35-pixel strip on the right for the print and copy
// buttons: with w = 800 the chart is 765 wide and the buttons sit at x = 770. Sizes are clamped at
// 0 for tiny windows.
void TfrmGraphUnivers::layoutWindow()
{
    const int w = width();
    const int h = height();
    const int listHeight = ComboBoxProcList->sizeHint().height();
    ComboBoxProcList->setGeometry(8, 3, 260, listHeight);
    btnConfig->move(ComboBoxProcList->geometry().right() + 1 + 20, 3);
    Chart1->setGeometry(0, 30, std::max(0, w - 35), std::max(0, h - listHeight - 10));
    BitBtnPrint->setGeometry(w - 30, 8, 25, 25);
    BitBtnCopy->setGeometry(w - 30, 40, 25, 25);
}

void TfrmGraphUnivers::layoutOnResize()
{
    guarded(failureText("frmGraphUnivers::FormResize"), [&] { layoutWindow(); });
}

// The window title carries the set's number and title, so printed and saved charts name the set.
QString TfrmGraphUnivers::chartTitle() const { return windowTitle(); }

// After a refill, any cursor that is showing is placed again so that it reads the new data.
void TfrmGraphUnivers::fill(std::optional<qint64> rowsEnd)
{
    m_chart->GraphicFill(rowsEnd);
    if (m_chart->cursor())
        m_chart->showCursor(m_chart->cursor());
}

std::optional<charts::ColumnsRequest> TfrmGraphUnivers::readRequest() const { return m_chart->readRequest(); }

void TfrmGraphUnivers::takeColumns(charts::ProcessColumns &&columns) { m_chart->takeColumns(std::move(columns)); }

const charts::ProcessColumns &TfrmGraphUnivers::columnsShown() const { return m_chart->columns(); }

// Publishing nullopt removes this window's cursor from the linked windows before it goes.
void TfrmGraphUnivers::closing()
{
    TimerSizeSave.stop();
    publishCursor(std::nullopt);
    saveGeometry();
}

// x stays empty outside the axis rectangle or while nothing is drawn, and that hides the cursor.
// The position is published only when the cursors are linked.
void TfrmGraphUnivers::Chart1MouseMove(const QPoint &pos)
{
    guarded(failureText("frmGraphUnivers::Chart1MouseMove"), [&] {
        if (!action("ACursor")->isChecked())
            return;
        std::optional<double> x;
        if (Chart1->axisRect()->rect().contains(pos) && m_chart->drawnCount() >= 1)
            x = Chart1->xAxis->pixelToCoord(pos.x());
        showCursorAt(x);
        if (action("ALinkCursors")->isChecked())
            publishCursor(x);
    });
}

// An unchanged position skips the replot. A queued replot merges several quick moves into one
// repaint.
void TfrmGraphUnivers::showCursorAt(std::optional<double> x)
{
    if (x == m_chart->cursor())
        return;
    m_chart->showCursor(x);
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

// Positions from other windows are followed only while both the cursor and the link are on.
void TfrmGraphUnivers::followCursor(std::optional<double> x)
{
    if (action("ACursor")->isChecked() && action("ALinkCursors")->isChecked())
        showCursorAt(x);
}

// Resets one end of one axis to its fitted value. It returns false for None, where there is no end
// to reset.
bool TfrmGraphUnivers::resetAxisEnd(DragMode end)
{
    switch (end) {
    case DragMode::TimeStart: m_chart->SetOptimalLeftMarginToBottomAxis(); return true;
    case DragMode::TimeEnd: m_chart->SetOptimalRightMarginToBottomAxis(); return true;
    case DragMode::ValueTop: m_chart->SetOptimalTopMarginToLeftAxis(); return true;
    case DragMode::ValueBottom: m_chart->SetOptimalBottomMarginToLeftAxis(); return true;
    case DragMode::RightTop: m_chart->SetOptimalTopMarginToRightAxis(); return true;
    case DragMode::RightBottom: m_chart->SetOptimalBottomMarginToRightAxis(); return true;
    case DragMode::None: return false;
    }
    return false;
}

void TfrmGraphUnivers::afterReset() { m_chart->SetTimeMinorTickCount(); }

void TfrmGraphUnivers::AShowLegendExecute()
{
    switchAction("frmGraphUnivers::AShowLegendExecute", "AShowLegend", settings::window::ShowLegend, [this](bool on) {
        m_chart->setLegendShown(on);
        Chart1->replot();
    });
}

void TfrmGraphUnivers::APointsExecute()
{
    switchAction("frmGraphUnivers::APointsExecute", "APoints", settings::window::Points, [this](bool on) {
        m_chart->setPointsShown(on);
        Chart1->replot();
    });
}

// Turning the cursor off hides it at once. Turning it on shows nothing until the mouse next moves
// over the plot.
void TfrmGraphUnivers::ACursorExecute()
{
    const bool on = action("ACursor")->isChecked();
    writeSwitch(settings::window::Cursor, on);
    if (!on)
        showCursorAt(std::nullopt);
}

void TfrmGraphUnivers::ALinkCursorsExecute() { writeSwitch(settings::window::LinkCursors, action("ALinkCursors")->isChecked()); }

// Exports the visible time range as CSV. Everything the worker needs is copied first, and the
// command stays disabled until the job's finish callback runs.
void TfrmGraphUnivers::AExportCsvExecute()
{
    guarded(failureText("frmGraphUnivers::AExportCsvExecute"), [&] {
        IniFile main(paths::mainIni());
        // When no export folder has been stored yet, the dialog starts in the home folder.
        const QString folder = main.readString(kSection, settings::window::ExportPath.name(), QDir::homePath());
        QString path = prompter().saveFileName(action("AExportCsv")->text(), QStringLiteral("CSV|*.csv"),
                                               QDir(folder).filePath(QStringLiteral("graphs.csv")));
        if (path.isEmpty())
            return;
        // A name with no suffix gets ".csv": "data" becomes "data.csv", while "data.txt" is kept
        // as it is.
        if (QFileInfo(path).suffix().isEmpty())
            path += QStringLiteral(".csv");

        // What the worker needs, taken now: it touches no widget.
        charts::CsvColumns columns;
        // One column per series in series order: the channel's position in a record, its type, and
        // a heading built from the series title and the type.
        for (int k = 0; k < m_chart->seriesCount(); ++k) {
            const charts::SetSeries &s = m_chart->seriesInfo(k);
            const uint8_t type = m_chart->channels()[size_t(s.channel)].type;
            columns.positions.push_back(s.channel);
            columns.types.push_back(type);
            columns.headings << measure::csv::heading(s.title, type);
        }
        // Converts the visible time range into the first reading and the end reading to export,
        // from the chart's start, period and drawn count.
        const QCPRange view = Chart1->xAxis->range();
        const auto [first, end] = charts::readingsBetween(m_chart->start(), m_chart->period(), m_chart->drawnCount(),
                                                          view.lower, view.upper);
        const QString bin = m_chart->readingsPath();
        const int width = m_chart->columns().recordWidth();
        const double start = m_chart->start(), period = m_chart->period();

        // One export at a time: the command comes back when it has ended.
        QAction *command = action("AExportCsv");
        // Disabling the command keeps a second export from starting while this one runs.
        command->setEnabled(false);
        // The dialog is created after Job::start, so the finish callback gets it through this
        // shared holder. The QPointer goes null if the dialog is deleted some other way.
        auto progress = std::make_shared<QPointer<QProgressDialog>>();
        Job *job = Job::start(
            this,
            [path, bin, width, columns, start, period, first, end](JobControl &c) {
                // QSaveFile writes to a temporary file, and only commit() replaces the target, so
                // a failed or cancelled export leaves any existing file as it was.
                QSaveFile file(path);
                if (!file.open(QIODevice::WriteOnly))
                    return charts::CsvResult::Failed;
                // Progress is counted in readings: end − first in all.
                c.setTotal(end - first);
                charts::CsvResult result =
                    charts::writeRangeCsv(bin, width, columns, start, period, first, end, file, [&](qint64 n) {
                        c.setDone(n);
                        return !c.cancelled();
                    });
                // A cancelled result is kept as it is and the partial file is discarded. A written
                // file whose commit fails becomes Failed.
                if (result != charts::CsvResult::Written || !file.commit()) {
                    file.cancelWriting();
                    if (result == charts::CsvResult::Written)
                        result = charts::CsvResult::Failed;
                }
                return result;
            },
            [this, path, command, progress](charts::CsvResult result) {
                // Runs when the job ends, whatever its result: the command is enabled again and
                // the dialog, if it still exists, is deleted.
                command->setEnabled(true);
                if (*progress)
                    (*progress)->deleteLater();
                guarded(failureText("frmGraphUnivers::AExportCsvExecute"), [&] {
                    // Only Failed brings a message. Written stores the file's folder for next
                    // time, and any other result passes silently.
                    if (result == charts::CsvResult::Failed)
                        prompter().message(kCantWrite.text() + path);
                    else if (result == charts::CsvResult::Written)
                        IniFile(paths::mainIni())
                            .writeString(kSection, settings::window::ExportPath.name(), QFileInfo(path).absolutePath());
                });
            });
        // The range is 0 to 1000, matching job->control().fraction(1000): 250 done out of 1000
        // readings shows 250.
        auto *dialog = new QProgressDialog(kExporting.text(), kCancel.text(), 0, 1000, this);
        *progress = dialog;
        dialog->setWindowModality(Qt::WindowModal);
        // A short export ends before the dialog ever appears.
        dialog->setMinimumDuration(kProgressShowMs);
        // Reaching the maximum neither hides nor resets the dialog, so it stays until the finish
        // callback deletes it.
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        connect(dialog, &QProgressDialog::canceled, job, &Job::cancel);
        connect(job, &Job::progress, dialog, [dialog, job] { dialog->setValue(job->control().fraction(1000)); });
    });
}
