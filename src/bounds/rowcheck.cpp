/*
 * Checks each row a download appends against the stored bounds and produces warning lines.
 * columnBounds turns a BoundSet into float bounds per column, and checkRow compares one row with
 * them. ReadingCheck, as a NewRowsListener, refreshes the channels and column bounds and passes
 * each row's lines to a RowWarnings, calling rowStarting before the row and rowChecked after it.
 */
#include "rowcheck.h"

#include "base/paths.h"
#include "base/prompter.h"
#include "measure/aliases.h"
#include "measure/sensortypes.h"

#include <bit>
#include <limits>

namespace bounds {

namespace {
constexpr float kInf = std::numeric_limits<float>::infinity();
// Adapter 33 is the registrar's own: a row whose only valid value is its last one, from
// adapter 33, was written by the registrar with every sensor failed.
constexpr uint8_t kLastAdapterCode = 0x33;
} // namespace

// A checked column with both bounds unusable has infinite bounds on both sides and does not count
// as bounded.
bool ColumnBounds::bounded() const { return checked && (lower != -kInf || upper != kInf); }

std::vector<ColumnBounds> columnBounds(const std::vector<archive::Channel> &channels, const BoundSet &set)
{
    std::vector<ColumnBounds> columns;
    columns.reserve(channels.size());
    for (const archive::Channel &c : channels) {
        const SensorBounds b = set.forCode(c.adapterCode, c.sensor);
        columns.push_back({measure::IsGaugeTypeKnown(c.type), b.lower.usable ? b.lower.value : -kInf,
                           b.upper.usable ? b.upper.value : kInf});
    }
    return columns;
}

void checkRow(const uint32_t *values, int count, const std::vector<archive::Channel> &channels,
              const std::vector<ColumnBounds> &columns, bool errorsOn, double time, std::vector<WarningLine> &out)
{
    // firstValid ends at the first non-error value, or at count when every value is an error.
    int firstValid = 0;
    while (firstValid < count && measure::isErrorReading(values[firstValid]))
        ++firstValid;
    const bool wholeRow = firstValid == count
                          || (firstValid == count - 1 && size_t(firstValid) < channels.size()
                              && channels[size_t(firstValid)].adapterCode == kLastAdapterCode);
    // With errors off, a failed whole row falls through to the per-column loop, where each error
    // value is skipped. For count 5 with values 0 to 3 in error and value 4 from adapter
    // kLastAdapterCode, errors on gives a single RowError line.
    if (wholeRow && errorsOn) {
        out.push_back({LineKind::RowError, rowErrorLine(time)});
        return;
    }
    // Only columns present both in the row and in the bounds are checked.
    const int n = std::min<int>(count, int(columns.size()));
    for (int j = 0; j < n; ++j) {
        const ColumnBounds &c = columns[size_t(j)];
        if (!c.checked)
            continue;
        const uint32_t p = values[j];
        LineKind kind;
        if (measure::isErrorReading(p)) {
            if (!errorsOn)
                continue;
            kind = LineKind::SensorError;
        } else {
            const float v = std::bit_cast<float>(p);
            // Both comparisons are inclusive: a reading equal to a bound counts as beyond it. An
            // infinite bound is never reached by a finite reading.
            if (v <= c.lower)
                kind = LineKind::Below;
            else if (v >= c.upper)
                kind = LineKind::Above;
            else
                continue;
        }
        const archive::Channel &ch = channels[size_t(j)];
        out.push_back({kind, sensorLine(kind, measure::GetGaugeDisplayName(ch.adapterCode, ch.sensor), time)});
    }
}

ReadingCheck::ReadingCheck(RowWarnings &out, std::function<bool()> enabled, std::function<bool()> errorsOn)
    : m_out(out), m_enabled(std::move(enabled)), m_errorsOn(std::move(errorsOn))
{
}

ReadingCheck::~ReadingCheck() = default;

bool ReadingCheck::wantsRows() const { return m_enabled && m_enabled(); }

void ReadingCheck::planColumns()
{
    const QString path = paths::alarmIni();
    // The bounds file object is replaced only when its path changes, so the same path keeps the
    // object and its build count.
    if (!m_file || m_file->path() != path)
        m_file = std::make_unique<BoundsFile>(path);
    const BoundSet &set = m_file->bounds();
    // Columns are rebuilt when the file object, its build count or the number of channels differs
    // from the last plan.
    if (m_file.get() == m_plannedFile && m_file->builds() == m_plannedBuilds && m_columns.size() == m_channels.size())
        return;
    m_columns = columnBounds(m_channels, set);
    m_plannedFile = m_file.get();
    m_plannedBuilds = m_file->builds();
}

void ReadingCheck::rowsAppending(const archive::NewRows &rows)
{
    if (!rows.adapters || !rows.patterns)
        return;
    m_channels = archive::activeChannels(*rows.adapters);
    // Clearing the planned file forces the first planColumns of this batch to rebuild the columns.
    m_plannedFile = nullptr; // the channels may be another process's
    for (int r = 0; r < rows.rowCount; ++r) {
        try {
            m_out.rowStarting();
            planColumns();
            m_lines.clear();
            // With start 1000, firstIndex 10, r 2 and period 60, the row's time is 1000 + 12 * 60
            // = 1720.
            const double time = rows.start + double(rows.firstIndex + r) * rows.period;
            checkRow(rows.patterns + size_t(r) * size_t(rows.valuesPerRow), rows.valuesPerRow, m_channels, m_columns,
                     m_errorsOn && m_errorsOn(), time, m_lines);
            for (const WarningLine &line : m_lines)
                m_out.addLine(line);
            m_out.rowChecked(int(m_lines.size()));
        } catch (...) {
            reportException(rowCheckFailureText());
        }
    }
}

} // namespace bounds
