// Point styles as QCustomPlot draws them: the chart's series and the samples of the set
// configuration window take their shapes from here.
#pragma once

#include "qcp.h"

namespace charts {

// The scatter style of a point style index filled with colour, with an outline in the same
// colour when outlined, drawn 2 × halfSize + 1 pixels wide.
QCPScatterStyle scatterStyleOf(int style, const QColor &color, bool outlined, int halfSize);
// The same with the outline and half-size the style itself gives.
QCPScatterStyle scatterStyleOf(int style, const QColor &color);

} // namespace charts
