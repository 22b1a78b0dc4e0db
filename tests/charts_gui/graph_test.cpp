// The column graph window on hand-written processes: its texts, fills, bound lines, unit
// changes, switches and size keys, mouse rules, readout and cursors, print, copy and export.
#include "graphfixture.h"

#include "base/datetime.h"
#include "base/numfmt.h"
#include "charts/readout.h"
#include "charts/draw/chartoutput.h"
#include "charts/ui/printpreview.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QToolButton>

using charts::DragMode;

namespace {

const double kStart = *dt::encode(2023, 3, 5, 14, 30, 0);
const double kPeriod = 10.0 / 86400;

double at(int i) { return kStart + i * kPeriod; }

void mouse(QWidget *w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint pos,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, buttons, modifiers);
    QCoreApplication::sendEvent(w, &e);
}
void press(QWidget *w, QPoint pos, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    mouse(w, QEvent::MouseButtonPress, b, b, pos, m);
}
void moveTo(QWidget *w, QPoint pos, Qt::MouseButtons held = Qt::NoButton) { mouse(w, QEvent::MouseMove, Qt::NoButton, held, pos); }
void release(QWidget *w, QPoint pos, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    mouse(w, QEvent::MouseButtonRelease, b, Qt::NoButton, pos, m);
}
void click(QWidget *w, QPoint pos, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    press(w, pos, b, m);
    release(w, pos, b, m);
}
void drag(QWidget *w, QPoint from, QPoint to, Qt::MouseButton b = Qt::LeftButton)
{
    press(w, from, b);
    moveTo(w, (from + to) / 2, b);
    moveTo(w, to, b);
    release(w, to, b);
}
void doubleClick(QWidget *w, QPoint pos)
{
    click(w, pos);
    mouse(w, QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, pos);
    release(w, pos);
}

// Channel 2 of four rises by 0.01 a reading from 22.
float rising(int c, int i) { return float(20 + c + i * 0.01); }

} // namespace

TEST_F(GraphFixture, OpensWithItsTextsAndDrawsAtTheFirstPoll)
{
    const QString ini = writeProcess("230305_1430", 100, 4, rising);
    TfrmGraph *g = TfrmGraph::open(nullptr, ini, 2, "Ad1D3", "Temperature, °C");
    EXPECT_FALSE(g->plot()->isVisible()); // hidden until the first fill
    EXPECT_EQ(panel, QStringList{""});
    EXPECT_EQ(g->windowTitle(), "Graphic");
    EXPECT_EQ(g->header()->text(), "Graphic Ad1D3, Temperature, °C");
    const QStringList menu = [&] {
        QStringList out;
        for (QAction *a : g->popupMenu()->actions())
            out << (a->isSeparator() ? "-" : a->text());
        return out;
    }();
    EXPECT_EQ(menu.mid(0, 7), (QStringList{"Show points", "Show marks", "Show Alarm Bounds", "-", "Copy to clipboard", "-",
                                          "Print"}));
    EXPECT_TRUE(menu.contains("Save graph to file...") && menu.contains("Cursor A here") && menu.contains("Clear cursors"));
    EXPECT_EQ(g->panelText(0), "Date: ");
    EXPECT_EQ(g->panelText(1), "Time: ");
    EXPECT_EQ(g->panelText(2), "Value: ");
    EXPECT_EQ(g->printButton()->geometry(), QRect(g->width() - 30, 8, 25, 25));
    EXPECT_EQ(g->copyButton()->geometry(), QRect(g->width() - 30, 40, 25, 25));
    EXPECT_TRUE(g->printButton()->text().isEmpty());
    EXPECT_EQ(g->header()->geometry().left(), int(g->width() * 0.12));
    EXPECT_EQ(g->header()->width(), int(g->width() * 0.74));
    EXPECT_EQ(g->plot()->width(), g->width() - 35);

    ASSERT_TRUE(waitUntil([&] { return g->fillCount() > 0; }, 5000));
    EXPECT_TRUE(g->plot()->isVisible());
    EXPECT_EQ(g->chart()->drawnCount(), 100);
    EXPECT_NEAR(g->plot()->xAxis->range().lower, at(0), 1e-9);
    EXPECT_NEAR(g->plot()->xAxis->range().upper, at(99), 1e-9);
    // 22 … 22.99 widened to the minimum range 2, then the 2 % margin.
    EXPECT_NEAR(g->plot()->yAxis->range().lower, 21.455, 1e-4);
    EXPECT_NEAR(g->plot()->yAxis->range().upper, 23.535, 1e-4);
    EXPECT_EQ(g->plot()->xAxis->label(), "Time");
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('\n').toStdString();

    // Texts come in the language of the moment a window opens.
    lang::set(lang::Russian);
    TfrmGraph *r = open(ini, 0, "Ад1Д1", "Температура, °C");
    EXPECT_EQ(r->windowTitle(), "График");
    EXPECT_EQ(r->header()->text(), "График Ад1Д1, Температура, °C");
    EXPECT_EQ(r->panelText(2), "Значение: ");
    EXPECT_EQ(r->action("AShowAlarmBounds")->text(), "Показывать границы значений");
    EXPECT_EQ(r->pos(), g->pos() + QPoint(30, 30));
    ASSERT_TRUE(waitUntil([&] { return r->fillCount() > 0; }, 5000));
    EXPECT_EQ(r->plot()->xAxis->label(), "Время");
    // The English window keeps its axis title through the switch and later replots.
    g->plot()->replot();
    EXPECT_EQ(g->plot()->xAxis->label(), "Time");
}

