#include "graph.h"

#include "charts/draw/chartoutput.h"
#include "charts/draw/chartplot.h"
#include "charts/draw/columnchart.h"
#include "cursorhub.h"
#include "printpreview.h"
#include "base/datetime.h"
#include "base/generalstatus.h"
#include "base/guarded.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/numfmt.h"
#include "base/paths.h"
#include "base/placement.h"
#include "base/prompter.h"
#include "base/refreshsignals.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>

#include <cmath>

using charts::DragMode;

namespace {

QList<QPointer<TfrmGraph>> s_open;

const QString kSection = QStringLiteral("FormGraph");
const QString kYes = QStringLiteral("Yes");
// The redraw poll, and the first poll right after opening so the graph appears at once.
constexpr int kRedrawMs = 500;
constexpr int kSizeSaveMs = 200;
// Each new graph opens this far right and down of the last one.
constexpr int kCascade = 30;

struct NamedText
{
    const char *name;
    TextPair text;
};
const NamedText kActions[] = {
    {"APoints", {"Показывать точки", "Show points"}},
    {"AMarks", {"Показывать транспарант", "Show marks"}},
    {"AShowAlarmBounds", {"Показывать границы значений", "Show Alarm Bounds"}},
    {"APrint", {"Напечатать график", "Print"}},
    {"AClipboard", {"Скопировать график в буфер обмена", "Copy to clipboard"}},
    {"ASaveToFile", {"Сохранить график в файл...", "Save graph to file..."}},
    {"ACursorA", {"Курсор A здесь", "Cursor A here"}},
    {"ACursorB", {"Курсор B здесь", "Cursor B here"}},
    {"AClearCursors", {"Убрать курсоры", "Clear cursors"}},
};
const TextPair kPanels[] = {{"Дата: ", "Date: "}, {"Время: ", "Time: "}, {"Значение: ", "Value: "}};
const TextPair kDeltaT{"Δt: ", "Δt: "};
const TextPair kDeltaValue{"ΔЗначение: ", "ΔValue: "};
const TextPair kMin{"мин: ", "min: "};
const TextPair kMax{"макс: ", "max: "};
const TextPair kCantWrite{"Не удается записать файл ", "Can't write file "};

QString failure(const char *operation) { return QStringLiteral("Исключение в frmGraph::") + QLatin1String(operation); }

int panelWidth(const QLabel *panel, const TextPair &label, const QString &widest)
{
    const QFontMetrics fm(panel->font());
    const int text = std::max(fm.horizontalAdvance(QString::fromUtf8(label.ru) + widest),
                              fm.horizontalAdvance(QString::fromUtf8(label.en) + widest));
    const QMargins m = panel->contentsMargins();
    return text + m.left() + m.right() + 2 * panel->margin() + fm.averageCharWidth();
}

QSize screenSize()
{
    const QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry().size() : QSize(1024, 768);
}

} // namespace

TfrmGraph *TfrmGraph::open(QWidget *mainWindow, const QString &iniPath, int position, const QString &head0,
                           const QString &head1)
{
    auto *w = new TfrmGraph(mainWindow, iniPath, position, head0, head1);
    w->show();
    return w;
}

QList<TfrmGraph *> TfrmGraph::openWindows()
{
    QList<TfrmGraph *> out;
    for (const QPointer<TfrmGraph> &w : s_open)
        if (w)
            out << w.data();
    return out;
}

TfrmGraph::TfrmGraph(QWidget *mainWindow, const QString &iniPath, int position, const QString &head0,
                     const QString &head1)
    : QWidget(mainWindow, Qt::Window), m_iniPath(iniPath), m_position(position)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmGraph"));
    TimerRedraw.setSingleShot(true);
    connect(&TimerRedraw, &QTimer::timeout, this, &TfrmGraph::TimerRedrawTimer);
    TimerSizeSave.setSingleShot(true);
    TimerSizeSave.setInterval(kSizeSaveMs);
    connect(&TimerSizeSave, &QTimer::timeout, this, &TfrmGraph::TimerSizeSaveTimer);
    FormCreate(mainWindow, head0, head1);
    s_open << QPointer<TfrmGraph>(this);
    TimerRedraw.start(0);
}

