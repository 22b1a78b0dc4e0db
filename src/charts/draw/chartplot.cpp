/*
 * Draws the chart frame and replaces QCustomPlot's own interactions with the program's drag, zoom,
 * pan and wheel rules. Colours come from the palette, or from paper while a picture is drawn. A
 * press, its moves and its release share member state (press and last positions, moved, drag mode,
 * selecting, cursor click, ignored press, double click, right button, panned), so each release
 * acts on what its press recorded. rememberView saves the ranges once before the first zoom, pan
 * or wheel, so that a plain click can bring them back. ReducedLines listens to afterLayout and
 * rebuilds its graphs' data only when the range, the column count or the sources changed.
 */
#include "chartplot.h"

#include "charts/reduction.h"

#include <QLineEdit>

#include <cmath>
#include <memory>

namespace charts {

namespace {
// One wheel notch scales the time axis by this much.
constexpr double kWheelZoom = 1.25;
// A press and release closer than this (Manhattan pixels) is a click, as QCustomPlot counts.
constexpr int kClickSlack = 3;
} // namespace

// A light look (lightness 128 or more) takes the paper colours with its own Base and Text put in.
// A dark look mixes the grid and cursor colours between Base and Text and uses lighter fixed
// signal colours.
ChartColours ChartColours::of(const QPalette &palette)
{
    const QColor base = palette.color(QPalette::Base), text = palette.color(QPalette::Text);
    if (base.lightness() >= 128) {
        ChartColours c = paper();
        c.background = base;
        c.foreground = text;
        return c;
    }
    // Linear blend per channel: t = 0 gives a and t = 1 gives b. With base black and text white, t
    // = 0.3 gives a grey of about 77 per channel.
    const auto mix = [](const QColor &a, const QColor &b, double t) {
        return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                                float(a.blueF() + (b.blueF() - a.blueF()) * t));
    };
    return {base, text, mix(base, text, 0.3), QColor(100, 210, 100), QColor(130, 170, 255), QColor(255, 120, 120),
            mix(base, text, 0.75)};
}

ChartColours ChartColours::paper()
{
    return {Qt::white, Qt::black, QColor(200, 200, 200), QColor(0, 128, 0), Qt::blue, Qt::red, QColor(64, 64, 64)};
}

ChartPlot::ChartPlot(QWidget *parent) : QCustomPlot(parent)
{
    // All built-in interactions are off. With srmCustom the selection rectangle only emits
    // accepted and does not zoom by itself, so zoomTo does the zooming.
    setInteractions(QCP::Interactions());
    setSelectionRectMode(QCP::srmCustom);
    // The menu comes from our own right-button release, never from the widget's event.
    setContextMenuPolicy(Qt::PreventContextMenu);
    legend->setVisible(false);
    connect(selectionRect(), &QCPSelectionRect::accepted, this, [this](const QRect &rect, QMouseEvent *) { zoomTo(rect); });
    // The new row 0 sits above the axis rect, and the single-space text keeps it one line high.
    plotLayout()->insertRow(0);
    m_title = new QCPTextElement(this, QStringLiteral(" "));
    plotLayout()->addElement(0, 0, m_title);
    // The hover layer sits just above the axes layer, so whatever is on it draws over the
    // plottables and the axes.
    addLayer(QStringLiteral("hover"), layer(QStringLiteral("axes")), limAbove);
    m_hover = layer(QStringLiteral("hover"));
    m_rule = [this](QPointF pos, DragMode current) -> std::optional<DragMode> {
        return pressDragMode(pos, axisRect()->rect(), current);
    };
    // This must follow the creation of m_title, because applyColours colours it.
    applyColours();
}

int headerRowHeight()
{
    // A throwaway line edit, used only for its size hint under the current style; the row is 4
    // pixels taller.
    const QLineEdit box;
    return box.sizeHint().height() + 4;
}

void ChartPlot::setUnshownSize(QSize size)
{
    resize(size);
    // resize alone does not move QCustomPlot's viewport while the widget is hidden; setting the
    // viewport makes the next replot lay out at this size.
    setViewport(rect());
}

void ChartPlot::setPaper(bool paper)
{
    // An unchanged value returns early, so coloursChanged is not emitted for nothing.
    if (paper == m_paper)
        return;
    m_paper = paper;
    m_hover->setVisible(!paper);
    applyColours();
}

