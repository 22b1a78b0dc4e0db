/*
 * Keeps the state of a small text menu and draws it onto two simulated screens. key() moves a
 * cursor over five items, enters or leaves their pages and steps a contrast value. lines()
 * combines that state with a PanelContext snapshot into eight text rows, which lcdImage() and
 * tftImage() draw with a built-in 5 x 7 font. Images are computed afresh on each call, and while
 * pattern mode is on both image methods return fixed test patterns instead of the menu.
 */
#include "panel.h"

#include <QVector>

namespace regsim {

namespace {

// The order is the page numbering: entering stores the cursor index as m_page, and lines() picks
// each page body by that index. kItemCount has to equal the number of entries.
const char *const kItems[] = {"MEASURE", "ARCHIVE", "CLOCK", "SETTINGS", "SERVICE"};
constexpr int kItemCount = 5;

// 5 x 7 glyphs, one byte per row, bit 4 the leftmost dot.
struct Glyph
{
    char ch;
    uint8_t rows[7];
};
// Only upper-case letters, digits and the listed signs have entries; glyph() folds lower case to
// upper, and any other character, space included, draws as an empty cell.
const Glyph kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'=', {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}}, {'>', {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}},
    {'<', {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}}, {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}}, {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}}, {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
    {'*', {0x0C, 0x12, 0x12, 0x0C, 0x00, 0x00, 0x00}}, {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
    {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}}, {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},
};

// Characters outside Latin-1 convert to 0, which matches no entry, so they draw blank.
const uint8_t *glyph(QChar qc)
{
    static const uint8_t blank[7] = {};
    char c = char(qc.toUpper().toLatin1());
    for (const Glyph &g : kFont)
        if (g.ch == c)
            return g.rows;
    return blank;
}

// Tells whether dot (x, y) of a text row is lit, with x counted across the whole row. Example: x =
// 13 gives i = 2 and cx = 1, the third character's second column, tested with mask 0x10 >> 1 =
// 0x08. The spacing column, row 7 and anything past the text's end are always off.
bool dot(const QString &text, int x, int y)
{
    // 6 x 8 cells: 5 x 7 glyph, one column and one row of spacing.
    int i = x / 6, cx = x % 6;
    if (i >= text.size() || cx == 5 || y >= 7)
        return false;
    return glyph(text[i])[y] & (0x10 >> cx);
}

} // namespace

// Each action answers to two or more codes. Up and down wrap the cursor on the main menu and step
// contrast between 0 and 9 on page 3; on other pages they do nothing. The right-hand pair has the
// same effect.
void Panel::key(uint8_t code)
{
    // Set before the switch, so codes with no action still show on the key row.
    m_lastKey = code;
    const bool adjust = m_page == 3;
    switch (code) {
    case 85: case 8:   // up
        // Adding kItemCount keeps the left operand non-negative so % cannot give -1: cursor 0
        // becomes (0 + 5 - 1) % 5 = 4, the last item.
        if (m_page < 0) m_cursor = (m_cursor + kItemCount - 1) % kItemCount;
        else if (adjust) m_contrast = std::min(9, m_contrast + 1);
        break;
    case 68: case 9:   // down
        if (m_page < 0) m_cursor = (m_cursor + 1) % kItemCount;
        else if (adjust) m_contrast = std::max(0, m_contrast - 1);
        break;
    case 6: case 4:    // right-hand up
        if (adjust) m_contrast = std::min(9, m_contrast + 1);
        else if (m_page < 0) m_cursor = (m_cursor + kItemCount - 1) % kItemCount;
        break;
    case 7: case 5:    // right-hand down
        if (adjust) m_contrast = std::max(0, m_contrast - 1);
        else if (m_page < 0) m_cursor = (m_cursor + 1) % kItemCount;
        break;
    case 82: case 70: case 11:   // enter
        // Enter is ignored on a page, so pages cannot nest.
        if (m_page < 0) m_page = m_cursor;
        break;
    case 76: case 66: case 67: case 10: case 3: case 2:   // back
        m_page = -1;
        break;
    case 77: case 1:   // menu: home
        m_page = -1;
        m_cursor = 0;
        break;
    default:
        break;
    }
}

