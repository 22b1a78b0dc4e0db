/*
 * Draws the data table's fixed cells (the two heading rows above the sensor columns, and the date
 * and time cells beside each reading row) inside header views, and sorts out the mouse on those
 * cells. FixedCellsHeader keeps a press on a resizable section edge for normal resizing and
 * reports every other press, drag and release as a cell event with a global position.
 * HeadingHeader sizes each of its two rows to the tallest wrapped text in that row and splits each
 * section at that height. DateTimeHeader splits each section into a date part and a time part by
 * widths the table sets. Both use paintFixedCell and fixedCellHeight, which share the same text
 * flags and 2-pixel side padding.
 */
#include "datatableheaders.h"

#include "measure/datatablemodel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionHeader>
#include <utility>

namespace measure {
namespace {

// Smallest height of a heading row and the fixed height of every reading row; a heading row never
// shrinks below it.
constexpr int kDefaultRowHeight = 18;
constexpr int kTextFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;

} // namespace

void paintFixedCell(QPainter *painter, const QWidget *widget, const QRect &rect, const QString &text)
{
    const QPalette &pal = widget->palette();
    // The painter is saved and restored so the fill, pen and text settings do not carry over into
    // the next section's painting.
    painter->save();
    painter->fillRect(rect, pal.button());
    painter->setPen(pal.mid().color());
    // Only the right and bottom edges are drawn: each cell's neighbours draw the other two, so
    // lines are not doubled.
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    painter->setPen(pal.buttonText().color());
    // The text rectangle loses 2 pixels on each side and 2 at the top, which fixedCellHeight
    // allows for by measuring 4 pixels narrower.
    painter->drawText(rect.adjusted(2, 2, -2, 0), kTextFlags, text);
    painter->restore();
}

int fixedCellHeight(const QFontMetrics &fm, int columnWidth, const QString &text)
{
    if (text.isEmpty())
        return 0;
    // The 100000-pixel bound leaves the height effectively unlimited. The width floor of 1 keeps a
    // column narrower than the padding measurable; for example, a 3-pixel column is measured at 1
    // pixel, not at -1.
    return fm.boundingRect(QRect(0, 0, qMax(1, columnWidth - 4), 100000), kTextFlags, text).height();
}

bool FixedCellsHeader::onSectionEdge(const QPoint &pos) const
{
    const int at = orientation() == Qt::Horizontal ? pos.x() : pos.y();
    const int logical = logicalIndexAt(at);
    if (logical < 0)
        return false;
    const int grip = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
    const int into = at - sectionViewportPosition(logical);
    // The edge before a section belongs to the section before it.
    const int visual = visualIndex(logical);
    // With a grip of 4 pixels, a pointer 2 pixels into the section at visual index 3 belongs to
    // the edge of the section at visual index 2. A pointer 57 pixels into a 60-pixel section (3
    // from its end) belongs to this section's own edge. Anywhere else gives no owner.
    const int owner = into < grip && visual > 0 ? logicalIndex(visual - 1)
                      : sectionSize(logical) - into <= grip ? logical
                                                            : -1;
    // Only interactive sections count as edges. DateTimeHeader's sections are Fixed, so every
    // press on it becomes a cell press.
    return owner >= 0 && sectionResizeMode(owner) == QHeaderView::Interactive;
}

void FixedCellsHeader::mousePressEvent(QMouseEvent *event)
{
    if (onSectionEdge(event->position().toPoint())) {
        m_press = Press::Edge;
        QHeaderView::mousePressEvent(event);
        return;
    }
    m_press = Press::Cells;
    event->accept();
    Q_EMIT cellPressed(event->globalPosition().toPoint());
}

// A double click presses the cell again, as a second press would.
void FixedCellsHeader::mouseDoubleClickEvent(QMouseEvent *event) { mousePressEvent(event); }

void FixedCellsHeader::mouseMoveEvent(QMouseEvent *event)
{
    if (m_press == Press::Cells) {
        Q_EMIT cellDragged(event->globalPosition().toPoint());
        return;
    }
    QHeaderView::mouseMoveEvent(event); // an edge being dragged, or the edge cursor while hovering
}

void FixedCellsHeader::mouseReleaseEvent(QMouseEvent *event)
{
    // The press kind is reset before anything is emitted, so every release leaves the header at
    // None whichever path it takes.
    const Press press = std::exchange(m_press, Press::None);
    if (press == Press::Cells)
        Q_EMIT cellReleased();
    else
        QHeaderView::mouseReleaseEvent(event);
}

HeadingHeader::HeadingHeader(QWidget *parent) : FixedCellsHeader(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setHighlightSections(false);
    setSectionResizeMode(QHeaderView::Interactive);
    setMinimumSectionSize(5);
}

void HeadingHeader::recomputeHeights(const QString fixedTexts[2][2], const int fixedWidths[2])
{
    const QFontMetrics fm(font());
    for (int row = 0; row < 2; ++row) {
        int text = 0;
        for (int c = 0; c < 2; ++c)
            text = qMax(text, fixedCellHeight(fm, fixedWidths[c], fixedTexts[c][row]));
        if (model()) {
            const int role = row == 0 ? Qt::DisplayRole : DataTableModel::SecondLineRole;
            for (int s = 0; s < count(); ++s)
                text = qMax(text, fixedCellHeight(fm, sectionSize(s), model()->headerData(s, Qt::Horizontal, role).toString()));
        }
        // The 5 pixels cover the 2-pixel top inset and the bottom line. For example, a tallest
        // text of 26 gives 31, while an empty row keeps 18.
        m_heights[row] = qMax(kDefaultRowHeight, text + 5);
    }
    // The new heights change sizeHint, so geometry is updated before the repaint.
    updateGeometry();
    viewport()->update();
}

QSize HeadingHeader::sizeHint() const
{
    return QSize(QHeaderView::sizeHint().width(), m_heights[0] + m_heights[1]);
}

void HeadingHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (!model())
        return;
    const QRect top(rect.left(), rect.top(), rect.width(), m_heights[0]);
    // The second heading row gets whatever height the section has beyond the first row.
    const QRect bottom(rect.left(), rect.top() + m_heights[0], rect.width(), rect.height() - m_heights[0]);
    paintFixedCell(painter, this, top, model()->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString());
    paintFixedCell(painter, this, bottom,
                   model()->headerData(logicalIndex, Qt::Horizontal, DataTableModel::SecondLineRole).toString());
}

