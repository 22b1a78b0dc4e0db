/*
 * Formats doubles with a fixed count of decimals and a decimal comma, and reads numbers typed with
 * a comma. fixed works on the value's 16 significant decimal digits, rounds them as text, then
 * pads and trims them into integer and fraction parts; parseStrict narrows parse by its own
 * checks.
 */
#include "numfmt.h"

#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace numfmt {

QString fixed(double value, int decimals)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (decimals < 0)
        decimals = 0;
    // 16 significant digits (d.ddddddddddddddde±XX, as printf's "%.15e" writes them) hide
    // binary noise; then round half away from zero in decimal. Reports format millions of
    // values through here: no allocation but the result.
    char buf[32];
    // Precision 15 in scientific form writes "d.ddddddddddddddde±XX": one digit, the point, 15
    // digits; the absolute value keeps a sign out of buf.
    const char *end = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 15).ptr;
    char digits[16];
    digits[0] = buf[0];
    std::memcpy(digits + 1, buf + 2, 15);
    int exp10 = 0;
    const char *e = std::find(static_cast<const char *>(buf), end, 'e');
    // from_chars takes no leading '+', so it is skipped; a '-' exponent is read.
    std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exp10);
    // The value is 0.digits × 10^(exp10+1); keep intDigits + decimals digits.
    const int keep = exp10 + 1 + decimals;
    // kept: the value × 10^decimals as decimal digits, at least decimals + 1 of them.
    QVarLengthArray<char, 48> kept;
    if (keep >= 0) {
        kept.append(digits, std::min(keep, 16));
        kept.resize(keep, '0');
        // Worked case 0.996 with 2 decimals: exp10 is -1, keep 2, kept "99", digits[2] is '6', the
        // carry turns "99" into "100", giving "1,00".
        if (keep < 16 && digits[keep] >= '5') {
            int i = keep - 1;
            while (i >= 0 && kept[i] == '9')
                kept[i--] = '0';
            if (i >= 0)
                ++kept[i];
            else
                kept.insert(kept.begin(), '1');
        }
    }
    // Pads with leading zeros so at least one integer digit exists: 0.125 with 2 decimals yields
    // "13", which becomes "013" and "0,13".
    if (kept.size() <= decimals)
        kept.insert(kept.begin(), decimals + 1 - int(kept.size()), '0');
    const qsizetype intEnd = kept.size() - decimals;
    qsizetype first = 0;
    while (first < intEnd - 1 && kept[first] == '0')
        ++first;
    // Tested on the rounded digits, so -0.001 with 2 decimals prints "0,00", not "-0,00".
    const bool zero = std::all_of(kept.begin(), kept.end(), [](char c) { return c == '0'; });
    QString out;
    out.reserve(intEnd - first + decimals + 2);
    if (value < 0 && !zero)
        out += QLatin1Char('-');
    out += QLatin1String(kept.data() + first, intEnd - first);
    if (decimals > 0) {
        out += QLatin1Char(',');
        out += QLatin1String(kept.data() + intEnd, decimals);
    }
    return out;
}

QString integer(long long value) { return QString::number(value); }

std::optional<double> parse(const QString &text)
{
    QByteArray s = text.trimmed().toLatin1();
    if (s.isEmpty())
        return std::nullopt;
    // The comma becomes a point because from_chars reads only the point, whatever the locale.
    s.replace(',', '.');
    if (s.front() == '+')
        s.remove(0, 1);
    double v = 0;
    const auto [end, ec] = std::from_chars(s.constData(), s.constData() + s.size(), v);
    // The whole text must be consumed, so "1,5x" fails; an out-of-range value such as "1e400"
    // fails through ec.
    if (ec != std::errc() || end != s.constData() + s.size())
        return std::nullopt;
    return v;
}

std::optional<double> parseStrict(const QString &text)
{
    // Rejected here because parse would accept the point.
    if (text.contains(QLatin1Char('.')))
        return std::nullopt;
    const std::optional<double> v = parse(text);
    if (!v || !std::isfinite(*v) || std::fabs(*v) > double(std::numeric_limits<float>::max()))
        return std::nullopt;
    return v;
}

} // namespace numfmt
