// The line a graph hands its chart for one view: never more than a few points per pixel
// column, yet identical in extent to the line through every reading.
//
// Per pixel column of the view the first, smallest, largest and last good reading are kept
// (in reading order), with a break (a NaN value) wherever the full line breaks between two
// columns, and the nearest good reading beyond each edge so the line runs off the view as the
// full line does. A view holding fewer than two readings per pixel column gets every reading.
// Pixel column of reading i: floor((time(i) − view start) × columns / view span).
#pragma once

#include "columnstore.h"

#include <functional>
#include <limits>
#include <vector>

namespace charts {

struct LinePoint
{
    double key;   // time as a day count
    double value; // display unit; NaN marks a break
};

struct LineView
{
    double start = 0;    // time of reading 0
    double period = 0;   // days between readings; 0 puts every reading on the start
    double keyLo = 0;    // visible time range
    double keyHi = 0;
    int columns = 0;     // pixel columns across the visible range
};

// toDisplay converts a stored value into the unit the chart shows (increasing, linear).
std::vector<LinePoint> reduceLine(const ColumnStore &store, RawBlocks &raw, const LineView &view,
                                  const std::function<double(float)> &toDisplay);

// The same reduction done a step at a time (the reading before the view, then one pixel
// column or, when raw, one block of readings per step, then the reading after the view), so
// that the reductions of several columns of one process can walk the view side by side and
// share what they read of the file. Stores of equal count take their steps over the same
// readings.
class LineReducer
{
public:
    LineReducer(const ColumnStore &store, RawBlocks &raw, const LineView &view, std::function<double(float)> toDisplay);
    // One step; false when the line is complete.
    bool next();
    std::vector<LinePoint> take() { return std::move(m_out); }

private:
    // Emits the run's readings in order, with a break when an error reading lies between it
    // and the run emitted before.
    void run(const RunSummary &s);
    double key(qint64 i) const { return m_view.start + double(i) * m_view.period; }

    const ColumnStore *m_store;
    RawBlocks *m_raw;
    LineView m_view;
    std::function<double(float)> m_toDisplay;
    std::vector<LinePoint> m_out;
    enum class Phase { Before, Columns, Raw, After, Done } m_phase = Phase::Done;
    qint64 m_n = 0, m_a = 0, m_b = -1, m_from = 0, m_last = -1;
    double m_i0 = 0, m_i1 = 0;
    int m_column = 1;
};

// Pixel column of reading `index` in the view (may lie outside 0 … columns − 1).
qint64 pixelColumn(const LineView &view, qint64 index);

constexpr double kBreak = std::numeric_limits<double>::quiet_NaN();

} // namespace charts
