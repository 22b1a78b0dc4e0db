/*
 * Holds the page layouts in a table built once on the first call and hands out references into it,
 * so callers may keep them. a4Mm gives the A4 sheet size for an orientation.
 */
#include "layouts.h"

#include <algorithm>

namespace reports {

const PageLayout &layoutFor(int columns)
{
    static const PageLayout layouts[kMaxColumns] = {
        {false, {6.10, 6.20, 6.20}},
        {false, {4.62, 4.63, 4.62, 4.63}},
        {false, {3.70, 3.70, 3.70, 3.70, 3.70}},
        {false, {3.08, 3.08, 3.08, 3.08, 3.08, 3.10}},
        {false, {2.60, 2.60, 2.70, 2.60, 2.60, 2.70, 2.70}},
        {false, {2.30, 2.30, 2.30, 2.30, 2.30, 2.30, 2.30, 2.40}},
        {false, {2.10, 2.00, 2.10, 2.00, 2.10, 2.00, 2.10, 2.00, 2.10}},
        {true, {2.90, 2.70, 2.70, 2.70, 2.70, 2.70, 2.70, 2.70, 2.70, 2.70}},
        {true, {2.40, 2.30, 2.50, 2.50, 2.50, 2.50, 2.50, 2.50, 2.50, 2.50, 2.50}},
        {true, {2.10, 2.10, 2.30, 2.30, 2.30, 2.30, 2.30, 2.30, 2.30, 2.30, 2.30, 2.30}},
    };
    // Clamping maps 0 to the one-column layout and 12 to the ten-column one. Index 0 is one report
    // column: 6.10 + 6.20 + 6.20 = 18.5 cm.
    return layouts[std::clamp(columns, 1, kMaxColumns) - 1];
}

QSizeF a4Mm(bool landscape) { return landscape ? QSizeF(297, 210) : QSizeF(210, 297); }

} // namespace reports
