// The per-reading check: every row a download is about to append to a recording process is
// compared with the usable bounds before it is written, and what it finds goes to a
// RowWarnings (the warnings window and the sound in the windowed program, standard output in
// the command-line program).
//
// Column order: the values of a row belong to the process's active channels in order (the
// readings file's layout). A channel of an unknown sensor type keeps its place and is not
// checked; values beyond the channels are not checked.
//
// UI thread (the download's thread); the bounds file is looked at before every row, so a
// stored change applies to the next row.
#pragma once

#include "archive/newrows.h"
#include "archive/procfile.h"
#include "bounds/boundset.h"
#include "bounds/warnings.h"

#include <functional>
#include <memory>
#include <vector>

namespace bounds {

// One checked column: its bounds (a bound that is not usable is an infinite one, which no
// finite reading reaches) and whether it is checked at all.
struct ColumnBounds
{
    bool checked = false; // a known sensor type
    float lower = 0;      // -inf when not usable
    float upper = 0;      // +inf when not usable
    bool bounded() const;
};
std::vector<ColumnBounds> columnBounds(const std::vector<archive::Channel> &channels, const BoundSet &set);

// The lines of one row (index = reading number, time = its time stamp).
// `columns` and `channels` describe the same columns.
void checkRow(const uint32_t *values, int count, const std::vector<archive::Channel> &channels,
              const std::vector<ColumnBounds> &columns, bool errorsOn, double time, std::vector<WarningLine> &out);

class RowWarnings
{
public:
    virtual ~RowWarnings() = default;
    // Before every checked row, whether it gives lines or not (the windowed program makes sure
    // its warnings window exists).
    virtual void rowStarting() {}
    virtual void addLine(const WarningLine &line) = 0;
    // After the row: `lines` is how many it added (the sound plays once for a row with lines).
    virtual void rowChecked(int lines) = 0;
};

class ReadingCheck : public archive::NewRowsListener
{
public:
    // `enabled` is the "Warnings" switch, `errorsOn` the "Sensors Errors" switch, both asked
    // afresh (at every append and every row).
    ReadingCheck(RowWarnings &out, std::function<bool()> enabled, std::function<bool()> errorsOn);
    ~ReadingCheck() override;

    bool wantsRows() const override;
    void rowsAppending(const archive::NewRows &rows) override;

private:
    // The columns' bounds, made again when the bounds file or the channels changed.
    void planColumns();

    RowWarnings &m_out;
    std::function<bool()> m_enabled, m_errorsOn;
    std::unique_ptr<BoundsFile> m_file;
    std::vector<archive::Channel> m_channels;
    std::vector<ColumnBounds> m_columns;
    const BoundsFile *m_plannedFile = nullptr;
    int m_plannedBuilds = -1;
    std::vector<WarningLine> m_lines;
};

} // namespace bounds
