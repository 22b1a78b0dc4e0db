// Tick rules of the chart axes as QCustomPlot tickers: the time axis picks its label step,
// label format and minor ticks from the visible span and the axis length at every layout
// (ranges and sizes change with drags, zooms and resizes); the value axis writes its labels
// with the decimal comma and as many decimals as the step needs.
#pragma once

#include "charts/timeaxis.h"

#include "qcp.h"

namespace charts {

class TimeTicker : public QCPAxisTicker
{
public:
    // separation: room between labels as a share of the widest label (0.1 column graph,
    // 0.6 graph sets).
    TimeTicker(QCPAxis *axis, double separation) : m_axis(axis), m_separation(separation) {}
    // The step the axis would take for a range at its current length.
    TimeStep stepFor(const QCPRange &range) const;

protected:
    double getTickStep(const QCPRange &range) override;
    int getSubTickCount(double tickStep) override;
    QString getTickLabel(double tick, const QLocale &locale, QChar formatChar, int precision) override;

private:
    static constexpr int kMaxTicks = 500;
    QCPAxis *m_axis;
    double m_separation;
    TimeStep m_step;
};

class ValueTicker : public QCPAxisTicker
{
protected:
    double getTickStep(const QCPRange &range) override;
    QString getTickLabel(double tick, const QLocale &locale, QChar formatChar, int precision) override;

private:
    double m_step = 1;
};

} // namespace charts