TEST_F(GraphFixture, ErrorReadingsBreakTheLineAndTheFirstGoodReadingAfterIsDrawn)
{
    // Leading error readings 0..2 and a run 10..14.
    const QString ini = writeProcess("230305_1430", 40, 1, [](int, int i) {
        return (i < 3 || (i >= 10 && i < 15)) ? NAN : float(i);
    });
    TfrmGraph *g = open(ini, 0);
    const auto pts = line(g);
    ASSERT_FALSE(pts.empty());
    EXPECT_NEAR(pts.front().first, at(3), 1e-9);
    EXPECT_EQ(pts.front().second, 3);
    size_t gap = 0;
    while (gap < pts.size() && !std::isnan(pts[gap].second))
        ++gap;
    ASSERT_LT(gap + 1, pts.size());
    EXPECT_EQ(pts[gap - 1].second, 9);
    EXPECT_EQ(pts[gap + 1].second, 15); // the first good reading after the run starts the line again
    EXPECT_NEAR(pts[gap + 1].first, at(15), 1e-9);
    EXPECT_NEAR(g->plot()->xAxis->range().lower, at(3), 1e-9); // the line begins at the first good reading
}

TEST_F(GraphFixture, ValueAndTimeAxesOfOddProcesses)
{
    struct Case
    {
        const char *what;
        const char *scale; // Config/Scale.ini
        const char *period;
        int readings;
        double lo, hi;
        bool onTheStart = false; // every reading at the start time
    };
    const Case cases[] = {
        // all readings 20: the minimum range 2 around the value, then the margin
        {"all equal", "", "10 sec", 30, 18.96, 21.04},
        // a lower limit above the data: the line lies at the axis bottom
        {"limit above", "[Min]\r\nA1D1_Val=50\r\n", "10 sec", 30, 48.96, 51.04},
        // a minimum range of 0: the zero span opens to ± 1 %
        {"no minimum range", "[MinRange]\r\nA1D1_Auto=No\r\nA1D1_Val=0\r\n", "10 sec", 30, 19.8, 20.2},
        {"period missing", "", "", 30, 18.96, 21.04, true},
        {"garbage period", "", "x sec", 30, 18.96, 21.04, true},
        {"one reading", "", "10 sec", 1, 18.96, 21.04, true},
        // a period of 270,000 years still draws
        {"huge period", "", "99999999 d", 30, 18.96, 21.04},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        p.dir.write("Config/Scale.ini", c.scale);
        const QString ini = writeProcess(QString("230305_14%1").arg(&c - cases, 2, 10, QChar('0')), c.readings, 1,
                                         [](int, int) { return 20.0f; }, c.period);
        TfrmGraph *g = open(ini, 0);
        EXPECT_EQ(g->chart()->drawnCount(), c.readings);
        EXPECT_NEAR(g->plot()->yAxis->range().lower, c.lo, 1e-4);
        EXPECT_NEAR(g->plot()->yAxis->range().upper, c.hi, 1e-4);
        const QCPRange x = g->plot()->xAxis->range();
        if (c.onTheStart) {
            // every reading on the start: ± 30 s around it
            EXPECT_NEAR((x.upper - kStart) * 86400, 30, 1e-3);
            EXPECT_NEAR((kStart - x.lower) * 86400, 30, 1e-3);
        }
        EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('\n').toStdString();
        g->close();
    }
}

TEST_F(GraphFixture, DamagedProcessesGiveAnEmptyOrPartialChartWithoutFailing)
{
    // A channel position the process no longer has.
    const QString two = writeProcess("230305_1430", 20, 2, rising);
    TfrmGraph *beyond = open(two, 5);
    EXPECT_EQ(beyond->chart()->drawnCount(), 0);
    EXPECT_TRUE(line(beyond).empty());
    // Point not a number reads as 1; a start that is no date is reported and nothing drawn.
    const QString bad = p.writeIni("230305_1431", 0, "10 sec", {"Adapter01=0,1"});
    IniFile(bad).writeString("ProcParam", "Point", "many");
    p.writeBin("230305_1431", patterns(0, 5, 1, rising));
    EXPECT_EQ(open(bad, 0)->chart()->drawnCount(), 1);
    const QString noDate = p.writeIni("230305_1432", 5, "10 sec", {"Adapter01=0,1"}, "31");
    IniFile(noDate).writeString("ProcParam", "StartMonth", "2");
    p.writeBin("230305_1432", patterns(0, 5, 1, rising));
    TfrmGraph *g = open(noDate, 0);
    EXPECT_EQ(g->chart()->drawnCount(), 0);
    EXPECT_EQ(prompter.messages, QStringList{"Исключение в frmGraph::FillGraphParam"});
    // Nothing of the archive was written.
    EXPECT_EQ(IniFile(two).readString("ProcParam", "Point"), "20");
}

