#include "graphunivers.h"

#include "charts/draw/chartoutput.h"
#include "charts/draw/chartplot.h"
#include "cursorhub.h"
#include "graphuconfig.h"
#include "modal.h"
#include "printpreview.h"
#include "charts/draw/setchart.h"
#include "base/generalstatus.h"
#include "base/guarded.h"
#include "base/inifile.h"
#include "base/job.h"
#include "base/lang.h"
#include "base/paths.h"
#include "base/placement.h"
#include "base/prompter.h"
#include "base/refreshsignals.h"
#include "charts/grset.h"
#include "charts/rangecsv.h"
#include "measure/csvrows.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QStyle>
#include <QToolButton>

#include <stdexcept>

using charts::DragMode;

namespace {

QList<QPointer<TfrmGraphUnivers>> s_open;

const QString kSection = QStringLiteral("FormGraphU");
const QString kYes = QStringLiteral("Yes");
const QString kNo = QStringLiteral("No");
// The redraw poll, and the size-save delay after the last resize or move.
constexpr int kRedrawMs = 500;
constexpr int kSizeSaveMs = 200;
// A CSV export's progress shows after this long.
constexpr int kProgressShowMs = 500;

struct NamedText
{
    const char *name;
    TextPair text;
};
const NamedText kActions[] = {
    {"AShowLegend", {"Показывать легенду", "Show legend"}},
    {"APoints", {"Показывать точки", "Show points"}},
    {"APrint", {"Напечатать график", "Print"}},
    {"AClipboard", {"Скопировать график в буфер обмена", "Copy to clipboard"}},
    {"ASaveToFile", {"Сохранить график в файл...", "Save graph to file..."}},
    {"AExportCsv", {"Экспорт видимой части в CSV...", "Export visible range to CSV..."}},
    {"ACursor", {"Курсор", "Cursor"}},
    {"ALinkCursors", {"Связать курсоры", "Link cursors"}},
};
const TextPair kSettings{"Свойства", "Settings"};
const TextPair kCantWrite{"Не удается записать файл ", "Can't write file "};
const TextPair kExporting{"Экспорт в CSV...", "Exporting to CSV..."};
const TextPair kCancel{"Отмена", "Cancel"};

QString failure(const char *operation) { return QStringLiteral("Исключение в frmGraphUnivers::") + QLatin1String(operation); }

QSize screenSize()
{
    const QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry().size() : QSize(1024, 768);
}

// A stored print setting as a whole number; anything else reads as its default.
int printKey(const IniFile &ini, const char *key, int def)
{
    return storedWholeNumber(ini.readString(kSection, QString::fromLatin1(key), QString::number(def))).value_or(def);
}

} // namespace

TfrmGraphUnivers *TfrmGraphUnivers::open(QWidget *mainWindow, const QString &iniPath)
{
    auto *w = new TfrmGraphUnivers(mainWindow, iniPath);
    w->show();
    return w;
}

QList<TfrmGraphUnivers *> TfrmGraphUnivers::openWindows()
{
    QList<TfrmGraphUnivers *> out;
    for (const QPointer<TfrmGraphUnivers> &w : s_open)
        if (w)
            out << w.data();
    return out;
}

TfrmGraphUnivers::TfrmGraphUnivers(QWidget *mainWindow, const QString &iniPath)
    : QWidget(mainWindow, Qt::Window), m_iniPath(iniPath), m_processKey(charts::CursorHub::processKey(iniPath))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmGraphUnivers"));
    TimerRedraw.setSingleShot(true);
    connect(&TimerRedraw, &QTimer::timeout, this, &TfrmGraphUnivers::TimerRedrawTimer);
    TimerSizeSave.setSingleShot(true);
    TimerSizeSave.setInterval(kSizeSaveMs);
    connect(&TimerSizeSave, &QTimer::timeout, this, &TfrmGraphUnivers::TimerSizeSaveTimer);
    FormCreate();
    s_open << QPointer<TfrmGraphUnivers>(this);
    TimerRedraw.start(0);
}

TfrmGraphUnivers::~TfrmGraphUnivers()
{
    // Destroyed with the main window without being closed: the signal goes all the same.
    if (m_signal) {
        DeleteRefreshEvent(m_signal);
        m_signal = nullptr;
    }
    s_open.removeAll(QPointer<TfrmGraphUnivers>(this));
}

