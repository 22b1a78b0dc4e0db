// Column graphs and graph sets opened from the main window on a process the simulated
// registrar is still recording (with error markers): the main window's download of new
// readings reaches them at their next redraw, which adds only the new readings and draws what
// a freshly opened window draws; a unit chosen in the units window converts them.
#include "harness.h"
#include "station/station.h"

#include "charts/draw/chartplot.h"
#include "charts/draw/columnchart.h"
#include "charts/ui/graph.h"
#include "charts/ui/graphunivers.h"
#include "charts/draw/setchart.h"
#include "measure/readingsfile.h"
#include "measure/sensortypes.h"
#include "measure/ui/datatable.h"
#include "measure/ui/dimensions.h"
#include "measure/units.h"
#include "shell/formmain.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QListWidget>
#include <QRadioButton>
#include <bit>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {

std::vector<std::pair<double, double>> drawnLine(TfrmGraph *g)
{
    g->plot()->replot();
    std::vector<std::pair<double, double>> out;
    for (const QCPGraphData &d : *g->chart()->series1()->data())
        out.emplace_back(d.key, d.value);
    return out;
}

bool sameLine(const std::vector<std::pair<double, double>> &a, const std::vector<std::pair<double, double>> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].first != b[i].first || !(a[i].second == b[i].second || (std::isnan(a[i].second) && std::isnan(b[i].second))))
            return false;
    return true;
}

// The graph of channel `channel` through the main window's command, on the table's column.
TfrmGraph *graphFromTable(TForm1 &form, int channel)
{
    const QList<TfrmGraph *> before = TfrmGraph::openWindows();
    measure::DataTable *table = form.table();
    // The model's first column is the table's first sensor column (table column 2).
    table->setCurrentIndex(table->model()->index(2, channel));
    EXPECT_EQ(table->currentColumn(), channel + 2);
    form.action("AGraph")->trigger();
    const QList<TfrmGraph *> after = TfrmGraph::openWindows();
    if (after.size() != before.size() + 1)
        return nullptr;
    TfrmGraph *g = after.last();
    g->resize(800, 500);
    EXPECT_TRUE(waitUntil([&] { return g->fillCount() > 0; }, 5000));
    return g;
}

TfrmGraph *freshGraph(const QString &ini, int channel)
{
    TfrmGraph *g = TfrmGraph::open(nullptr, ini, channel, "head", "type");
    g->resize(800, 500);
    EXPECT_TRUE(waitUntil([&] { return g->fillCount() > 0; }, 5000));
    return g;
}

// The main window may look for new data on its own as well; whichever download brought the
// readings, the first redraw after it has them all.
bool filledAfter(TfrmGraph *g, int fillsBefore) { return waitUntil([&] { return g->fillCount() > fillsBefore; }, 5000); }

// What a graph set's series must hold when the view shows fewer readings than pixel columns:
// every good reading of `channel` in [0, count) of the readings file, converted, with a break
// where error readings lie between two good ones (at the first error reading's time).
using Line = std::vector<std::pair<double, double>>;
Line lineOfFile(const QByteArray &bin, int width, int channel, qint64 count, double start, double period,
                const std::function<double(float)> &convert)
{
    Line out;
    qint64 lastGood = -1;
    for (qint64 i = 0; i < count; ++i) {
        uint32_t pattern = 0;
        std::memcpy(&pattern, bin.constData() + (i * width + channel) * 4, 4);
        if (measure::isErrorReading(pattern))
            continue;
        if (lastGood >= 0 && i - lastGood > 1)
            out.emplace_back(start + double(lastGood + 1) * period, NAN);
        out.emplace_back(start + double(i) * period, convert(std::bit_cast<float>(pattern)));
        lastGood = i;
    }
    return out;
}

::testing::AssertionResult sameAsFile(const Line &drawn, const Line &file)
{
    for (size_t i = 0; i < std::min(drawn.size(), file.size()); ++i) {
        const bool sameValue = std::isnan(file[i].second) ? std::isnan(drawn[i].second)
                                                          : std::abs(drawn[i].second - file[i].second) < 1e-6;
        if (std::abs(drawn[i].first - file[i].first) > 1e-9 || !sameValue)
            return ::testing::AssertionFailure() << "point " << i << ": drawn (" << drawn[i].first << ", "
                                                 << drawn[i].second << "), file (" << file[i].first << ", "
                                                 << file[i].second << ")";
    }
    if (drawn.size() != file.size())
        return ::testing::AssertionFailure() << drawn.size() << " points drawn, " << file.size() << " in the file";
    return ::testing::AssertionSuccess();
}

