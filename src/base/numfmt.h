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
} // namespace numfmt
