// The chart frame every graph window shares: a QCustomPlot in the colours of the look with the
// program's own mouse rules instead of QCustomPlot's drag and wheel zoom.
//
// - A left press beside the plot picks an axis end (drag mode); moves stretch that end, its
//   labels red while dragging; a release that ends a double click asks for the end's reset.
// - A left drag inside the plot zooms into the rectangle (QCP::srmCustom); a click undoes
//   every zoom, pan and wheel zoom: the ranges from before come back and the owner is asked
//   to set the axis ends anew.
// - A right drag pans and suppresses the context menu of its release; a right click asks for
//   the context menu. The wheel zooms the time axis about the mouse, 1.25 per notch.
// - Ctrl+left click and Shift+left click place the measurement cursors A and B.
// An axis end the user set (by a drag, zoom, pan or wheel) is remembered, so that fills
// adding readings leave it alone, until a click undoes the zoom or a double click resets it.
//
// Graphs drawn through ReducedLines are rebuilt for the view at every layout, at the pixel
// scale in force (exports and printouts raise it). UI thread only.
#pragma once

#include "charts/axisrules.h"
#include "charts/columnstore.h"

#include "qcp.h"

#include <functional>
#include <optional>

namespace charts {

// The colours of a chart: on screen those of the current look (its Base and Text, with the
// signal colours lighter on a dark look), on copies, exports and printouts those of paper.
struct ChartColours
{
    QColor background, foreground, grid;
    QColor line;  // the column's readings
    QColor low;   // the lower bound
    QColor alert; // the upper bound, the marker, an axis being dragged
    QColor cursor;
    static ChartColours of(const QPalette &palette);
    static ChartColours paper();
};

// The height of a chart's title row under a one-line text box of the look: the column graph
// lays its header box there, and a picture of it keeps that row.
int headerRowHeight();

class ChartPlot : public QCustomPlot
{
    Q_OBJECT
public:
    explicit ChartPlot(QWidget *parent = nullptr);

    // The title row over the plot: one empty line normally (a window may lay its header
    // there); printouts, copies and exports show a title in it.
    QCPTextElement *titleElement() const { return m_title; }

    // Device pixels per layout pixel of the next drawing (2 for an export at double size).
    double pixelScale() const { return m_pixelScale; }
    void setPixelScale(double scale) { m_pixelScale = scale; }

    // The drag mode of a left press; the default is the column graph's rule. Nothing: the
    // press is ignored (no drag, zoom or undo click follows from it).
    using DragModeRule = std::function<std::optional<DragMode>(QPointF pos, DragMode current)>;
    void setDragModeRule(DragModeRule rule) { m_rule = std::move(rule); }
    DragMode dragMode() const { return m_dragMode; }
    QCPAxis *axisOf(DragMode mode) const;

    // Axis ends the user set; the owner clears one when it sets that end again.
    bool userSet(DragMode end) const { return m_userEnds & bit(end); }
    void clearUserSet(DragMode end) { m_userEnds &= ~bit(end); }
    void clearUserSet() { m_userEnds = 0; }
    bool panned() const { return m_panned; }

    // Lays the chart out at size without ever showing it, as a chart drawn only into files
    // is: a hidden widget would keep its old layout until it is shown.
    void setUnshownSize(QSize size);

    const ChartColours &colours() const { return m_colours; }
    // Paper colours while a copy, export or printout is drawn; the look's otherwise. On paper
    // the hover layer is hidden: a picture shows what the user placed, not where the mouse was.
    void setPaper(bool paper);
    bool paper() const { return m_paper; }

    // The layer of what follows the mouse (a readout, its marker, a hover cursor), over the
    // plottables and axes.
    QCPLayer *hoverLayer() const { return m_hover; }

Q_SIGNALS:
    void coloursChanged(); // the look changed, or paper came or went
    void endResetRequested(charts::DragMode end); // a double click on that axis end
    void viewResetRequested();                    // a click: the ranges from before the zoom are back
    void viewChangedByUser();                     // a drag, zoom, pan or wheel
    void hovered(const QPoint &pos);              // every mouse move
    void contextMenuRequested(const QPoint &pos);
    void cursorRequested(int cursor, const QPoint &pos); // 0: A, 1: B

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyColours();
    static unsigned bit(DragMode end) { return 1u << unsigned(end); }
    void leftPress(QMouseEvent *event);
    void setDragMode(DragMode mode);
    void rememberView();
    void zoomTo(const QRect &rect);
    void markUserSet(QCPAxis *axis);

    QCPTextElement *m_title = nullptr;
    QCPLayer *m_hover = nullptr;
    DragModeRule m_rule;
    DragMode m_dragMode = DragMode::None;
    QPoint m_last;
    QPoint m_pressPos;
    bool m_moved = false;
    bool m_doubleClick = false;
    bool m_panned = false;
    bool m_rightDown = false;
    bool m_selecting = false;
    bool m_cursorClick = false;
    bool m_pressIgnored = false;
    unsigned m_userEnds = 0;
    double m_pixelScale = 1;
    ChartColours m_colours;
    bool m_paper = false;
    struct SavedView
    {
        QCPRange x, y, y2;
    };
    std::optional<SavedView> m_saved;
};

// Graphs whose data are the reductions of column stores of one process for the view: rebuilt
// whenever the layout shows another time range, another width or pixel scale, or after
// invalidate(). The reductions walk the view side by side, so stores whose raw readings come
// through one record cache (ProcessColumns) read each block of the file once per rebuild.
class ReducedLines : public QObject
{
    Q_OBJECT
public:
    struct Series
    {
        QCPGraph *graph = nullptr;
        const ColumnStore *store = nullptr; // null: the graph is emptied
        RawReader raw;
        std::function<double(float)> toDisplay;
    };
    explicit ReducedLines(ChartPlot *plot);
    // start: time of reading 0; period: days between readings; all on the plot's time axis.
    void setSources(double start, double period, std::vector<Series> series);
    void invalidate() { m_valid = false; }
    // Rebuilds now if the view changed (the plot calls it at every layout).
    void update();
    int rebuilds() const { return m_rebuilds; }

private:
    ChartPlot *m_plot;
    double m_start = 0, m_period = 0;
    std::vector<Series> m_series;
    bool m_valid = false;
    QCPRange m_range;
    int m_columns = 0;
    int m_rebuilds = 0;
};

} // namespace charts