void ChartPlot::applyColours()
{
    m_colours = m_paper ? ChartColours::paper() : ChartColours::of(palette());
    const ChartColours &c = m_colours;
    setBackground(QBrush(c.background));
    axisRect()->setBackground(QBrush(c.background));
    for (QCPAxis *axis : axisRect()->axes()) {
        // Getter and setter member pointers in pairs, so one loop recolours the base, tick and
        // subtick pens while keeping their width and style.
        for (const auto &[get, set] : {std::pair{&QCPAxis::basePen, &QCPAxis::setBasePen},
                                       std::pair{&QCPAxis::tickPen, &QCPAxis::setTickPen},
                                       std::pair{&QCPAxis::subTickPen, &QCPAxis::setSubTickPen}}) {
            QPen pen = (axis->*get)();
            pen.setColor(c.foreground);
            (axis->*set)(pen);
        }
        axis->setLabelColor(c.foreground);
        // The axis of the drag in progress keeps its alert tick labels through a change of look.
        axis->setTickLabelColor(axis == axisOf(m_dragMode) ? c.alert : c.foreground);
        QPen grid = axis->grid()->pen();
        grid.setColor(c.grid);
        axis->grid()->setPen(grid);
    }
    m_title->setTextColor(c.foreground);
    Q_EMIT coloursChanged();
}

void ChartPlot::changeEvent(QEvent *event)
{
    QCustomPlot::changeEvent(event);
    // On paper the palette is not followed; setPaper(false) applies the look again later.
    if (event->type() == QEvent::PaletteChange && !m_paper) {
        applyColours();
        replot(rpQueuedReplot);
    }
}

QCPAxis *ChartPlot::axisOf(DragMode mode) const
{
    switch (mode) {
    case DragMode::TimeStart:
    case DragMode::TimeEnd: return xAxis;
    case DragMode::ValueTop:
    case DragMode::ValueBottom: return yAxis;
    case DragMode::RightTop:
    case DragMode::RightBottom: return yAxis2;
    case DragMode::None: break;
    }
    // None gives null, so comparing an axis with axisOf(DragMode::None) never matches.
    return nullptr;
}

void ChartPlot::markUserSet(QCPAxis *axis)
{
    // Both ends of the axis are marked at once. Any other pointer, null included, marks nothing.
    if (axis == xAxis)
        m_userEnds |= bit(DragMode::TimeStart) | bit(DragMode::TimeEnd);
    else if (axis == yAxis)
        m_userEnds |= bit(DragMode::ValueTop) | bit(DragMode::ValueBottom);
    else if (axis == yAxis2)
        m_userEnds |= bit(DragMode::RightTop) | bit(DragMode::RightBottom);
}

void ChartPlot::setDragMode(DragMode mode)
{
    m_dragMode = mode;
    for (QCPAxis *axis : {xAxis, yAxis, yAxis2})
        axis->setTickLabelColor(axis == axisOf(mode) ? m_colours.alert : m_colours.foreground);
    replot(rpQueuedReplot);
}

void ChartPlot::rememberView()
{
    // Only the first call after a restore saves anything, so a click after several zooms returns
    // to the view from before all of them.
    if (!m_saved)
        m_saved = SavedView{xAxis->range(), yAxis->range(), yAxis2->range()};
}

void ChartPlot::leftPress(QMouseEvent *event)
{
    const QPoint pos = event->pos();
    m_last = m_pressPos = pos;
    m_moved = false;
    m_cursorClick = false;
    // Ctrl or Shift only asks for a cursor (Ctrl, with or without Shift, gives A; Shift alone
    // gives B). The release then just clears the flag.
    if (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) {
        m_cursorClick = true;
        Q_EMIT cursorRequested(event->modifiers() & Qt::ControlModifier ? 0 : 1, pos);
        return;
    }
    const std::optional<DragMode> mode = m_rule(QPointF(pos), m_dragMode);
    m_pressIgnored = !mode;
    // Set before the ignore check, so an ignored press also clears a previous drag's alert labels.
    setDragMode(mode.value_or(DragMode::None));
    if (m_pressIgnored) {
        return;
    } else if (m_dragMode != DragMode::None) {
        markUserSet(axisOf(m_dragMode));
    } else if (axisRect()->rect().contains(pos)) {
        m_selecting = true;
        QCustomPlot::mousePressEvent(event); // starts the zoom rectangle
    }
}

