/*
 * Turns a report description and the main window's table into a fixed snapshot, works out which
 * readings a time range selects, and reads report cells back through a data table model of its
 * own. makeSnapshot uses GetColNum to turn each used slot into a table column. ReportRows fills
 * its model from the snapshot's path, narrows the readings with selectRows and answers cell
 * requests. It caches the date text per day because consecutive readings share it.
 */
#include "reportdata.h"

#include "measure/aliases.h"
#include "measure/datatablemodel.h"
#include "reports/exportcells.h"

#include <cmath>

namespace reports {

int GetColNum(const TableCells &table, int adapter, int sensorIndex)
{
    // Out-of-range numbers give 0, which callers read as no column. Column 0 can never be a real
    // match because the search starts at column 2.
    if (adapter < 0 || adapter > 99 || sensorIndex < 0 || sensorIndex > 7)
        return 0;
    // Each decimal digit becomes a hex digit: adapter 23 gives 2 × 16 + 3 = 0x23.
    const auto code = uint8_t(adapter / 10 * 16 + adapter % 10);
    const QString name = measure::GetGaugeDisplayName(code, sensorIndex);
    // Columns 0 and 1 hold the date and time, so sensors are looked for from column 2 on. When
    // names repeat, the first match wins.
    for (int c = 2; c < table.columnCount; ++c)
        if (table.cell(c, 0) == name)
            return c;
    return 0;
}

ReportSnapshot makeSnapshot(int number, const ReportDescription &d, const TableCells &table,
                            const QString &iniPath, const QString &comment)
{
    ReportSnapshot s;
    s.number = number;
    s.title = d.title.isEmpty() ? defaultTitle(number) : d.title;
    if (d.addComment)
        s.comment = QString(comment).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.iniPath = iniPath;
    // The two heading rows are not readings; a table with fewer than two rows gives 0.
    s.readings = std::max(0, table.rowCount - 2);
    s.dateHeading = table.cell(0, 0);
    s.timeHeading = table.cell(1, 0);
    s.units = units::currentChoice();
    s.language = lang::current();
    for (const ReportSlot &slot : d.slots) {
        if (!slot.used)
            continue;
        // Slots number sensors from 1 and GetColNum from 0. A sensor missing from the table is
        // left out rather than printed empty.
        const int c = GetColNum(table, slot.adapter, slot.sensor - 1);
        if (c != 0)
            s.columns.push_back({c, table.cell(c, 0) + QStringLiteral(" (") + table.cell(c, 1) + QStringLiteral(")")});
    }
    return s;
}

QString noDataText()
{
    return tr2("Выбранный процесс не содержит данных для данного отчета", "The selected process has no data for this report");
}

QString buildingText() { return tr2("Построение отчета", "Building a Report"); }

RangeRows selectRows(const RowRange &range, double start, double period, int readings)
{
    RangeRows r;
    if (readings <= 0)
        return r;
    // Reading times are whole milliseconds; half of one absorbs the rounding of day counts.
    constexpr double kTolerance = 0.0005 / 86400.0;
    qint64 first = 0, last = readings - 1;
    // With a period, reading k is at start + k × period, so from and to become reading indexes.
    // For example, start 10, period 0.5, from 11 and to 12.2 give first ceil(2) = 2 and last
    // floor(4.4) = 4.
    if (period > 0) {
        if (range.from)
            first = qint64(std::ceil((*range.from - start - kTolerance) / period));
        if (range.to)
            last = qint64(std::floor((*range.to - start + kTolerance) / period));
    } else if ((range.from && start < *range.from - kTolerance) || (range.to && start > *range.to + kTolerance)) {
        return r;
    }
    // Open bounds, or bounds outside the process, are clamped to the readings there are.
    first = std::max<qint64>(first, 0);
    last = std::min<qint64>(last, readings - 1);
    if (last < first)
        return r;
    const int every = std::max(1, range.every);
    r.first = int(first);
    // Counts the indexes first, first + every, … up to last. In the example above with every 2,
    // that is (4 − 2) / 2 + 1 = 2 rows: readings 2 and 4.
    r.count = int((last - first) / every + 1);
    return r;
}

ReportRows::ReportRows(const ReportSnapshot &snapshot, const RowRange &range)
    : m_snapshot(snapshot), m_model(std::make_unique<measure::DataTableModel>())
{
    // The snapshot's units and reading count are handed to the model before it is filled.
    m_model->freeze(snapshot.units, snapshot.readings);
    // The rows are usable only when the path is set, the file had readings, and the model then
    // reports showing that same path.
    m_ok = !snapshot.iniPath.isEmpty()
           && m_model->fill(snapshot.iniPath).status != measure::DataTableModel::FillStatus::NoReadings
           && m_model->shownPath() == snapshot.iniPath;
    // The table may have shown fewer readings than the file holds now, never more.
    const int readings = m_ok ? std::min(snapshot.readings, m_model->gridRowCount() - 2) : 0;
    // start() and period() come from the model, so they are read only after fill. A failed open
    // gives 0 readings and therefore no rows.
    const RangeRows rows = selectRows(range, start(), period(), readings);
    m_first = rows.first;
    m_count = rows.count;
    // Kept at least 1 so that reading(row) steps forward even for a zero or negative every.
    m_every = std::max(1, range.every);
}

ReportRows::~ReportRows() = default;

double ReportRows::start() const { return m_model->start(); }
double ReportRows::period() const { return m_model->period(); }
bool ReportRows::timeWithSeconds() const { return period() < 1.0 / 1440; }

QString ReportRows::cell(int row, int column) const
{
    // Grid rows 0 and 1 are headings, so reading k is grid row k + 2.
    const int gridRow = reading(row) + 2;
    if (column == 0) {
        // The day as the table's date text rounds it: to the millisecond.
        const qint64 day = qint64(std::floor(std::llround(time(row) * 86400000.0) / 86400000.0));
        if (day != m_dateDay) {
            m_dateText = m_model->cellText(0, gridRow);
            m_dateDay = day;
        }
        return m_dateText;
    }
    if (column == 1)
        return m_model->cellText(1, gridRow);
    const size_t i = size_t(column - 2);
    // Columns past the snapshot's list give an empty text.
    return i < m_snapshot.columns.size() ? m_model->cellText(m_snapshot.columns[i].tableColumn, gridRow) : QString();
}

void ReportRows::appendCell(QByteArray &out, int row, int column) const
{
    const int gridRow = reading(row) + 2;
    if (column > 1) {
        const size_t i = size_t(column - 2);
        if (i < m_snapshot.columns.size())
            m_model->appendValueText(out, m_snapshot.columns[i].tableColumn - 2, reading(row));
        return;
    }
    // Both rounded to the millisecond first, as the table's texts are.
    const DaySecond t = daySecondOf(time(row));
    if (column == 0) {
        if (t.day != m_dateBytesDay) {
            m_dateBytes = m_model->cellText(0, gridRow).toUtf8();
            m_dateBytesDay = t.day;
        }
        out += m_dateBytes;
        return;
    }
    const qint64 second = t.second;
    // Writes a value from 0 to 99 as two digits.
    const auto two = [](char *to, qint64 v) {
        to[0] = char('0' + v / 10);
        to[1] = char('0' + v % 10);
    };
    char text[8];
    // For example, second 45296 gives 12:34, or 12:34:56 when readings are less than a minute
    // apart.
    two(text, second / 3600);
    text[2] = ':';
    two(text + 3, second / 60 % 60);
    if (timeWithSeconds()) {
        text[5] = ':';
        two(text + 6, second % 60);
        out.append(text, 8);
    } else {
        out.append(text, 5);
    }
}

} // namespace reports