TEST_F(GraphFixture, MissingOrShortReadingsFileIsReadAsFarAsItGoes)
{
    const QString ini = p.writeIni("230305_1430", 50, "10 sec", {"Adapter01=0,1"});
    TfrmGraph *g = open(ini, 0);
    const QString warning = "Can't read data file " + p.dir.file("Data/230305_1430.bin");
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].text, warning);
    EXPECT_EQ(g->chart()->drawnCount(), 0);
    ASSERT_TRUE(refill(g));
    EXPECT_EQ(prompter.asked.size(), 2u); // once per signal
    // The file appears, shorter than Point: what it holds is drawn, the rest at a later signal.
    p.writeBin("230305_1430", patterns(0, 30, 1, rising));
    ASSERT_TRUE(refill(g));
    EXPECT_EQ(g->chart()->drawnCount(), 30);
    EXPECT_EQ(prompter.asked.size(), 2u);
    p.appendBin("230305_1430", patterns(30, 50, 1, rising));
    ASSERT_TRUE(refill(g));
    EXPECT_EQ(g->chart()->drawnCount(), 50);
    EXPECT_EQ(line(g).back().second, double(rising(0, 49)));
}

TEST_F(GraphFixture, GrowingProcessAddsTheNewReadingsAndEqualsAFreshWindow)
{
    // A gap that spans the two fills: errors from 295 to 304.
    const auto value = [](int c, int i) { return (i >= 295 && i < 305) ? NAN : float(20 + c + std::sin(i / 7.0)); };
    const QString ini = writeProcess("230305_1430", 300, 3, value);
    TfrmGraph *g = open(ini, 1);
    ASSERT_EQ(g->chart()->drawnCount(), 300);
    p.appendBin("230305_1430", patterns(300, 340, 3, value));
    setPoint(ini, 340);
    ASSERT_TRUE(refill(g));
    EXPECT_EQ(g->chart()->drawnCount(), 340);
    EXPECT_EQ(g->chart()->store().count(), 340);
    EXPECT_NEAR(g->plot()->xAxis->range().upper, at(339), 1e-9); // the time axis follows
    TfrmGraph *fresh = open(ini, 1);
    fresh->resize(g->size());
    QCoreApplication::processEvents();
    const auto a = line(g), b = line(fresh);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].first, b[i].first);
        EXPECT_TRUE(a[i].second == b[i].second || (std::isnan(a[i].second) && std::isnan(b[i].second))) << i;
    }
    // The same Point again: nothing is read, nothing changes.
    ASSERT_TRUE(refill(g));
    EXPECT_EQ(g->chart()->store().count(), 340);
}

TEST_F(GraphFixture, ShorterOrReplacedProcessIsDrawnAgain)
{
    const QString ini = writeProcess("230305_1430", 200, 1, rising);
    TfrmGraph *g = open(ini, 0);
    setPoint(ini, 120);
    ASSERT_TRUE(refill(g));
    EXPECT_EQ(g->chart()->drawnCount(), 120);
    EXPECT_EQ(g->chart()->store().count(), 120);
    EXPECT_EQ(line(g).back().second, double(rising(0, 119)));
    // Replaced by a new file of the same length (a project import): the new values show.
    const QString bin = p.dir.file("Data/230305_1430.bin");
    const QString tmp = p.dir.write("Data/new.bin", ProcessFixture::records(patterns(0, 120, 1, [](int, int i) {
        return float(-i);
    })));
    QFile::remove(bin);
    QFile::rename(tmp, bin);
    ASSERT_TRUE(refill(g));
    EXPECT_EQ(line(g).back().second, -119.0);
}

