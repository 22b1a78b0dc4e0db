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

// Pixel column of reading `index` in the view (may lie outside 0 … columns − 1).
qint64 pixelColumn(const LineView &view, qint64 index);

constexpr double kBreak = std::numeric_limits<double>::quiet_NaN();

} // namespace charts