QAction *TfrmGraphUnivers::action(const QString &name) const { return findChild<QAction *>(name); }

void TfrmGraphUnivers::createActions()
{
    for (const NamedText &t : kActions) {
        auto *a = new QAction(this);
        a->setObjectName(QString::fromLatin1(t.name));
        addAction(a);
    }
    for (const char *name : {"AShowLegend", "APoints", "ACursor", "ALinkCursors"})
        action(QString::fromLatin1(name))->setCheckable(true);
    connect(action("AShowLegend"), &QAction::triggered, this, &TfrmGraphUnivers::AShowLegendExecute);
    connect(action("APoints"), &QAction::triggered, this, &TfrmGraphUnivers::APointsExecute);
    connect(action("APrint"), &QAction::triggered, this, &TfrmGraphUnivers::APrintExecute);
    connect(action("AClipboard"), &QAction::triggered, this, &TfrmGraphUnivers::AClipboardExecute);
    connect(action("ASaveToFile"), &QAction::triggered, this, &TfrmGraphUnivers::ASaveToFileExecute);
    connect(action("AExportCsv"), &QAction::triggered, this, &TfrmGraphUnivers::AExportCsvExecute);
    connect(action("ACursor"), &QAction::triggered, this, &TfrmGraphUnivers::ACursorExecute);
    connect(action("ALinkCursors"), &QAction::triggered, this, &TfrmGraphUnivers::ALinkCursorsExecute);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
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

void TfrmGraphUnivers::setTexts()
{
    setWindowTitle(charts::setWindowTitle(1, QString()));
    for (const NamedText &t : kActions)
        action(QString::fromLatin1(t.name))->setText(t.text.text());
    btnConfig->setText(kSettings.text());
    BitBtnPrint->setText(QString());
    BitBtnCopy->setText(QString());
    BitBtnPrint->setToolTip(action("APrint")->text());
    BitBtnCopy->setToolTip(action("AClipboard")->text());
    btnConfig->resize(std::max(75, btnConfig->sizeHint().width()), btnConfig->sizeHint().height());
}

void TfrmGraphUnivers::FormCreate()
{
    guarded(failure("FormCreate"), [&] {
        Chart1 = new charts::ChartPlot(this);
        Chart1->setObjectName(QStringLiteral("Chart1"));
        m_chart = new charts::SetChart(Chart1);
        ComboBoxProcList = new QComboBox(this);
        ComboBoxProcList->setObjectName(QStringLiteral("ComboBoxProcList"));
        btnConfig = new QPushButton(this);
        btnConfig->setObjectName(QStringLiteral("btnConfig"));
        BitBtnPrint = new QToolButton(this);
        BitBtnPrint->setObjectName(QStringLiteral("BitBtnPrint"));
        BitBtnPrint->setIcon(QIcon::fromTheme(QStringLiteral("document-print"), style()->standardIcon(QStyle::SP_FileIcon)));
        BitBtnCopy = new QToolButton(this);
        BitBtnCopy->setObjectName(QStringLiteral("BitBtnCopy"));
        BitBtnCopy->setIcon(QIcon::fromTheme(QStringLiteral("edit-copy"), style()->standardIcon(QStyle::SP_FileDialogDetailedView)));
        createActions();
        setTexts();
        connect(BitBtnPrint, &QToolButton::clicked, this, &TfrmGraphUnivers::APrintExecute);
        connect(BitBtnCopy, &QToolButton::clicked, this, &TfrmGraphUnivers::AClipboardExecute);
        connect(btnConfig, &QPushButton::clicked, this, &TfrmGraphUnivers::ASetConfigExecute);

        // The set list.
        for (int n = 1; n <= charts::kGraphSets; ++n)
            ComboBoxProcList->addItem(charts::setListEntry(n, charts::readGraphSet(n, 0).title));

        // The process and its channels.
        m_chart->FillGraphUniversParam(m_iniPath);

        // Size, position and state.
        const IniFile main(paths::mainIni());
        const QSize screen = screenSize();
        resize(std::min(main.readInteger(kSection, QStringLiteral("Width"), 500), screen.width()),
               std::min(main.readInteger(kSection, QStringLiteral("Height"), 400), screen.height()));
        const QPoint at(main.readInteger(kSection, QStringLiteral("Left"), (screen.width() - width()) / 2),
                        main.readInteger(kSection, QStringLiteral("Top"), (screen.height() - height()) / 2));
        move(clampToScreen(at, size(), screen));
        if (main.readString(kSection, QStringLiteral("Maximized")) == kYes)
            setWindowState(windowState() | Qt::WindowMaximized);

        // The switches.
        const auto yes = [&](const char *key) { return main.readString(kSection, QString::fromLatin1(key), kYes) == kYes; };
        action("AShowLegend")->setChecked(yes("ShowLegend"));
        m_chart->setLegendShown(yes("ShowLegend"));
        action("APoints")->setChecked(yes("Points"));
        m_chart->setPointsShown(yes("Points"));
        action("ACursor")->setChecked(yes("Cursor"));
        action("ALinkCursors")->setChecked(yes("LinkCursors"));

        // The last set, built without storing it again.
        ComboBoxProcList->setCurrentIndex(charts::lastGraphSet(main.readString(kSection, QStringLiteral("LastGrSet"))) - 1);
        ASetExecute(false);
        connect(ComboBoxProcList, &QComboBox::activated, this, [this] { ASetExecute(true); });

        layoutWindow();
        connect(Chart1, &charts::ChartPlot::hovered, this, &TfrmGraphUnivers::Chart1MouseMove);
        connect(Chart1, &charts::ChartPlot::endResetRequested, this, &TfrmGraphUnivers::endReset);
        connect(Chart1, &charts::ChartPlot::viewResetRequested, this, &TfrmGraphUnivers::viewReset);
        connect(Chart1, &charts::ChartPlot::viewChangedByUser, this, [this] { m_chart->SetTimeMinorTickCount(); });
        connect(Chart1, &charts::ChartPlot::contextMenuRequested, this,
                [this](const QPoint &pos) { PopupMenu1->popup(Chart1->mapToGlobal(pos)); });
        Chart1->setDragModeRule([this](QPointF pos, DragMode current) -> std::optional<DragMode> {
            // Presses go through the reference series: the last on the left axis, else the
            // last on the right; with neither a press does nothing.
            if (m_chart->lastLeft() < 0 && m_chart->lastRight() < 0)
                return std::nullopt;
            return charts::setPressDragMode(pos, Chart1->axisRect()->rect(), current, m_chart->hasSeries(false),
                                            m_chart->hasSeries(true));
        });
        connect(&charts::CursorHub::instance(), &charts::CursorHub::moved, this, &TfrmGraphUnivers::linkedCursor);

        m_signal = NewRefreshEvent();
        if (m_signal)
            m_signal->raise();
        status::panel(QString());
        m_created = true;
    });
}

int TfrmGraphUnivers::setNumber() const { return ComboBoxProcList->currentIndex() + 1; }

void TfrmGraphUnivers::ASetExecute(bool userChoice)
{
    if (m_filling) {
        // Built once the fill has ended: the series must not go while they are being read.
        m_pendingSet = m_pendingSet.value_or(false) || userChoice;
        return;
    }
    guarded(failure("ASetExecute"), [&] {
        const int n = setNumber();
        if (userChoice)
            IniFile(paths::mainIni()).writeInteger(kSection, QStringLiteral("LastGrSet"), n);
        const charts::GraphSetFile set = charts::readGraphSet(n, int(m_chart->channels().size()));
        setWindowTitle(charts::setWindowTitle(n, set.title));
        ComboBoxProcList->setItemText(n - 1, charts::setListEntry(n, set.title));
        m_chart->build(charts::buildSetSeries(set, m_chart->channels(), m_chart->backgrounds()));
        Chart1->clearUserSet();
        if (m_signal)
            m_signal->raise();
    });
}

void TfrmGraphUnivers::ASetConfigExecute()
{
    if (m_filling)
        return;
    guarded(failure("ASetConfigExecute"), [&] {
        ASetExecute(true);
        const int n = setNumber();
        IniFile main(paths::mainIni());
        const charts::GraphSetFile set = charts::readGraphSet(n, int(m_chart->channels().size()));
        TfrmGraphUConfig config(n, set, m_chart->channels(), m_chart->backgrounds(), this);
        const QPoint at(storedWholeNumber(main.readString(kSection, QStringLiteral("SetupLeft"), QStringLiteral("50"))).value_or(50),
                        storedWholeNumber(main.readString(kSection, QStringLiteral("SetupTop"), QStringLiteral("50"))).value_or(50));
        config.move(charts::setConfigPlacement(at, config.frameGeometry().size(), screenSize()));
        charts::runModal(config);
        {
            IniFile::Batch batch(main);
            main.writeInteger(kSection, QStringLiteral("SetupLeft"), config.pos().x());
            main.writeInteger(kSection, QStringLiteral("SetupTop"), config.pos().y());
        }
        const bool cancelled = config.outcome() == TfrmGraphUConfig::Cancel || config.result() == 0;
        const std::vector<charts::SetRow> rows = config.rows();
        // The set file is replaced whole or not at all; the chart keeps the set it shows.
        if (!charts::writeGraphSet(n, config.title(), cancelled ? nullptr : &rows, m_chart->channels()))
            throw std::runtime_error("graph set not written");
        if (!cancelled)
            ASetExecute(true);
    });
}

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

void TfrmGraphUnivers::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    guarded(failure("FormResize"), [&] {
        if (Chart1)
            layoutWindow();
    });
    if (m_created)
        TimerSizeSave.start();
}

