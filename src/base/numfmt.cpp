#include "numfmt.h"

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
    // 15 significant digits hide binary noise, then round half away from zero in decimal.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15e", std::fabs(value));
    // buf: d.ddddddddddddddde±XX
    std::string digits;
    digits += buf[0];
    digits.append(buf + 2, 15);
    const int exp10 = std::atoi(std::strchr(buf, 'e') + 1);
    // The value is 0.digits × 10^(exp10+1); keep intDigits + decimals digits.
    const int intDigits = exp10 + 1;
    const int keep = intDigits + decimals;
    std::string kept;
    if (keep < 0) {
        kept = "0";
    } else {
        kept = digits.substr(0, size_t(std::min<int>(keep, int(digits.size()))));
        while (int(kept.size()) < keep)
            kept += '0';
        const bool roundUp = keep < int(digits.size()) && digits[size_t(keep)] >= '5';
        if (roundUp) {
            int i = int(kept.size()) - 1;
            while (i >= 0 && kept[size_t(i)] == '9')
                kept[size_t(i--)] = '0';
            if (i >= 0)
                ++kept[size_t(i)];
            else
                kept.insert(kept.begin(), '1');
        }
        if (kept.empty())
            kept = "0";
    }
    // kept holds the value × 10^decimals as an integer string.
    while (int(kept.size()) <= decimals)
        kept.insert(kept.begin(), '0');
    std::string out = kept.substr(0, kept.size() - size_t(decimals));
    const size_t nz = out.find_first_not_of('0');
    out = nz == std::string::npos ? "0" : out.substr(nz);
    if (decimals > 0)
        out += ',' + kept.substr(kept.size() - size_t(decimals));
    const bool zero = kept.find_first_not_of('0') == std::string::npos;
    if (value < 0 && !zero)
        out.insert(out.begin(), '-');
    return QString::fromLatin1(out.c_str());
}

QString integer(long long value) { return QString::number(value); }

std::optional<double> parse(const QString &text)
{
    QByteArray s = text.trimmed().toLatin1();
    if (s.isEmpty())
        return std::nullopt;
    s.replace(',', '.');
    if (s.front() == '+')
        s.remove(0, 1);
    double v = 0;
    const auto [end, ec] = std::from_chars(s.constData(), s.constData() + s.size(), v);
    if (ec != std::errc() || end != s.constData() + s.size())
        return std::nullopt;
    return v;
}

std::optional<double> parseStrict(const QString &text)
{
    if (text.contains(QLatin1Char('.')))
        return std::nullopt;
    const std::optional<double> v = parse(text);
    if (!v || !std::isfinite(*v) || std::fabs(*v) > double(std::numeric_limits<float>::max()))
        return std::nullopt;
    return v;
}

} // namespace numfmt
