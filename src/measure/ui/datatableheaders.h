// The data table's fixed rows and columns drawn as the headers of a QTableView, so that they
// stay in place while the readings scroll and cost nothing per reading row:
// - HeadingHeader (horizontal): the two heading rows of each sensor column, each row as high
//   as its longest wrapped text;
// - DateTimeHeader (vertical): the date and time cells of each reading row side by side.
// Texts come from the model's header data (DisplayRole first line, SecondLineRole second).
#pragma once

#include <QHeaderView>

namespace measure {

// Fills a fixed cell and writes its text centred at the top, wrapped at word boundaries.
void paintFixedCell(QPainter *painter, const QWidget *widget, const QRect &rect, const QString &text);
// Height of a fixed cell for text in a column of the given width.
int fixedCellHeight(const QFontMetrics &fm, int columnWidth, const QString &text);

// The mouse on a header's cells is the table's business (its fixed-cell rules), reported
// with global positions; a header keeps only the dragging of its section edges.
class FixedCellsHeader : public QHeaderView
{
    Q_OBJECT
public:
    using QHeaderView::QHeaderView;

Q_SIGNALS:
    void cellPressed(const QPoint &globalPos);
    void cellDragged(const QPoint &globalPos);
    void cellReleased();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool onSectionEdge(const QPoint &pos) const;
    enum class Press { None, Cells, Edge } m_press = Press::None;
};

class HeadingHeader : public FixedCellsHeader
{
    Q_OBJECT
public:
    explicit HeadingHeader(QWidget *parent = nullptr);
    // Heights of the two heading rows from the texts of every column, the fixed texts of
    // the date and time columns included (with their widths).
    void recomputeHeights(const QString fixedTexts[2][2], const int fixedWidths[2]);
    int rowHeight(int row) const { return m_heights[row]; }
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    int m_heights[2] = {18, 18};
};

class DateTimeHeader : public FixedCellsHeader
{
    Q_OBJECT
public:
    explicit DateTimeHeader(QWidget *parent = nullptr);
    void setWidths(int dateWidth, int timeWidth);
    int dateWidth() const { return m_dateWidth; }
    int timeWidth() const { return m_timeWidth; }
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    int m_dateWidth = 60;
    int m_timeWidth = 50;
};

} // namespace measure