void TfrmGraphUnivers::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (m_created)
        TimerSizeSave.start();
}

void TfrmGraphUnivers::saveGeometry()
{
    IniFile main(paths::mainIni());
    IniFile::Batch batch(main);
    if (isMaximized()) {
        main.writeString(kSection, QStringLiteral("Maximized"), kYes);
    } else {
        main.writeString(kSection, QStringLiteral("Maximized"), kNo);
        main.writeInteger(kSection, QStringLiteral("Width"), width());
        main.writeInteger(kSection, QStringLiteral("Height"), height());
        main.writeInteger(kSection, QStringLiteral("Left"), pos().x());
        main.writeInteger(kSection, QStringLiteral("Top"), pos().y());
    }
}

void TfrmGraphUnivers::TimerSizeSaveTimer()
{
    guarded(failure("TimerSizeSaveTimer"), [&] { saveGeometry(); });
}

void TfrmGraphUnivers::TimerRedrawTimer()
{
    // A failing fill is reported once per raise; the poll goes on.
    guarded(failure("TimerRedrawTimer"), [&] {
        if (!m_signal || !m_signal->test())
            return;
        m_filling = true;
        m_chart->GraphicFill();
        m_filling = false;
        if (m_pendingSet)
            ASetExecute(*std::exchange(m_pendingSet, std::nullopt));
        if (m_chart->cursor())
            m_chart->showCursor(m_chart->cursor());
        ++m_fills;
        Q_EMIT filled();
    });
    m_filling = false;
    if (m_signal)
        TimerRedraw.start(kRedrawMs);
}

