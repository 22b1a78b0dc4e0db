// QCustomPlot, whose header speaks Qt's plain keywords (signals, slots, emit, foreach) that
// this project switches off; they mean their Q_ forms for the length of the header only.
#pragma once

#define signals Q_SIGNALS
#define slots Q_SLOTS
#define emit Q_EMIT
#define foreach Q_FOREACH
#include <qcustomplot.h>
#undef signals
#undef slots
#undef emit
#undef foreach
