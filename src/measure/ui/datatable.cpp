/*
 * Shows readings in a table view over DataTableModel. The vertical header draws two fixed columns,
 * date and time, and the horizontal header draws two fixed heading rows. The public cell functions
 * count in grid coordinates, which include those fixed cells, so model row r and column c is grid
 * cell (c + 2, r + 2). Filling goes through the model, then lays out the column widths and moves
 * the cursor. A selection started on a fixed cell is kept whole in m_gridSelection, which may
 * include fixed cells; any other selection change drops it. The view's corner button is taken over
 * to paint the four corner cells and handle presses on them.
 */
#include "datatable.h"

#include "datatableheaders.h"
#include "measure/aliases.h"
#include "measure/clipboardtext.h"
#include "measure/columnlayout.h"
#include "measure/datatablemodel.h"
#include "archive/procfile.h"
#include "base/failuretexts.h"
#include "base/generalstatus.h"
#include "base/guarded.h"
#include "base/lang.h"
#include "base/prompter.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

namespace measure {

DataTable::DataTable(QWidget *parent)
    : QTableView(parent),
      m_model(new DataTableModel(this)),
      m_headings(new HeadingHeader(this)),
      m_dateTime(new DateTimeHeader(this))
{
    setHorizontalHeader(m_headings);
    setVerticalHeader(m_dateTime);
    setModel(m_model);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setTabKeyNavigation(true);
    setWordWrap(false);
    setShowGrid(true);
    setCornerButtonEnabled(true);
    m_dateTime->setWidths(measure::kDateColumnWidth, measure::kTimeColumnWidth);

    // The corner button is looked up as the first direct-child button; where none is found, the
    // corner is left unchanged.
    m_corner = findChild<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly);
    if (m_corner)
        m_corner->installEventFilter(this);

    // Both headers report presses and drags on their fixed cells in global coordinates, which
    // gridCellAt maps back to grid cells.
    for (FixedCellsHeader *header : {static_cast<FixedCellsHeader *>(m_headings), static_cast<FixedCellsHeader *>(m_dateTime)}) {
        connect(header, &FixedCellsHeader::cellPressed, this, &DataTable::fixedCellPressed);
        connect(header, &FixedCellsHeader::cellDragged, this, &DataTable::fixedCellDragged);
        connect(header, &FixedCellsHeader::cellReleased, this, [this] { m_drag = Drag::None; });
    }
    // A resized column changes the widths from which the heading heights are computed.
    connect(m_headings, &QHeaderView::sectionResized, this, [this] { updateHeadingHeights(); });
    // Any selection change but our own ends a selection made through the fixed cells.
    const auto selectionMoved = [this] {
        if (!m_selecting)
            m_gridSelection.reset();
        checkSelectionShape();
    };
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, selectionMoved);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, selectionMoved);
}

DataTable::~DataTable() = default;

DataTable::FillResult DataTable::StringGrid1Fill(const QString &iniPath)
{
    const QModelIndex before = currentIndex();
    // The cursor row is kept in grid rows (body row + 2), or -1 when there is no cursor, to match
    // followFill.
    const int cursorRow = before.isValid() ? before.row() + 2 : -1;
    const int cursorColumn = before.isValid() ? before.column() : 0;

    DataTableModel::FillOutcome out;
    // Only a missing readings file is retried; every other status leaves the loop.
    for (;;) {
        out = m_model->fill(iniPath);
        if (out.status != DataTableModel::FillStatus::NoReadings)
            break;
        const QString text = archive::cantReadDataText()
                             + archive::readingsPath(iniPath);
        // Cancel is the default so that an unattended answer can never retry forever.
        const Prompter::Button answer = prompter().ask(Prompter::Exclamation, text,
                                                       Prompter::Retry | Prompter::Cancel, Prompter::Cancel);
        if (answer != Prompter::Retry) {
            // The model gives up the fill, and the columns are laid out for whatever it then
            // holds.
            m_model->abandonFill(iniPath);
            layoutColumns();
            return FillResult::Cancelled;
        }
    }
    // A bad start date returns before the columns are laid out or the cursor is moved.
    if (out.status == DataTableModel::FillStatus::BadStartDate)
        return FillResult::BadStartDate;

    layoutColumns();
    followFill(out.incremental, out.status == DataTableModel::FillStatus::Filled, out.oldRowCount, cursorRow, cursorColumn);
    return out.status == DataTableModel::FillStatus::Unchanged ? FillResult::Unchanged : FillResult::Filled;
}

