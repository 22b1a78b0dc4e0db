/*
 * Helpers shared by the report writers. ByteBlocks collects output and writes it to a device in
 * blocks of at least 64 KiB, remembering the first failure. tableNumber reads a decimal-comma cell
 * back as its value. daySecondOf splits a day-fraction time into whole day and second. appendUtf8,
 * appendXml and xmlText append cell text, with a path for ASCII text that makes no converted copy.
 */
#include "exportcells.h"

#include <QIODevice>

#include <algorithm>
#include <cmath>

namespace reports {

// Reserved past kBlock because step() flushes only after the block reaches kBlock, so the last row
// appended may run over it.
ByteBlocks::ByteBlocks(QIODevice &device) : m_device(device) { m_block.reserve(kBlock + (1 << 14)); }

bool ByteBlocks::flush()
{
    // Once m_ok is false, nothing more reaches the device, yet the block is still counted and
    // cleared.
    m_ok = m_ok && (m_block.isEmpty() || m_device.write(m_block) == m_block.size());
    m_written += m_block.size();
    m_block.clear();
    return m_ok;
}

bool ByteBlocks::at(qint64 offset, const QByteArray &bytes)
{
    // Flushes first so the waiting bytes reach the device before the seek.
    m_ok = m_ok && flush() && m_device.seek(offset) && m_device.write(bytes) == bytes.size();
    return m_ok;
}

QString ByteBlocks::errorString() const { return m_device.errorString(); }

QString headingOf(const ReportRows &rows, int column)
{
    const ReportSnapshot &s = rows.snapshot();
    if (column == 0)
        return s.dateHeading;
    if (column == 1)
        return s.timeHeading;
    // Column 2 is the snapshot's first column.
    return s.columns[size_t(column - 2)].heading;
}

bool tableNumber(const QString &text, double &value, int &decimals)
{
    // Digits counted into a whole number, then divided once by an exact power of ten: the
    // correctly rounded quotient is the double nearest the decimal, as parsing gives.
    static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9,
                                         1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    const QChar *c = text.constData();
    const qsizetype n = text.size();
    // A leading minus is skipped here and applied to the value at the end.
    qsizetype i = n > 0 && c[0] == QLatin1Char('-') ? 1 : 0;
    quint64 whole = 0;
    int digits = 0;
    const auto digit = [&] { return i < n && c[i].unicode() >= u'0' && c[i].unicode() <= u'9'; };
    // For "-12,50": two digits give whole 12; after the comma it becomes 1250 with decimals 2,
    // giving 1250 / 100 = 12.5, then negated.
    for (; digit(); ++i, ++digits)
        whole = whole * 10 + (c[i].unicode() - u'0');
    if (digits == 0)
        return false;
    decimals = 0;
    if (i < n && c[i] == QLatin1Char(',')) {
        for (++i; digit(); ++i, ++decimals)
            whole = whole * 10 + (c[i].unicode() - u'0');
        // A comma with no digits after it is not a table number.
        if (decimals == 0)
            return false;
    }
    if (i != n)
        return false;
    if (digits + decimals > 18) {
        bool ok = false;
        value = QString(text).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        return ok;
    }
    value = double(whole) / kPowers[decimals];
    if (c[0] == QLatin1Char('-'))
        value = -value;
    return true;
}

DaySecond daySecondOf(double time)
{
    // Rounded to the millisecond first: time 1.5 gives 129600000 ms, day 1, second 43200.
    const qint64 ms = qint64(std::llround(time * 86400000.0));
    // Floor division for times before the epoch: -1 ms gives day -1 and second 86399.
    const qint64 day = ms >= 0 ? ms / 86400000 : (ms - 86399999) / 86400000;
    return {day, (ms - day * 86400000) / 1000};
}

void appendUtf8(QByteArray &out, QStringView text)
{
    const qsizetype from = out.size();
    // One byte per character holds only for ASCII; at the first non-ASCII character the whole text
    // is converted instead.
    out.resize(from + text.size());
    char *to = out.data() + from;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            // Drops the bytes already written for this text before appending the converted copy.
            out.resize(from);
            out += text.toUtf8();
            return;
        }
        *to++ = char(c.unicode());
    }
}

namespace {

void addXmlByte(QByteArray &out, char b)
{
    // Control bytes other than tab, line feed and carriage return are dropped; UTF-8 bytes of 0x80
    // and above pass, because as uchar they are at least 0x20.
    switch (b) {
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '&': out += "&amp;"; break;
    case '"': out += "&quot;"; break;
    case '\t': case '\n': case '\r': out += b; break;
    default:
        if (uchar(b) >= 0x20)
            out += b;
    }
}

} // namespace

void appendXml(QByteArray &out, QStringView text)
{
    // Checked once, so ASCII text is escaped without a converted copy.
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        for (const QChar c : text)
            addXmlByte(out, char(c.unicode()));
        return;
    }
    // Escaping works on UTF-8 bytes; the markup characters are ASCII, so multi-byte sequences pass
    // unchanged.
    for (const char b : text.toUtf8())
        addXmlByte(out, b);
}

QByteArray xmlText(const QString &text)
{
    QByteArray out;
    appendXml(out, text);
    return out;
}

} // namespace reports
