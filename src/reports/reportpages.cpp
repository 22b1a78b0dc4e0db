/*
 * Lays out a report snapshot as pages of A4 proportions and paints any one of them. The
 * constructor measures everything once: it wraps the title, comment and headings, sizes the title
 * and header bands, and counts the rows that fit the first table page and each later one. It also
 * counts any leading pages a tall comment needs. paint draws one page from that geometry, taking
 * cell bytes from ReportRows, and firstRow, rowsOn and pageOfRow map between pages and rows using
 * the same counts. Lengths are page units from mm(), scaled to the target rectangle only when
 * painting.
 */
#include "reportpages.h"

#include "reports/reportdata.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPaintEngine>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace reports {
namespace {

constexpr double kText10 = 100; // 10 pt in units
constexpr double kText14 = 140;
const double kRowHeight = ReportPages::mm(5);
const double kFooterBand = ReportPages::mm(6);
const double kCellPadding = ReportPages::mm(0.5); // left and right, inside a framed cell
const double kCellPaddingY = ReportPages::mm(0.25);
const double kPenWidth = 4;

// Rows that fit a height; a band that has grown past the page still leaves one row.
int rowsFitting(double height)
{
    // The 1e-9 stops an exact fit from flooring one short: a height of exactly three rows gives 3,
    // not 2.
    return std::max(1, int(std::floor(height / kRowHeight + 1e-9)));
}

} // namespace

QFont ReportPages::font(double pixelSize, bool bold)
{
    // Liberation Sans has Arial's metrics; unhinted so metrics do not depend on the device.
    QFont f(QStringLiteral("Liberation Sans"));
    // Pixel sizes are whole numbers, at least 1.
    f.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferOutline);
    return f;
}

ReportPages::Wrapped ReportPages::wrap(const QString &text, const QFont &f, double width)
{
    Wrapped w;
    w.lineHeight = QFontMetricsF(f).lineSpacing();
    // lineHeight is set even for empty text, which then has no lines.
    if (text.isEmpty())
        return w;
    QTextOption option;
    // A word longer than the width is broken inside the word rather than overflowing.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        // An empty paragraph keeps a blank line, so consecutive '\n' leave vertical space.
        if (paragraph.isEmpty()) {
            w.lines << QString();
            continue;
        }
        QTextLayout layout(paragraph, f);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // Trimming drops the spaces at a break from both line ends.
            w.lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
    }
    return w;
}

ReportPages::ReportPages(const ReportSnapshot &s, int rows, QSizeF paperMm)
    : m_layout(&layoutFor(int(s.columns.size()))), m_rows(std::max(0, rows))
{
    const QSizeF a4 = a4Mm(m_layout->landscape);
    // A paper size without area means A4.
    if (paperMm.isEmpty())
        paperMm = a4;
    // Paper narrower than A4 shrinks the whole page rather than the layout. With 200 mm paper the
    // scale is about 0.952, the page width comes out at 210 mm again, and the height grows by the
    // same factor. Wider paper keeps scale 1 and its own size.
    m_scale = paperMm.width() < a4.width() ? paperMm.width() / a4.width() : 1.0;
    m_pageWidth = mm(paperMm.width() / m_scale);
    m_pageHeight = mm(paperMm.height() / m_scale);
    for (double cm : m_layout->widthsCm)
        m_widths.push_back(mm(cm * 10));
    double printableWidth = 0;
    for (double w : m_widths)
        printableWidth += w;

    m_title = wrap(s.title, font(kText14, true), printableWidth);
    m_comment = wrap(s.comment, font(kText10, false), printableWidth);
    // The title is at least 7 mm tall. The comment starts 10 mm down or below a taller title. The
    // band ends 2 mm under the comment and is at least 17 mm.
    m_titleHeight = std::max(mm(7), m_title.height());
    m_commentTop = std::max(mm(10), m_titleHeight);
    const double commentHeight = std::max(mm(5), m_comment.height());
    m_titleBand = std::max(mm(17), m_commentTop + commentHeight + mm(2));

    QStringList headings{s.dateHeading, s.timeHeading};
    for (const ReportColumn &c : s.columns)
        headings << c.heading;
    const QFont bold = font(kText10, true);
    m_headerCell = mm(5);
    // Headings past the layout's columns are dropped. Every heading cell gets the height of the
    // tallest heading, at least 5 mm.
    for (int i = 0; i < headings.size() && i < int(m_widths.size()); ++i) {
        m_headings.push_back(wrap(headings[i], bold, m_widths[size_t(i)] - 2 * kCellPadding));
        m_headerCell = std::max(m_headerCell, m_headings.back().height() + 2 * kCellPaddingY);
    }
    m_headerBand = mm(1) + m_headerCell;

    const double printable = m_pageHeight - mm(kMarginTopMm) - mm(kMarginBottomMm);
    // Pages after page 0 carry a footer and page 0 has none, so only later pages subtract the
    // footer band.
    m_rowsNext = rowsFitting(printable - m_headerBand - kFooterBand);
    // The table starts on page 0 when the title band, header and one row fit, or when the comment
    // has at most one line.
    if (m_titleBand + m_headerBand + kRowHeight <= printable || m_comment.lines.size() < 2) {
        m_rowsFirst = rowsFitting(printable - m_titleBand - m_headerBand);
    } else {
        // A comment taller than the first page continues on pages of its own, as many lines
        // as each holds above its footer; the table begins on the page after its last line.
        const double line = m_comment.lineHeight;
        m_commentFirstLines = std::max(1, int(std::floor((printable - m_commentTop) / line + 1e-9)));
        m_commentNextLines = std::max(1, int(std::floor((printable - kFooterBand) / line + 1e-9)));
        const int rest = std::max(0, int(m_comment.lines.size()) - m_commentFirstLines);
        // For example, 120 comment lines with 50 on page 0 and 55 on each later page leave 70,
        // which need ceil(70 / 55) = 2 more pages, so the table starts on page 3.
        m_tableStart = 1 + (rest + m_commentNextLines - 1) / m_commentNextLines;
        // Here the table's first page is not page 0: it has a footer and no title band, so it
        // holds as many rows as later pages.
        m_rowsFirst = m_rowsNext;
    }
    // There is at least one table page even with no rows. For example, 100 rows with 40 on the
    // first page and 45 after give 1 + ceil(60 / 45) = 3 table pages.
    m_pages = m_tableStart + (m_rows <= m_rowsFirst ? 1 : 1 + (m_rows - m_rowsFirst + m_rowsNext - 1) / m_rowsNext);
}