// Row 0 is the highlighted title. The main menu adds a status row and the five items, marking the
// cursor's item with '>' and a highlight; a page adds a '<' title and its body. The list is padded
// or cut to seven rows and a key row is appended, so there are always eight entries, which both
// image methods index as 0 to 7 without checking.
QVector<Panel::Line> Panel::lines(const PanelContext &c) const
{
    QVector<Line> out;
    out.append({QStringLiteral("ZARVO-3   %1").arg(c.clock), true});
    if (m_page < 0) {
        out.append({c.recording ? QStringLiteral("REC %1 N=%2").arg(c.newestNumber).arg(c.readings)
                                : QStringLiteral("IDLE  PROC %1").arg(c.processes), false});
        for (int i = 0; i < kItemCount; ++i)
            out.append({QString(i == m_cursor ? ">" : " ") + kItems[i], i == m_cursor});
    } else {
        out.append({QStringLiteral("< %1").arg(kItems[m_page]), false});
        switch (m_page) {
        case 0:
            // Two rows are already used, so at most five values fit before the key row.
            if (c.values.isEmpty())
                out.append({QStringLiteral("NO READINGS"), false});
            for (const QString &v : c.values.mid(0, 5))
                out.append({v, false});
            break;
        case 1:
            out.append({QStringLiteral("PROCESSES %1").arg(c.processes), false});
            out.append({QStringLiteral("NEWEST #%1").arg(c.newestNumber), false});
            out.append({QStringLiteral("READINGS %1").arg(c.readings), false});
            out.append({c.recording ? QStringLiteral("RECORDING") : QStringLiteral("STOPPED"), false});
            break;
        case 2:
            out.append({QStringLiteral("DATE %1").arg(c.date), false});
            out.append({QStringLiteral("TIME %1").arg(c.clock), false});
            break;
        case 3:
            out.append({QStringLiteral("CONTRAST %1").arg(m_contrast), true});
            out.append({QString(m_contrast, '#'), false});
            break;
        // Page 4 lands here; m_page only takes -1 or cursor values 0 to 4.
        default:
            out.append({QStringLiteral("FIRMWARE"), false});
            out.append({c.firmware, false});
            break;
        }
    }
    while (out.size() < 7)
        out.append({QString(), false});
    out.resize(7);
    // Empty until the first key arrives, since m_lastKey starts at -1.
    out.append({m_lastKey < 0 ? QString() : QStringLiteral("KEY %1").arg(m_lastKey), false});
    return out;
}

// Byte band * 128 + x holds column x of a band and bit r is row band * 8 + r, so img[1023] is band
// 7, column 127, bit 7: row 63.
QByteArray Panel::lcdPattern()
{
    QByteArray img(1024, 0);
    img[0] = char(0x01);    // dot (0, 0)
    img[128] = char(0x80);  // dot (0, 15)
    img[127] = char(0x01);  // dot (127, 0)
    img[1023] = char(0x80); // dot (127, 63)
    for (int x = 32; x < 96; ++x)
        img[512 + x] = char(x % 2 ? 0xAA : 0x55); // band 4 (rows 32-39), columns 32-95: a checkerboard
    return img;
}

QByteArray Panel::tftPattern()
{
    QByteArray img(240 * 320 * 2, 0);
    auto *px = reinterpret_cast<uint8_t *>(img.data());
    // Stores a pixel low byte first at index 2 * (240 * y + x), the same layout as tftImage().
    auto set = [&](int x, int y, uint16_t v) {
        px[2 * (240 * y + x)] = uint8_t(v);
        px[2 * (240 * y + x) + 1] = uint8_t(v >> 8);
    };
    const uint16_t colours[] = {0xFFFF, 0xF800, 0x07E0, 0x001F, 0x0020};
    for (int i = 0; i < 5; ++i) {
        set(i, 0, colours[i]); // pixels (0, 0) ... (4, 0)
        for (int y = 10; y < 20; ++y)
            for (int x = 48 * i; x < 48 * (i + 1); ++x)
                set(x, y, colours[i]); // rows 10-19: five bands 48 pixels wide
    }
    set(239, 319, 0xFFFF);
    return img;
}

// Each text row fills one 8-dot band: bit r of column byte x is set when the dot differs from the
// row's highlight, so highlighted rows come out inverted, including their spacing row 7. 128
// columns hold 21 full cells plus two dot columns of a 22nd character.
QByteArray Panel::lcdImage(const PanelContext &c) const
{
    if (m_pattern)
        return lcdPattern();
    const QVector<Line> ls = lines(c);
    QByteArray img(1024, 0);
    for (int band = 0; band < 8; ++band)
        for (int x = 0; x < 128; ++x) {
            uint8_t b = 0;
            for (int r = 0; r < 8; ++r)
                if (dot(ls[band].text, x, r) != ls[band].highlight)
                    b |= uint8_t(1u << r);
            img[band * 128 + x] = char(b);
        }
    return img;
}

// Each of the eight rows gets a 40-pixel strip (8 x 40 = 320). Doubled text starts 6 pixels from
// the left, so (240 - 6) / 2 = 117 dot columns give 19 full cells plus three columns of a 20th.
QByteArray Panel::tftImage(const PanelContext &c) const
{
    if (m_pattern)
        return tftPattern();
    const QVector<Line> ls = lines(c);
    constexpr uint16_t navy = 0x0010, white = 0xFFFF, yellow = 0xFFE0, black = 0x0000, teal = 0x0410, green = 0x07E0;
    QByteArray img(240 * 320 * 2, 0);
    auto *px = reinterpret_cast<uint8_t *>(img.data());
    // Text at double size: 12 x 16 cells after a 6-pixel margin, one line every 40 rows.
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 240; ++x) {
            // ly is negative for the first 12 rows of a strip, which show only background.
            int line = y / 40, ly = y % 40 - 12;
            const Line &l = ls[line];
            // Row 0 keeps teal although lines() marks it highlighted.
            uint16_t bg = line == 0 ? teal : (l.highlight ? yellow : navy);
            uint16_t fg = l.highlight && line != 0 ? black : (line == 7 ? green : white);
            // ly / 2 is 7 for ly 14 and 15, which dot() reports as spacing.
            bool on = ly >= 0 && ly < 16 && x >= 6 && dot(l.text, (x - 6) / 2, ly / 2);
            uint16_t v = on ? fg : bg;
            px[2 * (240 * y + x)] = uint8_t(v);
            px[2 * (240 * y + x) + 1] = uint8_t(v >> 8);
        }
    return img;
}

} // namespace regsim
