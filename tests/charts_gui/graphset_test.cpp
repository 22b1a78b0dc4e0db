// The graph set window, its configuration window and the point style chooser on hand-written
// processes: series built from set files, axes, switches, fills, the mouse on two value axes,
// printing, the linked cursor and the CSV export of the visible range.
#include "graphfixture.h"

#include "base/datetime.h"
#include "base/paths.h"
#include "charts/grset.h"
#include "charts/draw/chartoutput.h"
#include "charts/ui/graphuconfig.h"
#include "charts/ui/graphunivers.h"
#include "charts/ui/modal.h"
#include "charts/ui/pointstylechoice.h"
#include "charts/ui/printpreview.h"
#include "charts/draw/setchart.h"
#include "charts/ui/stylesample.h"

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using charts::DragMode;

namespace {

// Times are counted in days, so the ten-second period is 10/86400 of a day. Reading 0 falls at
// 14:30:00 on the day the process is named for, and reading 2 therefore falls at 14:30:20, as the
// CSV export expects.
const double kStart = *dt::encode(2023, 3, 5, 14, 30, 0);
const double kPeriod = 10.0 / 86400;
// The time of reading i. For example, at(15) lies 150 seconds after kStart, which is where the
// temperature line picks up again after its error run.
double at(int i) { return kStart + i * kPeriod; }

// Builds the mouse event by hand and delivers it with sendEvent, so the widget handles it before
// this returns. The global position is mapped from the widget position, so handlers that read
// either one see the same point.
void mouse(QWidget *w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint pos)
{
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}
// A drag made of one press, one move with the left button held, and one release at the target
// point. There are no steps in between, so the handler sees the whole distance in a single move.
void dragBy(QWidget *w, QPoint from, QPoint to)
{
    mouse(w, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
    mouse(w, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, to);
    mouse(w, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to);
}
// A move with no button held. This drives the hover cursor and never starts a drag.
void hover(QWidget *w, QPoint pos) { mouse(w, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, pos); }

// Channel c reads 10 × (c + 1) + i / 100.
float stepped(int c, int i) { return float(10 * (c + 1) + i / 100.0); }

// Packs red into bits 16 to 23, green into bits 8 to 15 and blue into the low byte, so rgb(1, 2,
// 3) is 0x010203. The stored set colour uses the reverse order, as the G1Color checks show.
constexpr charts::Rgb rgb(unsigned r, unsigned g, unsigned b) { return r << 16 | g << 8 | b; }

// Adds helpers for set files, the main ini and set windows on top of the single-column fixture.
// Several of these shadow the base helpers, with versions that take a TfrmGraphUnivers.
class GraphSetFixture : public GraphFixture
{
protected:
    void TearDown() override
    {
        // A test may end with a modal hook still installed, as the point style chooser test does.
        // The hook is cleared before the base closes the windows, so it cannot act on any dialog
        // that closing brings up.
        charts::setModalHook(nullptr);
        GraphFixture::TearDown();
    }
    // Writes set n into the Config folder under its own [GrSetN] section, with CRLF line ends.
    void writeSet(int n, const QByteArray &lines)
    {
        p.dir.write(QString("Config/GrSet%1").arg(n), "[GrSet" + QByteArray::number(n) + "]\r\n" + lines);
    }
    // Returns the raw bytes, so tests can check that a set file did not change at all or that some
    // lines were kept as they were.
    QByteArray setFile(int n) { return p.dir.read(QString("Config/GrSet%1").arg(n)); }
    // Reads through IniFile at the set's path. A key that is absent comes back as "<missing>".
    QString setValue(int n, const QString &key)
    {
        return IniFile(paths::graphSetFile(n)).readString(QString("GrSet%1").arg(n), key, "<missing>");
    }
    // Settings of the set window are kept under [FormGraphU] in the main ini, apart from the
    // [FormGraph] keys of the single-column window.
    QString mainSetting(const QString &key) { return IniFile(paths::mainIni()).readString("FormGraphU", key, "<missing>"); }

    // Gives up to five seconds for the first fill. Failure is only recorded, so the window is
    // still returned. The event pass afterwards lets queued work that follows the fill run before
    // the test reads geometry or axes.
    TfrmGraphUnivers *openSet(const QString &ini)
    {
        TfrmGraphUnivers *w = TfrmGraphUnivers::open(nullptr, ini);
        EXPECT_TRUE(waitUntil([&] { return w->fillCount() > 0; }, 5000));
        QCoreApplication::processEvents();
        return w;
    }
    static bool refill(TfrmGraphUnivers *w)
    {
        // The count is taken before the signal is raised, so a fill that ends very quickly still
        // counts as new.
        const int before = w->fillCount();
        w->refreshSignal()->raise();
        return waitUntil([&] { return w->fillCount() > before; }, 5000);
    }
    // The drawn line of series k after a replot.
    static std::vector<std::pair<double, double>> line(TfrmGraphUnivers *w, int k)
    {
        // Replots before the series data is read.
        w->plot()->replot();
        std::vector<std::pair<double, double>> out;
        for (const QCPGraphData &d : *w->chart()->series(k)->data())
            out.emplace_back(d.key, d.value);
        return out;
    }
    // Series names in series order. They also serve as legend texts, and while the hover cursor is
    // shown they carry the values under it.
    static QStringList names(TfrmGraphUnivers *w)
    {
        QStringList out;
        for (int k = 0; k < w->chart()->seriesCount(); ++k)
            out << w->chart()->series(k)->name();
        return out;
    }
    // Opens the configuration window of w and plays the user in it.
    static void configure(TfrmGraphUnivers *w, const std::function<void(TfrmGraphUConfig &)> &play)
    {
        // play is captured by reference. This holds because the click runs the modal dialog to its
        // end before it returns, and the hook is removed right after.
        charts::setModalHook([&](QDialog &d) { play(static_cast<TfrmGraphUConfig &>(d)); });
        w->configButton()->click();
        charts::setModalHook(nullptr);
    }
};

} // namespace

TEST_F(GraphSetFixture, UnconfiguredSetPlotsEveryChannelWithItsTexts)
{
    // Only set 2 gets a file, and the window opens set 1. So "Walls" shows only as the second
    // entry in the list, and set 1 falls back to numbered texts.
    writeSet(2, "Title=Walls\r\n");
    const QString ini = writeProcess("230305_1430", 100, 3, stepped);
    TfrmGraphUnivers *w = openSet(ini);
    EXPECT_EQ(w->windowTitle(), "Graphic set №1");
    // The list always offers 40 sets, whether or not a set has a file.
    ASSERT_EQ(w->setList()->count(), 40);
    EXPECT_EQ(w->setList()->itemText(0), "Graphic Set №1");
    EXPECT_EQ(w->setList()->itemText(1), "Walls");
    EXPECT_EQ(w->setList()->itemText(39), "Graphic Set №40");
    EXPECT_EQ(w->configButton()->text(), "Settings");
    QStringList menu;
    for (QAction *a : w->popupMenu()->actions())
        menu << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(menu.mid(0, 5), (QStringList{"Show legend", "Show points", "-", "Print", "Copy to clipboard"}));
    EXPECT_TRUE(menu.contains("Save graph to file...") && menu.contains("Export visible range to CSV...")
                && menu.contains("Cursor") && menu.contains("Link cursors"));
    EXPECT_EQ(panel.first(), "");

    // Layout: chart at (0, 30), icon buttons at the right edge, Settings 20 past the list.
    EXPECT_EQ(w->plot()->geometry().topLeft(), QPoint(0, 30));
    // The plot leaves 35 pixels on its right for the column of icon buttons, which start 30 pixels
    // from the right edge.
    EXPECT_EQ(w->plot()->width(), w->width() - 35);
    EXPECT_EQ(w->printButton()->geometry(), QRect(w->width() - 30, 8, 25, 25));
    EXPECT_EQ(w->copyButton()->geometry(), QRect(w->width() - 30, 40, 25, 25));
    // The +1 is there because QRect::right() is x + width − 1.
    EXPECT_EQ(w->configButton()->x(), w->setList()->geometry().right() + 1 + 20);

    // Every channel, left axis, diamonds without outline, automatic colours, long names.
    ASSERT_EQ(w->chart()->seriesCount(), 3);
    EXPECT_EQ(names(w), (QStringList{"Ad1D1", "Ad1D2", "Ad1D3"}));
    // The automatic colours of the first three series, in the order the series are built.
    const QColor colors[] = {QColor(255, 0, 0), QColor(0, 128, 0), QColor(255, 255, 0)};
    for (int k = 0; k < 3; ++k) {
        QCPGraph *g = w->chart()->series(k);
        EXPECT_EQ(g->valueAxis(), w->plot()->yAxis);
        EXPECT_EQ(g->pen().color(), colors[k]);
        EXPECT_EQ(g->scatterStyle().shape(), QCPScatterStyle::ssDiamond);
        EXPECT_EQ(g->scatterStyle().pen().style(), Qt::NoPen);
        EXPECT_EQ(g->scatterStyle().size(), 7);
        EXPECT_EQ(g->scatterStyle().brush().color(), colors[k]);
    }
    // With 100 readings spread over the width, no scatter point is skipped.
    EXPECT_EQ(w->chart()->series(0)->scatterSkip(), 0) << "points that lie apart are all drawn";
    EXPECT_FALSE(w->plot()->yAxis2->visible());
    EXPECT_TRUE(w->plot()->legend->visible());
    EXPECT_EQ(w->chart()->drawnCount(), 100);
    // Left axis over all three series with the 2 % margin; time axis over the readings.
    const double lo = 10, hi = 30.99, g = (hi - lo) * 0.02;
    // Traced: the lowest value is channel 0 at reading 0, which is 10. The highest is channel 2 at
    // reading 99, which is 30.99. The margin is 20.99 × 0.02 = 0.4198, so the left axis runs from
    // 9.5802 to 31.4098.
    EXPECT_NEAR(w->plot()->yAxis->range().lower, lo - g, 1e-4);
    EXPECT_NEAR(w->plot()->yAxis->range().upper, hi + g, 1e-4);
    // The time axis has no margin. It runs exactly from reading 0 to reading 99.
    EXPECT_NEAR(w->plot()->xAxis->range().lower, at(0), 1e-9);
    EXPECT_NEAR(w->plot()->xAxis->range().upper, at(99), 1e-9);
    EXPECT_EQ(mainSetting("LastGrSet"), "<missing>") << "opening does not store the set";
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('\n').toStdString();

    // Windows opened after the language switch take the Russian texts.
    lang::set(lang::Russian);
    TfrmGraphUnivers *r = openSet(ini);
    EXPECT_EQ(r->windowTitle(), "Набор графиков №1");
    EXPECT_EQ(r->setList()->itemText(2), "Набор графиков №3");
    EXPECT_EQ(r->configButton()->text(), "Свойства");
    EXPECT_EQ(r->action("AShowLegend")->text(), "Показывать легенду");
}

TEST_F(GraphSetFixture, ConfiguredSetsExcludeColumnsAndUseTheRightAxis)
{
    // Column 2 excluded, 3 on the right; keys for columns 5 … 300 the process lacks.
    QByteArray lines = "Title=Mixed\r\nG1=Yes\r\nG2=No\r\nG3=Yes\r\nG4=Yes\r\nG3Axis=Right\r\nG1Color=16711680\r\n"
                       "G1Style=Star\r\nG4Name=Fourth\r\n";
    // Keys for columns 5 to 300 name channels that this four-channel process lacks, so they must
    // add no series.
    for (int i = 5; i <= 300; ++i)
        lines += "G" + QByteArray::number(i) + "=Yes\r\n";
    writeSet(3, lines);
    // Everything on the right axis.
    writeSet(4, "G1=Yes\r\nG2=Yes\r\nG1Axis=Right\r\nG2Axis=Right\r\nG3=No\r\nG4=No\r\n");
    // LastGrSet=3 makes the window open set 3 instead of set 1.
    IniFile(paths::mainIni()).writeString("FormGraphU", "LastGrSet", "3");
    const QString ini = writeProcess("230305_1430", 50, 4, stepped);
    // A snapshot of the file, used at the end to prove the window never writes to it.
    const QByteArray before = setFile(3);
    TfrmGraphUnivers *w = openSet(ini);
    EXPECT_EQ(w->windowTitle(), "Mixed");
    ASSERT_EQ(w->chart()->seriesCount(), 3);
    // G2=No drops the second column, and G4Name replaces the default long name of the fourth.
    EXPECT_EQ(names(w), (QStringList{"Ad1D1", "Ad1D3", "Fourth"}));
    // The channel index is zero-based. Series 1 shows the third column, which is channel 2.
    EXPECT_EQ(w->chart()->seriesInfo(1).channel, 2);
    EXPECT_EQ(w->chart()->seriesInfo(2).channel, 3);
    // The stored 16711680 is 255 × 65536 and is drawn as blue. So in the stored form red sits in
    // the low byte and blue in the high one.
    EXPECT_EQ(w->chart()->series(0)->pen().color(), QColor(0, 0, 255));
    EXPECT_EQ(w->chart()->series(0)->scatterStyle().shape(), QCPScatterStyle::ssStar);
    // The third column has no style key, and its style follows on from Star in the order of point
    // styles.
    EXPECT_EQ(w->chart()->series(1)->scatterStyle().shape(), QCPScatterStyle::ssDiamond) << "counted on from Star";
    EXPECT_EQ(w->chart()->series(1)->valueAxis(), w->plot()->yAxis2);
    EXPECT_TRUE(w->plot()->yAxis2->visible());
    // Each axis ranges over its own series: left 10 … 40.49, right 30 … 30.49.
    EXPECT_NEAR(w->plot()->yAxis->range().lower, 10 - 30.49 * 0.02, 1e-4);
    EXPECT_NEAR(w->plot()->yAxis->range().upper, 40.49 + 30.49 * 0.02, 1e-4);
    EXPECT_NEAR(w->plot()->yAxis2->range().lower, 30 - 0.49 * 0.02, 1e-4);
    EXPECT_NEAR(w->plot()->yAxis2->range().upper, 30.49 + 0.49 * 0.02, 1e-4);
    // These are indexes of the last series on each axis. Series 2 (Fourth) is on the left and
    // series 1 on the right.
    EXPECT_EQ(w->chart()->lastLeft(), 2);
    EXPECT_EQ(w->chart()->lastRight(), 1);

    // A user's choice stores the set; the left axis keeps its range when nothing is on it.
    const QCPRange left = w->plot()->yAxis->range();
    // activated is emitted by hand because a combo box sends it only on user interaction. Index 3
    // is set 4.
    w->setList()->setCurrentIndex(3);
    Q_EMIT w->setList()->activated(3);
    ASSERT_TRUE(waitUntil([&] { return w->chart()->lastRight() == 1; }, 5000));
    // The stored number is the one-based set number, not the list index.
    EXPECT_EQ(mainSetting("LastGrSet"), "4");
    EXPECT_EQ(w->windowTitle(), "Graphic set №4");
    // When no series is on the left axis, lastLeft is −1.
    EXPECT_EQ(w->chart()->lastLeft(), -1);
    EXPECT_EQ(w->plot()->yAxis->range(), left);
    // Dragging left of the plot does nothing; right of it moves the right axis.
    charts::ChartPlot *plot = w->plot();
    const QRect r = plot->axisRect()->rect();
    const QCPRange right = plot->yAxis2->range();
    // A drag left of the axis rect: with nothing on the left axis, its range must stay as it was.
    dragBy(plot, QPoint(r.left() - 10, r.top() + 10), QPoint(r.left() - 10, r.top() + 40));
    EXPECT_EQ(plot->yAxis->range(), left);
    // A drag right of the axis rect moves the right axis. Only the upper end changes, and the
    // lower end stays put.
    dragBy(plot, QPoint(r.right() + 10, r.top() + 10), QPoint(r.right() + 10, r.top() + 40));
    EXPECT_NE(plot->yAxis2->range().upper, right.upper);
    EXPECT_EQ(plot->yAxis2->range().lower, right.lower);
    EXPECT_EQ(setFile(3), before) << "the window only reads set files";
}

TEST_F(GraphSetFixture, LastSetOutsideTheListOpensSetOne)
{
    const QString ini = writeProcess("230305_1430", 10, 1, stepped);
    // 0 and 41 lie outside the 40 sets, and "x" is not a number. Each one falls back to set 1.
    for (const char *stored : {"0", "41", "x"}) {
        IniFile(paths::mainIni()).writeString("FormGraphU", "LastGrSet", stored);
        TfrmGraphUnivers *w = openSet(ini);
        EXPECT_EQ(w->setNumber(), 1) << stored;
        EXPECT_EQ(mainSetting("LastGrSet"), stored) << "not written back";
        // Closed so that the next round opens the only set window.
        w->close();
    }
}

TEST_F(GraphSetFixture, ProcessesWithoutChannelsOrWithAShortFileDrawWhatTheyHave)
{
    // An empty adapter list gives a process with no channels, so there are no series and no
    // configuration rows.
    const QString none = p.writeIni("230305_1430", 10, "10 sec", {});
    p.writeBin("230305_1430", {});
    TfrmGraphUnivers *w = openSet(none);
    EXPECT_EQ(w->chart()->seriesCount(), 0);
    configure(w, [](TfrmGraphUConfig &d) {
        EXPECT_EQ(d.rowCount(), 0);
        // The configuration dialog keeps a height of at least 100 pixels even with no rows.
        EXPECT_GE(d.height(), 100);
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    const QString shortFile = writeProcess("230305_1500", 30, 2, stepped);
    // Point claims 50 readings, but the file holds only 30. The window draws the 30 it can read.
    setPoint(shortFile, 50);
    TfrmGraphUnivers *s = openSet(shortFile);
    EXPECT_EQ(s->chart()->drawnCount(), 30);
    // The last drawn point of series 1 is reading 29: 20 + 29/100 = 20.29.
    EXPECT_NEAR(line(s, 1).back().second, stepped(1, 29), 1e-4);
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('\n').toStdString();
}

TEST_F(GraphSetFixture, EachSeriesFollowsItsOwnUnitAndErrorRunsBreakIt)
{
    // A temperature and a length channel; errors at 10 … 14 in the first.
    const QString ini = p.writeIni("230305_1430", 40, "10 sec", {"Adapter01=0,1,40"});
    // Channel 0 reads 20 + i and has errors at readings 10 to 14. Channel 1 reads 100 + i.
    const auto value = [](int c, int i) { return c == 0 && i >= 10 && i < 15 ? NAN : float(c == 0 ? 20 + i : 100 + i); };
    // patterns writes 0xFFFFFFFF wherever the value is NaN. That is the error marker the window
    // has to break the line on.
    p.writeBin("230305_1430", patterns(0, 40, 2, value));
    // The units are set before opening, so the first fill already converts: temperature to
    // Fahrenheit and length to inches.
    UnitsGuard::set(units::Fahrenheit, units::Inch, units::Degrees, units::Pascal);
    TfrmGraphUnivers *w = openSet(ini);
    auto t = line(w, 0), l = line(w, 1);
    ASSERT_FALSE(t.empty());
    // 20 °C × 1.8 + 32 = 68 °F, and 100 mm × 0.03937 = 3.937 in.
    EXPECT_NEAR(t.front().second, 20 * 1.8 + 32, 1e-4);
    EXPECT_NEAR(l.front().second, 100 * 0.03937, 1e-5);
    // The line breaks at the run and resumes at the first good reading after it.
    size_t gap = 0;
    // Finds the first NaN point, which is where the line breaks.
    while (gap < t.size() && !std::isnan(t[gap].second))
        ++gap;
    // The gap must be followed by at least one point, or the resumed reading could not be checked.
    ASSERT_LT(gap + 1, t.size());
    // The five error readings become a single NaN point. Reading 9 (29 °C, which is 84.2 °F) comes
    // right before it, and reading 15 (35 °C, which is 95 °F) at at(15) comes right after.
    EXPECT_NEAR(t[gap - 1].second, 29 * 1.8 + 32, 1e-4);
    EXPECT_NEAR(t[gap + 1].first, at(15), 1e-9);
    EXPECT_NEAR(t[gap + 1].second, 35 * 1.8 + 32, 1e-4);

    // A unit change converts each series by its own type at the next fill.
    UnitsGuard::set(units::Celsius, units::Millimetre, units::Degrees, units::Pascal);
    // The unit change shows only at the next fill, which refill forces.
    ASSERT_TRUE(refill(w));
    t = line(w, 0);
    l = line(w, 1);
    EXPECT_NEAR(t.front().second, 20, 1e-4);
    EXPECT_NEAR(l.front().second, 100, 1e-4);
    // Both series share the left axis. The range runs from 20 (channel 0, reading 0) to 139
    // (channel 1, reading 39), and the margin is 119 × 0.02 = 2.38.
    EXPECT_NEAR(w->plot()->yAxis->range().upper, 139 + (139 - 20) * 0.02, 1e-3);

    // Appended readings reach every series.
    p.appendBin("230305_1430", patterns(40, 60, 2, value));
    // Point is raised to match the appended readings. The new count is read from it.
    setPoint(ini, 60);
    ASSERT_TRUE(refill(w));
    EXPECT_EQ(w->chart()->drawnCount(), 60);
    // Reading 59 gives 20 + 59 = 79 on the first series and 100 + 59 = 159 on the second.
    EXPECT_NEAR(line(w, 0).back().second, 79, 1e-4);
    EXPECT_NEAR(line(w, 1).back().second, 159, 1e-4);
}

TEST_F(GraphSetFixture, SwitchesAreStoredAndPrintTakesTheWindowTitle)
{
    // Zarvo32.ini is the main ini. It sets the legend off, gives a top margin that is not a
    // number, and gives a left margin of 4.
    p.dir.write("Zarvo32.ini", "[FormGraphU]\r\nShowLegend=No\r\nPrintTopMargin=bad\r\nPrintLeftMargin=4\r\n");
    writeSet(1, "Title=Printed set\r\n");
    const QString ini = writeProcess("230305_1430", 30, 2, stepped);
    TfrmGraphUnivers *w = openSet(ini);
    EXPECT_FALSE(w->plot()->legend->visible());
    EXPECT_FALSE(w->action("AShowLegend")->isChecked());
    // Each trigger flips the switch and stores it at once, with no need to close the window.
    w->action("AShowLegend")->trigger();
    EXPECT_TRUE(w->plot()->legend->visible());
    EXPECT_EQ(mainSetting("ShowLegend"), "Yes");
    // Points off sets every series to no scatter shape. The second trigger brings the diamonds
    // back.
    w->action("APoints")->trigger();
    EXPECT_EQ(mainSetting("Points"), "No");
    EXPECT_EQ(w->chart()->series(0)->scatterStyle().shape(), QCPScatterStyle::ssNone);
    w->action("APoints")->trigger();
    EXPECT_EQ(w->chart()->series(1)->scatterStyle().shape(), QCPScatterStyle::ssDiamond);

    // Stands in for the print preview. It records the settings it is given and writes a new
    // resolution back into them. It then renders into a temporary PDF and, through afterLayout,
    // catches the title text the plot shows while it is printed.
    struct Stand : charts::ChartPrinter
    {
        charts::ChartPlot *plot = nullptr;
        charts::PrintSettings seen;
        QString title;
        void preview(charts::PrintSettings &s, const Render &render) override
        {
            seen = s;
            // The window has to store the resolution that comes back from the preview, not the one
            // it passed in. That is why PrintResolution ends up as −50.
            s.resolution = -50;
            QPrinter printer;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QDir::temp().filePath("zarvo-graphset-print.pdf"));
            QObject::connect(plot, &QCustomPlot::afterLayout, plot, [this] { title = plot->titleElement()->text(); });
            render(printer, s);
            // The PDF only has to be produced. It is removed straight away.
            QFile::remove(printer.outputFileName());
        }
    } stand;
    stand.plot = w->plot();
    // Installed only around the click, so later prints use the normal printer again.
    charts::setChartPrinter(&stand);
    w->printButton()->click();
    charts::setChartPrinter(nullptr);
    EXPECT_EQ(stand.title, "Printed set");
    // "bad" is read as the default top margin of 0.
    EXPECT_EQ(stand.seen.top, 0) << "a damaged key reads as its default";
    EXPECT_EQ(stand.seen.left, 4);
    // PrintResolution is absent, so the default of −100 is passed in.
    EXPECT_EQ(stand.seen.resolution, -100);
    EXPECT_EQ(mainSetting("PrintResolution"), "-50");
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('\n').toStdString();

    // Geometry goes to [FormGraphU] on closing.
    w->resize(640, 480);
    // Closing the window writes its size, its position and whether it is maximized.
    w->close();
    EXPECT_EQ(mainSetting("Width"), "640");
    EXPECT_EQ(mainSetting("Height"), "480");
    EXPECT_EQ(mainSetting("Maximized"), "No");
    EXPECT_NE(mainSetting("Left"), "<missing>");
}

TEST_F(GraphSetFixture, ConfigurationRowsStoreTheSetAndRebuild)
{
    // G2=yes in lower case still counts as included, and G2Color=blue is not a number. G9 names a
    // column the process lacks.
    writeSet(1, "Title=First\r\nG1=Yes\r\nG2=yes\r\nG2Color=blue\r\nG2Axis=Right\r\nG3Name=Third\r\n"
                "G9=No\r\nG9Name=Not this process\r\n");
    const QString ini = writeProcess("230305_1430", 20, 3, stepped);
    TfrmGraphUnivers *w = openSet(ini);
    // These lines must survive the save byte for byte.
    const QByteArray ninth = "G9=No\r\nG9Name=Not this process\r\n";
    // Counts the runs of the hook, to prove the dialog came up exactly once.
    int played = 0;
    configure(w, [&](TfrmGraphUConfig &d) {
        ++played;
        EXPECT_EQ(d.windowTitle(), "First") << "the set window's caption";
        EXPECT_EQ(d.header()->text(), "First");
        EXPECT_EQ(d.closeButton()->text(), "Close and Rebuild");
        ASSERT_EQ(d.rowCount(), 3);
        EXPECT_EQ(d.row(0).include->text(), "Mod.01, Gauge 1");
        EXPECT_TRUE(d.row(1).include->isChecked()) << "plotted by the chart, so shown checked";
        EXPECT_TRUE(d.row(1).right->isChecked());
        // A colour that is not a number is shown as the default colour of its column.
        EXPECT_EQ(d.swatchColor(1), charts::DefaultColor(1));
        EXPECT_EQ(d.row(2).name->text(), "Third");
        // Rows are 23 pixels apart: row 2 is at 60 + 2 × 23 = 106.
        EXPECT_EQ(d.row(0).panel->geometry(), QRect(8, 60, 565, 21));
        EXPECT_EQ(d.row(2).panel->y(), 60 + 46);
        // The sensor and axis columns are as wide as their English texts; the columns right of
        // them keep their spacing and the name field still ends where it did.
        const auto &r0 = d.row(0);
        EXPECT_GE(r0.include->width(), r0.include->sizeHint().width());
        EXPECT_GE(r0.left->width(), r0.left->sizeHint().width());
        EXPECT_GE(r0.right->width(), r0.right->sizeHint().width());
        EXPECT_LE(r0.include->geometry().right(), r0.left->x());
        // The +1 lets the left and right choices touch by one pixel.
        EXPECT_LE(r0.left->geometry().right(), r0.right->x() + 1);
        EXPECT_LT(r0.right->geometry().right(), r0.swatch->x());
        EXPECT_EQ(r0.sample->geometry(), QRect(r0.swatch->x() + 72, 2, 33, 17));
        EXPECT_EQ(r0.name->x(), r0.swatch->x() + 117);
        // The name field ends at 557, which is 365 + 193 − 1.
        EXPECT_EQ(r0.name->geometry().right(), 365 + 193 - 1);
        EXPECT_EQ(d.width(), 600);

        // The choices of a row exclude each other.
        d.row(0).right->click();
        EXPECT_FALSE(d.row(0).left->isChecked());
        // A colour chosen; a cancelled dialog leaves the swatch as it was.
        prompter.colorAnswers = {rgb(1, 2, 3), std::nullopt};
        // The answers are taken in order. Row 0 gets the new colour, and the std::nullopt answer
        // stands for a cancelled colour dialog on row 1.
        QTest::mouseClick(d.row(0).swatch, Qt::LeftButton);
        QTest::mouseClick(d.row(1).swatch, Qt::LeftButton);
        EXPECT_EQ(prompter.colorsOffered, (std::vector<unsigned>{charts::DefaultColor(0), charts::DefaultColor(1)}));
        EXPECT_EQ(d.swatchColor(0), rgb(1, 2, 3));
        EXPECT_EQ(d.swatchColor(1), charts::DefaultColor(1));
        // The sample shows the chart's colour until the chart is rebuilt.
        EXPECT_EQ(d.row(0).sample->color(), QColor(255, 0, 0)) << "the sample keeps the colour it was drawn with";
        // "No dots" picked in the chooser for row 3; Cancel there changes nothing for row 2.
        charts::setModalHook([](QDialog &c) {
            auto &chooser = static_cast<TfrmPointStyleChoice &>(c);
            // A click on the label picks its style, just as a click on the sample does.
            QTest::mouseClick(chooser.label(charts::SmallDot), Qt::LeftButton);
        });
        // A click on a row's sample opens the chooser, and the hook above answers it.
        QTest::mouseClick(d.row(2).sample, Qt::LeftButton);
        // Remembered before the cancelled choice, to prove the cancel changed nothing.
        const int style1 = d.row(1).sample->style();
        charts::setModalHook([](QDialog &c) { static_cast<TfrmPointStyleChoice &>(c).cancelButton()->click(); });
        QTest::mouseClick(d.row(1).sample, Qt::LeftButton);
        EXPECT_EQ(d.row(1).sample->style(), style1);
        EXPECT_EQ(d.row(2).sample->style(), charts::SmallDot);
        // Unchecking row 1 stores G2=No.
        d.row(1).include->setChecked(false);
        // A name equal to the long default name is not stored, so the G3Name key is removed.
        d.row(2).name->setText("Ad1D3"); // back to its long default name
        d.header()->setText("Renamed");
        // Enter in a name field closes with OK.
        QTest::keyClick(d.row(0).name, Qt::Key_Return);
        // Enter in a name field ends the dialog with Ok.
        EXPECT_EQ(d.outcome(), TfrmGraphUConfig::Ok);
    });
    EXPECT_EQ(played, 1);
    EXPECT_EQ(setValue(1, "Title"), "Renamed");
    EXPECT_EQ(setValue(1, "G1Axis"), "Right");
    // rgb(1, 2, 3) is stored with red in the low byte: 1 + 2 × 256 + 3 × 65536 = 197121.
    EXPECT_EQ(setValue(1, "G1Color"), QString::number(1 + 2 * 256 + 3 * 65536));
    EXPECT_EQ(setValue(1, "G2"), "No");
    EXPECT_EQ(setValue(1, "G2Color"), QString::number(charts::storedOfRgb(charts::DefaultColor(1))))
        << "a colour that was not an integer is stored as the default colour";
    EXPECT_EQ(setValue(1, "G3Style"), "SmallDot");
    EXPECT_EQ(setValue(1, "G3Name"), "<missing>");
    // Row 0 was never given a style, yet its style key is written as well.
    EXPECT_EQ(setValue(1, "G1Style"), "Circle");
    EXPECT_TRUE(setFile(1).contains(ninth)) << "keys of columns the process lacks stay";
    EXPECT_EQ(mainSetting("LastGrSet"), "1");
    // SetupLeft is written as 50 when the dialog closes.
    EXPECT_EQ(mainSetting("SetupLeft"), QString::number(50));
    // The chart was rebuilt from what was stored.
    EXPECT_EQ(w->windowTitle(), "Renamed");
    EXPECT_EQ(w->setList()->itemText(0), "Renamed");
    // Column 2 is off. Column 3 has its name key removed, so it shows its default name again.
    EXPECT_EQ(names(w), (QStringList{"Ad1D1", "Ad1D3"}));
    EXPECT_EQ(w->chart()->series(0)->valueAxis(), w->plot()->yAxis2);
    EXPECT_EQ(w->chart()->series(0)->pen().color(), QColor(1, 2, 3));
    // The stored SmallDot is drawn as QCustomPlot's ssDot.
    EXPECT_EQ(w->chart()->series(1)->scatterStyle().shape(), QCPScatterStyle::ssDot);
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('\n').toStdString();
}

TEST_F(GraphSetFixture, ConfigurationOutcomesAndPlacement)
{
    writeSet(1, "Title=Kept\r\nG1=Yes\r\n");
    // "12px" is not a number, so SetupLeft reads as 50. SetupTop=70 is valid.
    p.dir.write("Zarvo32.ini", "[FormGraphU]\r\nSetupLeft=12px\r\nSetupTop=70\r\n");
    const QString ini = writeProcess("230305_1430", 20, 2, stepped);
    TfrmGraphUnivers *w = openSet(ini);
    // A snapshot taken before the dialogs, compared at the end to show the rows were stored.
    const QByteArray before = setFile(1);

    // Escape: only the title is stored and the chart is not rebuilt.
    QPoint placed;
    configure(w, [&](TfrmGraphUConfig &d) {
        placed = d.pos();
        d.header()->setText("Escaped");
        d.row(0).include->setChecked(false);
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_EQ(d.outcome(), TfrmGraphUConfig::Cancel);
    });
    // The dialog is placed at (50, 70), from the fallback left value and the stored top value.
    EXPECT_EQ(placed, QPoint(50, 70)) << "a damaged SetupLeft reads as 50";
    EXPECT_EQ(setValue(1, "Title"), "Escaped");
    EXPECT_EQ(setValue(1, "G1"), "Yes");
    // After Escape only the title is written, so the unchecked row leaves no G2 key.
    EXPECT_EQ(setValue(1, "G2"), "<missing>");
    // The title was stored, but the chart is not rebuilt, so the window still shows the old one.
    EXPECT_EQ(w->windowTitle(), "Kept") << "not rebuilt";
    EXPECT_EQ(w->chart()->seriesCount(), 2);

    // The close box closes with Yes and stores the rows.
    configure(w, [&](TfrmGraphUConfig &d) {
        d.row(1).include->setChecked(false);
        // The close box ends the dialog with Yes, which stores the rows and rebuilds the chart.
        d.close();
        EXPECT_EQ(d.outcome(), TfrmGraphUConfig::Yes);
    });
    EXPECT_EQ(setValue(1, "G2"), "No");
    EXPECT_EQ(w->chart()->seriesCount(), 1);
    // The rebuild reads the title stored by the earlier Escape.
    EXPECT_EQ(w->windowTitle(), "Escaped");
    // The button too; Enter in the title field gives OK.
    configure(w, [&](TfrmGraphUConfig &d) {
        d.row(1).include->setChecked(true);
        d.closeButton()->click();
        EXPECT_EQ(d.outcome(), TfrmGraphUConfig::Yes);
    });
    EXPECT_EQ(w->chart()->seriesCount(), 2);
    configure(w, [&](TfrmGraphUConfig &d) {
        // Enter in the title field also gives Ok.
        QTest::keyClick(d.header(), Qt::Key_Enter);
        EXPECT_EQ(d.outcome(), TfrmGraphUConfig::Ok);
    });
    EXPECT_NE(setFile(1), before);
    // The placement is written back, and the damaged SetupLeft is replaced by 50.
    EXPECT_EQ(mainSetting("SetupLeft"), "50");
    EXPECT_EQ(mainSetting("SetupTop"), "70");
}

TEST_F(GraphSetFixture, FailedSetWriteShowsTheFailureAndLeavesTheSetWhole)
{
    writeSet(1, "Title=Kept\r\nG1=Yes\r\n");
    const QString ini = writeProcess("230305_1430", 20, 2, stepped);
    TfrmGraphUnivers *w = openSet(ini);
    const QByteArray before = setFile(1);
    // A folder where the temporary file must go makes the write fail, for root too.
    ASSERT_TRUE(QDir().mkpath(paths::graphSetFile(1) + ".~tmp"));
    // Taken before the attempts, to prove no stray temporary files are left.
    const QStringList configFiles = QDir(paths::configFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    // The rows (button) and the title alone (Escape) alike.
    for (const Qt::Key key : {Qt::Key_unknown, Qt::Key_Escape}) {
        // Key_unknown stands for the button path. Messages are cleared so each round checks only
        // its own.
        prompter.messages.clear();
        configure(w, [&](TfrmGraphUConfig &d) {
            d.header()->setText("Lost");
            d.row(1).include->setChecked(false);
            if (key == Qt::Key_Escape)
                QTest::keyClick(&d, Qt::Key_Escape);
            else
                d.closeButton()->click();
        });
        // Each failed save shows one message, whether it was the rows or only the title that were
        // being saved.
        EXPECT_EQ(prompter.messages, QStringList{"Исключение в frmGraphUnivers::ASetConfigExecute"}) << key;
        EXPECT_EQ(setFile(1), before) << key;
        // No temporary file or other entry is left in the Config folder.
        EXPECT_EQ(QDir(paths::configFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), configFiles) << key;
        EXPECT_EQ(w->windowTitle(), "Kept") << key;
        // The chart keeps the set it had, because the failed save leads to no rebuild.
        EXPECT_EQ(w->chart()->seriesCount(), 2) << key << ": the chart keeps its set";
    }
}

TEST_F(GraphSetFixture, ConfigurationHeightScrollsPastTwentyRows)
{
    struct Case
    {
        int channels, clientHeight;
        bool scrolls;
    };
    // Up to 20 rows fit at a height of 528 with no scroll bar. From 21 rows the height stays at
    // 500 and a scroll bar appears, and 256 rows do the same.
    for (const Case c : {Case{20, 528, false}, Case{21, 500, true}, Case{256, 500, true}}) {
        // 32 adapters of 8 sensors at most: channels spread over as many adapters as needed.
        QStringList adapters;
        // Each adapter holds at most 8 sensors. 21 channels need three adapters (8, 8 and 5), and
        // 256 channels fill all 32.
        for (int a = 0; a * 8 < c.channels; ++a) {
            // The adapter number is zero-padded to two digits, as in Adapter01.
            QString line = QString("Adapter%1=0").arg(a + 1, 2, 10, QChar('0'));
            for (int s = 0; s < 8 && a * 8 + s < c.channels; ++s)
                line += ",1";
            adapters << line;
        }
        // Each case gets its own process name: 20 gives 1420, 21 gives 1421, and 256 gives 1456.
        const QString name = QString("230305_14%1").arg(c.channels % 100, 2, 10, QChar('0'));
        const QString ini = p.writeIni(name, 2, "10 sec", adapters);
        p.writeBin(name, patterns(0, 2, c.channels, stepped));
        TfrmGraphUnivers *w = openSet(ini);
        configure(w, [&](TfrmGraphUConfig &d) {
            EXPECT_EQ(d.rowCount(), c.channels);
            EXPECT_EQ(d.height(), c.clientHeight) << c.channels;
            EXPECT_EQ(d.scrollArea()->verticalScrollBar()->isVisible(), c.scrolls) << c.channels;
            if (c.scrolls) {
                QScrollBar *bar = d.scrollArea()->verticalScrollBar();
                // A delta of −240 is two notches down, at 120 per notch.
                QWheelEvent wheel(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, -240), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(d.scrollArea()->viewport(), &wheel);
                // At 8 pixels a notch, two notches scroll 16 pixels.
                EXPECT_EQ(bar->value(), 16) << "8 pixels a notch";
            }
            QTest::keyClick(&d, Qt::Key_Escape);
        });
        // Closed so that the next case's window is the only one open.
        w->close();
    }
}

TEST_F(GraphSetFixture, PointStyleChooserTextsAndResults)
{
    TfrmPointStyleChoice chooser;
    EXPECT_EQ(chooser.windowTitle(), "Selection of the points of the graph");
    const char *labels[] = {"Rectangles", "Circles", "Up triangles", "Down triangles", "Vertical crosses",
                            "Diagonal crosses", "Stars", "Diamonds", "No dots"};
    // Each style's sample and label share that style's index.
    for (int s = 0; s < charts::kPointStyles; ++s) {
        EXPECT_EQ(chooser.label(s)->text(), labels[s]);
        EXPECT_EQ(chooser.sample(s)->style(), s);
        EXPECT_EQ(chooser.sample(s)->size(), QSize(33, 17));
        EXPECT_EQ(chooser.label(s)->width(), 200);
    }
    EXPECT_EQ(chooser.cancelButton()->text(), "Cancel");

    // A click on a sample or a label picks; Cancel gives −1, the close box a result below 10.
    struct Case
    {
        std::function<void(TfrmPointStyleChoice &)> act;
        int result;
    };
    // A pick returns 10 plus the style's index: sample 3 gives 13, label 0 gives 10 and label 8
    // gives 18.
    const Case cases[] = {
        {[](TfrmPointStyleChoice &c) { QTest::mouseClick(c.sample(3), Qt::LeftButton); }, 13},
        {[](TfrmPointStyleChoice &c) { QTest::mouseClick(c.label(0), Qt::LeftButton); }, 10},
        {[](TfrmPointStyleChoice &c) { QTest::mouseClick(c.label(8), Qt::LeftButton); }, 18},
        {[](TfrmPointStyleChoice &c) { c.cancelButton()->click(); }, -1},
        {[](TfrmPointStyleChoice &c) { c.close(); }, TfrmPointStyleChoice::kClosed},
    };
    for (const Case &c : cases) {
        // The case is captured by reference. This holds because choose runs the dialog to its end
        // within this pass of the loop.
        charts::setModalHook([&](QDialog &d) { c.act(static_cast<TfrmPointStyleChoice &>(d)); });
        EXPECT_EQ(TfrmPointStyleChoice::choose(nullptr), c.result);
    }
    // The result of the close box lies below every result of a pick.
    EXPECT_LT(TfrmPointStyleChoice::kClosed, TfrmPointStyleChoice::kPicked);

    // The chooser built after the switch takes the Russian texts.
    lang::set(lang::Russian);
    TfrmPointStyleChoice ru;
    EXPECT_EQ(ru.windowTitle(), "Выбор вида точек графика");
    EXPECT_EQ(ru.label(8)->text(), "Без точек");
    EXPECT_EQ(ru.cancelButton()->text(), "Отмена");
}

TEST_F(GraphSetFixture, LinkedCursorReachesWindowsOfTheSameProcessOnly)
{
    // Each value is c × 100 + i, and reading 40 is an error in both columns.
    const QString ini = writeProcess("230305_1430", 100, 2, [](int c, int i) { return i == 40 ? NAN : float(c * 100 + i); });
    const QString other = writeProcess("230305_1500", 100, 2, stepped);
    TfrmGraphUnivers *a = openSet(ini);
    TfrmGraphUnivers *b = openSet(ini);
    TfrmGraphUnivers *c = openSet(other);
    // A single-column window on the same process, to show that the linked cursor reaches it too.
    TfrmGraph *column = open(ini, 1);
    // All four windows are given the same size, and an event pass follows so layouts settle before
    // pixels are read.
    for (QWidget *w : std::initializer_list<QWidget *>{a, b, c, column}) {
        w->resize(600, 400);
        QCoreApplication::processEvents();
    }
    charts::ChartPlot *plot = a->plot();
    const QRect r = plot->axisRect()->rect();
    const int px = int(plot->xAxis->coordToPixel(at(20)));
    hover(plot, QPoint(px, r.center().y()));
    // The cursor sits at the pixel turned back into a time. Pixel rounding makes this differ
    // slightly from at(20), so x is used in the checks, not at(20).
    const double x = plot->xAxis->pixelToCoord(px);
    ASSERT_TRUE(a->chart()->cursor().has_value());
    EXPECT_EQ(*a->chart()->cursor(), x);
    EXPECT_EQ(a->chart()->cursorText(), dt::dateDMY(x) + " " + dt::timeHMS(x));
    // The value is interpolated between readings as k × 100 plus the fractional reading index,
    // shown with three decimals and a comma. Exactly at reading 20, series 1 would read "120,000".
    const auto value = [&](int k) { return QString::number(k * 100 + (x - kStart) / kPeriod, 'f', 3).replace('.', ','); };
    // The value follows the short name after three spaces.
    EXPECT_EQ(a->chart()->series(0)->name(), "Ad1D1   " + value(0));
    EXPECT_EQ(a->chart()->series(1)->name(), "Ad1D2   " + value(1));
    ASSERT_TRUE(b->chart()->cursor().has_value());
    EXPECT_EQ(*b->chart()->cursor(), x);
    // Window c shows another process, so the linked cursor does not reach it.
    EXPECT_FALSE(c->chart()->cursor().has_value()) << "another process";
    // The single-column window shows the cursor in its panel: the date in panel 0 and the value in
    // panel 2.
    EXPECT_EQ(column->panelText(0), "Date: " + dt::dateDMY(x));
    EXPECT_EQ(column->panelText(2), "Value: " + value(1));

    // An error reading shows "..."; leaving the plot hides the cursor everywhere.
    hover(plot, QPoint(int(plot->xAxis->coordToPixel(at(40) + kPeriod / 4)), r.center().y()));
    // A quarter period past the error reading, the value shown is "...".
    EXPECT_EQ(b->chart()->series(0)->name(), "Ad1D1   ...");
    // Five pixels left of the axis rect counts as outside the plot. The cursor is hidden in every
    // linked window, and the plain names come back.
    hover(plot, QPoint(r.left() - 5, r.center().y()));
    EXPECT_FALSE(a->chart()->cursor().has_value());
    EXPECT_FALSE(b->chart()->cursor().has_value());
    EXPECT_EQ(b->chart()->series(0)->name(), "Ad1D1");

    // Unlinked: only the window under the mouse.
    a->action("ALinkCursors")->trigger();
    // The trigger turns linking off and stores that at once.
    EXPECT_EQ(mainSetting("LinkCursors"), "No");
    hover(plot, QPoint(px, r.center().y()));
    EXPECT_TRUE(a->chart()->cursor().has_value());
    EXPECT_FALSE(b->chart()->cursor().has_value());
}

TEST_F(GraphSetFixture, PicturesLeaveOutTheHoverCursorAndItsValues)
{
    const QString ini = writeProcess("230305_1430", 100, 2, stepped);
    TfrmGraphUnivers *w = openSet(ini);
    charts::ChartPlot *plot = w->plot();
    const QRect r = plot->axisRect()->rect();
    // Renders into an in-memory PNG and decodes it, so two pictures can be compared pixel for
    // pixel.
    const auto picture = [&] {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        EXPECT_TRUE(charts::writeChart(plot, out, charts::ChartFormat::Png, "Title"));
        return QImage::fromData(out.data(), "PNG");
    };
    QStringList legendWhileDrawn;
    // Records the series names during each layout, which shows which legend texts a picture was
    // drawn with.
    QObject::connect(plot, &QCustomPlot::afterLayout, [&] { legendWhileDrawn = names(w); });

    // The mouse is outside the plot first, so the reference picture is taken with no cursor.
    hover(plot, QPoint(r.left() - 5, r.center().y()));
    const QImage bare = picture();
    EXPECT_EQ(legendWhileDrawn, (QStringList{"Ad1D1", "Ad1D2"}));
    hover(plot, r.center());
    ASSERT_TRUE(w->chart()->cursor().has_value());
    const QStringList hovered = names(w);
    ASSERT_NE(hovered, (QStringList{"Ad1D1", "Ad1D2"}));
    // With the cursor showing, the picture still matches the bare one, and its legend had no
    // values.
    EXPECT_EQ(picture(), bare);
    EXPECT_EQ(legendWhileDrawn, (QStringList{"Ad1D1", "Ad1D2"}));
    // The screen gets the cursor and the values back.
    EXPECT_EQ(names(w), hovered);
    // After the picture is made, the hover layer is visible again.
    EXPECT_TRUE(plot->hoverLayer()->visible());
}

TEST_F(GraphSetFixture, VisibleRangeExportsAsCsv)
{
    // Readings 0 … 9; an error reading at 3 in the second column; the view from reading 2 to 5.
    const QString ini = writeProcess("230305_1430", 10, 2, [](int c, int i) { return c == 1 && i == 3 ? NAN : float(c * 10 + i + 0.5); });
    // The second column's name has a comma in it, so its CSV header field is quoted.
    writeSet(1, "G1=Yes\r\nG2=Yes\r\nG2Name=Wall, inside\r\n");
    TfrmGraphUnivers *w = openSet(ini);
    // Readings 2 to 5 lie within the range, so four rows are expected.
    w->plot()->xAxis->setRange(at(2), at(5));
    // The answer has no extension, and the export writes range.csv.
    prompter.fileAnswers.push_back(p.dir.file("out/range"));
    QDir().mkpath(p.dir.file("out"));
    // The export runs on a job; the command comes back when it has ended.
    const auto exported = [&] { return waitUntil([&] { return w->action("AExportCsv")->isEnabled(); }, 10000); };
    w->action("AExportCsv")->trigger();
    ASSERT_TRUE(exported());
    // Column 1 is i + 0.5 and column 2 is 10 + i + 0.5, with two decimals. The error reading in
    // column 2 becomes an empty field, and each header adds the unit to the name.
    const QByteArray expected = "Time,\"Ad1D1 (Temperature, °C)\",\"Wall, inside (Temperature, °C)\"\r\n"
                                "2023-03-05T14:30:20,2.50,12.50\r\n"
                                "2023-03-05T14:30:30,3.50,\r\n"
                                "2023-03-05T14:30:40,4.50,14.50\r\n"
                                "2023-03-05T14:30:50,5.50,15.50\r\n";
    EXPECT_EQ(p.dir.read("out/range.csv").toStdString(), expected.toStdString());
    // The folder of the exported file is stored for the next export.
    EXPECT_EQ(mainSetting("ExportPath"), QDir(p.dir.file("out")).absolutePath());

    // A folder that cannot be written: the message, and no file.
    p.dir.write("blocked", "a file where a folder should be");
    // "blocked" is a file, so a path beneath it cannot be written.
    prompter.fileAnswers.push_back(p.dir.file("blocked/range.csv"));
    w->action("AExportCsv")->trigger();
    ASSERT_TRUE(exported());
    EXPECT_EQ(prompter.messages, QStringList{"Can't write file " + p.dir.file("blocked/range.csv")});
    EXPECT_FALSE(QFile::exists(p.dir.file("blocked/range.csv")));
}

TEST_F(GraphSetFixture, ClosingTheWindowDuringACsvExportStopsItAndLeavesNoFile)
{
    // 400000 readings keep the export job running long enough for the window to be closed during
    // it.
    const QString ini = writeProcess("230305_1430", 400000, 1, [](int, int i) { return float(i % 50); });
    writeSet(1, "G1=Yes\r\n");
    // QPointer becomes null once the window is destroyed, which is what the wait below checks for.
    QPointer<TfrmGraphUnivers> w = openSet(ini);
    QDir().mkpath(p.dir.file("out"));
    prompter.fileAnswers.push_back(p.dir.file("out/all.csv"));
    w->action("AExportCsv")->trigger();
    // A disabled command means the job is running.
    ASSERT_FALSE(w->action("AExportCsv")->isEnabled()) << "the export did not start";
    w->close();
    ASSERT_TRUE(waitUntil([&] { return w.isNull(); }, 10000));
    QCoreApplication::processEvents();
    // Hidden files are listed as well, so a leftover temporary file would also be caught.
    EXPECT_EQ(QDir(p.dir.file("out")).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('\n').toStdString();
    // An export that was stopped does not store its folder.
    EXPECT_EQ(mainSetting("ExportPath"), "<missing>");
}