bool DataTable::appendRows(qint64 end)
{
    const QModelIndex before = currentIndex();
    const DataTableModel::FillOutcome out = m_model->appendRows(end);
    // Refill moves no cursor, and the false result leaves a full fill to the caller.
    if (out.status == DataTableModel::FillStatus::Refill)
        return false;
    followFill(true, out.status == DataTableModel::FillStatus::Filled, out.oldRowCount,
               before.isValid() ? before.row() + 2 : -1, before.isValid() ? before.column() : 0);
    return true;
}

void DataTable::followFill(bool incremental, bool filled, int oldRowCount, int cursorRow, int cursorColumn)
{
    const int rows = m_model->rowCount();
    // A full fill drops the fixed-cell selection and puts the cursor on the last row.
    if (!incremental) {
        m_gridSelection.reset();
        if (rows > 0)
            moveCursorToRow(rows - 1, cursorColumn);
    } else if (filled) {
        // The cursor follows new readings only when it sat on the last row.
        if (rows > 0 && (cursorRow < 0 || oldRowCount == cursorRow + 1))
            moveCursorToRow(rows - 1, cursorColumn);
    }
    checkSelectionShape();
}

void DataTable::moveCursorToRow(int bodyRow, int bodyColumn)
{
    const int columns = m_model->columnCount();
    // Nothing happens with no columns or with a row outside the body.
    if (columns == 0 || bodyRow < 0 || bodyRow >= m_model->rowCount())
        return;
    // The column is clamped into range, so column 7 with 5 columns becomes column 4.
    const QModelIndex at = m_model->index(bodyRow, qBound(0, bodyColumn, columns - 1));
    selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
    scrollTo(at);
}

void DataTable::layoutColumns()
{
    guarded(failureText("Form1::FormResize"), [this] {
        const std::vector<int> widths =
            measure::sensorColumnWidths(width(), m_model->columnCount(), measure::minColumnWidth());
        {
            // The blocker stops each resizeSection from recomputing the heading heights; they are
            // recomputed once below.
            const QSignalBlocker block(m_headings);
            for (size_t i = 0; i < widths.size(); ++i)
                m_headings->resizeSection(int(i), widths[i]);
        }
        m_dateTime->setWidths(measure::kDateColumnWidth, measure::kTimeColumnWidth);
        updateHeadingHeights();
    });
}

void DataTable::updateHeadingHeights()
{
    // The first index is the fixed column (date, time) and the second the heading row, as
    // paintCorner places them.
    const QString fixed[2][2] = {{m_model->headingText(0, 0), m_model->headingText(0, 1)},
                                 {m_model->headingText(1, 0), m_model->headingText(1, 1)}};
    const int widths[2] = {m_dateTime->dateWidth(), m_dateTime->timeWidth()};
    m_headings->recomputeHeights(fixed, widths);
    // updateGeometries lets the view take up the new header heights before the viewport and corner
    // are repainted.
    updateGeometries();
    viewport()->update();
    if (m_corner)
        m_corner->update();
}

QString DataTable::cellText(int column, int row) const { return m_model->cellText(column, row); }
int DataTable::columnCount() const { return m_model->gridColumnCount(); }
int DataTable::rowCount() const { return m_model->gridRowCount(); }
QString DataTable::shownPath() const { return m_model->shownPath(); }

