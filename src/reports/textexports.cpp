// The plain text and RTF writers of exports.h: streamed row by row into a device.
#include "reports/exportcells.h"
#include "reports/exports.h"
#include "reports/layouts.h"

#include <QIODevice>

#include <algorithm>
#include <cmath>

namespace reports {
namespace {

constexpr double kTextCharsPerCm = 5.0; // characters of a fixed-width font per cm of the page's column

// The title and comment lines of the text file: each line of the comment on its own.
void addTextLines(QByteArray &out, const QString &text)
{
    for (const QString &line : text.split(QLatin1Char('\n')))
        out += line.toUtf8() + "\r\n";
}

// The width in UTF-16 units (as QString::size counts) of the UTF-8 text from `from` on.
int utf16Length(const QByteArray &b, qsizetype from)
{
    int n = 0;
    for (qsizetype i = from; i < b.size(); ++i) {
        const uchar c = uchar(b[i]);
        n += (c & 0xC0) == 0x80 ? 0 : c >= 0xF0 ? 2 : 1;
    }
    return n;
}

void addRtfText(QByteArray &out, const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'{' || u == u'}') {
            out += '\\';
            out += char(u);
        } else if (u == u'\n') {
            out += "\\line ";
        } else if (u == u'\t') {
            out += "\\tab ";
        } else if (u < 0x20) {
            continue;
        } else if (u < 0x80) {
            out += char(u);
        } else {
            // Signed 16-bit as the format wants it, '?' for a reader without Unicode.
            out += "\\u" + QByteArray::number(int(int16_t(u))) + '?';
        }
    }
}

} // namespace

TextColumns textColumns(const ReportRows &rows)
{
    const PageLayout &layout = layoutFor(rows.columns());
    TextColumns widths;
    for (int c = 0; c < rows.columns() + 2; ++c) {
        const double cm = size_t(c) < layout.widthsCm.size() ? layout.widthsCm[size_t(c)] : 2.0;
        widths.push_back(std::max(int(headingOf(rows, c).size()), int(std::lround(cm * kTextCharsPerCm))));
    }
    return widths;
}

bool writeText(const ReportRows &rows, QIODevice &device, ExportProgress &progress, QString &error)
{
    const ReportSnapshot &s = rows.snapshot();
    const TextColumns widths = textColumns(rows);
    const int columns = rows.columns() + 2;
    ByteBlocks out(device);
    QByteArray &b = out.data();
    // One line of cells: each padded to its column's width, two blanks between columns, none
    // at the end; a text wider than its column pushes the rest of the line right.
    const auto addLine = [&](auto appendCell) {
        int pending = 0;
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                pending += 2;
            const qsizetype from = b.size();
            b.append(pending, ' ');
            const qsizetype start = b.size();
            appendCell(c);
            if (b.size() == start) {
                b.truncate(from);
                pending += widths[size_t(c)];
                continue;
            }
            pending = std::max(0, widths[size_t(c)] - utf16Length(b, start));
        }
        b += "\r\n";
    };
    b += "\xEF\xBB\xBF";
    addTextLines(b, s.title);
    if (!s.comment.isEmpty())
        addTextLines(b, s.comment);
    b += "\r\n";
    addLine([&](int c) { appendUtf8(b, headingOf(rows, c)); });
    return streamRows(rows, out, progress, error, [&](int r) { addLine([&](int c) { rows.appendCell(b, r, c); }); });
}

bool writeRtf(const ReportRows &rows, QIODevice &device, ExportProgress &progress, QString &error)
{
    const ReportSnapshot &s = rows.snapshot();
    const PageLayout &layout = layoutFor(rows.columns());
    const int columns = rows.columns() + 2;
    const auto twips = [](double mm) { return QByteArray::number(std::lround(mm / 25.4 * 1440)); };
    ByteBlocks out(device);
    QByteArray &b = out.data();
    b += "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n";
    {
        const QSizeF paper = a4Mm(layout.landscape);
        b += "\\paperw" + twips(paper.width()) + "\\paperh" + twips(paper.height()) + (layout.landscape ? "\\landscape" : "")
             + "\\margl" + twips(kMarginLeftMm) + "\\margr" + twips(kMarginRightMm) + "\\margt" + twips(kMarginTopMm)
             + "\\margb" + twips(kMarginBottomMm) + "\r\n";
    }
    b += "{\\info{\\title ";
    addRtfText(b, s.title);
    b += "}}\r\n\\pard\\qc\\b\\fs28 ";
    addRtfText(b, s.title);
    b += "\\par\r\n";
    if (!s.comment.isEmpty()) {
        b += "\\pard\\qc\\b0\\fs20 ";
        addRtfText(b, s.comment);
        b += "\\par\r\n";
    }
    // The row definition, the heading row's with the mark that repeats it on every page.
    QByteArray cells;
    double right = 0;
    for (int c = 0; c < columns; ++c) {
        right += size_t(c) < layout.widthsCm.size() ? layout.widthsCm[size_t(c)] : 2.0;
        cells += "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10\\cellx"
                 + twips(right * 10);
    }
    const QByteArray dataRow = "\\trowd\\trgaph57\\trqc" + cells + "\r\n";
    const auto addRow = [&](const QByteArray &definition, auto cellOf) {
        b += definition;
        for (int c = 0; c < columns; ++c) {
            b += "\\pard\\intbl\\qc\\b\\fs20 ";
            addRtfText(b, cellOf(c));
            b += "\\cell ";
        }
        b += "\\row\r\n";
    };
    addRow("\\trowd\\trgaph57\\trqc\\trhdr" + cells + "\r\n", [&](int c) { return headingOf(rows, c); });
    return streamRows(
        rows, out, progress, error, [&](int r) { addRow(dataRow, [&](int c) { return rows.cell(r, c); }); },
        "\\pard\\par\r\n}\r\n");
}

} // namespace reports
