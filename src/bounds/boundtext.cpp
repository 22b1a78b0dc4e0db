/*
 * Converts sensor bounds between the stored text in the base unit and the text shown in the
 * window's fields, and builds the sensor type field's label. shownBound and storedBound both parse
 * with the strict reader. Each returns the trimmed text unchanged when fieldsConverted says the
 * type needs no conversion. Otherwise each converts through the units module, and storedBound
 * finishes with floatText so the stored text reads back as the same float.
 */
#include "boundtext.h"

#include "base/numfmt.h"
#include "measure/sensortypes.h"
#include "measure/units.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace bounds {

namespace {

// Only text that has a decimal comma loses zeros, so "100" keeps its own; "12,500" becomes "12,5"
// and "3,000" becomes "3", and "-0,000" ends as "0".
QString dropTrailingZeros(QString text)
{
    if (text.contains(QLatin1Char(','))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char(',')))
            text.chop(1);
    }
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

} // namespace

// True only for a known type whose unit group currently uses a unit other than the group's base
// unit; any group not listed is never converted.
bool fieldsConverted(uint8_t type)
{
    if (!measure::IsGaugeTypeKnown(type))
        return false;
    switch (units::groupOf(type)) {
    case units::Temperature: return units::current(units::Temperature) != units::Celsius;
    case units::Length: return units::current(units::Length) != units::Millimetre;
    case units::Inclination: return units::current(units::Inclination) != units::ArcMinutes;
    case units::Pressure: return units::current(units::Pressure) != units::Pascal;
    default: return false;
    }
}

QString shownBound(const QString &stored, uint8_t type)
{
    const std::optional<double> v = numfmt::parseStrict(stored);
    if (!v)
        return QStringLiteral("-");
    if (!fieldsConverted(type))
        return stored.trimmed();
    // The converted value is printed with four decimals and then trimmed, so a whole result shows
    // without a decimal part.
    return dropTrailingZeros(numfmt::fixed(units::ConvertToDimension(type, false, *v), 4));
}

std::optional<QString> storedBound(const QString &typed, uint8_t type)
{
    const std::optional<double> v = numfmt::parseStrict(typed);
    if (!v)
        return std::nullopt;
    if (!fieldsConverted(type))
        return typed.trimmed();
    const double base = units::ConvertFromDimension(type, *v, units::currentChoice());
    // The negated comparison also rejects NaN, because every comparison with NaN is false.
    if (!(std::abs(base) <= double(std::numeric_limits<float>::max())))
        return std::nullopt; // a display value whose base value is beyond a float is no bound
    return floatText(float(base));
}

QString floatText(float f)
{
    char buf[96];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
    // Fixed notation with no precision gives the shortest float text; the point becomes a comma to
    // match the stored form.
    QString text = QString::fromLatin1(buf, ec == std::errc() ? int(end - buf) : 0).replace(QLatin1Char('.'), QLatin1Char(','));
    // The text is read back through a double; in the rare case that rounds to another float,
    // more digits settle it.
    for (int precision = 1; precision <= 60 && float(numfmt::parseStrict(text).value_or(0)) != f; ++precision) {
        // Precision grows one digit per pass, so the first text that reads back as f is the
        // shortest fixed text of that length that does.
        auto r = std::to_chars(buf, buf + sizeof buf, double(f), std::chars_format::fixed, precision);
        text = QString::fromLatin1(buf, int(r.ptr - buf)).replace(QLatin1Char('.'), QLatin1Char(','));
    }
    return dropTrailingZeros(text);
}

QString typeFieldText(uint8_t type)
{
    if (!measure::IsGaugeTypeKnown(type))
        return QStringLiteral("-");
    QString text = measure::GetGaugeTypeName(type) + QStringLiteral(": ") + measure::GetGaugeRange(type).text;
    QString unit = measure::GetGaugeDimension(type);
    // In degrees-minutes-seconds mode the fields hold decimal degrees, so the label shows the
    // degree sign instead of the type's own dimension.
    if (units::groupOf(type) == units::Inclination && units::current(units::Inclination) == units::DegMinSec)
        unit = QStringLiteral("°");
    if (!unit.isEmpty())
        text += QStringLiteral(", ") + unit;
    return text;
}

} // namespace bounds
