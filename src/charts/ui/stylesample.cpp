#include "stylesample.h"

#include "charts/grset.h"

#include <QMouseEvent>

namespace charts {

QCPScatterStyle scatterStyleOf(int style, const QColor &color, bool outlined, int halfSize)
{
    static const QCPScatterStyle::ScatterShape kShapes[kPointStyles] = {
        QCPScatterStyle::ssSquare, QCPScatterStyle::ssCircle, QCPScatterStyle::ssTriangle,
        QCPScatterStyle::ssTriangleInverted, QCPScatterStyle::ssPlus, QCPScatterStyle::ssCross,
        QCPScatterStyle::ssStar, QCPScatterStyle::ssDiamond, QCPScatterStyle::ssDot};
    const QCPScatterStyle::ScatterShape shape = kShapes[std::clamp(style, 0, kPointStyles - 1)];
    return QCPScatterStyle(shape, outlined ? QPen(color) : QPen(Qt::NoPen), QBrush(color), 2 * halfSize + 1);
}

QCPScatterStyle scatterStyleOf(int style, const QColor &color)
{
    return scatterStyleOf(style, color, pointStyleOutlined(style), pointStyleHalfSize(style));
}

PointStyleSample::PointStyleSample(int style, const QColor &color, QWidget *parent)
    : QWidget(parent), m_style(style), m_color(color)
{
    setCursor(Qt::PointingHandCursor);
}

void PointStyleSample::setStyle(int style)
{
    m_style = style;
    update();
}

void PointStyleSample::paintEvent(QPaintEvent *)
{
    QCPPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width(), h = height();
    // Three points on a rising line, inset so the largest shape stays inside.
    const double inset = 5;
    const QPointF pts[3] = {{inset, h - inset}, {w / 2, h / 2}, {w - inset, inset}};
    const QColor color = m_color.isValid() ? m_color : palette().color(QPalette::WindowText);
    painter.setPen(QPen(color));
    painter.drawPolyline(pts, 3);
    const QCPScatterStyle s = scatterStyleOf(m_style, color);
    s.applyTo(&painter, QPen(color));
    for (const QPointF &p : pts)
        s.drawShape(&painter, p);
}

void PointStyleSample::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
        Q_EMIT clicked();
}

} // namespace charts