// The simulated registrar of a recording process (6 channels: temperature, temperature, heat
// flow with an error marker every 50 readings, heat flow, humidity, temperature) and a program
// folder whose main window talks to it.
class GraphE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.start(qEnvironmentVariable("ZARVO_SOURCE") + "/tools/regsim/scenarios/recording-tft.json",
                              t.file("ttySIM"), t.file("sim.sock")));
        t.write("Zarvo32.ini", ("[Config]\r\nLangId=Eng\r\n[Ports]\r\nAutoScan=No\r\nCOM7=" + sim.link + "\r\n").toUtf8());
        QDir::setCurrent(t.path());
    }
    void TearDown() override { QDir::setCurrent(oldCwd); }

    // Connects the main window, downloads and shows the recording process in its table.
    void showRecording(TForm1 &form)
    {
        form.createHistoryWindow();
        ASSERT_TRUE(waitUntil([&] { return form.link()->state().connected(); }, 5000));
        form.action("AUpdateRead")->trigger();
        ASSERT_TRUE(waitUntil([&] { return form.station()->idle(); }, 30000)); // the download runs as a job
        ASSERT_TRUE(QFile::exists(t.file(kRecording + ".ini")));
        ASSERT_TRUE(waitUntil([&] { return !form.processListRebuilding(); }, 5000)); // the list is read on a job
        for (int i = 0; i < form.processList()->count() && !form.table()->shownPath().endsWith(kRecording + ".ini"); ++i)
            form.selectIndex(i);
        ASSERT_TRUE(form.table()->shownPath().endsWith(kRecording + ".ini"));
    }

    const QString kRecording = QStringLiteral("Data/240602_0800");
    TempFolder t;
    Simulator sim;
    ScriptedPrompter prompter;
    QString oldCwd = QDir::currentPath();
};

} // namespace

