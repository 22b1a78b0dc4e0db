#include "columnlayout.h"

#include <cstddef>

namespace measure {

std::vector<int> sensorColumnWidths(int tableWidth, int sensorCount, int minColumnWidth)
{
    std::vector<int> widths;
    if (sensorCount <= 0)
        return widths;
    const int n = sensorCount;
    // 132 = the two fixed columns, grid lines and the vertical scroll bar.
    int w = (tableWidth - 132) / n;
    if (w < minColumnWidth)
        w = minColumnWidth;
    const int total = kDateColumnWidth + kTimeColumnWidth + n * w;
    const double frac = total < tableWidth - 22 ? double(tableWidth - total - 22) / n : 0.0;
    double acc = 0.5;
    --w; // one pixel of every column goes to its grid line
    widths.reserve(std::size_t(n));
    for (int c = 0; c < n; ++c) {
        int width = w;
        acc += frac;
        if (acc > 1) {
            acc -= 1;
            ++width;
        }
        widths.push_back(width);
    }
    return widths;
}

} // namespace measure