TfrmGraph::~TfrmGraph()
{
    // Destroyed with the main window without being closed: the signal goes all the same.
    if (m_signal) {
        DeleteRefreshEvent(m_signal);
        m_signal = nullptr;
    }
    s_open.removeAll(QPointer<TfrmGraph>(this));
}

void TfrmGraph::createActions()
{
    for (const NamedText &t : kActions) {
        auto *a = new QAction(this);
        a->setObjectName(QString::fromLatin1(t.name));
        addAction(a);
    }
    for (const char *name : {"APoints", "AMarks", "AShowAlarmBounds"})
        action(QString::fromLatin1(name))->setCheckable(true);
    connect(action("APoints"), &QAction::triggered, this, &TfrmGraph::APointsExecute);
    connect(action("AMarks"), &QAction::triggered, this, &TfrmGraph::AMarksExecute);
    connect(action("AShowAlarmBounds"), &QAction::triggered, this, &TfrmGraph::AShowAlarmBoundsExecute);
    connect(action("APrint"), &QAction::triggered, this, &TfrmGraph::APrintExecute);
    connect(action("AClipboard"), &QAction::triggered, this, &TfrmGraph::AClipboardExecute);
    connect(action("ASaveToFile"), &QAction::triggered, this, &TfrmGraph::ASaveToFileExecute);
    connect(action("ACursorA"), &QAction::triggered, this,
            [this] { setMeasureCursor(0, Chart1->xAxis->pixelToCoord(m_menuPos.x())); });
    connect(action("ACursorB"), &QAction::triggered, this,
            [this] { setMeasureCursor(1, Chart1->xAxis->pixelToCoord(m_menuPos.x())); });
    connect(action("AClearCursors"), &QAction::triggered, this, &TfrmGraph::clearMeasureCursors);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addAction(action("APoints"));
    PopupMenu1->addAction(action("AMarks"));
    PopupMenu1->addAction(action("AShowAlarmBounds"));
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(action("AClipboard"));
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(action("APrint"));
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(action("ASaveToFile"));
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(action("ACursorA"));
    PopupMenu1->addAction(action("ACursorB"));
    PopupMenu1->addAction(action("AClearCursors"));
}

QAction *TfrmGraph::action(const QString &name) const { return findChild<QAction *>(name); }

void TfrmGraph::setTexts()
{
    setWindowTitle(charts::columnGraphTitle());
    for (const NamedText &t : kActions)
        action(QString::fromLatin1(t.name))->setText(t.text.text());
    BitBtnPrint->setText(QString());
    BitBtnCopy->setText(QString());
    BitBtnPrint->setToolTip(action("APrint")->text());
    BitBtnCopy->setToolTip(action("AClipboard")->text());
    for (int i = 0; i < 3; ++i)
        m_panels[size_t(i)]->setText(kPanels[i].text());
}

