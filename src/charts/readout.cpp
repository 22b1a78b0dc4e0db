/*
 * Free functions with no shared state that back a chart's cursor readout. They find the reading
 * indices within a time span, place the readout box inside the plot, fill a window's open ends
 * from the plotted span, interpolate the value under the cursor, and format values and durations
 * as text.
 */
#include "readout.h"

#include "base/numfmt.h"
#include "measure/sensortypes.h"
#include "measure/units.h"

#include <algorithm>
#include <cmath>

namespace charts {

std::pair<qint64, qint64> readingsBetween(double lo, double hi, double start, double period, qint64 count)
{
    // A zero or negative period puts every reading at the start: either all readings or none.
    if (period <= 0)
        return start >= lo && start <= hi ? std::pair<qint64, qint64>{0, count} : std::pair<qint64, qint64>{0, 0};
    // A reading exactly at an end counts, whatever the rounding of the day fractions.
    constexpr double kSlack = 1e-6;
    // The slack is in reading units. If rounding makes hi's quotient land just below 7, floor
    // gives 6 and reading 7 would be dropped; the slack lifts it back to 7. first is not capped at
    // count, and the max below keeps such a range empty.
    const qint64 first = qint64(std::max(0.0, std::ceil((lo - start) / period - kSlack)));
    const qint64 end = qint64(std::min(double(count), std::floor((hi - start) / period + kSlack) + 1));
    return {first, std::max(first, end)};
}

ReadoutPlace placeReadout(QPointF point, QSizeF box, const QRectF &plot, double arrow)
{
    ReadoutPlace out;
    double top = point.y() - arrow - box.height();
    // Moves below only when the box fits there. Otherwise it stays above and the clamp pushes it
    // down to the plot's top.
    if (top < plot.top() && point.y() + arrow + box.height() <= plot.bottom()) {
        top = point.y() + arrow;
        out.below = true;
    }
    // std::clamp wants lo <= hi, which a box wider or taller than the plot breaks.
    const auto inside = [](double at, double size, double lo, double hi) { return std::max(lo, std::min(at, hi - size)); };
    top = inside(top, box.height(), plot.top(), plot.bottom());
    const double left = inside(point.x() - box.width() / 2, box.width(), plot.left(), plot.right());
    out.box = QRectF(QPointF(left, top), box);
    return out;
}

std::optional<Span> windowSpan(const Span &window, const std::optional<Span> &plotted)
{
    // An end counts as open when it is infinite or NaN.
    const bool open = !std::isfinite(window.first) || !std::isfinite(window.second);
    if (open && !plotted)
        return std::nullopt;
    return Span{std::isfinite(window.first) ? window.first : plotted->first,
                std::isfinite(window.second) ? window.second : plotted->second};
}

Readout readoutAt(double x, double start, double period, qint64 count, double earliest, double latest,
                  const std::function<std::optional<double>(qint64)> &value)
{
    Readout r;
    // With fewer than two readings, or an x that is NaN or outside the plotted times, the readout
    // stays Outside.
    if (count < 2 || !(x >= earliest && x <= latest))
        return r;
    qint64 i = 0;
    if (period > 0) {
        const double at = std::floor((x - start) / period);
        // For example, start 0, period 1, count 10 and x 4.6 give i = 4, and any x past the last
        // reading gives 9.
        i = at < 0 ? 0 : at > double(count - 1) ? count - 1 : qint64(at);
    }
    r.index = i;
    const std::optional<double> v = value(i);
    if (!v) {
        r.kind = Readout::Error;
        return r;
    }
    r.kind = Readout::Value;
    r.value = *v;
    // Interpolates only when the next reading is good. For example, v 10 and next 14 at t 4, with
    // x 4.5 and period 1, give 12. If the next reading is an error, v is shown as it is.
    if (period > 0 && i + 1 < count) {
        if (const std::optional<double> next = value(i + 1)) {
            const double t = start + double(i) * period;
            r.value = *v + (x - t) * (*next - *v) / period;
        }
    }
    return r;
}

QString readoutText(uint8_t type, int unit, double value)
{
    // For types 57 to 59 shown in DegMinSec, the value times 60 is handed to measure::degMinSec.
    if (type >= 57 && type <= 59 && unit == units::DegMinSec)
        return measure::degMinSec(float(value * 60));
    return numfmt::fixed(value, 3);
}

QString durationText(double days)
{
    // Rounds to whole milliseconds before the seconds are truncated. For example, 59.9996 s
    // becomes 60000 ms and shows 00:01:00, not 00:00:59.
    const double totalMs = std::round(std::fabs(days) * 86400000.0);
    const qint64 seconds = qint64(totalMs / 1000);
    const qint64 d = seconds / 86400;
    const auto two = [](qint64 v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    // The minus sign appears only when at least one second remains, so −0.4 ms shows 00:00:00.
    QString text = (days < 0 && seconds > 0 ? QStringLiteral("-") : QString());
    if (d > 0)
        text += QString::number(d) + QLatin1Char(' ');
    // Hours are taken mod 24 because whole days are printed before them; for example, 1.5 days
    // gives "1 12:00:00".
    return text + two(seconds / 3600 % 24) + ':' + two(seconds / 60 % 60) + ':' + two(seconds % 60);
}

} // namespace charts