TEST_F(GraphFixture, BoundLinesFollowTheUsableBoundsAndTheirSwitch)
{
    p.dir.write("Config/Alarm.ini", "[Min]\r\nA1D1_On=Yes\r\nA1D1_Val=21,5\r\n[Max]\r\nA1D1_On=Yes\r\nA1D1_Val=\r\n"
                                    "A1D2_On=Y\r\nA1D2_Val=30\r\n");
    const QString ini = writeProcess("230305_1430", 50, 2, rising);
    TfrmGraph *g = open(ini, 0);
    QAction *show = g->action("AShowAlarmBounds");
    EXPECT_TRUE(show->isVisible() && show->isChecked());
    const auto points = [](QCPGraph *s) {
        std::vector<std::pair<double, double>> out;
        for (const QCPGraphData &d : *s->data())
            out.emplace_back(d.key, d.value);
        return out;
    };
    const std::vector<std::pair<double, double>> lower = points(g->chart()->series3());
    ASSERT_EQ(lower.size(), 2u);
    EXPECT_NEAR(lower[0].first, at(0), 1e-9);
    EXPECT_NEAR(lower[1].first, at(49), 1e-9);
    EXPECT_FLOAT_EQ(float(lower[0].second), 21.5f);
    EXPECT_TRUE(points(g->chart()->series4()).empty()); // an empty value is no bound
    // The bound line counts for the axis: 20 … 21.5 widened to 2, then the margin.
    EXPECT_NEAR(g->plot()->yAxis->range().lower, 19.71, 1e-4);
    EXPECT_NEAR(g->plot()->yAxis->range().upper, 21.79, 1e-4);

    show->trigger();
    EXPECT_EQ(mainValue("ShowAlarmBounds"), "No");
    EXPECT_TRUE(points(g->chart()->series3()).empty());
    // The line alone decides the axis again: 20 … 20.49 widened to 2.
    EXPECT_NEAR(g->plot()->yAxis->range().lower, 19.205, 1e-4);

    // A bound switched on by "Y" is no usable bound: the action is hidden and unchecked.
    TfrmGraph *other = open(ini, 1);
    EXPECT_FALSE(other->action("AShowAlarmBounds")->isVisible());
    EXPECT_FALSE(other->action("AShowAlarmBounds")->isChecked());
    EXPECT_TRUE(points(other->chart()->series3()).empty() && points(other->chart()->series4()).empty());

    // The bound lines stretch with the readings.
    show->trigger();
    p.appendBin("230305_1430", patterns(50, 60, 2, rising));
    setPoint(ini, 60);
    ASSERT_TRUE(refill(g));
    EXPECT_NEAR(points(g->chart()->series3())[1].first, at(59), 1e-9);

    // A bound changed while the window is open shows at its next redraw.
    p.dir.write("Config/Alarm.ini", "[Min]\r\nA1D1_On=Yes\r\nA1D1_Val=20,25\r\n[Max]\r\nA1D1_On=Yes\r\nA1D1_Val=22\r\n");
    ASSERT_TRUE(refill(g));
    ASSERT_EQ(points(g->chart()->series3()).size(), 2u);
    EXPECT_FLOAT_EQ(float(points(g->chart()->series3())[0].second), 20.25f);
    ASSERT_EQ(points(g->chart()->series4()).size(), 2u);
    EXPECT_FLOAT_EQ(float(points(g->chart()->series4())[0].second), 22.0f);
}

TEST_F(GraphFixture, UnitChangeConvertsLimitsBoundsAndLine)
{
    p.dir.write("Config/Alarm.ini", "[Max]\r\nA1D1_On=Yes\r\nA1D1_Val=30\r\n");
    const QString ini = writeProcess("230305_1430", 40, 1, [](int, int i) { return float(20 + i % 2); });
    TfrmGraph *g = open(ini, 0);
    EXPECT_NEAR(g->chart()->scale().limits.upper, 125, 1e-9);
    units::setCurrent(units::Temperature, units::Fahrenheit);
    ASSERT_TRUE(refill(g));
    EXPECT_NEAR(g->chart()->scale().limits.upper, 257, 1e-9);
    EXPECT_NEAR(g->chart()->scale().limits.minRange, 3.6, 1e-9);
    EXPECT_NEAR(g->chart()->series4()->data()->at(0)->value, 86, 1e-4);
    double lo = 1e9, hi = -1e9;
    for (const auto &[k, v] : line(g)) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_NEAR(lo, 68, 1e-4);
    EXPECT_NEAR(hi, 69.8, 1e-4);
    EXPECT_EQ(g->chart()->store().count(), 40); // converted, not read again
}

TEST_F(GraphFixture, SwitchesAndSizeAreStored)
{
    p.dir.write("Zarvo32.ini", "[FormGraph]\r\nWidth=640\r\nHeight=300000\r\nPoints=yes\r\nMarks=No\r\n");
    const QString ini = writeProcess("230305_1430", 40, 1, rising);
    TfrmGraph *g = open(ini, 0);
    EXPECT_EQ(g->width(), 640);
    EXPECT_LE(g->height(), QGuiApplication::primaryScreen()->availableGeometry().height());
    EXPECT_FALSE(g->action("APoints")->isChecked()); // only "Yes" is yes
    EXPECT_EQ(g->chart()->series1()->scatterStyle().shape(), QCPScatterStyle::ssNone);
    EXPECT_FALSE(g->action("AMarks")->isChecked());
    g->action("APoints")->trigger();
    EXPECT_EQ(mainValue("Points"), "Yes");
    EXPECT_EQ(g->chart()->series1()->scatterStyle().shape(), QCPScatterStyle::ssSquare);
    EXPECT_EQ(g->chart()->series1()->scatterStyle().size(), 3);
    g->action("AMarks")->trigger();
    EXPECT_EQ(mainValue("Marks"), "Yes");
    g->resize(555, 333);
    ASSERT_TRUE(waitUntil([&] { return mainValue("Width") == "555"; }, 3000));
    EXPECT_EQ(mainValue("Height"), "333");
    EXPECT_EQ(mainValue("Maximized"), "No");
    // Column graphs cascade from the last one open: their place is never kept.
    EXPECT_EQ(mainValue("Left"), "<missing>");
    EXPECT_EQ(mainValue("Top"), "<missing>");
}