int DataTable::currentColumn() const
{
    const QModelIndex cur = currentIndex();
    // Returns the grid column, or -1 when there is no cursor.
    return cur.isValid() ? cur.column() + 2 : -1;
}

QRect DataTable::selectionRect() const
{
    // A fixed-cell selection is returned as it was made, fixed rows and columns included.
    if (m_gridSelection)
        return *m_gridSelection;
    const QItemSelection sel = selectionModel()->selection();
    if (sel.isEmpty()) {
        const QModelIndex cur = currentIndex();
        // With nothing selected, the cursor's cell is returned, or an invalid rectangle when there
        // is no cursor.
        return cur.isValid() ? QRect(cur.column() + 2, cur.row() + 2, 1, 1) : QRect();
    }
    // The bounding rectangle of all selection ranges is taken.
    int top = INT_MAX, left = INT_MAX, bottom = -1, right = -1;
    for (const QItemSelectionRange &r : sel) {
        top = qMin(top, r.top());
        left = qMin(left, r.left());
        bottom = qMax(bottom, r.bottom());
        right = qMax(right, r.right());
    }
    // Body rows 3 to 5 and columns 0 to 1 give the grid rectangle from (2, 5) to (3, 7).
    return QRect(QPoint(left + 2, top + 2), QPoint(right + 2, bottom + 2));
}

bool DataTable::singleCellSelected() const
{
    const QRect r = selectionRect();
    // An invalid rectangle, meaning no cursor, counts as a single cell.
    return !r.isValid() || (r.width() == 1 && r.height() == 1);
}

void DataTable::checkSelectionShape()
{
    const bool single = singleCellSelected();
    // selectionShapeChanged is emitted only when the shape changes between one cell and a block.
    if (single != m_lastSingle) {
        m_lastSingle = single;
        Q_EMIT selectionShapeChanged();
    }
}

void DataTable::copyAll()
{
    guarded(failureText("Form1::ACopyAllExecute"), [this] {
        // The text is built from the model through grid coordinates, fixed cells included.
        const QString text = measure::copyAllText([this](int c, int r) { return m_model->cellText(c, r); },
                                                  columnCount(), rowCount());
        QGuiApplication::clipboard()->setText(text);
        status::general(tr2("Таблица скопирована в буфер обмена", "Table copied to clipboard"));
    });
}

void DataTable::copySelect()
{
    guarded(failureText("Form1::ACopySelectExecute"), [this] {
        const QString text = measure::copySelectText([this](int c, int r) { return m_model->cellText(c, r); },
                                                     selectionRect());
        QGuiApplication::clipboard()->setText(text);
        status::general(tr2("Блок скопирован в буфер обмена", "Block copied to Clipboard"));
    });
}

void DataTable::copySelectEx()
{
    guarded(failureText("Form1::ACopySelectExExecute"), [this] {
        const QString text = measure::copySelectExText([this](int c, int r) { return m_model->cellText(c, r); },
                                                       selectionRect());
        QGuiApplication::clipboard()->setText(text);
        status::general(tr2("Блок скопирован в буфер обмена", "Block copied to Clipboard"));
    });
}

void DataTable::setContextActions(const QList<QAction *> &actions) { m_contextActions = actions; }

void DataTable::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (event->key() == Qt::Key_C && (mods & Qt::ControlModifier)) {
        guarded(failureText("Form1::StringGrid1KeyDown"), [this] {
            // Ctrl+C copies the whole table when one cell is selected and the selected block
            // otherwise.
            if (singleCellSelected())
                copyAll();
            else
                copySelectEx();
        });
        event->accept();
        return;
    }
    // R with either Ctrl or Alt held asks for a new read.
    if (event->key() == Qt::Key_R && (mods & (Qt::ControlModifier | Qt::AltModifier))) {
        event->accept();
        Q_EMIT updateReadRequested();
        return;
    }
    QTableView::keyPressEvent(event);
}

