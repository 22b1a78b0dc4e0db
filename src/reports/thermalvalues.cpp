/*
 * Turns the calculator's three text fields into λ, R and R₀, and averages q and ΔT over reading
 * records. Each record holds one 4-byte float pattern per channel. A row is used only when none of
 * its three chosen channels holds an error reading. Texts use the decimal comma with three
 * decimals, both in the field text that is read and in the results that are written.
 */
#include "thermalvalues.h"

#include "base/lang.h"
#include "base/numfmt.h"
#include "measure/readingsfile.h"
#include "measure/sensortypes.h"

#include <bit>
#include <cmath>

namespace reports {
namespace {

// Surface resistances of the wall: 1/α_in with α_in = 8 and 1/α_out with α_out = 23 W/(m²·K).
constexpr double kInnerSurface = 1.0 / 8.0;
// About 0.0435; with kInnerSurface (0.125) the two surfaces add about 0.1685 to R.
constexpr double kOuterSurface = 1.0 / 23.0;

// Bytes 4·channel to 4·channel+3, least significant first; channel 2 reads bytes 8 to 11. Built
// byte by byte, so neither the host's byte order nor the record's alignment matters.
uint32_t patternAt(const uchar *record, int channel)
{
    const uchar *p = record + 4 * channel;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

// Only the first point changes: "1.5" is read as "1,5", while "1.2.3" reaches the reader as
// "1,2.3".
std::optional<double> thermalInput(const QString &text)
{
    QString t = text;
    if (const qsizetype point = t.indexOf(QLatin1Char('.')); point >= 0)
        t[point] = QLatin1Char(',');
    return numfmt::parseStrict(t);
}

ThermalValues thermalValues(const QString &qText, const QString &dTText, const QString &hText)
{
    ThermalValues v;
    const std::optional<double> q = thermalInput(qText), dT = thermalInput(dTText), h = thermalInput(hText);
    // Floating division raises nothing: a zero divisor is caught here, before dividing.
    // R and R0 do not depend on the thickness: only λ waits for a number there.
    if (!q || !dT || *q == 0 || *dT == 0)
        return v;
    // With the window's starting inputs q = 104,5, ΔT = 16,0 and h = 30,0: R = 16/104.5 ≈ 0.1531 →
    // "0,153", R₀ ≈ 0.125 + 0.1531 + 0.0435 ≈ 0.3216 → "0,322", λ = 104.5·0.001·30/16 ≈ 0.1959 →
    // "0,196".
    const double r = *dT / *q;
    const double r0 = kInnerSurface + r + kOuterSurface;
    // A thickness that is not a number is not impossible: λ is then computed as 0 only to pass the
    // finiteness check, and keeps kNoValue.
    const bool impossible = h && *h <= 0;
    const double lambda = h && !impossible ? *q * 0.001 * *h / *dT : 0;
    if (!std::isfinite(r) || !std::isfinite(r0) || !std::isfinite(lambda))
        return v;
    v.r = numfmt::fixed(r, 3);
    v.r0 = numfmt::fixed(r0, 3);
    v.thicknessImpossible = impossible;
    if (h && !impossible)
        v.lambda = numfmt::fixed(lambda, 3);
    return v;
}

QString thermalCopyText(const QString &q, const QString &dT, const QString &h, const ThermalValues &v)
{
    // A field is copied as the calculator read it (its first "." a comma).
    const auto field = [](QString t) {
        t = t.trimmed();
        if (const qsizetype point = t.indexOf(QLatin1Char('.')); point >= 0)
            t[point] = QLatin1Char(',');
        return t;
    };
    const QStringList names = {tr2("q, Вт/м²", "q, W/m²"),       tr2("ΔT, K", "ΔT, K"),
                               tr2("h, мм", "h, mm"),            tr2("λ, Вт/(м·K)", "λ, W/(m·K)"),
                               tr2("R, (м²·K)/Вт", "R, (m²·K)/W"), tr2("R₀, (м²·K)/Вт", "R₀, (m²·K)/W")};
    const QStringList values = {field(q), field(dT), field(h), v.lambda, v.r, v.r0};
    const QString crlf = QStringLiteral("\r\n");
    return names.join(QLatin1Char('\t')) + crlf + values.join(QLatin1Char('\t')) + crlf;
}

// Sums are kept in double, and ΔT is averaged per row as inner minus outer. Two rows with q 10 and
// 12, inner 20 and 21, outer 5 and 4 give q = 11 and ΔT = (15 + 17)/2 = 16. The callback returns
// true on each chunk so that reading goes on, and records within a chunk are channels·4 bytes
// apart.
TableAverages tableAverages(const measure::ReadingsFile &file, AverageColumns c, qint64 first, qint64 count)
{
    double sumQ = 0, sumDT = 0;
    qint64 used = 0;
    const int channels = file.channels();
    file.readChunks(first, count, [&](qint64, const uchar *data, qint64 records) {
        for (qint64 r = 0; r < records; ++r) {
            const uchar *record = data + r * channels * 4;
            const uint32_t q = patternAt(record, c.heatFlow), in = patternAt(record, c.inner),
                           out = patternAt(record, c.outer);
            if (measure::isErrorReading(q) || measure::isErrorReading(in) || measure::isErrorReading(out))
                continue;
            sumQ += std::bit_cast<float>(q);
            sumDT += double(std::bit_cast<float>(in)) - double(std::bit_cast<float>(out));
            ++used;
        }
        return true;
    });
    // No usable row gives zero averages with rows = 0, which the caller checks.
    if (used == 0)
        return {};
    return {sumQ / double(used), sumDT / double(used), used};
}

// Same format as the calculator's results, so an average put into a field reads back as the same
// number.
QString averageText(double value) { return numfmt::fixed(value, 3); }

} // namespace reports