TEST_F(GraphE2E, GraphsOfTheMainWindowFollowItsDownloadsAndTheUnitsWindow)
{
    t.write("Config/Alarm.ini", "[Max]\r\nA1D1_On=Yes\r\nA1D1_Val=30\r\n");
    {
        TForm1 form;
        showRecording(form);
        if (HasFatalFailure())
            return;
        const QString ini = t.file(kRecording + ".ini");
        const double start = *archive::GetTDT(ini);
        const double period = 10.0 / 86400;

        // Channel 0: temperature with an upper bound; channel 2: heat flow with error markers.
        TfrmGraph *bounded = graphFromTable(form, 0);
        ASSERT_TRUE(bounded);
        TfrmGraph *broken = graphFromTable(form, 2);
        ASSERT_TRUE(broken);
        ASSERT_EQ(bounded->chart()->drawnCount(), 250);
        const auto hasBreak = [](const std::vector<std::pair<double, double>> &line) {
            return std::any_of(line.begin(), line.end(), [](const auto &p) { return std::isnan(p.second); });
        };
        EXPECT_TRUE(hasBreak(drawnLine(broken)));

        ASSERT_TRUE(sim.command("grow 60").startsWith("ok"));
        const int fillsA = bounded->fillCount(), fillsB = broken->fillCount();
        form.action("AUpdateRead")->trigger(); // raises every refresh signal
        ASSERT_TRUE(filledAfter(bounded, fillsA));
        ASSERT_TRUE(filledAfter(broken, fillsB));
        EXPECT_EQ(bounded->chart()->drawnCount(), 310);
        EXPECT_EQ(bounded->chart()->store().count(), 310); // the old readings were not read again
        EXPECT_NEAR(bounded->plot()->xAxis->range().upper, start + 309 * period, 1e-9); // the time axis follows
        const QCPGraph *bound = bounded->chart()->series4();
        ASSERT_EQ(bound->data()->size(), 2);
        EXPECT_NEAR(bound->data()->at(1)->key, start + 309 * period, 1e-9); // the bound line stretches
        for (TfrmGraph *g : {bounded, broken}) {
            TfrmGraph *fresh = freshGraph(ini, g == bounded ? 0 : 2);
            EXPECT_TRUE(sameLine(drawnLine(g), drawnLine(fresh)));
            fresh->close();
        }

        // A zoomed time axis stays as the user left it while readings arrive.
        charts::ChartPlot *plot = broken->plot();
        QWheelEvent wheel(QPointF(plot->axisRect()->center()), plot->mapToGlobal(QPointF(plot->axisRect()->center())),
                          QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(plot, &wheel);
        const QCPRange kept = plot->xAxis->range();
        ASSERT_TRUE(sim.command("grow 5").startsWith("ok"));
        const int fills = broken->fillCount();
        form.action("AUpdateRead")->trigger();
        ASSERT_TRUE(filledAfter(broken, fills));
        EXPECT_EQ(broken->chart()->drawnCount(), 315);
        EXPECT_EQ(plot->xAxis->range(), kept);

        // °C to °F in the units window: limits, bound and line are converted at the next redraw.
        form.action("itmDimensionsTune")->trigger();
        ASSERT_TRUE(TfrmDimensions::instance());
        const int before = bounded->fillCount();
        TfrmDimensions::instance()->findChild<QRadioButton *>("rbFahrenheit")->click();
        ASSERT_TRUE(filledAfter(bounded, before));
        EXPECT_NEAR(bound->data()->at(0)->value, 86, 1e-4);
        EXPECT_NEAR(bounded->chart()->scale().limits.upper, 257, 1e-9);
        measure::ReadingsFile file;
        ASSERT_TRUE(file.open(t.file("Data/240602_0800.bin"), bounded->chart()->process().recordWidth));
        const float first = std::bit_cast<float>(*file.pattern(0, 0));
        const auto line = drawnLine(bounded);
        ASSERT_FALSE(line.empty());
        EXPECT_NEAR(line.front().second, first * 1.8 + 32, 1e-3);
        TfrmDimensions::instance()->findChild<QRadioButton *>("rbCelsius")->click();
        TfrmDimensions::instance()->close();
        form.close();
    }
    EXPECT_TRUE(TfrmGraph::openWindows().isEmpty()); // the graphs went with the main window
}

TEST_F(GraphE2E, GraphSetFollowsDownloadsAndConvertsEachSeriesByItsOwnType)
{
    // Column 1 left out, so that series and channel positions differ; two columns on the right.
    t.write("Config/GrSet1", "[GrSet1]\r\nTitle=Recording\r\nG1=No\r\nG3Axis=Right\r\nG5Axis=Right\r\n");
    constexpr int kWidth = 6;
    const int channelOf[] = {1, 2, 3, 4, 5};
    const bool temperature[kWidth] = {true, true, false, false, false, true};
    {
        TForm1 form;
        showRecording(form);
        if (HasFatalFailure())
            return;
        const double start = *archive::GetTDT(t.file(kRecording + ".ini"));
        const double period = 10.0 / 86400;

        form.action("AGraphUnivers")->trigger();
        ASSERT_EQ(TfrmGraphUnivers::openWindows().size(), 1);
        TfrmGraphUnivers *w = TfrmGraphUnivers::openWindows().first();
        w->resize(1000, 600);
        ASSERT_TRUE(waitUntil([&] { return w->fillCount() > 0; }, 5000));
        ASSERT_EQ(w->windowTitle(), "Recording");
        ASSERT_EQ(w->chart()->seriesCount(), 5);

        // Every series against the readings file in the unit the series shows.
        const auto checkSeries = [&](qint64 count, bool fahrenheit) {
            const QByteArray bin = t.read(kRecording + ".bin");
            ASSERT_EQ(bin.size(), count * kWidth * 4);
            w->plot()->replot();
            for (int k = 0; k < 5; ++k) {
                const int c = channelOf[k];
                const auto convert = [&](float v) { return fahrenheit && temperature[c] ? v * 1.8 + 32 : double(v); };
                const Line file = lineOfFile(bin, kWidth, c, count, start, period, convert);
                Line drawn;
                for (const QCPGraphData &d : *w->chart()->series(k)->data())
                    drawn.emplace_back(d.key, d.value);
                EXPECT_TRUE(sameAsFile(drawn, file)) << "series " << k << " (channel " << c << ")";
                // Its value axis was ranged over what it now shows.
                const QCPRange axis = w->chart()->series(k)->valueAxis()->range();
                double lo = INFINITY, hi = -INFINITY;
                for (const auto &point : file)
                    if (!std::isnan(point.second)) {
                        lo = std::min(lo, point.second);
                        hi = std::max(hi, point.second);
                    }
                EXPECT_TRUE(axis.contains(lo) && axis.contains(hi))
                    << "series " << k << ": " << lo << " … " << hi << " outside " << axis.lower << " … " << axis.upper;
            }
            // The heat flow column with its error markers really breaks.
            bool broken = false;
            for (const QCPGraphData &d : *w->chart()->series(1)->data())
                broken |= std::isnan(d.value);
            EXPECT_TRUE(broken);
        };
        EXPECT_EQ(w->chart()->drawnCount(), 250);
        checkSeries(250, false);
        if (HasFatalFailure())
            return;

        // New readings (two of them error markers) through the main window's download.
        ASSERT_TRUE(sim.command("grow 60").startsWith("ok"));
        int fills = w->fillCount();
        form.action("AUpdateRead")->trigger(); // raises every refresh signal
        ASSERT_TRUE(waitUntil([&] { return w->fillCount() > fills; }, 5000));
        EXPECT_EQ(w->chart()->drawnCount(), 310);
        checkSeries(310, false);
        if (HasFatalFailure())
            return;

        // °C to °F in the units window: the temperature series convert, heat flow and humidity
        // (no unit group) keep their values.
        form.action("itmDimensionsTune")->trigger();
        ASSERT_TRUE(TfrmDimensions::instance());
        fills = w->fillCount();
        TfrmDimensions::instance()->findChild<QRadioButton *>("rbFahrenheit")->click();
        ASSERT_TRUE(waitUntil([&] { return w->fillCount() > fills; }, 5000));
        EXPECT_EQ(w->chart()->drawnCount(), 310);
        checkSeries(310, true);
        TfrmDimensions::instance()->findChild<QRadioButton *>("rbCelsius")->click();
        TfrmDimensions::instance()->close();
        EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('\n').toStdString();
        form.close();
    }
    EXPECT_TRUE(TfrmGraphUnivers::openWindows().isEmpty()); // the set went with the main window
}
