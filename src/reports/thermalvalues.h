// The thermal values calculator without its window: from a heat flow density q (W/m²), a
// temperature difference ΔT (K) and a thickness h (mm) it gives the thermal conductivity
// λ = q·h·0.001/ΔT, the thermal resistance R = ΔT/q and the heat transfer resistance
// R₀ = 1/α_in + R + 1/α_out (α_in = 8, α_out = 23 W/(m²·K)); and the averages of q and ΔT
// over rows of a process (the average method of in-situ measurement, R = ΣΔT / Σq).
// Any thread.
#pragma once

#include <QString>
#include <optional>

namespace measure {
class ReadingsFile;
}

namespace reports {

// What a result panel shows when there is no result.
inline const QString kNoValue = QStringLiteral("*******");

// One field's text as the calculator reads it: its first "." becomes the decimal comma, then
// the strict number reader (a decimal comma, a finite number). Nothing for anything else.
std::optional<double> thermalInput(const QString &text);

struct ThermalValues
{
    QString lambda = kNoValue, r = kNoValue, r0 = kNoValue; // "0,196" (three decimals)
    // The thickness is a number but no wall can have it (0 or below): λ alone has no value.
    bool thicknessImpossible = false;
};

// Every result, or kNoValue in all three when q or ΔT is not a number or is 0, or a result is
// not a finite number (huge inputs); a thickness that is not a number leaves only λ without a
// value. Negative q or ΔT give signed results.
ThermalValues thermalValues(const QString &q, const QString &dT, const QString &h);

// The three inputs and three results with their units as two tab-separated lines (names,
// values; CR LF after each), for a spreadsheet; names in the current language.
QString thermalCopyText(const QString &q, const QString &dT, const QString &h, const ThermalValues &v);

// Averages of the heat flow and of the difference of an inner and an outer temperature over
// reading rows, in base units. Rows where any of the three is an error reading, and rows past
// the end of the file, are left out.
struct TableAverages
{
    double q = 0;
    double dT = 0;
    qint64 rows = 0; // rows used
};
struct AverageColumns
{
    int heatFlow, inner, outer; // channel positions in the records
};
// Over rows [first, first + count) of an open readings file, read in large chunks.
TableAverages tableAverages(const measure::ReadingsFile &file, AverageColumns columns, qint64 first, qint64 count);

// A field's text of an average: the comma and three decimals.
QString averageText(double value);

} // namespace reports