void TfrmGraphUnivers::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void TfrmGraphUnivers::FormClose()
{
    guarded(failure("FormClose"), [&] {
        TimerRedraw.stop();
        TimerSizeSave.stop();
        if (m_signal) {
            DeleteRefreshEvent(m_signal);
            m_signal = nullptr;
        }
        charts::CursorHub::instance().publish(this, m_iniPath, std::nullopt);
        saveGeometry();
    });
}

void TfrmGraphUnivers::Chart1MouseMove(const QPoint &pos)
{
    guarded(failure("Chart1MouseMove"), [&] {
        if (!action("ACursor")->isChecked())
            return;
        std::optional<double> x;
        if (Chart1->axisRect()->rect().contains(pos) && m_chart->drawnCount() >= 1)
            x = Chart1->xAxis->pixelToCoord(pos.x());
        showCursorAt(x);
        if (action("ALinkCursors")->isChecked())
            charts::CursorHub::instance().publish(this, m_iniPath, x);
    });
}

void TfrmGraphUnivers::showCursorAt(std::optional<double> x)
{
    if (x == m_chart->cursor())
        return;
    m_chart->showCursor(x);
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

void TfrmGraphUnivers::linkedCursor(QObject *source, const QString &process, std::optional<double> x)
{
    if (source == this || process != m_processKey || !action("ACursor")->isChecked()
        || !action("ALinkCursors")->isChecked())
        return;
    showCursorAt(x);
}

void TfrmGraphUnivers::endReset(DragMode end)
{
    guarded(failure("Chart1MouseUp"), [&] {
        switch (end) {
        case DragMode::TimeStart: m_chart->SetOptimalLeftMarginToBottomAxis(); break;
        case DragMode::TimeEnd: m_chart->SetOptimalRightMarginToBottomAxis(); break;
        case DragMode::ValueTop: m_chart->SetOptimalTopMarginToLeftAxis(); break;
        case DragMode::ValueBottom: m_chart->SetOptimalBottomMarginToLeftAxis(); break;
        case DragMode::RightTop: m_chart->SetOptimalTopMarginToRightAxis(); break;
        case DragMode::RightBottom: m_chart->SetOptimalBottomMarginToRightAxis(); break;
        case DragMode::None: return;
        }
        // The reset axis follows the readings again.
        if (charts::isTimeDrag(end)) {
            Chart1->clearUserSet(DragMode::TimeStart);
            Chart1->clearUserSet(DragMode::TimeEnd);
        } else if (end == DragMode::ValueTop || end == DragMode::ValueBottom) {
            Chart1->clearUserSet(DragMode::ValueTop);
            Chart1->clearUserSet(DragMode::ValueBottom);
        } else {
            Chart1->clearUserSet(DragMode::RightTop);
            Chart1->clearUserSet(DragMode::RightBottom);
        }
        m_chart->SetTimeMinorTickCount();
        Chart1->replot();
    });
}

void TfrmGraphUnivers::viewReset()
{
    // The ranges from before the zoom are back; the left and time axes are set anew, the
    // right axis keeps the restored range.
    guarded(failure("Chart1MouseUp"), [&] {
        m_chart->SetOptimalTopMarginToLeftAxis();
        m_chart->SetOptimalBottomMarginToLeftAxis();
        m_chart->SetOptimalLeftMarginToBottomAxis();
        m_chart->SetOptimalRightMarginToBottomAxis();
        m_chart->SetTimeMinorTickCount();
        Chart1->replot();
    });
}

void TfrmGraphUnivers::AShowLegendExecute()
{
    guarded(failure("AShowLegendExecute"), [&] {
        const bool on = action("AShowLegend")->isChecked();
        IniFile(paths::mainIni()).writeString(kSection, QStringLiteral("ShowLegend"), on ? kYes : kNo);
        m_chart->setLegendShown(on);
        Chart1->replot();
    });
}

void TfrmGraphUnivers::APointsExecute()
{
    guarded(failure("APointsExecute"), [&] {
        const bool on = action("APoints")->isChecked();
        IniFile(paths::mainIni()).writeString(kSection, QStringLiteral("Points"), on ? kYes : kNo);
        m_chart->setPointsShown(on);
        Chart1->replot();
    });
}

void TfrmGraphUnivers::ACursorExecute()
{
    const bool on = action("ACursor")->isChecked();
    IniFile(paths::mainIni()).writeString(kSection, QStringLiteral("Cursor"), on ? kYes : kNo);
    if (!on)
        showCursorAt(std::nullopt);
}

void TfrmGraphUnivers::ALinkCursorsExecute()
{
    const bool on = action("ALinkCursors")->isChecked();
    IniFile(paths::mainIni()).writeString(kSection, QStringLiteral("LinkCursors"), on ? kYes : kNo);
}

void TfrmGraphUnivers::AClipboardExecute()
{
    guarded(failure("AClipboardExecute"), [&] { charts::copyChart(Chart1, windowTitle()); });
}

void TfrmGraphUnivers::APrintExecute()
{
    guarded(failure("APrintExecute"), [&] {
        IniFile main(paths::mainIni());
        charts::PrintSettings s{printKey(main, "PrintTopMargin", 0), printKey(main, "PrintBottomMargin", 0),
                                printKey(main, "PrintLeftMargin", 0), printKey(main, "PrintRightMargin", 0),
                                printKey(main, "PrintResolution", -100)};
        const QString title = windowTitle();
        charts::chartPrinter().preview(s, [this, title](QPrinter &printer, const charts::PrintSettings &settings) {
            charts::printChart(Chart1, printer, settings, title);
        });
        IniFile::Batch batch(main);
        main.writeInteger(kSection, QStringLiteral("PrintTopMargin"), s.top);
        main.writeInteger(kSection, QStringLiteral("PrintBottomMargin"), s.bottom);
        main.writeInteger(kSection, QStringLiteral("PrintLeftMargin"), s.left);
        main.writeInteger(kSection, QStringLiteral("PrintRightMargin"), s.right);
        main.writeInteger(kSection, QStringLiteral("PrintResolution"), s.resolution);
    });
}

void TfrmGraphUnivers::ASaveToFileExecute()
{
    guarded(failure("ASaveToFileExecute"), [&] {
        IniFile main(paths::mainIni());
        const QString folder = main.readString(kSection, QStringLiteral("ExportPath"), QDir::homePath());
        const QString path = prompter().saveFileName(action("ASaveToFile")->text(), charts::exportFilter(),
                                                     QDir(folder).filePath(QStringLiteral("graphs.png")));
        if (path.isEmpty())
            return;
        const QString target = charts::exportTarget(path);
        if (!charts::exportChart(Chart1, target, windowTitle())) {
            prompter().message(kCantWrite.text() + target);
            return;
        }
        main.writeString(kSection, QStringLiteral("ExportPath"), QFileInfo(target).absolutePath());
    });
}

void TfrmGraphUnivers::AExportCsvExecute()
{
    guarded(failure("AExportCsvExecute"), [&] {
        IniFile main(paths::mainIni());
        const QString folder = main.readString(kSection, QStringLiteral("ExportPath"), QDir::homePath());
        QString path = prompter().saveFileName(action("AExportCsv")->text(), QStringLiteral("CSV|*.csv"),
                                               QDir(folder).filePath(QStringLiteral("graphs.csv")));
        if (path.isEmpty())
            return;
        if (QFileInfo(path).suffix().isEmpty())
            path += QStringLiteral(".csv");

        // What the worker needs, taken now: it touches no widget.
        charts::CsvColumns columns;
        for (int k = 0; k < m_chart->seriesCount(); ++k) {
            const charts::SetSeries &s = m_chart->seriesInfo(k);
            const uint8_t type = m_chart->channels()[size_t(s.channel)].type;
            columns.positions.push_back(s.channel);
            columns.types.push_back(type);
            columns.headings << measure::csv::heading(s.title, type);
        }
        const QCPRange view = Chart1->xAxis->range();
        const auto [first, end] = charts::readingsBetween(m_chart->start(), m_chart->period(), m_chart->drawnCount(),
                                                          view.lower, view.upper);
        const QString bin = m_chart->readingsPath();
        const int width = m_chart->columns().recordWidth();
        const double start = m_chart->start(), period = m_chart->period();

        // One export at a time: the command comes back when it has ended.
        QAction *command = action("AExportCsv");
        command->setEnabled(false);
        auto progress = std::make_shared<QPointer<QProgressDialog>>();
        Job *job = Job::start(
            this,
            [path, bin, width, columns, start, period, first, end](JobControl &c) {
                QSaveFile file(path);
                if (!file.open(QIODevice::WriteOnly))
                    return charts::CsvResult::Failed;
                c.setTotal(end - first);
                charts::CsvResult result =
                    charts::writeRangeCsv(bin, width, columns, start, period, first, end, file, [&](qint64 n) {
                        c.setDone(n);
                        return !c.cancelled();
                    });
                if (result != charts::CsvResult::Written || !file.commit()) {
                    file.cancelWriting();
                    if (result == charts::CsvResult::Written)
                        result = charts::CsvResult::Failed;
                }
                return result;
            },
            [this, path, command, progress](charts::CsvResult result) {
                command->setEnabled(true);
                if (*progress)
                    (*progress)->deleteLater();
                guarded(failure("AExportCsvExecute"), [&] {
                    if (result == charts::CsvResult::Failed)
                        prompter().message(kCantWrite.text() + path);
                    else if (result == charts::CsvResult::Written)
                        IniFile(paths::mainIni())
                            .writeString(kSection, QStringLiteral("ExportPath"), QFileInfo(path).absolutePath());
                });
            });
        auto *dialog = new QProgressDialog(kExporting.text(), kCancel.text(), 0, 1000, this);
        *progress = dialog;
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setMinimumDuration(kProgressShowMs);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        connect(dialog, &QProgressDialog::canceled, job, &Job::cancel);
        connect(job, &Job::progress, dialog, [dialog, job] { dialog->setValue(job->control().fraction(1000)); });
    });
}
