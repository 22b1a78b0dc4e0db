// The small sample of a point style that the set configuration window and the style chooser
// show: three points joined by a line, painted with QCustomPlot's own shape drawing (one
// chart per sample would take seconds for 256 rows).
#pragma once

#include "charts/draw/pointstyles.h"

#include <QWidget>

namespace charts {

class PointStyleSample : public QWidget
{
    Q_OBJECT
public:
    // An invalid colour draws in the look's text colour.
    PointStyleSample(int style, const QColor &color, QWidget *parent = nullptr);
    int style() const { return m_style; }
    void setStyle(int style);
    QColor color() const { return m_color; }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_style;
    QColor m_color; // the line colour it was drawn with
};

} // namespace charts
