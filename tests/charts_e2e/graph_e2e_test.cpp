// Column graphs opened from the main window on a process the simulated registrar is still
// recording (with error markers): the main window's download of new readings reaches them at
// their next redraw, which adds only the new readings and draws what a freshly opened window
// draws; a unit chosen in the units window converts them.
#include "harness.h"

#include "charts/ui/chartplot.h"
#include "charts/ui/columnchart.h"
#include "charts/ui/graph.h"
#include "measure/readingsfile.h"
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

} // namespace

TEST(GraphE2E, GraphsOfTheMainWindowFollowItsDownloadsAndTheUnitsWindow)
{
    TempFolder t;
    Simulator sim;
    ASSERT_TRUE(sim.start(qEnvironmentVariable("ZARVO_SOURCE") + "/tools/regsim/scenarios/recording-tft.json",
                          t.file("ttySIM"), t.file("sim.sock")));
    t.write("Zarvo32.ini", ("[Config]\r\nLangId=Eng\r\n[Ports]\r\nAutoScan=No\r\nCOM7=" + sim.link + "\r\n").toUtf8());
    t.write("Config/Alarm.ini", "[Max]\r\nA1D1_On=Yes\r\nA1D1_Val=30\r\n");
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(t.path());
    ScriptedPrompter prompter;
    {
        TForm1 form;
        form.createHistoryWindow();
        ASSERT_TRUE(waitUntil([&] { return form.link()->state().connected(); }, 5000));
        form.action("AUpdateRead")->trigger();
        const QString ini = t.file("Data/240602_0800.ini");
        ASSERT_TRUE(QFile::exists(ini));
        for (int i = 0; i < form.processList()->count() && !form.table()->shownPath().endsWith("240602_0800.ini"); ++i)
            form.selectIndex(i);
        ASSERT_TRUE(form.table()->shownPath().endsWith("240602_0800.ini"));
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
    QDir::setCurrent(oldCwd);
}
