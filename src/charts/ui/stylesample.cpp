/*
 * Paints a point-style preview and emits clicked when a left-button release lands inside the
 * widget. setStyle stores the new style and schedules a repaint. paintEvent draws a polyline
 * through three points, then the style's shape at each one.
 */
#include "stylesample.h"

#include <QMouseEvent>

namespace charts {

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
    // The points run from bottom-left through the centre to top-right.
    const QPointF pts[3] = {{inset, h - inset}, {w / 2, h / 2}, {w - inset, inset}};
    const QColor color = m_color.isValid() ? m_color : palette().color(QPalette::WindowText);
    painter.setPen(QPen(color));
    painter.drawPolyline(pts, 3);
    // The shape takes the same colour as the line.
    const QCPScatterStyle s = scatterStyleOf(m_style, color);
    s.applyTo(&painter, QPen(color));
    for (const QPointF &p : pts)
        s.drawShape(&painter, p);
}

void PointStyleSample::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside the widget after pressing inside it does not count as a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
        Q_EMIT clicked();
}

} // namespace charts
