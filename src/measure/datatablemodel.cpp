/*
 * Table model of one process's readings: each row is a reading and each column an active channel.
 * cellText lays these out on a grid with two heading rows and two leading date and time columns,
 * for the view and the clipboard. fill reads the parameters and reopens the readings file while
 * the pair is held. It then either resets the model or, for the same path and channel layout,
 * updates it in place with row inserts or removals. appendRows only grows the rows after a commit.
 * m_point is the row count and bounds every value read.
 */
#include "datatablemodel.h"

#include "archive/archivelock.h"
#include "archive/prockeys.h"
#include "measure/aliases.h"
#include "measure/sensortypes.h"
#include "measure/units.h"
#include "base/datetime.h"
#include "base/inifile.h"
#include "base/lang.h"

#include <QStringList>
#include <bit>
#include <climits>

namespace measure {
namespace {

// Adapter, sensor and type are compared position by position; names are not, so renaming a sensor
// still allows an incremental fill.
bool sameLayout(const std::vector<archive::Channel> &a, const std::vector<archive::Channel> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].adapterCode != b[i].adapterCode || a[i].sensor != b[i].sensor || a[i].type != b[i].type)
            return false;
    return true;
}

// The keys a process cannot be shown rightly without, missing from its parameters file.
QStringList missingKeys(const IniFile &ini)
{
    QStringList out;
    // A value of only spaces counts as missing, because of trimmed.
    for (const QString &k : {archive::key::StartDay, archive::key::StartMonth, archive::key::StartYear,
                             archive::key::StartTime, archive::key::Period, archive::key::Point})
        if (ini.readString(archive::key::ProcParam, k).trimmed().isEmpty())
            out << k;
    return out;
}

} // namespace

DataTableModel::DataTableModel(QObject *parent)
    : QAbstractTableModel(parent), m_file(std::make_unique<ReadingsFile>())
{
}

DataTableModel::~DataTableModel() = default;

void DataTableModel::setChannels(const archive::AdapterTable &table)
{
    // Every channel that occupies a value in the records gets a column, a sensor of an
    // unknown type too (headed "Unknown type"), so values never slide under the wrong heading.
    m_table = table;
    // Headings are built in channel order, so heading c belongs to value column c.
    m_channels = archive::activeChannels(table);
    m_headings.clear();
    m_headings.reserve(m_channels.size());
    for (const archive::Channel &ch : m_channels)
        m_headings.push_back({GetGaugeDisplayName(ch.adapterCode, ch.sensor),
                              GetGaugeTypeName(ch.type) + QStringLiteral(", ") + GetGaugeDimension(ch.type)});
}