void ChartPlot::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        leftPress(event);
    } else if (event->button() == Qt::RightButton) {
        m_rightDown = true;
        // A right press only records where it began; a pan starts with the first move.
        m_last = m_pressPos = event->pos();
    }
    event->accept();
}

void ChartPlot::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt delivers the second press of a double click here.
    if (event->button() == Qt::LeftButton) {
        // Read and cleared at the release: on an axis end it turns that release into a reset
        // request.
        m_doubleClick = true;
        leftPress(event);
    }
    event->accept();
}

void ChartPlot::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->pos();
    // Measured from the press, not from the last move, and kept until the next press. A press at
    // (10,10) moved to (12,12) gives 4, which is over 3, so the gesture is no longer a click.
    if ((pos - m_pressPos).manhattanLength() > kClickSlack)
        m_moved = true;
    if ((event->buttons() & Qt::LeftButton) && m_dragMode != DragMode::None) {
        QCPAxis *axis = axisOf(m_dragMode);
        // Deltas since the previous move, because m_last is updated at every move; the end moves
        // step by step with the mouse.
        const Range r = dragged(m_dragMode, {axis->range().lower, axis->range().upper}, pos.x() - m_last.x(),
                                pos.y() - m_last.y(), width(), height());
        axis->setRange(r.lower, r.upper);
        Q_EMIT viewChangedByUser();
        replot(rpQueuedReplot);
    } else if (m_rightDown && (event->buttons() & Qt::RightButton)) {
        if (pos != m_last) {
            rememberView();
            for (QCPAxis *axis : {xAxis, yAxis, yAxis2}) {
                // A hidden right axis is skipped; the time and left axes pan even when they are
                // hidden.
                if (!axis->visible() && axis != xAxis && axis != yAxis)
                    continue;
                const bool horizontal = axis->orientation() == Qt::Horizontal;
                // The range moves by the coordinate difference between the previous and the
                // current pixel. Moving the mouse right shifts the range lower, so the content
                // follows the mouse.
                axis->moveRange(axis->pixelToCoord(horizontal ? m_last.x() : m_last.y())
                                - axis->pixelToCoord(horizontal ? pos.x() : pos.y()));
                markUserSet(axis);
            }
            m_panned = true;
            Q_EMIT viewChangedByUser();
            replot(rpQueuedReplot);
        }
    } else if (m_selecting) {
        QCustomPlot::mouseMoveEvent(event);
    }
    m_last = pos;
    Q_EMIT hovered(pos);
    event->accept();
}

void ChartPlot::mouseReleaseEvent(QMouseEvent *event)
{
    // The checks run in order: an axis drag ends first, then a cursor click or an ignored press
    // ends quietly. Only a plain press can zoom or undo.
    if (event->button() == Qt::LeftButton) {
        const bool doubleClick = m_doubleClick;
        m_doubleClick = false;
        if (m_dragMode != DragMode::None) {
            const DragMode mode = m_dragMode;
            setDragMode(DragMode::None);
            if (doubleClick)
                Q_EMIT endResetRequested(mode);
        } else if (m_cursorClick) {
            m_cursorClick = false;
        } else if (m_pressIgnored) {
            m_pressIgnored = false;
        } else {
            if (m_selecting) {
                m_selecting = false;
                // The base class finishes the selection rectangle, which emits accepted and so
                // calls zoomTo.
                QCustomPlot::mouseReleaseEvent(event); // a drag ends in zoomTo
            }
            // An unmoved press is a click. It restores the saved ranges if any were saved, forgets
            // every user-set end, and asks the owner to set the ends anew.
            if (!m_moved) {
                if (m_saved) {
                    xAxis->setRange(m_saved->x);
                    yAxis->setRange(m_saved->y);
                    yAxis2->setRange(m_saved->y2);
                    m_saved.reset();
                }
                clearUserSet();
                Q_EMIT viewResetRequested();
                replot(rpQueuedReplot);
            }
        }
    } else if (event->button() == Qt::RightButton) {
        m_rightDown = false;
        // A right drag that panned gives no menu. Clearing m_panned afterwards lets the next right
        // click open it.
        if (!m_panned)
            Q_EMIT contextMenuRequested(event->pos());
        m_panned = false;
    }
    event->accept();
}

