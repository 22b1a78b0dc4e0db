#include "exportcells.h"

#include <QIODevice>

#include <cmath>

namespace reports {

ByteBlocks::ByteBlocks(QIODevice &device) : m_device(device) { m_block.reserve(kBlock + (1 << 14)); }

bool ByteBlocks::flush()
{
    m_ok = m_ok && (m_block.isEmpty() || m_device.write(m_block) == m_block.size());
    m_written += m_block.size();
    m_block.clear();
    return m_ok;
}

bool ByteBlocks::at(qint64 offset, const QByteArray &bytes)
{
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
    return s.columns[size_t(column - 2)].heading;
}

bool tableNumber(const QString &text, double &value, int &decimals)
{
    const qsizetype n = text.size();
    qsizetype i = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    const qsizetype digitsFrom = i;
    while (i < n && text[i].isDigit() && text[i].unicode() < 128)
        ++i;
    if (i == digitsFrom)
        return false;
    decimals = 0;
    if (i < n && text[i] == QLatin1Char(',')) {
        const qsizetype from = ++i;
        while (i < n && text[i].isDigit() && text[i].unicode() < 128)
            ++i;
        decimals = int(i - from);
        if (decimals == 0)
            return false;
    }
    if (i != n)
        return false;
    bool ok = false;
    value = QString(text).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    return ok;
}

DaySecond daySecondOf(double time)
{
    const qint64 ms = qint64(std::llround(time * 86400000.0));
    const qint64 day = ms >= 0 ? ms / 86400000 : (ms - 86399999) / 86400000;
    return {day, (ms - day * 86400000) / 1000};
}

QByteArray xmlText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 16);
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\t': case '\n': case '\r': out += c; break;
        default:
            if (uchar(c) >= 0x20)
                out += c;
        }
    }
    return out;
}

} // namespace reports
