// A graph in the colours of the look, and copies of it on white whatever the look.
#include "charts/draw/chartoutput.h"
#include "graphfixture.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

// A dark look as far as a chart is concerned.
QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Base, QColor(0x1E2127u));
    p.setColor(QPalette::Text, QColor(0xE6E8EBu));
    p.setColor(QPalette::Window, QColor(0x2B2F36u));
    return p;
}

} // namespace

TEST_F(GraphFixture, ChartFollowsTheLookAndCopiesAreOnWhite)
{
    const QString ini = writeProcess("230305_1430", 50, 1, [](int, int i) { return float(i % 7); });
    TfrmGraph *g = open(ini, 0, "Ad1D1");
    charts::ChartPlot *plot = g->plot();
    g->setMeasureCursor(0, plot->xAxis->range().center());
    QCPItemStraightLine *cursor = nullptr;
    for (int i = 0; i < plot->itemCount(); ++i)
        if (auto *line = qobject_cast<QCPItemStraightLine *>(plot->item(i)))
            cursor = line;
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(plot->axisRect()->backgroundBrush().color(), plot->palette().color(QPalette::Base));
    EXPECT_EQ(g->chart()->series1()->pen().color(), QColor(0, 128, 0));

    g->setPalette(darkPalette()); // as a change of look reaches the window
    ASSERT_TRUE(waitUntil([&] { return plot->colours().background == QColor(0x1E2127u); }, 3000));
    const charts::ChartColours dark = plot->colours();
    EXPECT_EQ(plot->axisRect()->backgroundBrush().color(), dark.background);
    EXPECT_EQ(plot->xAxis->tickLabelColor(), QColor(0xE6E8EBu));
    EXPECT_EQ(plot->xAxis->basePen().color(), QColor(0xE6E8EBu));
    EXPECT_EQ(plot->yAxis->grid()->pen().color(), dark.grid);
    EXPECT_EQ(g->chart()->series1()->pen().color(), dark.line);
    EXPECT_EQ(cursor->pen().color(), dark.cursor);
    // What a chart draws stands out from its dark background, the dotted grid a little less.
    for (const QColor &c : {dark.foreground, dark.line, dark.low, dark.alert, dark.cursor})
        EXPECT_GT(std::abs(c.lightness() - dark.background.lightness()), 60) << c.name().toStdString();
    EXPECT_GT(std::abs(dark.grid.lightness() - dark.background.lightness()), 40);

    // A copy is drawn on paper, and the window keeps its look.
    charts::copyChart(plot, QString());
    const QImage copy = QGuiApplication::clipboard()->image();
    ASSERT_FALSE(copy.isNull());
    EXPECT_EQ(QColor(copy.pixel(2, 2)), QColor(Qt::white));
    EXPECT_EQ(plot->colours().background, dark.background);
    plot->replot();
    EXPECT_EQ(QColor(plot->grab().toImage().pixel(2, 2)), dark.background);
}