DataTableModel::FillOutcome DataTableModel::fill(const QString &iniPath)
{
    FillOutcome out;
    // Parameters and readings of one pair: a commit waits until both are read and opened.
    std::optional<archive::HeldPair> pair(std::in_place, iniPath);
    IniFile ini(pair->iniPath());
    const std::optional<double> start = archive::GetTDT(ini);
    if (!start) {
        out.status = FillStatus::BadStartDate;
        return out;
    }
    archive::AdapterTable table;
    archive::GaugeTypeFill(ini, table);
    const double period = archive::readPeriod(ini);
    const std::vector<archive::Channel> channels = archive::activeChannels(table);

    // A request survives a fill that fails, so the retry still writes everything anew.
    if (!m_frozenUnits && units::takeFullRefillRequest())
        m_fullRefillPending = true;

    // Reopened at every fill: a download may have replaced the file since.
    auto file = std::make_unique<ReadingsFile>();
    // On failure the model keeps its old file and rows; only the status tells the caller.
    if (!file->open(pair->binPath(), int(channels.size()))) {
        out.status = FillStatus::NoReadings;
        return out;
    }

    // Without its Point key a process shows the readings its file holds.
    const QStringList missing = missingKeys(ini);
    // Without Point, the record count is used, capped to INT_MAX; otherwise table.point, with a
    // negative value taken as 0.
    int point = missing.contains(archive::key::Point) ? int(std::min<qint64>(file->recordCount(), INT_MAX))
                                                      : std::max(0, table.point);
    QStringList damage;
    if (!missing.isEmpty())
        damage << tr2("нет ключей: ", "keys missing: ") + missing.join(QStringLiteral(", "));
    // Example: Point 500 and a file of 480 records report "480 of 500", but point stays 500;
    // valueText shows "..." for rows the file gives no value for.
    if (channels.empty())
        damage << tr2("нет датчиков", "no sensors");
    else if (file->recordCount() < point)
        damage << tr2("файл данных содержит %1 из %2 показаний", "the readings file holds %1 of %2 readings")
                      .arg(file->recordCount())
                      .arg(point);
    // Replaced at every fill that gets this far, empty when nothing is wrong; a fill that fails
    // earlier leaves the previous text.
    m_damage = damage.join(QStringLiteral("; "));
    // The hold ends here, before any model signal, so views that redraw on those signals read
    // without the pair held.
    pair.reset();
    // A negative m_rowLimit means no cap; with a limit of 1000, a point of 1500 shows 1000 rows.
    if (m_rowLimit >= 0 && point > m_rowLimit)
        point = m_rowLimit;
    // Clearing the pending flag right after this test means a single fill that gets this far
    // consumes one full-refill request.
    out.incremental = iniPath == m_path && !m_fullRefillPending && sameLayout(channels, m_channels);
    m_fullRefillPending = false;

    if (!out.incremental) {
        beginResetModel();
        m_path = iniPath;
        m_file = std::move(file);
        setChannels(table);
        m_start = *start;
        m_period = period;
        m_point = point;
        endResetModel();
        // A reset reports the two heading rows as the old grid row count.
        out.oldRowCount = 2;
        out.status = FillStatus::Filled;
        return out;
    }

    // Taken before m_point changes, so the status below can compare against it.
    out.oldRowCount = gridRowCount();
    m_file = std::move(file);
    setChannels(table); // names and language may have changed
    m_start = *start;
    m_period = period;
    if (!m_channels.empty())
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, int(m_channels.size()) - 1);

    // Example: with m_point 100, a point of 120 inserts rows 100..119, and a point of 90 removes
    // rows 90..99.
    if (point > m_point) {
        beginInsertRows(QModelIndex(), m_point, point - 1);
        m_point = point;
        endInsertRows();
    } else if (point < m_point) {
        beginRemoveRows(QModelIndex(), point, m_point - 1);
        m_point = point;
        endRemoveRows();
    }
    // Values already shown are formatted again when next drawn (the file may be new).
    if (m_point > 0 && !m_channels.empty())
        Q_EMIT dataChanged(index(0, 0), index(m_point - 1, int(m_channels.size()) - 1), {Qt::DisplayRole});
    // Unchanged means only that the row count stayed; the values were still marked changed above.
    out.status = gridRowCount() == out.oldRowCount ? FillStatus::Unchanged : FillStatus::Filled;
    return out;
}

DataTableModel::FillOutcome DataTableModel::appendRows(qint64 end)
{
    FillOutcome out;
    out.incremental = true;
    out.oldRowCount = gridRowCount();
    // A refill is needed when no process is loaded, when end is below the rows shown (the readings
    // shrank), or when the file at the readings path is not the one that is open.
    if (m_path.isEmpty() || end < m_point || !m_file->samePlaceAs(archive::readingsPath(m_path))) {
        out.status = FillStatus::Refill;
        return out;
    }
    // Example: end 5000 with a limit of 3000 gives 3000; with no limit, end is only capped to
    // INT_MAX.
    const int point = int(std::min<qint64>(m_rowLimit >= 0 ? std::min<qint64>(end, m_rowLimit) : end, INT_MAX));
    if (point <= m_point) {
        out.status = FillStatus::Unchanged;
        return out;
    }
    m_file->followGrowth();
    beginInsertRows(QModelIndex(), m_point, point - 1);
    m_point = point;
    endInsertRows();
    out.status = FillStatus::Filled;
    return out;
}

void DataTableModel::abandonFill(const QString &iniPath)
{
    // The failed fill was for the process already shown, so its rows stay. Any other process gets
    // its headings with no rows, its columns showing even though its readings could not be read.
    if (iniPath == m_path && !m_path.isEmpty())
        return;
    IniFile ini(iniPath);
    archive::AdapterTable table;
    archive::GaugeTypeFill(ini, table);
    beginResetModel();
    m_path.clear();
    m_file->close();
    setChannels(table);
    m_point = 0;
    endResetModel();
}

