// What a report prints, fixed when it is built: the process, how many of its readings, the
// heading texts and the comment as the main window showed them, the units and the language
// of that moment. A download appending readings, a unit change or another selected process
// later never changes a report being previewed or exported.
// ReportRows reads the rows through a data table model of its own on that process, so every
// cell equals the table's cell text; one ReportRows is used by one thread at a time (the
// preview has one, every export builds its own on its job).
#pragma once

#include "base/lang.h"
#include "measure/units.h"
#include "reports/reportsini.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace measure {
class DataTableModel;
}

namespace reports {

// The cells of a data table (the main window's grid or a model): column, row -> text.
struct TableCells
{
    std::function<QString(int column, int row)> cell;
    int columnCount = 0;
    int rowCount = 0; // grid rows, two heading rows included
};

// The table column of sensor `sensorIndex` (0...7) of adapter `adapter` (1...33): the first
// column from 2 on whose row-0 cell is that sensor's display name; 0 when there is none.
// The adapter number becomes its code (12 -> 0x12) before the name is built.
int GetColNum(const TableCells &table, int adapter, int sensorIndex);

struct ReportColumn
{
    int tableColumn = 0;
    QString heading; // row-0 cell + " (" + row-1 cell + ")"
};

struct ReportSnapshot
{
    int number = 1;
    QString title;
    QString comment; // line breaks as '\n'
    QString iniPath;
    int readings = 0; // rows of the table when built, headings not counted
    QString dateHeading, timeHeading;
    std::vector<ReportColumn> columns;
    units::Choice units;
    lang::Index language = lang::Russian;
};

// Resolves the description's columns against the table (slot order, missing sensors skipped)
// and takes the title, the comment (only when the description asks for it) and the headings.
// The language and units are the current ones. An empty column list means no data.
ReportSnapshot makeSnapshot(int number, const ReportDescription &description, const TableCells &table,
                            const QString &iniPath, const QString &comment);

QString noDataText(); // "The selected process has no data for this report"
QString buildingText(); // "Building a Report"

// Narrows the rows: readings timed from `from` to `to` inclusive, every `every`-th from the
// first in range.
struct RowRange
{
    std::optional<double> from, to; // day counts
    int every = 1;
};

class ReportRows
{
public:
    // Opens the snapshot's process; false from ok() when its readings cannot be read.
    explicit ReportRows(const ReportSnapshot &snapshot, const RowRange &range = {});
    ~ReportRows();
    ReportRows(const ReportRows &) = delete;
    ReportRows &operator=(const ReportRows &) = delete;

    bool ok() const { return m_ok; }
    const ReportSnapshot &snapshot() const { return m_snapshot; }
    int count() const { return m_count; }
    int columns() const { return int(m_snapshot.columns.size()); }
    int reading(int row) const { return m_first + row * m_every; }
    double start() const;
    double period() const;
    double time(int row) const { return start() + reading(row) * period(); }
    bool timeWithSeconds() const;

    // Cell texts of report row `row`: 0 the date, 1 the time, 2 + i report column i.
    QString cell(int row, int column) const;
    // The same text appended as UTF-8: the date made once a day, the time from its whole
    // parts and the values without a QString, for the writers that stream bytes.
    void appendCell(QByteArray &out, int row, int column) const;
    // The first and last time of the whole process (the default range).
    double firstTime() const { return start(); }
    double lastTime() const { return start() + std::max(0, m_snapshot.readings - 1) * period(); }

private:
    ReportSnapshot m_snapshot;
    std::unique_ptr<measure::DataTableModel> m_model;
    bool m_ok = false;
    // Readings of one day share the date text; exports ask for it a million times.
    mutable qint64 m_dateDay = -1;
    mutable QString m_dateText;
    mutable qint64 m_dateBytesDay = -1;
    mutable QByteArray m_dateBytes;
    int m_first = 0;
    int m_every = 1;
    int m_count = 0;
};

// The readings [first, first + count × every) that a range selects among `readings` timed
// start + k × period.
struct RangeRows
{
    int first = 0;
    int count = 0;
};
RangeRows selectRows(const RowRange &range, double start, double period, int readings);

} // namespace reports