int ReportPages::firstRow(int page) const
{
    // Pages up to the table's first page start at row 0; rowsOn gives 0 for the pages before it.
    return page <= m_tableStart ? 0 : m_rowsFirst + (page - m_tableStart - 1) * m_rowsNext;
}

int ReportPages::rowsOn(int page) const
{
    if (page < m_tableStart || page >= m_pages)
        return 0;
    const int first = firstRow(page);
    // The last page holds only the rows that remain.
    return std::max(0, std::min(m_rows - first, page == m_tableStart ? m_rowsFirst : m_rowsNext));
}

int ReportPages::pageOfRow(int row) const
{
    // Inverse of firstRow: with 40 rows on the first table page, row 40 falls on the page after
    // it.
    if (row < m_rowsFirst)
        return m_tableStart;
    return m_tableStart + 1 + (row - m_rowsFirst) / m_rowsNext;
}

void ReportPages::paintLines(QPainter &p, const Wrapped &w, const QRectF &box, bool centreVertically, int from,
                             int count) const
{
    // A negative count means every line from `from` on.
    const int end = count < 0 ? int(w.lines.size()) : std::min(int(w.lines.size()), from + count);
    // Vertical centring uses the whole block's height, so it fits calls that paint all the lines.
    double y = box.top() + (centreVertically ? (box.height() - w.height()) / 2 : 0);
    for (int i = from; i < end; ++i) {
        p.drawText(QRectF(box.left(), y, box.width(), w.lineHeight), Qt::AlignHCenter | Qt::AlignTop, w.lines[i]);
        y += w.lineHeight;
    }
}