TEST_F(GraphFixture, AxisEndsStretchAndADoubleClickResetsThem)
{
    const QString ini = writeProcess("230305_1430", 100, 1, rising);
    TfrmGraph *g = open(ini, 0);
    charts::ChartPlot *plot = g->plot();
    const QRect r = plot->axisRect()->rect();
    const QCPRange y0 = plot->yAxis->range();

    // Left of the plot, upper half: the top of the value axis, labels red while dragging.
    press(plot, QPoint(r.left() - 10, r.top() + 10));
    EXPECT_EQ(plot->dragMode(), DragMode::ValueTop);
    EXPECT_EQ(plot->yAxis->tickLabelColor(), QColor(Qt::red));
    moveTo(plot, QPoint(r.left() - 10, r.top() + 30), Qt::LeftButton);
    EXPECT_NEAR(plot->yAxis->range().upper, y0.upper + y0.size() * 20 / plot->height(), 1e-9);
    EXPECT_EQ(plot->yAxis->range().lower, y0.lower);
    release(plot, QPoint(r.left() - 10, r.top() + 30));
    EXPECT_EQ(plot->dragMode(), DragMode::None);
    EXPECT_EQ(plot->yAxis->tickLabelColor(), QColor(Qt::black));
    // A double click there sets the top by the axis rule again.
    doubleClick(plot, QPoint(r.left() - 10, r.top() + 10));
    EXPECT_NEAR(plot->yAxis->range().upper, y0.upper, 1e-9);

    // Below the plot, left half: the time axis start; it stops ranging itself.
    const QCPRange x0 = plot->xAxis->range();
    press(plot, QPoint(r.left() + 20, r.bottom() + 10));
    EXPECT_EQ(plot->dragMode(), DragMode::TimeStart);
    moveTo(plot, QPoint(r.left() + 60, r.bottom() + 10), Qt::LeftButton);
    release(plot, QPoint(r.left() + 60, r.bottom() + 10));
    const QCPRange x1 = plot->xAxis->range();
    EXPECT_NEAR(x1.lower, x0.lower - x0.size() * 40 / plot->width(), 1e-9);
    p.appendBin("230305_1430", patterns(100, 120, 1, rising));
    setPoint(ini, 120);
    ASSERT_TRUE(refill(g));
    EXPECT_EQ(plot->xAxis->range(), x1); // left alone while dragged
    // Right of the plot and above it: no drag.
    press(plot, QPoint(r.right() + 5, r.center().y()));
    EXPECT_EQ(plot->dragMode(), DragMode::None);
    release(plot, QPoint(r.right() + 5, r.center().y()));
    // A double click on the start resets it and hands the axis back to the readings.
    doubleClick(plot, QPoint(r.left() + 20, r.bottom() + 10));
    EXPECT_NEAR(plot->xAxis->range().lower, at(0), 1e-9);
    p.appendBin("230305_1430", patterns(120, 130, 1, rising));
    setPoint(ini, 130);
    ASSERT_TRUE(refill(g));
    EXPECT_NEAR(plot->xAxis->range().upper, at(129), 1e-9);
}