void TfrmGraph::FormCreate(QWidget *mainWindow, const QString &head0, const QString &head1)
{
    guarded(failure("FormCreate"), [&] {
        // 1: the process, the channel, the texts.
        Chart1 = new charts::ChartPlot(this);
        Chart1->setObjectName(QStringLiteral("Chart1"));
        Chart1->setVisible(false); // until the first fill has finished
        m_chart = new charts::ColumnChart(Chart1);
        connect(Chart1, &charts::ChartPlot::coloursChanged, this, [this] {
            for (MeasureCursor &c : m_cursors)
                if (c.line) {
                    c.line->setPen(QPen(Chart1->colours().cursor, 1, Qt::DashLine));
                    c.label->setColor(Chart1->colours().foreground);
                }
        });
        EditHeader1 = new QLineEdit(this);
        EditHeader1->setObjectName(QStringLiteral("EditHeader1"));
        EditHeader1->setAlignment(Qt::AlignCenter);
        StatusBar1 = new QStatusBar(this);
        StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
        StatusBar1->setSizeGripEnabled(false);
        for (int i = 0; i < 4; ++i) {
            auto *label = new QLabel(StatusBar1);
            label->setObjectName(QStringLiteral("Panel%1").arg(i));
            m_panels[size_t(i)] = label;
        }
        // Wide enough for their label and the widest date or time in either language: a fixed
        // 100 pixels cut the date.
        m_panels[0]->setFixedWidth(panelWidth(m_panels[0], kPanels[0], QStringLiteral("00.00.0000")));
        m_panels[1]->setFixedWidth(panelWidth(m_panels[1], kPanels[1], QStringLiteral("00:00:00")));
        m_panels[2]->setMinimumWidth(50);
        StatusBar1->addWidget(m_panels[0]);
        StatusBar1->addWidget(m_panels[1]);
        StatusBar1->addWidget(m_panels[2], 1);
        StatusBar1->addWidget(m_panels[3], 2);
        m_panels[3]->setVisible(false);
        BitBtnPrint = new QToolButton(this);
        BitBtnPrint->setObjectName(QStringLiteral("BitBtnPrint"));
        BitBtnPrint->setIcon(QIcon::fromTheme(QStringLiteral("document-print"), style()->standardIcon(QStyle::SP_FileIcon)));
        BitBtnCopy = new QToolButton(this);
        BitBtnCopy->setObjectName(QStringLiteral("BitBtnCopy"));
        BitBtnCopy->setIcon(QIcon::fromTheme(QStringLiteral("edit-copy"), style()->standardIcon(QStyle::SP_FileDialogDetailedView)));
        createActions();
        connect(BitBtnPrint, &QToolButton::clicked, this, &TfrmGraph::APrintExecute);
        connect(BitBtnCopy, &QToolButton::clicked, this, &TfrmGraph::AClipboardExecute);
        setTexts();

        connect(Chart1, &charts::ChartPlot::hovered, this, &TfrmGraph::Chart1MouseMove);
        connect(&charts::CursorHub::instance(), &charts::CursorHub::moved, this, &TfrmGraph::linkedCursor);
        connect(Chart1, &charts::ChartPlot::endResetRequested, this, &TfrmGraph::endReset);
        connect(Chart1, &charts::ChartPlot::viewResetRequested, this, &TfrmGraph::viewReset);
        connect(Chart1, &charts::ChartPlot::contextMenuRequested, this, [this](const QPoint &pos) {
            m_menuPos = pos;
            PopupMenu1->popup(Chart1->mapToGlobal(pos));
        });
        connect(Chart1, &charts::ChartPlot::cursorRequested, this, [this](int cursor, const QPoint &pos) {
            guarded(failure("Chart1MouseDown"), [&] { setMeasureCursor(cursor, Chart1->xAxis->pixelToCoord(pos.x())); });
        });

        // 2: channel, limits and bounds.
        m_chart->FillGraphParam(m_iniPath, m_position);

        // 3: size and state.
        const IniFile main(paths::mainIni());
        const QSize screen = screenSize();
        resize(std::min(main.readInteger(kSection, QStringLiteral("Width"), 500), screen.width()),
               std::min(main.readInteger(kSection, QStringLiteral("Height"), 400), screen.height()));
        QPoint at;
        const QList<TfrmGraph *> others = openWindows();
        if (!others.isEmpty())
            at = others.last()->pos() + QPoint(kCascade, kCascade);
        else if (mainWindow)
            at = mainWindow->frameGeometry().center() - QPoint(width() / 2, height() / 2);
        move(clampToScreen(at, size(), screen));
        if (main.readString(kSection, QStringLiteral("Maximized")) == kYes)
            setWindowState(windowState() | Qt::WindowMaximized);

        // 4: the switches.
        const auto yes = [&](const char *key) { return main.readString(kSection, QString::fromLatin1(key), kYes) == kYes; };
        action("APoints")->setChecked(yes("Points"));
        m_chart->setPointsShown(yes("Points"));
        action("AMarks")->setChecked(yes("Marks"));
        m_chart->setMarksShown(yes("Marks"));
        const bool boundsOffered = m_chart->boundsAvailable();
        action("AShowAlarmBounds")->setVisible(boundsOffered);
        action("AShowAlarmBounds")->setChecked(boundsOffered && yes("ShowAlarmBounds"));
        m_chart->setBoundsShown(action("AShowAlarmBounds")->isChecked());

        // 5, 6: layout and header.
        layoutWindow();
        EditHeader1->setText(charts::columnGraphHeader(head0, head1));

        // 7: the refresh signal, raised so that the first poll plots the data.
        m_signal = NewRefreshEvent();
        if (m_signal)
            m_signal->raise();

        // 8: the main status bar's panel 0 is emptied; the bound lines.
        status::panel(QString());
        m_chart->AddAlarmBounds();
    });
}

