// Column graphs open on a process the simulated registrar is still recording (with error
// markers): a download of new readings reaches them at their next redraw, which adds only the
// new readings and draws what a freshly opened window draws; a unit change converts them.
#include "harness.h"

#include "base/paths.h"
#include "base/refreshsignals.h"
#include "charts/ui/chartplot.h"
#include "charts/ui/columnchart.h"
#include "charts/ui/graph.h"
#include "measure/readingsfile.h"
#include "measure/units.h"

#include <QDir>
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

TfrmGraph *openGraph(const QString &ini, int position)
{
    TfrmGraph *g = TfrmGraph::open(nullptr, ini, position, "head", "type");
    g->resize(800, 500);
    EXPECT_TRUE(waitUntil([&] { return g->fillCount() > 0; }, 5000));
    return g;
}

// The next poll that sees the raised signal: exactly one fill later.
bool nextFill(TfrmGraph *g, int before) { return waitUntil([&] { return g->fillCount() > before; }, 5000) && g->fillCount() == before + 1; }

} // namespace

TEST(GraphE2E, RecordingProcessGrowsIntoOpenGraphsAndUnitsFollow)
{
    Bench b;
    ASSERT_TRUE(b.open("recording-tft.json"));
    const int units0 = units::current(units::Temperature);
    paths::setProgramFolder(b.t.path());
    b.t.write("Config/Alarm.ini", "[Max]\r\nA1D1_On=Yes\r\nA1D1_Val=30\r\n");
    b.download();
    const QString ini = b.t.file("Data/240602_0800.ini");
    ASSERT_TRUE(QFile::exists(ini));
    const double start = *archive::GetTDT(ini);
    const double period = 10.0 / 86400;

    // Channel 0: temperature with an upper bound; channel 2: heat flow with error markers.
    TfrmGraph *bounded = openGraph(ini, 0);
    TfrmGraph *broken = openGraph(ini, 2);
    ASSERT_EQ(bounded->chart()->drawnCount(), 250);
    const auto hasBreak = [](const std::vector<std::pair<double, double>> &line) {
        return std::any_of(line.begin(), line.end(), [](const auto &p) { return std::isnan(p.second); });
    };
    EXPECT_TRUE(hasBreak(drawnLine(broken)));

    ASSERT_TRUE(b.sim.command("grow 60").startsWith("ok"));
    const int fillsA = bounded->fillCount(), fillsB = broken->fillCount();
    b.download(); // raises every refresh signal
    ASSERT_TRUE(nextFill(bounded, fillsA));
    ASSERT_TRUE(nextFill(broken, fillsB));
    EXPECT_EQ(bounded->chart()->drawnCount(), 310);
    EXPECT_EQ(bounded->chart()->store().count(), 310);
    EXPECT_NEAR(bounded->plot()->xAxis->range().upper, start + 309 * period, 1e-9); // the time axis follows
    const QCPGraph *bound = bounded->chart()->series4();
    ASSERT_EQ(bound->data()->size(), 2);
    EXPECT_NEAR(bound->data()->at(1)->key, start + 309 * period, 1e-9); // the bound line stretches
    for (TfrmGraph *g : {bounded, broken}) {
        TfrmGraph *fresh = openGraph(ini, g == bounded ? 0 : 2);
        EXPECT_TRUE(sameLine(drawnLine(g), drawnLine(fresh)));
        fresh->close();
    }

    // A stretched time axis stays as the user left it while readings arrive.
    charts::ChartPlot *plot = broken->plot();
    QWheelEvent wheel(QPointF(plot->axisRect()->center()), plot->mapToGlobal(QPointF(plot->axisRect()->center())),
                      QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(plot, &wheel);
    const QCPRange kept = plot->xAxis->range();
    ASSERT_TRUE(b.sim.command("grow 5").startsWith("ok"));
    const int fills = broken->fillCount();
    b.download();
    ASSERT_TRUE(nextFill(broken, fills));
    EXPECT_EQ(broken->chart()->drawnCount(), 315);
    EXPECT_EQ(plot->xAxis->range(), kept);

    // °C to °F: limits, bound and line are converted at the next redraw, nothing is read again.
    const int before = bounded->fillCount();
    units::setCurrent(units::Temperature, units::Fahrenheit);
    SetRefreshEvents();
    ASSERT_TRUE(nextFill(bounded, before));
    EXPECT_NEAR(bound->data()->at(0)->value, 86, 1e-4);
    EXPECT_NEAR(bounded->chart()->scale().limits.upper, 257, 1e-9);
    measure::ReadingsFile file;
    ASSERT_TRUE(file.open(b.t.file("Data/240602_0800.bin"), bounded->chart()->process().recordWidth));
    const float first = std::bit_cast<float>(*file.pattern(0, 0));
    const auto line = drawnLine(bounded);
    ASSERT_FALSE(line.empty());
    EXPECT_NEAR(line.front().second, first * 1.8 + 32, 1e-3);
    units::setCurrent(units::Temperature, units0);
    bounded->close();
    broken->close();
}