TEST_F(GraphFixture, ZoomPanWheelAndTheUndoClick)
{
    const QString ini = writeProcess("230305_1430", 1000, 1, [](int, int i) { return float(std::sin(i / 50.0)); });
    TfrmGraph *g = open(ini, 0);
    charts::ChartPlot *plot = g->plot();
    const QRect r = plot->axisRect()->rect();
    const QCPRange x0 = plot->xAxis->range(), y0 = plot->yAxis->range();
    const QPoint a = r.topLeft() + QPoint(r.width() / 4, r.height() / 4);
    const QPoint b = r.topLeft() + QPoint(r.width() / 2, r.height() * 3 / 4);
    const double wantX0 = plot->xAxis->pixelToCoord(a.x()), wantX1 = plot->xAxis->pixelToCoord(b.x());
    const double wantY0 = plot->yAxis->pixelToCoord(b.y()), wantY1 = plot->yAxis->pixelToCoord(a.y());
    drag(plot, a, b);
    EXPECT_NEAR(plot->xAxis->range().lower, wantX0, 1e-9);
    EXPECT_NEAR(plot->xAxis->range().upper, wantX1, 1e-9);
    EXPECT_NEAR(plot->yAxis->range().lower, wantY0, 1e-9);
    EXPECT_NEAR(plot->yAxis->range().upper, wantY1, 1e-9);
    // The zoomed view holds fewer readings, drawn from the store for that view.
    EXPECT_LT(line(g).back().first, x0.upper);
    // New readings leave a zoomed view alone.
    const QCPRange zoomed = plot->xAxis->range();
    p.appendBin("230305_1430", patterns(1000, 1010, 1, [](int, int) { return 5.0f; }));
    setPoint(ini, 1010);
    ASSERT_TRUE(refill(g));
    EXPECT_EQ(plot->xAxis->range(), zoomed);

    // A right drag pans without a menu; a right click opens it.
    const QCPRange beforePan = plot->xAxis->range();
    drag(plot, r.center(), r.center() + QPoint(40, 0), Qt::RightButton);
    EXPECT_FALSE(g->popupMenu()->isVisible());
    EXPECT_LT(plot->xAxis->range().lower, beforePan.lower);
    click(plot, r.center(), Qt::RightButton);
    EXPECT_TRUE(g->popupMenu()->isVisible());
    g->popupMenu()->hide();

    // The wheel zooms the time axis about the mouse.
    const QCPRange beforeWheel = plot->xAxis->range();
    const double under = plot->xAxis->pixelToCoord(r.center().x());
    QWheelEvent wheel(QPointF(r.center()), plot->mapToGlobal(QPointF(r.center())), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(plot, &wheel);
    EXPECT_NEAR(plot->xAxis->range().size() / (beforeWheel.size() / 1.25), 1, 1e-9);
    EXPECT_NEAR(plot->xAxis->pixelToCoord(r.center().x()), under, beforeWheel.size() * 1e-6);

    // A click undoes it all: both axes are set by their rules over every reading.
    click(plot, r.center());
    EXPECT_NEAR(plot->xAxis->range().lower, x0.lower, 1e-9);
    EXPECT_NEAR(plot->xAxis->range().upper, at(1009), 1e-9);
    EXPECT_GT(plot->yAxis->range().upper, 5.0);
    EXPECT_LT(plot->yAxis->range().lower, y0.lower + 1e-9);
}

TEST_F(GraphFixture, ReadoutAndCursors)
{
    // Value 10 + i, an error reading at 50.
    const QString ini = writeProcess("230305_1430", 100, 1, [](int, int i) { return i == 50 ? NAN : float(10 + i); });
    TfrmGraph *g = open(ini, 0);
    charts::ChartPlot *plot = g->plot();
    const QRect r = plot->axisRect()->rect();
    const int px = int(plot->xAxis->coordToPixel(at(20) + kPeriod / 2));
    moveTo(plot, QPoint(px, r.center().y()));
    const double x = plot->xAxis->pixelToCoord(px);
    const double want = 10 + (x - kStart) / kPeriod;
    EXPECT_EQ(g->panelText(0), "Date: " + dt::dateDMY(x));
    EXPECT_EQ(g->panelText(1), "Time: " + dt::timeHMS(x));
    EXPECT_EQ(g->panelText(2), "Value: " + numfmt::fixed(want, 3));
    ASSERT_TRUE(g->chart()->markerShown());
    EXPECT_NEAR(g->chart()->series2()->data()->at(0)->value, want, 1e-6);
    // At the error reading: "..." and no marker.
    moveTo(plot, QPoint(int(plot->xAxis->coordToPixel(at(50) + kPeriod / 3)), r.center().y()));
    EXPECT_EQ(g->panelText(2), "Value: ...");
    EXPECT_FALSE(g->chart()->markerShown());
    // Outside the plot: the labels alone.
    moveTo(plot, QPoint(r.left() - 5, r.center().y()));
    EXPECT_EQ(g->panelText(0), "Date: ");
    EXPECT_EQ(g->panelText(2), "Value: ");

    // Ctrl+click places A, Shift+click B; the fourth panel measures between them.
    EXPECT_EQ(g->panelText(3), "");
    const QCPRange before = plot->xAxis->range();
    const int pa = int(plot->xAxis->coordToPixel(at(10)));
    const int pb = int(plot->xAxis->coordToPixel(at(70)));
    click(plot, QPoint(pa, r.center().y()), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(g->panelText(3), "");
    click(plot, QPoint(pb, r.center().y()), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(plot->xAxis->range(), before); // a cursor click is no undo click
    const double xa = plot->xAxis->pixelToCoord(pa), xb = plot->xAxis->pixelToCoord(pb);
    const int first = int(std::ceil((xa - kStart) / kPeriod)), last = int(std::floor((xb - kStart) / kPeriod));
    EXPECT_EQ(g->panelText(3), "Δt: " + charts::durationText(xb - xa) + "   ΔValue: "
                                   + numfmt::fixed((xb - xa) / kPeriod, 3) + "   min: " + numfmt::fixed(10 + first, 3)
                                   + "   max: " + numfmt::fixed(10 + last, 3));
    g->action("AClearCursors")->trigger();
    EXPECT_EQ(g->panelText(3), "");
}

namespace {
QImage png(charts::ChartPlot *plot)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    EXPECT_TRUE(charts::writeChart(plot, out, charts::ChartFormat::Png, "Title"));
    return QImage::fromData(out.data(), "PNG");
}
QByteArray svg(charts::ChartPlot *plot)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    EXPECT_TRUE(charts::writeChart(plot, out, charts::ChartFormat::Svg, "Title"));
    return out.data();
}
// Pixels of the alert colour (the box's frame, red on a light look) in a column of the image.
int redIn(const QImage &img, int x, int top, int bottom)
{
    int red = 0;
    for (int y = top; y <= bottom; ++y) {
        const QRgb c = img.pixel(x, y);
        red += qRed(c) > qGreen(c) + 60 && qRed(c) > qBlue(c) + 60;
    }
    return red;
}
} // namespace

TEST_F(GraphFixture, ReadoutBoxStaysWholeInsideThePlot)
{
    // The rising line is highest at its right end: there the box has room neither to the
    // right of the point nor above it.
    const QString ini = writeProcess("230305_1430", 300, 1, rising);
    TfrmGraph *g = open(ini, 0);
    g->resize(500, 350);
    QCoreApplication::processEvents();
    charts::ChartPlot *plot = g->plot();
    const QCPItemText *box = g->chart()->markBox();
    for (const double fraction : {0.5, 0.99, 0.01}) {
        SCOPED_TRACE(fraction);
        const QRect r = plot->axisRect()->rect();
        const int px = r.left() + int(r.width() * fraction);
        const double x = plot->xAxis->pixelToCoord(px);
        moveTo(plot, QPoint(px, r.center().y()));
        ASSERT_TRUE(g->chart()->markerShown());
        plot->replot();
        EXPECT_EQ(box->text(), "Date: " + dt::dateDMY(x) + "\nTime: " + dt::timeHMS(x) + "\n" + g->panelText(2));
        const QRectF drawn(box->topLeft->pixelPosition(), box->bottomRight->pixelPosition());
        ASSERT_TRUE(QRectF(r).contains(drawn)) << drawn.left() << ' ' << drawn.top() << ' ' << drawn.right() << ' '
                                               << drawn.bottom() << " in " << r.right() << ' ' << r.bottom();
        // Its frame is drawn on both sides, the right one not cut away by the plot's edge.
        const QImage shown = plot->grab().toImage();
        const int top = int(drawn.top()) + 3, bottom = int(drawn.bottom()) - 3;
        for (const int side : {int(std::floor(drawn.left())), int(std::ceil(drawn.right())) - 1}) {
            int best = 0;
            for (int dx = -1; dx <= 1; ++dx)
                best = std::max(best, redIn(shown, side + dx, top, bottom));
            EXPECT_GT(best, (bottom - top) * 3 / 4) << "side at " << side;
        }
    }

    // The status bar's date and time are whole too, in either language and a larger font.
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    QApplication::setFont(font);
    for (const lang::Index language : {lang::English, lang::Russian}) {
        lang::set(language);
        TfrmGraph *w = open(ini, 0);
        const QRect r = w->plot()->axisRect()->rect();
        moveTo(w->plot(), QPoint(r.left() + r.width() / 3, r.center().y()));
        for (const char *name : {"Panel0", "Panel1"}) {
            const auto *panel = w->findChild<QLabel *>(name);
            ASSERT_NE(panel, nullptr);
            EXPECT_GE(panel->contentsRect().width(), panel->fontMetrics().horizontalAdvance(panel->text()))
                << name << ": " << panel->text().toStdString();
        }
        EXPECT_TRUE(w->panelText(0).endsWith(dt::dateDMY(w->plot()->xAxis->pixelToCoord(r.left() + r.width() / 3))));
    }
    QApplication::setFont(QFont());
}

TEST_F(GraphFixture, PicturesLeaveOutTheReadoutAndKeepTheCursors)
{
    const QString ini = writeProcess("230305_1430", 300, 1, rising);
    TfrmGraph *g = open(ini, 0);
    charts::ChartPlot *plot = g->plot();
    const QRect r = plot->axisRect()->rect();
    const QPoint inside = r.center(), outside(r.left() - 5, r.center().y());

    moveTo(plot, outside);
    const QImage pngBare = png(plot);
    const QByteArray svgBare = svg(plot);
    g->action("AClipboard")->trigger();
    const QImage copyBare = QGuiApplication::clipboard()->image();

    moveTo(plot, inside);
    ASSERT_TRUE(g->chart()->markerShown());
    EXPECT_EQ(png(plot), pngBare);
    EXPECT_EQ(svg(plot), svgBare);
    g->action("AClipboard")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->image(), copyBare);
    // On screen the readout is back after each picture.
    EXPECT_TRUE(plot->hoverLayer()->visible());
    EXPECT_TRUE(g->chart()->markerShown());
    EXPECT_TRUE(g->chart()->markBox()->realVisibility());

    // Cursors A and B are the user's: pictures keep them.
    g->setMeasureCursor(0, plot->xAxis->pixelToCoord(r.left() + r.width() / 4));
    g->setMeasureCursor(1, plot->xAxis->pixelToCoord(r.left() + r.width() * 3 / 4));
    EXPECT_NE(png(plot), pngBare);
    EXPECT_NE(svg(plot), svgBare);
}