void DataTable::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex at = indexAt(event->position().toPoint());
    // A right click inside the selection keeps the block for the context menu.
    if (event->button() == Qt::RightButton && at.isValid()
        && selectionRect().contains(QPoint(at.column() + 2, at.row() + 2))) {
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
    checkSelectionShape();
}

void DataTable::contextMenuEvent(QContextMenuEvent *event)
{
    // Without actions, no menu is shown.
    if (m_contextActions.isEmpty())
        return;
    QMenu menu(this);
    menu.addActions(m_contextActions);
    menu.exec(event->globalPos());
}

void DataTable::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    // Column widths depend on the view's width, so they are laid out again at every resize.
    layoutColumns();
}

bool DataTable::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_corner) {
        // The corner holds the four fixed cells of the date and time headings; it is no
        // select-all button.
        switch (event->type()) {
        case QEvent::Paint:
            paintCorner(m_corner);
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // Presses and double-clicks go through the same handler as the headers, using the
            // global position.
            fixedCellPressed(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
            return true;
        case QEvent::MouseMove:
            // A move with no button held is swallowed without dragging.
            if (static_cast<QMouseEvent *>(event)->buttons() != Qt::NoButton)
                fixedCellDragged(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
            return true;
        case QEvent::MouseButtonRelease:
            m_drag = Drag::None;
            return true;
        default:
            break;
        }
    }
    return QTableView::eventFilter(watched, event);
}

QPoint DataTable::gridCellAt(const QPoint &globalPos) const
{
    const QPoint p = viewport()->mapFromGlobal(globalPos);
    // The last grid column is column count + 1, because the first two grid columns are fixed; a
    // point past the last cell maps to it.
    const int lastColumn = m_model->columnCount() + 1, lastRow = m_model->rowCount() + 1;
    int column, row;
    // A negative x lies over the vertical header; adding its width gives the x within it. With a
    // header 150 wide and a date column 90 wide, x = -100 gives 50, which is the date column.
    if (p.x() < 0) // over the date and time columns, left of the readings
        column = p.x() + m_dateTime->width() < m_dateTime->dateWidth() ? 0 : 1;
    else if (const int c = columnAt(p.x()); c >= 0)
        column = c + 2;
    else
        column = lastColumn;
    // A negative y is handled in the same way, with the heading header's first row height.
    if (p.y() < 0) // over the heading rows, above the readings
        row = p.y() + m_headings->height() < m_headings->rowHeight(0) ? 0 : 1;
    else if (const int r = rowAt(p.y()); r >= 0)
        row = r + 2;
    else
        row = lastRow;
    return {column, row};
}

// The grid's rules for its fixed cells: the date column of a row selects that row (and a drag
// down or up extends it), the first heading row of a column selects that column (dragging
// sideways extends it), the date heading selects everything; any other fixed cell outside the
// selection only moves the cursor's column (a sensor heading) or row (a time cell).
void DataTable::fixedCellPressed(const QPoint &globalPos)
{
    guarded(failureText("Form1::StringGrid1MouseDown"), [&] {
        const QPoint cell = gridCellAt(globalPos);
        const int lastColumn = columnCount() - 1, lastRow = rowCount() - 1;
        m_drag = Drag::None;
        // The date heading selects the whole grid.
        if (cell == QPoint(0, 0)) {
            selectGrid(QRect(QPoint(0, 0), QPoint(lastColumn, lastRow)));
        } else if (cell.x() == 0) {
            selectGrid(QRect(QPoint(0, cell.y()), QPoint(lastColumn, cell.y())));
            m_drag = Drag::Rows;
        } else if (cell.y() == 0) {
            selectGrid(QRect(QPoint(cell.x(), 0), QPoint(cell.x(), lastRow)));
            m_drag = Drag::Columns;
        } else if (!selectionRect().contains(cell) && (cell.x() >= 2 || cell.y() >= 2)) {
            const QModelIndex cur = currentIndex();
            // A time cell keeps the cursor's column, and a second-row sensor heading keeps the
            // cursor's row.
            const int column = cell.x() >= 2 ? cell.x() - 2 : cur.isValid() ? cur.column() : 0;
            const int row = cell.y() >= 2 ? cell.y() - 2 : cur.isValid() ? cur.row() : 0;
            const QModelIndex to = m_model->index(row, column);
            if (to.isValid())
                selectionModel()->setCurrentIndex(to, QItemSelectionModel::ClearAndSelect);
        }
    });
}

void DataTable::fixedCellDragged(const QPoint &globalPos)
{
    guarded(failureText("Form1::StringGrid1MouseMove"), [&] {
        // A drag counts only after a press on a date cell or a first-row heading has made a
        // fixed-cell selection.
        if (m_drag == Drag::None || !m_gridSelection)
            return;
        const QPoint cell = gridCellAt(globalPos);
        QRect r = *m_gridSelection;
        // A drag only grows the rectangle: moving back inside it never shrinks the selection.
        if (m_drag == Drag::Rows) {
            if (cell.y() < r.top())
                r.setTop(cell.y());
            else if (cell.y() > r.bottom())
                r.setBottom(cell.y());
        } else {
            if (cell.x() < r.left())
                r.setLeft(cell.x());
            else if (cell.x() > r.right())
                r.setRight(cell.x());
        }
        // The selection is redone only when the rectangle changed.
        if (r != *m_gridSelection)
            selectGrid(r);
    });
}

void DataTable::selectGrid(const QRect &rect)
{
    m_selecting = true;
    // The readings part is highlighted through the item selection; the cursor moves into it
    // (the current column is what the graph commands take).
    const QRect body = rect.intersected(QRect(2, 2, m_model->columnCount(), m_model->rowCount()));
    if (body.isEmpty()) {
        selectionModel()->clearSelection();
    } else {
        const QModelIndex cur = currentIndex();
        // The cursor stays where it is when inside the block, and otherwise goes to the block's
        // top-left cell.
        const int row = cur.isValid() && cur.row() + 2 >= body.top() && cur.row() + 2 <= body.bottom() ? cur.row()
                                                                                                       : body.top() - 2;
        const int column = cur.isValid() && cur.column() + 2 >= body.left() && cur.column() + 2 <= body.right()
                               ? cur.column()
                               : body.left() - 2;
        // NoUpdate moves the cursor without touching the selection; the select call then replaces
        // the selection.
        selectionModel()->setCurrentIndex(m_model->index(row, column), QItemSelectionModel::NoUpdate);
        selectionModel()->select(QItemSelection(m_model->index(body.top() - 2, body.left() - 2),
                                                m_model->index(body.bottom() - 2, body.right() - 2)),
                                 QItemSelectionModel::ClearAndSelect);
    }
    // Stored after the selection calls, with m_selecting still set, so their signals do not reset
    // it.
    m_gridSelection = rect;
    m_selecting = false;
    // The shape is checked with the full rectangle, fixed cells included.
    checkSelectionShape();
}

void DataTable::paintCorner(QWidget *corner)
{
    QPainter p(corner);
    // The corner is split by the first heading row's height and the date column's width into four
    // cells.
    const int h0 = m_headings->rowHeight(0);
    const int h1 = corner->height() - h0;
    const int dw = m_dateTime->dateWidth();
    const int tw = corner->width() - dw;
    measure::paintFixedCell(&p, this, QRect(0, 0, dw, h0), m_model->headingText(0, 0));
    measure::paintFixedCell(&p, this, QRect(0, h0, dw, h1), m_model->headingText(0, 1));
    measure::paintFixedCell(&p, this, QRect(dw, 0, tw, h0), m_model->headingText(1, 0));
    measure::paintFixedCell(&p, this, QRect(dw, h0, tw, h1), m_model->headingText(1, 1));
}

} // namespace measure