void ReportPages::paint(QPainter &p, const QRectF &paperRect, int page, const ReportRows &rows,
                        const CellMark &mark) const
{
    if (page < 0 || page >= m_pages)
        return;
    p.save();
    p.translate(paperRect.topLeft());
    // The page's width maps onto the rectangle's width, and the height scales by the same factor.
    const double k = paperRect.width() / m_pageWidth;
    p.scale(k, k);
    p.setRenderHint(QPainter::TextAntialiasing);
    QPen pen(Qt::black);
    pen.setWidthF(kPenWidth);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);

    const double left = mm(kMarginLeftMm);
    double printableWidth = 0;
    for (double w : m_widths)
        printableWidth += w;
    double y = mm(kMarginTopMm);

    if (m_tableStart > 0 && page < m_tableStart) {
        // A page of the title and a tall comment: no table on it.
        p.setFont(font(kText14, true));
        if (page == 0)
            paintLines(p, m_title, QRectF(left, y, printableWidth, m_titleHeight), false);
        p.setFont(font(kText10, false));
        // Page 0 shows the first m_commentFirstLines lines, and each later page the next
        // m_commentNextLines.
        const int from = page == 0 ? 0 : m_commentFirstLines + (page - 1) * m_commentNextLines;
        paintLines(p, m_comment, QRectF(left, page == 0 ? y + m_commentTop : y, printableWidth, m_comment.height()), false,
                   from, page == 0 ? m_commentFirstLines : m_commentNextLines);
        paintFooter(p, page, left, printableWidth);
        p.restore();
        return;
    }
    if (page == 0) {
        p.setFont(font(kText14, true));
        paintLines(p, m_title, QRectF(left, y, printableWidth, m_titleHeight), false);
        p.setFont(font(kText10, false));
        paintLines(p, m_comment, QRectF(left, y + m_commentTop, printableWidth, m_comment.height()), false);
        y += m_titleBand;
    }

    // Page header: framed heading cells 1 mm below the band's top, all of one height.
    p.setFont(font(kText10, true));
    double x = left;
    const double cellTop = y + mm(1);
    for (size_t i = 0; i < m_widths.size(); ++i) {
        const QRectF cell(x, cellTop, m_widths[i], m_headerCell);
        p.drawRect(cell);
        if (i < m_headings.size())
            paintLines(p, m_headings[i], cell.adjusted(kCellPadding, kCellPaddingY, -kCellPadding, -kCellPaddingY), true);
        x += m_widths[i];
    }
    y += m_headerBand;

    // Data cells are single lines at a computed baseline, each row's texts one run of glyphs
    // looked up once per character: a page has hundreds of cells, a report tens of thousands
    // of pages, and a text layout per cell was most of a page's time. A text with another
    // character, or wider than its cell (drawn smaller), takes the general way. Only the PDF
    // engine (files and printers) takes runs as they are; the preview's pictures would keep
    // them as outlines, so elsewhere texts stay texts, centred by the same advances.
    const QFont bold = font(kText10, true);
    const QFontMetricsF metrics(bold);
    const Glyphs &g = glyphs();
    const QPaintEngine *engine = p.paintEngine();
    const bool glyphRuns = engine && engine->type() == QPaintEngine::Pdf;
    // The baseline that centres ascent plus descent within the row height.
    const double baseline = (kRowHeight - metrics.ascent() - metrics.descent()) / 2 + metrics.ascent();
    const int first = firstRow(page);
    const int count = rowsOn(page);
    const double tableTop = y;
    for (int r = 0; r < count; ++r) {
        const int row = first + r;
        // The marked cell is filled before the grid and texts, so both are drawn over it.
        if (mark.row == row && mark.column >= 0 && size_t(mark.column) < m_widths.size()) {
            double markLeft = left;
            for (int i = 0; i < mark.column; ++i)
                markLeft += m_widths[size_t(i)];
            p.fillRect(QRectF(markLeft, y, m_widths[size_t(mark.column)], kRowHeight), QColor(255, 226, 120));
        }
    }
    // The grid: a line per row and column edge rather than a frame per cell.
    std::vector<QLineF> grid;
    // count + 1 horizontal lines close the rows. Vertical edges appear only when there are rows,
    // so an empty page shows one line under the header.
    for (int r = 0; r <= count; ++r)
        grid.emplace_back(left, tableTop + r * kRowHeight, left + printableWidth, tableTop + r * kRowHeight);
    if (count > 0) {
        x = left;
        for (size_t i = 0; i <= m_widths.size(); ++i) {
            grid.emplace_back(x, tableTop, x, tableTop + count * kRowHeight);
            if (i < m_widths.size())
                x += m_widths[i];
        }
    }
    p.drawLines(grid.data(), int(grid.size()));

    QList<quint32> indexes;
    QList<QPointF> positions;
    QByteArray bytes;
    for (int r = 0; r < count; ++r) {
        const int row = first + r;
        indexes.clear();
        positions.clear();
        x = left;
        for (size_t i = 0; i < m_widths.size(); ++i) {
            // The cell's bytes (no text built for a number); UTF-8 beyond ASCII takes the general way.
            bytes.clear();
            rows.appendCell(bytes, row, int(i));
            const double room = m_widths[i] - 2 * kCellPadding;
            // Each character's advance, the kerning with the next one added.
            double advance = 0;
            bool simple = true;
            int previous = -1;
            // Any byte without a slot (non-ASCII, or a character outside the glyph table) stops
            // the measuring.
            for (const char c : bytes) {
                const int slot = uchar(c) < 128 ? g.slot[uchar(c)] : -1;
                if (slot < 0) {
                    simple = false;
                    break;
                }
                if (previous >= 0)
                    advance += g.kerning[size_t(previous)][size_t(slot)];
                advance += g.advance[size_t(slot)];
                previous = slot;
            }
            // A fitting ASCII text on a device other than PDF is drawn as text, with its left edge
            // placed to centre the measured advance.
            if (!bytes.isEmpty() && simple && advance <= room && !glyphRuns) {
                p.drawText(QPointF(x + (m_widths[i] - advance) / 2, y + baseline), QString::fromLatin1(bytes));
            } else if (!bytes.isEmpty() && simple && advance <= room) {
                // On PDF each glyph joins the row's run at an absolute position; the next glyph
                // starts at the previous one's advance plus their kerning.
                double at = x + (m_widths[i] - advance) / 2;
                previous = -1;
                for (const char c : bytes) {
                    const int slot = g.slot[uchar(c)];
                    if (previous >= 0)
                        at += g.advance[size_t(previous)] + g.kerning[size_t(previous)][size_t(slot)];
                    indexes << g.index[size_t(slot)];
                    positions << QPointF(at, y + baseline);
                    previous = slot;
                }
            } else if (!bytes.isEmpty()) {
                const QString text = QString::fromUtf8(bytes);
                const QRectF cell(x, y, m_widths[i], kRowHeight);
                const double wide = metrics.horizontalAdvance(text);
                // A text that is too wide is drawn in a proportionally smaller font: room 1000
                // against width 1200 gives pixel size floor(100 × 1000 / 1200) = 83. The bold font
                // is set back for the next cell.
                if (wide > room) {
                    p.setFont(font(std::floor(kText10 * room / wide), true));
                    p.drawText(cell, Qt::AlignCenter, text);
                    p.setFont(bold);
                } else {
                    p.drawText(QPointF(x + (m_widths[i] - wide) / 2, y + baseline), text);
                }
            }
            x += m_widths[i];
        }
        // One run is drawn per row; its positions are absolute, hence the origin (0, 0).
        if (!indexes.isEmpty()) {
            QGlyphRun run;
            run.setRawFont(g.font);
            run.setGlyphIndexes(indexes);
            run.setPositions(positions);
            p.drawGlyphRun(QPointF(0, 0), run);
        }
        y += kRowHeight;
    }

    paintFooter(p, page, left, printableWidth);
    p.restore();
}