DateTimeHeader::DateTimeHeader(QWidget *parent) : FixedCellsHeader(Qt::Vertical, parent)
{
    setSectionsClickable(true);
    setHighlightSections(false);
    // Uniform rows: no per-row measuring, whatever the number of readings.
    setSectionResizeMode(QHeaderView::Fixed);
    setMinimumSectionSize(kDefaultRowHeight);
    setDefaultSectionSize(kDefaultRowHeight);
}

void DateTimeHeader::setWidths(int dateWidth, int timeWidth)
{
    m_dateWidth = dateWidth;
    m_timeWidth = timeWidth;
    updateGeometry();
    viewport()->update();
}

QSize DateTimeHeader::sizeHint() const { return QSize(m_dateWidth + m_timeWidth, defaultSectionSize()); }

void DateTimeHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (!model())
        return;
    const QRect date(rect.left(), rect.top(), m_dateWidth, rect.height());
    // The time cell takes the rest of the section's width after the date width, not m_timeWidth
    // itself.
    const QRect time(rect.left() + m_dateWidth, rect.top(), rect.width() - m_dateWidth, rect.height());
    paintFixedCell(painter, this, date, model()->headerData(logicalIndex, Qt::Vertical, Qt::DisplayRole).toString());
    paintFixedCell(painter, this, time,
                   model()->headerData(logicalIndex, Qt::Vertical, DataTableModel::SecondLineRole).toString());
}

} // namespace measure
