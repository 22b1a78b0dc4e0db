// The ten page layouts, one per number of report columns: orientation and column widths in
// centimetres (date, time, then the report columns), each row filling its printable width
// (18.5 cm portrait, 27.2 cm landscape). Margins are the same for all.
#pragma once

#include <QSizeF>
#include <vector>

namespace reports {

constexpr double kMarginLeftMm = 20, kMarginRightMm = 5, kMarginTopMm = 8, kMarginBottomMm = 10;
constexpr int kMaxColumns = 10;

struct PageLayout
{
    bool landscape = false;
    std::vector<double> widthsCm; // date, time, report columns
};

// Layout for n report columns, 1...10 (values outside are clamped).
const PageLayout &layoutFor(int columns);
// A4 in the layout's orientation, in millimetres.
QSizeF a4Mm(bool landscape);

} // namespace reports