const ReportPages::Glyphs &ReportPages::glyphs() const
{
    // Built on first use and kept, so every later page and call shares it.
    if (!m_glyphs) {
        auto g = std::make_shared<Glyphs>();
        g->font = QRawFont::fromFont(font(kText10, true));
        g->slot.fill(-1);
        const QString characters = QString::fromLatin1(Glyphs::kCharacters);
        const QList<quint32> indexes = g->font.glyphIndexesForString(characters);
        const QList<QPointF> advances = g->font.advancesForGlyphIndexes(indexes, QRawFont::UseDesignMetrics);
        // The table is filled only when every character has a glyph and an advance. Otherwise
        // every slot stays −1 and all texts take the general way.
        if (indexes.size() == Glyphs::kCount && advances.size() == Glyphs::kCount
            && std::none_of(indexes.begin(), indexes.end(), [](quint32 i) { return i == 0; })) { // 0: no glyph
            for (int a = 0; a < Glyphs::kCount; ++a) {
                g->slot[size_t(Glyphs::kCharacters[a])] = a;
                g->index[size_t(a)] = indexes[a];
                g->advance[size_t(a)] = advances[a].x();
                for (int b = 0; b < Glyphs::kCount; ++b) {
                    const QList<QPointF> pair = g->font.advancesForGlyphIndexes(
                        {indexes[a], indexes[b]}, QRawFont::LayoutFlags(QRawFont::UseDesignMetrics | QRawFont::KernedAdvances));
                    // Kerning is the first glyph's kerned advance in the pair minus its plain
                    // advance; an empty answer counts as no kerning.
                    g->kerning[size_t(a)][size_t(b)] = pair.isEmpty() ? 0 : pair[0].x() - advances[a].x();
                }
            }
        }
        m_glyphs = std::move(g);
    }
    return *m_glyphs;
}

void ReportPages::paintFooter(QPainter &p, int page, double left, double width) const
{
    // Page 0 has no footer, which matches the row counts that reserve none on it.
    if (page == 0)
        return;
    p.setFont(font(kText10, true));
    const double footerTop = m_pageHeight - mm(kMarginBottomMm) - kFooterBand;
    // Printed numbers count from 1: page index 2 shows "- 3 -".
    p.drawText(QRectF(left, footerTop + mm(1), width, kFooterBand - mm(1)), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("- ") + QString::number(page + 1) + QStringLiteral(" -"));
}

} // namespace reports
