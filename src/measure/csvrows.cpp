/*
 * Formats readings as CSV. headerLine and appendRow build whole lines, while field, isoTime and
 * heading build single fields. Heading lines are encoded as UTF-8; times and values are appended
 * as Latin-1, the values through GaugeValueToPlainStr.
 */
#include "csvrows.h"

#include "base/datetime.h"
#include "measure/plainvalue.h"
#include "measure/sensortypes.h"

#include <bit>

namespace measure::csv {

QString field(const QString &text)
{
    // Only a comma, quote or line feed triggers quoting; a lone carriage return does not.
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    // Inner quotes are doubled, so a"b becomes "a""b".
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString isoTime(double days)
{
    const dt::Parts p = dt::decode(days);
    return QStringLiteral("%1-%2-%3T%4:%5:%6")
        .arg(p.year, 4, 10, QLatin1Char('0'))
        .arg(p.month, 2, 10, QLatin1Char('0'))
        .arg(p.day, 2, 10, QLatin1Char('0'))
        .arg(p.hour, 2, 10, QLatin1Char('0'))
        .arg(p.minute, 2, 10, QLatin1Char('0'))
        .arg(p.second, 2, 10, QLatin1Char('0'));
}

QString heading(const QString &name, uint8_t type)
{
    return name + QStringLiteral(" (") + GetGaugeTypeName(type) + QStringLiteral(", ") + plainDimension(type) + QLatin1Char(')');
}

QByteArray headerLine(const QStringList &headings)
{
    QString line = QStringLiteral("Time");
    for (const QString &h : headings)
        line += QLatin1Char(',') + field(h);
    return line.toUtf8() + "\r\n";
}

// patterns must hold at least types.size() entries, each the bit pattern of a float that bit_cast
// reads back.
void appendRow(QByteArray &out, double time, const std::vector<uint8_t> &types, const uint32_t *patterns)
{
    out += isoTime(time).toLatin1();
    for (size_t k = 0; k < types.size(); ++k) {
        out += ',';
        // An error reading leaves the field empty, but its comma is still written, so the later
        // values stay under their headings.
        if (!isErrorReading(patterns[k]))
            out += GaugeValueToPlainStr(types[k], std::bit_cast<float>(patterns[k])).toLatin1();
    }
    out += "\r\n";
}

} // namespace measure::csv
