// numfmt::fixed written straight into a byte buffer: the same text (decimal comma, halves
// rounded away from zero on the value's 16-digit decimal form, no minus sign on a zero) without
// a QString. Exports format millions of values through here.
#pragma once

#include <QByteArray>

namespace measure {

void appendFixed(QByteArray &out, double value, int decimals);

} // namespace measure
