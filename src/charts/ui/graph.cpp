/*
 * Builds the column graph window and keeps its readouts current. The constructor runs FormCreate,
 * which creates the plot, the four status panels, the actions and the context menu, fills the
 * chart's parameters from the process file, places the window, restores the switches and bound
 * lines, and then polling starts. A mouse move over the plot turns the pixel into a time, writes
 * date, time and value into panels 0 to 2 with a marker, and hands the time to publishCursor.
 * followCursor shows times that come from elsewhere without passing them on. The measurement
 * cursors A and B are plot items made on first use, and updateCursors rebuilds panel 3 from both
 * of them after every cursor change and every fill.
 */
#include "graph.h"

#include "charts/draw/chartplot.h"
#include "charts/draw/columnchart.h"
#include "base/datetime.h"
#include "base/failuretexts.h"
#include "base/guarded.h"
#include "base/lang.h"
#include "base/numfmt.h"
#include "base/placement.h"
#include "base/programsettings.h"

#include <QAction>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QStatusBar>
#include <QToolButton>

#include <cmath>

using charts::DragMode;

namespace {

// Each new graph opens this far right and down of the last one.
constexpr int kCascade = 30;

// The base window's setup: object name, settings key, icon, a flag, and the failure-text keys that
// its shared handlers report under.
const charts::ChartWindow::Setup kSetup{"frmGraph",
                                        settings::program::GraphWindow,
                                        "graph.png",
                                        false,
                                        "frmGraph::FormClose",
                                        "frmGraph::TimerSizeSaveTimer",
                                        "frmGraph::TimerRedrawTimer",
                                        "frmGraph::Chart1MouseUp",
                                        "frmGraph::APrintExecute",
                                        "frmGraph::AClipboardExecute",
                                        "frmGraph::ASaveToFileExecute"};

// Each entry pairs the object name that action() looks up with its Russian and English text. The
// same table both creates the actions and gives them their texts again when the language changes.
const charts::ChartWindow::NamedText kActions[] = {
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
// The base class takes the table as a pointer and a count, so the count travels with it.
constexpr int kActionCount = int(std::size(kActions));
// Indices 0 to 2 are the date, time and value panels. Panel 3 has no prefix of its own:
// updateCursors builds its text from the four delta, min and max labels.
const TextPair kPanels[] = {{"Дата: ", "Date: "}, {"Время: ", "Time: "}, {"Значение: ", "Value: "}};
const TextPair kDeltaT{"Δt: ", "Δt: "};
const TextPair kDeltaValue{"ΔЗначение: ", "ΔValue: "};
const TextPair kMin{"мин: ", "min: "};
const TextPair kMax{"макс: ", "max: "};

// Returns the label in the wider of its two languages plus the widest sample text, plus the
// content margins, twice the label margin and one average character of slack, so switching
// language never clips the panel.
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
    // With no primary screen it falls back to 1024 by 768, so the window is still clamped to some
    // area.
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

QList<TfrmGraph *> TfrmGraph::openWindows() { return openOf<TfrmGraph>(); }

// The polling starts only after FormCreate has built the chart, the actions and the refresh
// signal.
TfrmGraph::TfrmGraph(QWidget *mainWindow, const QString &iniPath, int position, const QString &head0,
                     const QString &head1)
    : ChartWindow(mainWindow, iniPath, kSetup), m_position(position)
{
    FormCreate(mainWindow, head0, head1);
    startPolling();
}

// The three switches are checkable, so each triggered signal carries the new state. Cursors A and
// B are placed at m_menuPos, the point where the menu was opened, not at the point where the menu
// item is clicked.
void TfrmGraph::createActions()
{
    ChartWindow::createActions(kActions, kActionCount);
    for (const char *name : {"APoints", "AMarks", "AShowAlarmBounds"})
        action(QString::fromLatin1(name))->setCheckable(true);
    connect(action("APoints"), &QAction::triggered, this, &TfrmGraph::APointsExecute);
    connect(action("AMarks"), &QAction::triggered, this, &TfrmGraph::AMarksExecute);
    connect(action("AShowAlarmBounds"), &QAction::triggered, this, &TfrmGraph::AShowAlarmBoundsExecute);
    connect(action("ACursorA"), &QAction::triggered, this,
            [this] { setMeasureCursor(0, Chart1->xAxis->pixelToCoord(m_menuPos.x())); });
    connect(action("ACursorB"), &QAction::triggered, this,
            [this] { setMeasureCursor(1, Chart1->xAxis->pixelToCoord(m_menuPos.x())); });
    connect(action("AClearCursors"), &QAction::triggered, this, &TfrmGraph::clearMeasureCursors);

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

void TfrmGraph::setTexts()
{
    // Panel 3 is not given text here; updateCursors rebuilds it with the current language's
    // labels.
    setWindowTitle(charts::columnGraphTitle());
    setActionTexts(kActions, kActionCount);
    for (int i = 0; i < 3; ++i)
        m_panels[size_t(i)]->setText(kPanels[i].text());
}

void TfrmGraph::FormCreate(QWidget *mainWindow, const QString &head0, const QString &head1)
{
    // Every step runs under guarded with the FormCreate failure text, so a failure part way
    // through is reported under that text.
    guarded(failureText("frmGraph::FormCreate"), [&] {
        // 1: the process, the channel, the texts.
        createChart();
        Chart1->setVisible(false); // until the first fill has finished
        m_chart = new charts::ColumnChart(Chart1);
        // Only cursors that already exist are recoloured. Cursors not yet made pick up the current
        // colours when setMeasureCursor creates them.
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
        // The four panels are 0 date, 1 time, 2 value and 3 the measurement between the cursors.
        for (int i = 0; i < 4; ++i) {
            auto *label = new QLabel(StatusBar1);
            label->setObjectName(QStringLiteral("Panel%1").arg(i));
            m_panels[size_t(i)] = label;
        }
        // Wide enough for their label and the widest date or time in either language: a fixed
        // 100 pixels cut the date.
        m_panels[0]->setFixedWidth(panelWidth(m_panels[0], kPanels[0], QStringLiteral("00.00.0000")));
        m_panels[1]->setFixedWidth(panelWidth(m_panels[1], kPanels[1], QStringLiteral("00:00:00")));
        // The value panel takes stretch 1 and the measurement panel stretch 2, so the measurement
        // gets the larger share of the spare width. Panel 3 stays hidden until both cursors are
        // set.
        m_panels[2]->setMinimumWidth(50);
        StatusBar1->addWidget(m_panels[0]);
        StatusBar1->addWidget(m_panels[1]);
        StatusBar1->addWidget(m_panels[2], 1);
        StatusBar1->addWidget(m_panels[3], 2);
        m_panels[3]->setVisible(false);
        createActions();
        setTexts();

        connect(Chart1, &charts::ChartPlot::hovered, this, &TfrmGraph::Chart1MouseMove);
        // The position is kept in plot coordinates so the cursor actions can turn its x into a
        // time later.
        connect(Chart1, &charts::ChartPlot::contextMenuRequested, this, [this](const QPoint &pos) {
            m_menuPos = pos;
            PopupMenu1->popup(Chart1->mapToGlobal(pos));
        });
        // The plot names the cursor (0 or 1) and the click point; this runs under its own failure
        // text.
        connect(Chart1, &charts::ChartPlot::cursorRequested, this, [this](int cursor, const QPoint &pos) {
            guarded(failureText("frmGraph::Chart1MouseDown"),
                    [&] { setMeasureCursor(cursor, Chart1->xAxis->pixelToCoord(pos.x())); });
        });

        // 2: channel, limits and bounds.
        m_chart->FillGraphParam(iniPath(), m_position);

        // 3: size and state.
        restoreSize();
        // For example, if the last graph sits at (200, 150), the new one is placed at (230, 180),
        // and clampToScreen pulls it back if its size would run off the screen. With no other
        // graph and no main window, it starts at (0, 0).
        QPoint at;
        const QList<TfrmGraph *> others = openWindows();
        if (!others.isEmpty())
            at = others.last()->pos() + QPoint(kCascade, kCascade);
        else if (mainWindow)
            at = mainWindow->frameGeometry().center() - QPoint(width() / 2, height() / 2);
        move(clampToScreen(at, size(), screenSize()));
        // This comes after move, so the window's normal position is already set when it is
        // restored maximised.
        restoreMaximized();

        // 4: the switches.
        action("APoints")->setChecked(readSwitch(settings::window::Points));
        m_chart->setPointsShown(readSwitch(settings::window::Points));
        action("AMarks")->setChecked(readSwitch(settings::window::Marks));
        m_chart->setMarksShown(readSwitch(settings::window::Marks));
        // When the chart offers no bounds, the switch is hidden and stays unchecked whatever was
        // saved. The chart then follows the action's final checked state.
        const bool boundsOffered = m_chart->boundsAvailable();
        action("AShowAlarmBounds")->setVisible(boundsOffered);
        action("AShowAlarmBounds")->setChecked(boundsOffered && readSwitch(settings::window::ShowAlarmBounds));
        m_chart->setBoundsShown(action("AShowAlarmBounds")->isChecked());

        // 5, 6: layout and header.
        layoutWindow();
        EditHeader1->setText(charts::columnGraphHeader(head0, head1));

        // 7, 8: the refresh signal; the bound lines.
        createSignal();
        // The bound lines are added last, after setBoundsShown has settled whether they are shown.
        m_chart->AddAlarmBounds();
    });
}

// The chart is 35 pixels narrower than the window, which leaves a strip for the print and copy
// buttons at w minus 30. For example, w = 800 gives a chart 765 wide, and a header at x 96 that is
// 592 wide (12% to 86% of the width). std::max keeps the sizes from going negative in a very small
// window.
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

QString TfrmGraph::chartTitle() const { return EditHeader1->text(); }

// The first fill shows the chart that FormCreate hid. The cursors are measured again because new
// readings can change the values and extremes between them.
void TfrmGraph::fill(std::optional<qint64> rowsEnd)
{
    if (!m_shown) {
        Chart1->setVisible(true);
        m_shown = true;
    }
    m_chart->GraphicFill(rowsEnd);
    updateCursors();
}

std::optional<charts::ColumnsRequest> TfrmGraph::readRequest() const { return m_chart->readRequest(); }

void TfrmGraph::takeColumns(charts::ProcessColumns &&columns) { m_chart->takeColumns(std::move(columns)); }

const charts::ProcessColumns &TfrmGraph::columnsShown() const { return m_chart->columns(); }

// Out-of-range panels give an empty text. Panel 3 also gives empty text while hidden, so a cleared
// measurement's stale text is never reported. isVisibleTo is checked against the status bar, so
// this works even before the window is shown.
QString TfrmGraph::panelText(int panel) const
{
    if (panel < 0 || panel > 3)
        return {};
    const QLabel *l = m_panels[size_t(panel)];
    return panel == 3 && !l->isVisibleTo(StatusBar1) ? QString() : l->text();
}

void TfrmGraph::Chart1MouseMove(const QPoint &pos)
{
    guarded(failureText("frmGraph::Chart1MouseMove"), [&] {
        if (!isVisible())
            return;
        std::optional<double> x;
        // A time is read only when the mouse is inside the axis rectangle and at least two
        // readings are drawn. Otherwise nullopt clears the readout and is published as the mouse
        // leaving.
        if (Chart1->axisRect()->rect().contains(pos) && m_chart->drawnCount() >= 2)
            x = Chart1->xAxis->pixelToCoord(pos.x());
        showReadout(x);
        publishCursor(x);
    });
}

// Hidden windows ignore the time. The time is only shown, never published again, so windows do not
// echo it back and forth.
void TfrmGraph::followCursor(std::optional<double> x)
{
    if (!isVisible())
        return;
    guarded(failureText("frmGraph::Chart1MouseMove"),
            [&] { showReadout(m_chart->drawnCount() >= 2 ? x : std::nullopt); });
}

void TfrmGraph::showReadout(std::optional<double> at)
{
    // Each panel starts as its bare label, so nullopt clears all three. A Value reading fills
    // panel 2 and sets the marker; an Error reading shows "..."; any other kind leaves the value
    // empty.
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
    // The queued replot merges the redraws of a quick run of mouse moves into one.
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

bool TfrmGraph::resetAxisEnd(DragMode end)
{
    // Each draggable axis end is reset to its optimal margin. Other modes return false so the
    // caller can handle them itself.
    switch (end) {
    case DragMode::TimeStart: m_chart->SetOptimalLeftMarginToBottomAxis(); return true;
    case DragMode::TimeEnd: m_chart->SetOptimalRightMarginToBottomAxis(); return true;
    case DragMode::ValueTop: m_chart->SetOptimalTopMarginToLeftAxis(); return true;
    case DragMode::ValueBottom: m_chart->SetOptimalBottomMarginToLeftAxis(); return true;
    default: return false;
    }
}

void TfrmGraph::APointsExecute()
{
    // switchAction hands the lambda the action's new checked state.
    switchAction("frmGraph::APointsExecute", "APoints", settings::window::Points, [this](bool on) {
        m_chart->setPointsShown(on);
        Chart1->replot();
    });
}

void TfrmGraph::AMarksExecute()
{
    switchAction("frmGraph::AMarksExecute", "AMarks", settings::window::Marks, [this](bool on) {
        m_chart->setMarksShown(on);
        Chart1->replot();
    });
}

void TfrmGraph::AShowAlarmBoundsExecute()
{
    switchAction("frmGraph::AShowAlarmBoundsExecute", "AShowAlarmBounds", settings::window::ShowAlarmBounds, [this](bool on) {
        m_chart->setBoundsShown(on);
        // Turning the bounds on or off adds the bound lines again and asks for a redraw before
        // filling.
        m_chart->AddAlarmBounds();
        m_chart->requestRedraw();
        if (!fillJob()) // else the read's fill draws them
            m_chart->GraphicFill();
    });
}

void TfrmGraph::setMeasureCursor(int cursor, double x)
{
    // Indices outside 0 and 1 are ignored.
    if (cursor < 0 || cursor > 1)
        return;
    MeasureCursor &c = m_cursors[size_t(cursor)];
    // The line and label are made once and then reused; clearMeasureCursors only hides them.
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
    // Two points with the same x and y 0 and 1 define a vertical straight line that spans any
    // value range. The label's x is a plot time and its y is an axis-rect ratio, where 0 is the
    // top edge.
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
        // Resetting x is what hides panel 3 in updateCursors; the items are kept for reuse.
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
    // The measurement needs both cursors and a channel; otherwise panel 3 is hidden.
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
    // Both the delta value and Δt are B minus A, so they are negative when B stands left of A. For
    // example, A at 1.5 and B at 2.25 gives "0.750". If either reading is not a Value, it shows
    // "...".
    const QString delta = ra.kind == charts::Readout::Value && rb.kind == charts::Readout::Value
        ? numfmt::fixed(rb.value - ra.value, 3)
        : QStringLiteral("...");
    // The readings whose time lies between the cursors.
    const double start = m_chart->process().start;
    const double period = m_chart->process().period;
    const qint64 n = m_chart->drawnCount();
    // The min and max come only from the readings in the range that readingsBetween returns; an
    // empty range or no extremes leaves "...".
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