void DataTableModel::clear()
{
    beginResetModel();
    m_path.clear();
    m_file->close();
    m_channels.clear();
    m_headings.clear();
    m_table = {};
    m_point = 0;
    m_damage.clear();
    m_start = m_period = 0;
    endResetModel();
}

void DataTableModel::freeze(const units::Choice &choice, int rowLimit)
{
    // While frozen, valueText and appendValueText use this choice, and fill leaves the full-refill
    // request for others to take.
    m_frozenUnits = choice;
    m_rowLimit = rowLimit;
}

QString DataTableModel::headingText(int column, int row) const
{
    if (column == 0)
        return row == 0 ? tr2("Дата", "Date") : tr2("д.м.г", "d:m:y");
    if (column == 1)
        return row == 0 ? tr2("Время", "Time") : tr2("час:мин", "h:m");
    const size_t c = size_t(column - 2);
    // column < 2 can only be a negative column here, since 0 and 1 returned above.
    if (column < 2 || c >= m_headings.size())
        return {};
    return row == 0 ? m_headings[c].name : m_headings[c].typeAndUnit;
}

QString DataTableModel::dateText(int reading) const { return dt::dateDMY(m_start + reading * m_period); }

QString DataTableModel::timeText(int reading) const
{
    const double t = m_start + reading * m_period;
    // Periods of a minute (1/1440 day) or more show hours and minutes; a 30-second period also
    // shows seconds.
    return m_period >= 1.0 / 1440 ? dt::timeHM(t) : dt::timeHMS(t);
}

QString DataTableModel::valueText(int channel, int reading) const
{
    // The size_t cast turns a negative channel into a huge value, which the same comparison
    // rejects.
    if (size_t(channel) >= m_channels.size() || reading < 0 || reading >= m_point)
        return {};
    const std::optional<uint32_t> bits = m_file->pattern(reading, channel);
    if (!bits || isErrorReading(*bits))
        return QStringLiteral("...");
    const uint8_t type = m_channels[size_t(channel)].type;
    const float value = std::bit_cast<float>(*bits);
    return m_frozenUnits ? GaugeValueToStr(type, value, *m_frozenUnits) : GaugeValueToStr(type, value);
}

void DataTableModel::appendValueText(QByteArray &out, int channel, int reading) const
{
    if (size_t(channel) >= m_channels.size() || reading < 0 || reading >= m_point)
        return;
    const std::optional<uint32_t> bits = m_file->pattern(reading, channel);
    if (!bits || isErrorReading(*bits)) {
        out += "...";
        return;
    }
    const uint8_t type = m_channels[size_t(channel)].type;
    appendGaugeValue(out, type, std::bit_cast<float>(*bits), m_frozenUnits ? *m_frozenUnits : units::currentChoice());
}

QString DataTableModel::cellText(int column, int row) const
{
    if (column < 0 || row < 0 || column >= gridColumnCount() || row >= gridRowCount())
        return {};
    if (row < 2)
        return headingText(column, row);
    if (column == 0)
        return dateText(row - 2);
    if (column == 1)
        return timeText(row - 2);
    return valueText(column - 2, row - 2);
}

// Rows are readings only; the two heading lines reach a view through headerData, the second
// through SecondLineRole.
int DataTableModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_point; }

int DataTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_channels.size());
}

QVariant DataTableModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::DisplayRole)
        return valueText(index.column(), index.row());
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignHCenter | Qt::AlignTop);
    return {};
}

QVariant DataTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole && role != SecondLineRole)
        return {};
    const int line = role == Qt::DisplayRole ? 0 : 1;
    // Horizontal sections are shifted by two, so section 0 gets the first channel's heading rather
    // than the date.
    if (orientation == Qt::Horizontal)
        return headingText(section + 2, line);
    if (section < 0 || section >= m_point)
        return {};
    return line == 0 ? dateText(section) : timeText(section);
}

} // namespace measure