void ChartPlot::wheelEvent(QWheelEvent *event)
{
    // 120 units of angleDelta make a notch, and high-resolution wheels give fractions. A purely
    // horizontal wheel gives 0 and changes nothing.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches != 0) {
        rememberView();
        // One notch forward scales by 1.25^-1 = 0.8, so the range shrinks around the time under
        // the mouse; one notch back widens it by 1.25.
        xAxis->scaleRange(std::pow(kWheelZoom, -notches), xAxis->pixelToCoord(event->position().x()));
        markUserSet(xAxis);
        Q_EMIT viewChangedByUser();
        replot(rpQueuedReplot);
    }
    event->accept();
}

void ChartPlot::zoomTo(const QRect &selected)
{
    // The rectangle is clipped to the axis rect. One under 2 pixels either way comes from a click
    // and is ignored.
    const QRect rect = selected.normalized().intersected(axisRect()->rect());
    if (rect.width() < 2 || rect.height() < 2)
        return;
    rememberView();
    xAxis->setRange(xAxis->pixelToCoord(rect.left()), xAxis->pixelToCoord(rect.right()));
    for (QCPAxis *axis : {yAxis, yAxis2})
        axis->setRange(axis->pixelToCoord(rect.bottom()), axis->pixelToCoord(rect.top()));
    markUserSet(xAxis);
    markUserSet(yAxis);
    markUserSet(yAxis2);
    Q_EMIT viewChangedByUser();
    replot(rpQueuedReplot);
}

ReducedLines::ReducedLines(ChartPlot *plot) : QObject(plot), m_plot(plot)
{
    // afterLayout fires inside each replot, once the axis rect's width is known and before
    // drawing.
    connect(plot, &QCustomPlot::afterLayout, this, &ReducedLines::update);
}

void ReducedLines::setSources(double start, double period, std::vector<Series> series)
{
    m_start = start;
    m_period = period;
    m_series = std::move(series);
    for (const Series &s : m_series)
        s.graph->setAdaptiveSampling(false);
    // Forces the next layout to rebuild even if the view is the same.
    m_valid = false;
}

void ReducedLines::update()
{
    QCPAxis *keyAxis = m_plot->xAxis;
    const QCPRange range = keyAxis->range();
    // Device columns: an axis rect 600 pixels wide at pixel scale 2 gives 1200.
    const int columns = int(std::lround(keyAxis->axisRect()->width() * m_plot->pixelScale()));
    if (m_valid && range == m_range && columns == m_columns)
        return;
    m_valid = true;
    m_range = range;
    m_columns = columns;
    ++m_rebuilds;
    const LineView view{m_start, m_period, range.lower, range.upper, columns};
    // Each RawBlocks lives on the heap, so the reference handed to its reducer stays valid while
    // raws grows.
    std::vector<std::unique_ptr<RawBlocks>> raws;
    std::vector<LineReducer> reducers;
    // Maps each reducer back to its series, because series without a store get no reducer.
    std::vector<size_t> owners;
    for (size_t k = 0; k < m_series.size(); ++k) {
        const Series &s = m_series[k];
        if (!s.store)
            continue;
        raws.push_back(std::make_unique<RawBlocks>(s.raw));
        reducers.emplace_back(*s.store, *raws.back(), view, s.toDisplay);
        owners.push_back(k);
    }
    // Each reducer advances one step per round until none has more, so they all walk the view side
    // by side.
    for (bool more = true; more;) {
        more = false;
        for (LineReducer &r : reducers)
            more |= r.next();
    }
    for (const Series &s : m_series)
        if (!s.store)
            s.graph->data()->clear();
    for (size_t j = 0; j < reducers.size(); ++j) {
        const std::vector<LinePoint> line = reducers[j].take();
        QVector<QCPGraphData> data(qsizetype(line.size()));
        for (size_t i = 0; i < line.size(); ++i)
            data[qsizetype(i)] = QCPGraphData(line[i].key, line[i].value);
        QCPGraph *graph = m_series[owners[j]].graph;
        graph->data()->set(data, true);
        // Where points lie closer than their own size they overlap into one smear anyway:
        // only every so many is drawn then, about one per point width, which keeps many
        // dense series quick to draw. Points further apart are all drawn.
        const double size = graph->scatterStyle().size(); // kept when points are switched off
        // With 2400 points of size 3 on 1200 columns: 2400·3/1200 − 1 = 5, so one point in six is
        // drawn. With 400 points: 400·3/1200 − 1 = 0, so every point is drawn. With zero columns
        // nothing is skipped.
        graph->setScatterSkip(columns > 0 ? std::max(0, int(double(line.size()) * size / columns) - 1) : 0);
    }
}

} // namespace charts
