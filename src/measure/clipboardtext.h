// The three clipboard texts of the data table, built from any cell accessor so that they
// do not depend on a window. Cells are separated by tabs, every line (the last one too)
// ends with CR LF. Coordinates are those of the table's grid: two heading rows, then the
// readings; column 0 the date, column 1 the time, then one column per channel.
#pragma once

#include <QRect>
#include <QString>
#include <functional>

namespace measure {

using CellText = std::function<QString(int column, int row)>;

// Every row, headings included, with every column.
QString copyAllText(const CellText &cell, int columnCount, int rowCount);
// The cells of the selection rectangle.
QString copySelectText(const CellText &cell, const QRect &selection);
// The cells of the selection rectangle, each line led by the row's date and time cells.
QString copySelectExText(const CellText &cell, const QRect &selection);

} // namespace measure