void TfrmGraph::layoutWindow()
{
    const int w = width();
    const int h = height();
    const int bar = StatusBar1->sizeHint().height();
    StatusBar1->setGeometry(0, h - bar, w, bar);
    Chart1->setGeometry(0, 0, std::max(0, w - 35), std::max(0, h - bar));
    BitBtnPrint->setGeometry(w - 30, 8, 25, 25);
    BitBtnCopy->setGeometry(w - 30, 40, 25, 25);
    EditHeader1->setGeometry(int(w * 0.12), 2, int(w * 0.74), EditHeader1->sizeHint().height());
    // The chart's title row leaves room for the header.
    Chart1->titleElement()->setMinimumSize(0, charts::headerRowHeight());
}

void TfrmGraph::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (Chart1)
        layoutWindow();
    TimerSizeSave.start();
}

void TfrmGraph::TimerSizeSaveTimer()
{
    guarded(failure("TimerSizeSaveTimer"), [&] {
        IniFile main(paths::mainIni());
        IniFile::Batch batch(main);
        if (isMaximized()) {
            main.writeString(kSection, QStringLiteral("Maximized"), kYes);
        } else {
            main.writeString(kSection, QStringLiteral("Maximized"), QStringLiteral("No"));
            main.writeInteger(kSection, QStringLiteral("Width"), width());
            main.writeInteger(kSection, QStringLiteral("Height"), height());
        }
    });
}

void TfrmGraph::TimerRedrawTimer()
{
    // A failing fill is reported once per raise; the poll goes on.
    guarded(failure("TimerRedrawTimer"), [&] {
        if (!m_signal || !m_signal->test())
            return;
        if (!m_shown) {
            Chart1->setVisible(true);
            m_shown = true;
        }
        m_chart->GraphicFill();
        updateCursors();
        ++m_fills;
        Q_EMIT filled();
    });
    TimerRedraw.start(kRedrawMs);
}

void TfrmGraph::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void TfrmGraph::FormClose()
{
    guarded(failure("FormClose"), [&] {
        TimerRedraw.stop();
        if (m_signal) {
            DeleteRefreshEvent(m_signal);
            m_signal = nullptr;
        }
    });
}

QString TfrmGraph::panelText(int panel) const
{
    if (panel < 0 || panel > 3)
        return {};
    const QLabel *l = m_panels[size_t(panel)];
    return panel == 3 && !l->isVisibleTo(StatusBar1) ? QString() : l->text();
}

void TfrmGraph::Chart1MouseMove(const QPoint &pos)
{
    guarded(failure("Chart1MouseMove"), [&] {
        if (!isVisible())
            return;
        std::optional<double> x;
        if (Chart1->axisRect()->rect().contains(pos) && m_chart->drawnCount() >= 2)
            x = Chart1->xAxis->pixelToCoord(pos.x());
        showReadout(x);
        charts::CursorHub::instance().publish(this, m_iniPath, x);
    });
}

void TfrmGraph::linkedCursor(QObject *source, const QString &process, std::optional<double> x)
{
    if (source == this || process != charts::CursorHub::processKey(m_iniPath) || !isVisible())
        return;
    guarded(failure("Chart1MouseMove"), [&] { showReadout(m_chart->drawnCount() >= 2 ? x : std::nullopt); });
}

