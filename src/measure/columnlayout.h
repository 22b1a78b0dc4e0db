// Widths of the data table's columns for a given table width: the date and time columns are
// fixed, the sensor columns share the rest but never shrink below the minimum sensor column
// width; when they would, the table scrolls sideways instead. Pure arithmetic, any thread.
#pragma once

#include <vector>

namespace measure {

constexpr int kDateColumnWidth = 60;
constexpr int kTimeColumnWidth = 50;

// Widths of the sensorCount sensor columns of a table tableWidth pixels wide.
// The odd pixels left over are spread over the columns by an accumulator, so that the
// columns differ by at most one pixel and the sum tracks the available width.
std::vector<int> sensorColumnWidths(int tableWidth, int sensorCount, int minColumnWidth);

} // namespace measure
