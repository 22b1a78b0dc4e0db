/*
 * Builds tab-separated text that ends each line with CR LF, asking the cell accessor for every
 * cell in row order. appendCells writes one row's span of columns. The three public functions
 * differ only in which rows and columns they pass, and in whether the date and time cells lead
 * each line.
 */
#include "clipboardtext.h"

namespace measure {
namespace {

const QString kLineEnd = QStringLiteral("\r\n");

// left and right are inclusive; a tab goes between cells, none before the first or after the last.
void appendCells(QString &out, const CellText &cell, int row, int left, int right)
{
    for (int c = left; c <= right; ++c) {
        if (c > left)
            out += QLatin1Char('\t');
        out += cell(c, row);
    }
}

} // namespace

QString copyAllText(const CellText &cell, int columnCount, int rowCount)
{
    QString out;
    if (columnCount <= 0 || rowCount <= 0)
        return out;
    // A cell is rarely longer than ten characters; one reservation avoids repeated growth.
    out.reserve(qsizetype(rowCount) * columnCount * 9);
    for (int r = 0; r < rowCount; ++r) {
        appendCells(out, cell, r, 0, columnCount - 1);
        out += kLineEnd;
    }
    return out;
}

QString copySelectText(const CellText &cell, const QRect &selection)
{
    QString out;
    // An invalid rectangle, such as a default-constructed one, gives empty text.
    if (!selection.isValid())
        return out;
    for (int r = selection.top(); r <= selection.bottom(); ++r) {
        appendCells(out, cell, r, selection.left(), selection.right());
        out += kLineEnd;
    }
    return out;
}

QString copySelectExText(const CellText &cell, const QRect &selection)
{
    QString out;
    if (!selection.isValid())
        return out;
    for (int r = selection.top(); r <= selection.bottom(); ++r) {
        // Columns 0 and 1 are always added, so a selection that starts at column 0 repeats the
        // date and time.
        out += cell(0, r);
        out += QLatin1Char('\t');
        out += cell(1, r);
        out += QLatin1Char('\t');
        appendCells(out, cell, r, selection.left(), selection.right());
        out += kLineEnd;
    }
    return out;
}

} // namespace measure