void TfrmGraph::showReadout(std::optional<double> at)
{
    QString texts[3] = {kPanels[0].text(), kPanels[1].text(), kPanels[2].text()};
    bool marker = false;
    double x = 0, value = 0;
    if (at) {
        x = *at;
        texts[0] += dt::dateDMY(x);
        texts[1] += dt::timeHMS(x);
        const charts::Readout r = m_chart->readoutAt(x);
        if (r.kind == charts::Readout::Value) {
            const auto &c = *m_chart->process().channel;
            texts[2] += charts::readoutText(c.type, m_chart->scale().unit, r.value);
            value = r.value;
            marker = true;
        } else if (r.kind == charts::Readout::Error) {
            texts[2] += QStringLiteral("...");
        }
    }
    for (int i = 0; i < 3; ++i)
        m_panels[size_t(i)]->setText(texts[i]);
    if (marker)
        m_chart->showMarker(x, value, texts[0] + QLatin1Char('\n') + texts[1] + QLatin1Char('\n') + texts[2]);
    else
        m_chart->hideMarker();
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

void TfrmGraph::endReset(DragMode end)
{
    guarded(failure("Chart1MouseUp"), [&] {
        switch (end) {
        case DragMode::TimeStart: m_chart->SetOptimalLeftMarginToBottomAxis(); break;
        case DragMode::TimeEnd: m_chart->SetOptimalRightMarginToBottomAxis(); break;
        case DragMode::ValueTop: m_chart->SetOptimalTopMarginToLeftAxis(); break;
        case DragMode::ValueBottom: m_chart->SetOptimalBottomMarginToLeftAxis(); break;
        default: return;
        }
        // The reset end's axis follows the readings again.
        if (charts::isTimeDrag(end)) {
            Chart1->clearUserSet(DragMode::TimeStart);
            Chart1->clearUserSet(DragMode::TimeEnd);
        } else {
            Chart1->clearUserSet(DragMode::ValueTop);
            Chart1->clearUserSet(DragMode::ValueBottom);
        }
        Chart1->replot();
    });
}

void TfrmGraph::viewReset()
{
    guarded(failure("Chart1MouseUp"), [&] {
        m_chart->SetOptimalTopMarginToLeftAxis();
        m_chart->SetOptimalBottomMarginToLeftAxis();
        m_chart->SetOptimalLeftMarginToBottomAxis();
        m_chart->SetOptimalRightMarginToBottomAxis();
        Chart1->replot();
    });
}

void TfrmGraph::writeSwitch(const char *key, bool on)
{
    IniFile(paths::mainIni()).writeString(kSection, QString::fromLatin1(key), on ? kYes : QStringLiteral("No"));
}

void TfrmGraph::APointsExecute()
{
    guarded(failure("APointsExecute"), [&] {
        const bool on = action("APoints")->isChecked();
        writeSwitch("Points", on);
        m_chart->setPointsShown(on);
        Chart1->replot();
    });
}

void TfrmGraph::AMarksExecute()
{
    guarded(failure("AMarksExecute"), [&] {
        const bool on = action("AMarks")->isChecked();
        writeSwitch("Marks", on);
        m_chart->setMarksShown(on);
        Chart1->replot();
    });
}

void TfrmGraph::AShowAlarmBoundsExecute()
{
    guarded(failure("AShowAlarmBoundsExecute"), [&] {
        const bool on = action("AShowAlarmBounds")->isChecked();
        writeSwitch("ShowAlarmBounds", on);
        m_chart->setBoundsShown(on);
        m_chart->AddAlarmBounds();
        m_chart->requestRedraw();
        m_chart->GraphicFill();
    });
}

void TfrmGraph::AClipboardExecute()
{
    guarded(failure("AClipboardExecute"), [&] { charts::copyChart(Chart1, EditHeader1->text()); });
}

void TfrmGraph::APrintExecute()
{
    guarded(failure("APrintExecute"), [&] {
        IniFile main(paths::mainIni());
        const auto key = [&](const char *name, int def) {
            return main.readInteger(kSection, QString::fromLatin1(name), def);
        };
        charts::PrintSettings s{key("PrintTopMargin", 0), key("PrintBottomMargin", 0), key("PrintLeftMargin", 0),
                                key("PrintRightMargin", 0), key("PrintResolution", -100)};
        const QString title = EditHeader1->text();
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

void TfrmGraph::ASaveToFileExecute()
{
    guarded(failure("ASaveToFileExecute"), [&] {
        IniFile main(paths::mainIni());
        const QString folder = main.readString(kSection, QStringLiteral("ExportPath"), QDir::homePath());
        const QString path = prompter().saveFileName(action("ASaveToFile")->text(), charts::exportFilter(),
                                                     QDir(folder).filePath(QStringLiteral("graph.png")));
        if (path.isEmpty())
            return;
        const QString target = charts::exportTarget(path);
        if (!charts::exportChart(Chart1, target, EditHeader1->text())) {
            prompter().message(kCantWrite.text() + target);
            return;
        }
        main.writeString(kSection, QStringLiteral("ExportPath"), QFileInfo(target).absolutePath());
    });
}

void TfrmGraph::setMeasureCursor(int cursor, double x)
{
    if (cursor < 0 || cursor > 1)
        return;
    MeasureCursor &c = m_cursors[size_t(cursor)];
    if (!c.line) {
        c.line = new QCPItemStraightLine(Chart1);
        c.line->setPen(QPen(Chart1->colours().cursor, 1, Qt::DashLine));
        c.label = new QCPItemText(Chart1);
        c.label->setColor(Chart1->colours().foreground);
        c.label->setText(cursor == 0 ? QStringLiteral("A") : QStringLiteral("B"));
        c.label->setPositionAlignment(Qt::AlignTop | Qt::AlignLeft);
        c.label->position->setTypeX(QCPItemPosition::ptPlotCoords);
        c.label->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
    }
    c.x = x;
    c.line->point1->setCoords(x, 0);
    c.line->point2->setCoords(x, 1);
    c.label->position->setCoords(x, 0);
    c.line->setVisible(true);
    c.label->setVisible(true);
    updateCursors();
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

void TfrmGraph::clearMeasureCursors()
{
    for (MeasureCursor &c : m_cursors) {
        c.x.reset();
        if (c.line) {
            c.line->setVisible(false);
            c.label->setVisible(false);
        }
    }
    updateCursors();
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

void TfrmGraph::updateCursors()
{
    QLabel *panel = m_panels[3];
    if (!m_cursors[0].x || !m_cursors[1].x || !m_chart->process().channel) {
        panel->setVisible(false);
        return;
    }
    const double a = *m_cursors[0].x;
    const double b = *m_cursors[1].x;
    const auto &channel = *m_chart->process().channel;
    const int unit = m_chart->scale().unit;
    const charts::Readout ra = m_chart->readoutAt(a);
    const charts::Readout rb = m_chart->readoutAt(b);
    const QString delta = ra.kind == charts::Readout::Value && rb.kind == charts::Readout::Value
        ? numfmt::fixed(rb.value - ra.value, 3)
        : QStringLiteral("...");
    // The readings whose time lies between the cursors.
    const double start = m_chart->process().start;
    const double period = m_chart->process().period;
    const qint64 n = m_chart->drawnCount();
    const auto [first, end] = charts::readingsBetween(std::min(a, b), std::max(a, b), start, period, n);
    QString lowest = QStringLiteral("..."), highest = QStringLiteral("...");
    if (first < end)
        if (const auto e = m_chart->extremes(first, end)) {
            lowest = charts::readoutText(channel.type, unit, e->first);
            highest = charts::readoutText(channel.type, unit, e->second);
        }
    panel->setText(kDeltaT.text() + charts::durationText(b - a) + QStringLiteral("   ") + kDeltaValue.text() + delta
                   + QStringLiteral("   ") + kMin.text() + lowest + QStringLiteral("   ") + kMax.text() + highest);
    panel->setVisible(true);
}
