// Main window: the column graph of the table's current column, the graph sets of the table's
// process and the graph scales window.
#include "formmain.h"

#include "base/failuretexts.h"
#include "base/generalstatus.h"
#include "base/lang.h"
#include "base/prompter.h"
#include "charts/ui/graph.h"
#include "charts/ui/graphunivers.h"
#include "charts/ui/scaletune.h"
#include "measure/datatablemodel.h"
#include "measure/ui/datatable.h"

void TForm1::AGraphExecute()
{
    try {
        // Columns 0 and 1 are the date and the time; a graph needs two readings.
        if (StringGrid1->selectionRect().left() < 2 || StringGrid1->rowCount() < 4)
            return;
        status::panel(tr2("Построение графиков, подождите", "Construction of graph, please wait"));
        const int column = StringGrid1->currentColumn();
        const QString name = StringGrid1->cellText(column, 0);
        const QString type = StringGrid1->cellText(column, 1);
        TfrmGraph::open(this, StringGrid1->shownPath(), column - 2, name, type);
        SetStatusBarGeneral(tr2("Построен график \"", "Graph plotted \"") + name + QStringLiteral("\" (") + type
                            + QStringLiteral(")"));
    } catch (...) {
        reportException(failureText("Form1::AGraphExecute"));
    }
}

void TForm1::AGraphUniversExecute()
{
    try {
        // Two heading rows and at least two readings.
        if (StringGrid1->rowCount() <= 3)
            return;
        status::panel(tr2("Построение графиков, подождите", "Construction of graph, please wait"));
        TfrmGraphUnivers::open(this, StringGrid1->shownPath());
        SetStatusBarGeneral(tr2("Построены графики по нескольким столбцам", "Graphs plotted on multiple columns"));
    } catch (...) {
        reportException(failureText("Form1::AGraphUniversExecute"));
    }
}

void TForm1::itmScaleTuneClick()
{
    TfrmScaleTune::open(this, [this]() -> const archive::AdapterTable & {
        return StringGrid1->tableModel()->adapterTable();
    });
}
