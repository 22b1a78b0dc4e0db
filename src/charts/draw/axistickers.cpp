#include "axistickers.h"

#include "charts/axisrules.h"

#include <QFontMetricsF>

namespace charts {

TimeStep TimeTicker::stepFor(const QCPRange &range) const
{
    const QFontMetricsF metrics(m_axis->tickLabelFont());
    const auto width = [&](TimeFormat f) {
        double widest = 0;
        for (const QString &line : widestTimeLabel(f).split(QLatin1Char('\n')))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        return widest;
    };
    const double pixels = m_axis->orientation() == Qt::Horizontal ? m_axis->axisRect()->width()
                                                                   : m_axis->axisRect()->height();
    return chooseTimeStep(range.size(), pixels, width, m_separation);
}

double TimeTicker::getTickStep(const QCPRange &range)
{
    m_step = stepFor(range);
    // An axis too short for one label takes 1 s by the rule; over a long span that would be
    // millions of ticks, so no more than kMaxTicks are drawn.
    if (range.size() / m_step.days() > kMaxTicks)
        m_step = chooseTimeStep(range.size(), kMaxTicks, [](TimeFormat) { return 1.0; }, 0);
    return m_step.days();
}

int TimeTicker::getSubTickCount(double) { return m_step.minorTicks; }

QString TimeTicker::getTickLabel(double tick, const QLocale &, QChar, int) { return timeLabel(tick, m_step.format); }

double ValueTicker::getTickStep(const QCPRange &range)
{
    m_step = QCPAxisTicker::getTickStep(range);
    return m_step;
}

QString ValueTicker::getTickLabel(double tick, const QLocale &, QChar, int) { return valueTickLabel(tick, m_step); }

} // namespace charts
