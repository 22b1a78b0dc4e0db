// A small process for the report tests: adapter 1 with three temperature sensors and
// adapter 12 with one humidity sensor, five readings ten seconds apart, error readings among
// them; and the main table's cells of it, from which reports are built.
#pragma once

#include "processfixture.h"

#include <QDir>

#include "measure/datatablemodel.h"
#include "reports/reportdata.h"

struct ReportFixture : ProcessFixture
{
    QString ini;
    measure::DataTableModel table;

    explicit ReportFixture(int readings = 5)
    {
        ini = writeIni("230305_1430", readings, "10 sec", {"Adapter01=0,0,0,0", "Adapter18=0,19"});
        std::vector<uint32_t> values;
        for (int r = 0; r < readings; ++r) {
            values.push_back(r == 1 ? 0xFFFFFFFFu : f(20.0f + r));
            values.push_back(f(-1.5f - r));
            values.push_back(f(100.0f));
            values.push_back(r == 3 ? 0x7E967612u : f(55.25f + r));
        }
        writeBin("230305_1430", values);
        QDir().mkpath(dir.file("Config"));
        table.fill(ini);
    }

    reports::TableCells cells() const
    {
        return {[this](int c, int r) { return table.cellText(c, r); }, table.gridColumnCount(), table.gridRowCount()};
    }

    // A report of the given slots (adapter, sensor), everything else off.
    static reports::ReportDescription description(std::initializer_list<std::pair<int, int>> slots,
                                                  const QString &title = QString())
    {
        reports::ReportDescription d;
        d.title = title;
        size_t i = 0;
        for (const auto &[adapter, sensor] : slots)
            d.slots[i++] = {true, adapter, sensor};
        return d;
    }

    reports::ReportSnapshot snapshot(std::initializer_list<std::pair<int, int>> slots, const QString &title = QString(),
                                     const QString &comment = QString()) const
    {
        reports::ReportDescription d = description(slots, title);
        d.addComment = !comment.isEmpty();
        return reports::makeSnapshot(1, d, cells(), ini, comment);
    }
};
