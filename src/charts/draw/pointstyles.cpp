/*
 * Turns a point style index into a QCustomPlot scatter style; the short form reads the outline and
 * half-size from the style itself and calls the full form.
 */
#include "pointstyles.h"

#include "charts/grset.h"

#include <algorithm>

namespace charts {

QCPScatterStyle scatterStyleOf(int style, const QColor &color, bool outlined, int halfSize)
{
    static const QCPScatterStyle::ScatterShape kShapes[kPointStyles] = {
        QCPScatterStyle::ssSquare, QCPScatterStyle::ssCircle, QCPScatterStyle::ssTriangle,
        QCPScatterStyle::ssTriangleInverted, QCPScatterStyle::ssPlus, QCPScatterStyle::ssCross,
        QCPScatterStyle::ssStar, QCPScatterStyle::ssDiamond, QCPScatterStyle::ssDot};
    // An index outside the table is clamped to its nearest end instead of reading past it.
    const QCPScatterStyle::ScatterShape shape = kShapes[std::clamp(style, 0, kPointStyles - 1)];
    return QCPScatterStyle(shape, outlined ? QPen(color) : QPen(Qt::NoPen), QBrush(color), 2 * halfSize + 1);
}

QCPScatterStyle scatterStyleOf(int style, const QColor &color)
{
    return scatterStyleOf(style, color, pointStyleOutlined(style), pointStyleHalfSize(style));
}

} // namespace charts
