// The main window's data table: the selected process as text, one row per reading, one
// column per active channel. A view on measure::DataTableModel, which formats only the
// cells being drawn or copied. The heading rows and the date and time columns are drawn as
// the view's headers so they stay put while the readings scroll.
// Everything here speaks the grid's coordinates: rows 0 and 1 the headings, column 0 the
// date, column 1 the time. UI thread only.
#pragma once

#include <QList>
#include <QRect>
#include <QTableView>
#include <optional>

class QAction;

namespace measure {

class DataTableModel;
class DateTimeHeader;
class HeadingHeader;

class DataTable : public QTableView
{
    Q_OBJECT
public:
    enum class FillResult { Filled, Unchanged, Cancelled, BadStartDate };

    explicit DataTable(QWidget *parent = nullptr);
    ~DataTable() override;

    // Fills from the process parameters file iniPath (the caller has dealt with the
    // selection and the comment). A readings file that cannot be opened asks Retry/Cancel.
    // BadStartDate: nothing changed, the caller reports its exception.
    FillResult StringGrid1Fill(const QString &iniPath);
    // Readings up to end now count in the process shown (a commit appended them): they are
    // added without reading the parameters again. False, with nothing changed, when the
    // table must be filled instead (DataTableModel::appendRows says when).
    bool appendRows(qint64 end);
    void layoutColumns(); // column widths and heading texts (current language)

    void copyAll();
    void copySelect();
    void copySelectEx();

    bool singleCellSelected() const;
    QString cellText(int column, int row) const;
    int columnCount() const;
    int rowCount() const;
    int currentColumn() const; // -1 when there is no current cell
    QRect selectionRect() const; // null when nothing is selected
    QString shownPath() const;
    void setContextActions(const QList<QAction *> &actions);

    measure::DataTableModel *tableModel() const { return m_model; }

Q_SIGNALS:
    void updateReadRequested();
    void selectionShapeChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateHeadingHeights();
    // The cursor after a fill (from scratch, or in place with rows added or not) that found it
    // on grid row cursorRow (-1: none) of oldRowCount rows.
    void followFill(bool incremental, bool filled, int oldRowCount, int cursorRow, int cursorColumn);
    void checkSelectionShape();
    void moveCursorToRow(int bodyRow, int bodyColumn);
    void paintCorner(QWidget *corner);

    // The fixed cells (heading rows, date and time columns) under the mouse: a press by the
    // grid's rules, a drag extending a row or column selection, the release ending it.
    QPoint gridCellAt(const QPoint &globalPos) const;
    void fixedCellPressed(const QPoint &globalPos);
    void fixedCellDragged(const QPoint &globalPos);
    void selectGrid(const QRect &rect);

    measure::DataTableModel *m_model;
    measure::HeadingHeader *m_headings;
    measure::DateTimeHeader *m_dateTime;
    QWidget *m_corner = nullptr;
    QList<QAction *> m_contextActions;
    // A selection made through the fixed cells, in grid coordinates: it may cover heading
    // rows and the date and time columns, which the item selection cannot hold (the items
    // hold its body part). Gone as soon as the selection changes any other way.
    std::optional<QRect> m_gridSelection;
    enum class Drag { None, Rows, Columns } m_drag = Drag::None;
    bool m_selecting = false; // the item selection is being set from m_gridSelection
    bool m_lastSingle = true;
};

} // namespace measure
