// The data table of one process as a model that formats cells on demand: nothing is stored
// per cell, the values are read from the readings file (in blocks, on demand) and written as
// text only when a cell is shown or copied, so a process of millions of readings opens at once
// and a refill of a growing process only extends the row count.
//
// Two views of the same data:
// - the grid (cellText, gridColumnCount, gridRowCount): two heading rows (sensor name;
//   type name and unit), then one row per reading; column 0 the date, column 1 the time,
//   then one column per active channel. Copies, reports and the command-line program use it.
// - the item model: rows are the readings and columns the channels; the two heading rows
//   are the horizontal header (DisplayRole and SecondLineRole) and the date and time columns
//   the vertical header (DisplayRole date, SecondLineRole time).
// UI thread (or the one thread that owns it).
#pragma once

#include "archive/procfile.h"
#include "measure/readingsfile.h"
#include "measure/units.h"

#include <QAbstractTableModel>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace measure {

class DataTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int SecondLineRole = Qt::UserRole + 1;

    enum class FillStatus {
        Filled,      // rows were added, removed or written anew
        Unchanged,   // same process, no new readings (headings renewed)
        NoReadings,  // the readings file cannot be opened; nothing changed
        BadStartDate, // the start is not a calendar date; nothing changed
        Refill       // appendRows cannot add the rows (see there); nothing changed
    };
    struct FillOutcome
    {
        FillStatus status = FillStatus::Unchanged;
        bool incremental = false;
        int oldRowCount = 2; // grid rows before the fill (2 for a fill from scratch)
    };

    explicit DataTableModel(QObject *parent = nullptr);
    ~DataTableModel() override;

    // Readings up to `end` now count in the process shown, as a commit that appended them to
    // the pair in place says: they are added from the readings file already open, the
    // parameters are not read again. Refill, with nothing changed, when no process is shown,
    // the readings file at its path is another one now, or end lies below the rows shown (the
    // process got shorter): fill then.
    FillOutcome appendRows(qint64 end);
    // Fills from a process parameters file. The same file as last time refills in place
    // (only readings beyond the previous row count are new); another file, a changed channel
    // layout or a pending full-refill request of the units settings fills from scratch.
    FillOutcome fill(const QString &iniPath);
    // The user gave up on a process whose readings file cannot be opened: another process
    // shows its headings without readings (never the old values under new headings), and
    // the next fill of it starts from scratch. The process already shown stays as it is.
    void abandonFill(const QString &iniPath);
    // Empty table (no process); the readings file is released.
    void clear();

    // A fixed view for a report: values in the given units whatever the units window does
    // later (its refill request is left to the main table), and at most rowLimit readings
    // however far a download has grown the process since. Set before the first fill.
    void freeze(const units::Choice &choice, int rowLimit);

    QString shownPath() const { return m_path; }
    // What is wrong with the process files shown ("keys missing: StartYear, Point", "the
    // readings file holds 3 of 10 readings"); empty when they are whole.
    QString damage() const { return m_damage; }
    QString readingsPath() const { return m_file->path(); }
    // The readings file of the last fill, opened together with the parameters it was filled from.
    const ReadingsFile &readings() const { return *m_file; }
    double start() const { return m_start; }
    double period() const { return m_period; }
    const std::vector<archive::Channel> &channels() const { return m_channels; }
    // The adapter table of the process shown (settings windows look up sensor types in it);
    // empty when no process is shown.
    const archive::AdapterTable &adapterTable() const { return m_table; }

    // The grid.
    int gridColumnCount() const { return int(m_channels.size()) + 2; }
    int gridRowCount() const { return m_point + 2; }
    QString cellText(int column, int row) const;
    QString headingText(int column, int row) const; // rows 0 and 1
    QString dateText(int reading) const;
    QString timeText(int reading) const;
    // "..." for an error reading and for a reading the readings file does not hold (a file
    // shorter than the process says).
    QString valueText(int channel, int reading) const;
    // valueText appended as UTF-8 (exports write millions of them).
    void appendValueText(QByteArray &out, int channel, int reading) const;

    // QAbstractTableModel: the body, readings × channels.
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Heading
    {
        QString name;
        QString typeAndUnit;
    };
    void setChannels(const archive::AdapterTable &table);

    QString m_path;
    std::unique_ptr<ReadingsFile> m_file;
    archive::AdapterTable m_table;
    std::vector<archive::Channel> m_channels;
    std::vector<Heading> m_headings;
    double m_start = 0;
    double m_period = 0;
    int m_point = 0;
    QString m_damage;
    bool m_fullRefillPending = false;
    std::optional<units::Choice> m_frozenUnits;
    int m_rowLimit = -1;
};

} // namespace measure
