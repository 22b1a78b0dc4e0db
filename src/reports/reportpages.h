// The pages of a report: its bands (title, page header, data rows, page footer) laid out and
// paginated once, in device-independent units (1/720 inch, unhinted font metrics), so the
// preview, the printer, the PDF and the command-line program give the same pages; then any
// one page painted on any device without painting the pages before it.
// Title and comment wrap within the printable width and the title band grows to hold them;
// the heading row grows to its tallest wrapped heading; a data text wider than its cell is
// drawn with a smaller font. A paper other than A4 keeps margins and widths: its height sets
// the rows per page, and a paper narrower than the layout scales the page down whole.
#pragma once

#include "reports/layouts.h"

#include <QFont>
#include <QRawFont>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <array>
#include <memory>
#include <vector>

class QPainter;

namespace reports {

class ReportRows;
struct ReportSnapshot;

// A cell the preview marks (Find): report row and column (0 date, 1 time, 2... values).
struct CellMark
{
    int row = -1;
    int column = -1;
};

class ReportPages
{
public:
    static constexpr double kUnitsPerInch = 720;
    static double mm(double millimetres) { return millimetres / 25.4 * kUnitsPerInch; }

    // rows: the report's row count (after any range); paperMm: the paper as it lies
    // (width, height); empty means A4 in the layout's orientation.
    ReportPages(const ReportSnapshot &snapshot, int rows, QSizeF paperMm = QSizeF());

    const PageLayout &layout() const { return *m_layout; }
    int pageCount() const { return m_pages; }
    int firstRow(int page) const;
    int rowsOn(int page) const;
    int pageOfRow(int row) const;
    int rowsOnFirstPage() const { return m_rowsFirst; } // of the table's first page
    int tableStart() const { return m_tableStart; }     // its page
    int rowsPerPage() const { return m_rowsNext; }
    double titleBandHeight() const { return m_titleBand; }
    double headerBandHeight() const { return m_headerBand; }

    // Paints page `page` (0-based) onto a device whose paper occupies `paperRect` (device
    // pixels). The painter is left as it was.
    void paint(QPainter &painter, const QRectF &paperRect, int page, const ReportRows &rows,
               const CellMark &mark = {}) const;

    static QFont font(double pixelSize, bool bold);

private:
    struct Wrapped
    {
        QStringList lines;
        double lineHeight = 0;
        double height() const { return lines.size() * lineHeight; }
    };
    static Wrapped wrap(const QString &text, const QFont &font, double width);
    // Lines [from, from + count) of w (count -1: to the last).
    void paintLines(QPainter &p, const Wrapped &w, const QRectF &box, bool centreVertically, int from = 0,
                    int count = -1) const;
    void paintFooter(QPainter &p, int page, double left, double width) const;
    // The data font's glyphs, advances and kerning of the characters of numbers, dates and
    // times, looked up once: shaping every cell's text was most of a page's time.
    struct Glyphs
    {
        static constexpr char kCharacters[] = "0123456789,.:-";
        static constexpr int kCount = sizeof kCharacters - 1;
        QRawFont font;
        std::array<int, 128> slot; // of an ASCII character in kCharacters, -1 for the others
        std::array<quint32, kCount> index{};
        std::array<double, kCount> advance{};
        std::array<std::array<double, kCount>, kCount> kerning{}; // added to the first's advance
    };
    const Glyphs &glyphs() const;

    const PageLayout *m_layout;
    std::vector<double> m_widths; // units
    double m_pageWidth = 0, m_pageHeight = 0; // units, after scaling to the paper
    double m_scale = 1;
    double m_titleBand = 0, m_titleHeight = 0, m_commentTop = 0, m_headerBand = 0, m_headerCell = 0;
    Wrapped m_title, m_comment;
    std::vector<Wrapped> m_headings;
    int m_rows = 0, m_rowsFirst = 1, m_rowsNext = 1, m_pages = 1;
    // A comment taller than the first page: the pages before the table's first one (0 when
    // the table begins on the first page) and the comment lines on the first and the others.
    int m_tableStart = 0, m_commentFirstLines = 0, m_commentNextLines = 0;
    mutable std::shared_ptr<const Glyphs> m_glyphs; // made at the first page painted
};

} // namespace reports
