// The main window's column graph, graph set and graph scales commands.
#include "programfolder.h"

#include "charts/draw/columnchart.h"
#include "charts/ui/graph.h"
#include "charts/ui/graphunivers.h"
#include "charts/draw/setchart.h"
#include "charts/ui/scaletune.h"
#include "measure/ui/datatable.h"
#include "shell/formmain.h"
#include "shell/status.h"
#include "shell/statusbar.h"

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>

TEST_F(ProgramFolder, GraphOfTheCurrentColumn)
{
    settings("[Config]\r\nLangId=Eng\r\n");
    addProcess("230301_1430", 1, 1);
    addProcess("230302_1430", 2, 5);
    TForm1 form;
    form.createHistoryWindow();
    measure::DataTable *table = form.table();
    // The latest process is shown at start: its five readings plus two more rows make 7.
    ASSERT_TRUE(waitFor([&] { return table->rowCount() == 7; }));
    QAction *graph = form.action("AGraph");
    EXPECT_TRUE(graph->isEnabled());

    // The date column is part of the selection: nothing.
    QTest::mouseClick(table->verticalHeader()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(5, table->verticalHeader()->sectionViewportPosition(0) + 3));
    // A click on the first row header selects a range whose left edge is below column 2, so the
    // date column is included.
    ASSERT_LT(table->selectionRect().left(), 2);
    graph->trigger();
    EXPECT_TRUE(TfrmGraph::openWindows().isEmpty());

    // Model index (1, 1) becomes table column 3, so the table's columns run two ahead of the
    // model's.
    table->setCurrentIndex(table->model()->index(1, 1));
    ASSERT_EQ(table->currentColumn(), 3);
    graph->trigger();
    ASSERT_EQ(TfrmGraph::openWindows().size(), 1);
    TfrmGraph *g = TfrmGraph::openWindows().first();
    EXPECT_EQ(g->header()->text(), "Graphic Ad1D2, Humidity, %");
    EXPECT_EQ(form.statusBar1()->generalText(), "Graph plotted \"Ad1D2\" (Humidity, %)");
    // The note while building goes to the panel only, never to the history.
    const QStringList lines = form.history()->lines();
    EXPECT_TRUE(lines.last().endsWith("Graph plotted \"Ad1D2\" (Humidity, %)"));
    EXPECT_TRUE(lines.filter("Construction of graph").isEmpty());
    // The chart draws on its own schedule; the wait ends once all five readings are drawn.
    ASSERT_TRUE(waitFor([&] { return g->chart()->drawnCount() == 5; }));
    // 19 is the third field of the Adapter01 line that processIni writes.
    EXPECT_EQ(g->chart()->process().channel->type, 19);

    // A process of one reading has no graph.
    form.selectIndex(0);
    // One reading plus the two extra rows makes 3.
    ASSERT_TRUE(waitFor([&] { return table->rowCount() == 3; }));
    table->setCurrentIndex(table->model()->index(0, 0));
    graph->trigger();
    // Still the single window from before: no new graph was opened.
    EXPECT_EQ(TfrmGraph::openWindows().size(), 1);
    form.close();
}

TEST_F(ProgramFolder, GraphSetsOfTheTablesProcess)
{
    settings("[Config]\r\nLangId=Eng\r\n");
    addProcess("230301_1430", 2, 1);
    addProcess("230302_1430", 3, 4);
    TForm1 form;
    form.createHistoryWindow();
    ASSERT_TRUE(waitFor([&] { return form.table()->rowCount() == 6; }));
    QAction *sets = form.action("AGraphUnivers");
    sets->trigger();
    sets->trigger();
    // Each trigger opens its own window; none is reused.
    ASSERT_EQ(TfrmGraphUnivers::openWindows().size(), 2) << "any number of windows";
    TfrmGraphUnivers *w = TfrmGraphUnivers::openWindows().first();
    // readings stores two values per reading, so the set carries two channels.
    EXPECT_EQ(w->chart()->channels().size(), 2u);
    // The second process has four readings, and all four must be drawn.
    ASSERT_TRUE(waitFor([&] { return w->chart()->drawnCount() == 4; }));
    EXPECT_EQ(form.statusBar1()->generalText(), "Graphs plotted on multiple columns");
    EXPECT_TRUE(form.history()->lines().filter("Construction of graph").isEmpty());

    // A process of one reading (three table rows) gets none.
    form.selectIndex(0);
    ASSERT_TRUE(waitFor([&] { return form.table()->rowCount() == 3; }));
    sets->trigger();
    // Still two windows: the one-reading process added none.
    EXPECT_EQ(TfrmGraphUnivers::openWindows().size(), 2);
    form.close();
}

TEST_F(ProgramFolder, ScalesWindowLooksUpTheTablesAdapters)
{
    settings("[Config]\r\nLangId=Eng\r\n");
    addProcess("230301_1430", 1, 3);
    TForm1 form;
    ASSERT_TRUE(waitFor([&] { return form.table()->rowCount() == 5; }));
    form.action("itmScaleTune")->trigger();
    TfrmScaleTune *w = TfrmScaleTune::instance();
    ASSERT_TRUE(w);
    // The scale field names the adapter from the table's process, with its range.
    EXPECT_EQ(w->findChild<QLineEdit *>("Edit2")->text(), "Humidity: 0...+100");
    EXPECT_EQ(form.statusBar1()->generalText(), "Adjustment of Scales of Graphs");
    w->close();
    form.close();
}