namespace {
// Renders the preview's pages into a PDF and changes the settings as a user would.
class PdfPrinter : public charts::ChartPrinter
{
public:
    QString path;
    QString titleWhileDrawn;
    charts::ChartPlot *plot = nullptr;
    void preview(charts::PrintSettings &s, const Render &render) override
    {
        s.top = 12;
        s.left = 7;
        s.resolution = -40;
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        charts::applyMargins(printer, s);
        render(printer, s);
        titleWhileDrawn = lastTitle;
    }
    QString lastTitle;
};
} // namespace

TEST_F(GraphFixture, PrintCopyAndExport)
{
    p.dir.write("Zarvo32.ini", "[FormGraph]\r\nPrintBottomMargin=3\r\nPrintRightMargin=oops\r\n");
    const QString ini = writeProcess("230305_1430", 300, 1, rising);
    TfrmGraph *g = open(ini, 0);
    QStringList titles;
    QObject::connect(g->plot(), &QCustomPlot::beforeReplot, [&] { titles << g->plot()->titleElement()->text(); });
    PdfPrinter stand;
    stand.path = p.dir.file("print.pdf");
    charts::setChartPrinter(&stand);
    // The title shows while the chart is drawn for the page.
    QObject::connect(g->plot(), &QCustomPlot::afterLayout, [&] { stand.lastTitle = g->plot()->titleElement()->text(); });
    g->action("APrint")->trigger();
    charts::setChartPrinter(nullptr);
    EXPECT_EQ(stand.titleWhileDrawn, g->header()->text());
    EXPECT_EQ(g->plot()->titleElement()->text(), " ");
    EXPECT_TRUE(QFile(stand.path).size() > 1000);
    EXPECT_EQ(mainValue("PrintTopMargin"), "12");
    EXPECT_EQ(mainValue("PrintBottomMargin"), "3");
    EXPECT_EQ(mainValue("PrintLeftMargin"), "7");
    EXPECT_EQ(mainValue("PrintRightMargin"), "0");
    EXPECT_EQ(mainValue("PrintResolution"), "-40");

    // On a page of 300 dpi the chart fills the page at either detail, its title on top.
    for (const int resolution : {-100, 0}) {
        QImage page(3300, 2400, QImage::Format_RGB32);
        page.setDotsPerMeterX(11811);
        page.setDotsPerMeterY(11811);
        page.fill(Qt::white);
        charts::drawChartPage(g->plot(), page, page.size(), resolution, "Printed title");
        int left = page.width(), right = -1, topInk = page.height(), bottomInk = -1, bottomGreen = -1;
        for (int y = 0; y < page.height(); y += 2)
            for (int x = 0; x < page.width(); x += 2) {
                const QRgb c = page.pixel(x, y);
                if (qGreen(c) > qRed(c) + 40 && qGreen(c) > qBlue(c) + 40) { // the line's green
                    left = std::min(left, x);
                    right = std::max(right, x);
                    bottomGreen = std::max(bottomGreen, y);
                }
                if (qGray(c) < 100) {
                    topInk = std::min(topInk, y);
                    bottomInk = std::max(bottomInk, y);
                }
            }
        SCOPED_TRACE(resolution);
        EXPECT_LT(left, page.width() / 5);
        EXPECT_GT(right, page.width() * 4 / 5);
        EXPECT_LT(topInk, page.height() / 10);
        // The whole chart is on the page: the line above the time axis, its labels at the bottom.
        EXPECT_GT(bottomGreen, page.height() * 6 / 10);
        EXPECT_LT(bottomGreen, page.height() * 98 / 100);
        EXPECT_GT(bottomInk, page.height() * 92 / 100);
    }

    // The copy carries the header as its title; with a header of two characters it has none.
    g->action("AClipboard")->trigger();
    const QImage titled = QGuiApplication::clipboard()->image();
    EXPECT_EQ(titled.size(), g->plot()->size());
    const QString header = g->header()->text();
    g->header()->setText("ab");
    g->action("AClipboard")->trigger();
    const QImage plain = QGuiApplication::clipboard()->image();
    const int titleBottom = g->plot()->titleElement()->outerRect().bottom();
    const auto darkIn = [&](const QImage &img) {
        int dark = 0;
        for (int y = 0; y < titleBottom; ++y)
            for (int x = 0; x < img.width(); ++x)
                dark += qGray(img.pixel(x, y)) < 128;
        return dark;
    };
    EXPECT_GT(darkIn(titled), 20);
    EXPECT_EQ(darkIn(plain), 0);
    g->header()->setText(header);

    // Exports: PNG at twice the size, PDF and SVG as vectors; the folder is remembered.
    for (const char *name : {"out.png", "out.pdf", "out.svg", "plain"}) {
        const QString path = p.dir.file(QString("exports/") + name);
        QDir().mkpath(p.dir.file("exports"));
        prompter.fileAnswers.push_back(path);
        g->action("ASaveToFile")->trigger();
    }
    QImage png(p.dir.file("exports/out.png"));
    EXPECT_EQ(png.size(), g->plot()->size() * 2);
    EXPECT_TRUE(p.dir.read("exports/out.pdf").startsWith("%PDF"));
    QSvgRenderer svg(p.dir.file("exports/out.svg"));
    EXPECT_TRUE(svg.isValid());
    EXPECT_TRUE(p.dir.read("exports/out.svg").contains("<polyline")); // the line stays vectors
    EXPECT_FALSE(QImage(p.dir.file("exports/plain.png")).isNull());
    EXPECT_EQ(mainValue("ExportPath"), QDir(p.dir.file("exports")).absolutePath());
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('\n').toStdString();

    // A folder that cannot be written: the message, and no file.
    p.dir.write("blocked", "a file where a folder should be");
    prompter.fileAnswers.push_back(p.dir.file("blocked/out.png"));
    g->action("ASaveToFile")->trigger();
    EXPECT_EQ(prompter.messages, QStringList{"Can't write file " + p.dir.file("blocked/out.png")});
    EXPECT_FALSE(QFile::exists(p.dir.file("blocked/out.png")));
    EXPECT_EQ(mainValue("ExportPath"), QDir(p.dir.file("exports")).absolutePath());
}

TEST_F(GraphFixture, ClosingDeletesTheRefreshSignal)
{
    const QString ini = writeProcess("230305_1430", 10, 1, rising);
    const int before = refreshSignalCount();
    TfrmGraph *a = open(ini, 0);
    TfrmGraph *b = open(ini, 0);
    EXPECT_EQ(refreshSignalCount(), before + 2);
    a->close();
    EXPECT_EQ(refreshSignalCount(), before + 1);
    // Destroyed with its owner without being closed.
    delete b;
    EXPECT_EQ(refreshSignalCount(), before);
}
