// Numbers as the user sees and types them: always with the decimal comma, whatever the
// system locale says. Every formatting and parsing of values goes through here.
#pragma once
#include <QString>
#include <optional>

namespace numfmt {
// Fixed number of decimals, rounding halves away from zero on the value's shortest decimal
// form (so 0.125 gives "0,13" and a float stored as 2.67499995 still shows "2,67").
// A result that rounds to zero never carries a minus sign.
QString fixed(double value, int decimals);
// Integer part with at least one digit, no grouping.
QString integer(long long value);
// Parses a decimal number written with a comma (a point is accepted too); blanks around it
// are ignored. Returns nothing for anything else, including an empty text.
std::optional<double> parse(const QString &text);
// The strict reader of numbers the user types into settings (bounds, graph scales, the
// calculator) and of those read back from their files: decimal comma only (a text with a
// point is not a number), blanks around it ignored, finite and within the range of a 32-bit
// float ("nan", "inf" and "1E39" are not numbers). The value is not rounded to a float.
std::optional<double> parseStrict(const QString &text);
} // namespace numfmt
