#include "fixedbytes.h"

#include "base/numfmt.h"

#include <cmath>
#include <cstdint>

namespace measure {
namespace {

constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
constexpr int kFastDecimals = 10;
// Below this the scaled value and its fraction are exact enough in a double; above it (and
// for values near a half) the general rule decides.
constexpr double kFastLimit = 1e14;
// The 16-digit decimal form lies within 5e-16 of the value, the product within 1.2e-16:
// a fraction this far from a half rounds the same in both.
constexpr double kHalfMargin = 1e-15;

} // namespace

void appendFixed(QByteArray &out, double value, int decimals)
{
    if (decimals < 0)
        decimals = 0;
    const double scaled = std::fabs(value) * (decimals <= kFastDecimals ? kPowers[decimals] : 0.0);
    if (decimals > kFastDecimals || !(scaled < kFastLimit)) {
        out += numfmt::fixed(value, decimals).toLatin1();
        return;
    }
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) <= (scaled + 1) * kHalfMargin) {
        out += numfmt::fixed(value, decimals).toLatin1();
        return;
    }
    uint64_t n = uint64_t(whole) + (fraction > 0.5 ? 1 : 0);
    // Digits from the last, at least decimals + 1 of them.
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + n % 10);
        n /= 10;
    } while (n != 0);
    const bool zero = count == 1 && digits[0] == '0';
    while (count <= decimals)
        digits[count++] = '0';
    const qsizetype from = out.size();
    out.resize(from + count + (decimals > 0 ? 1 : 0) + (value < 0 && !zero ? 1 : 0));
    char *to = out.data() + from;
    if (value < 0 && !zero)
        *to++ = '-';
    for (int i = count - 1; i >= decimals; --i)
        *to++ = digits[i];
    if (decimals > 0) {
        *to++ = ',';
        for (int i = decimals - 1; i >= 0; --i)
            *to++ = digits[i];
    }
}

} // namespace measure
