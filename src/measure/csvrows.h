// Comma-separated readings for other programs, one format for every writer (the command
// line's export and the graph set's export of its visible range): a heading line "Time" and
// one heading per column, name (type, unit); then one line per reading: the time in ISO 8601,
// each value in the display unit with a decimal point, empty at an error reading. UTF-8 with
// CR LF line ends; fields with a comma, quote or line break are quoted.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace measure::csv {

QString field(const QString &text);
// "2024-02-01T09:00:00"
QString isoTime(double days);
// The heading of a column: name (type name, unit).
QString heading(const QString &name, uint8_t type);
// "Time" and the headings, quoted where needed, with the line end.
QByteArray headerLine(const QStringList &headings);
// One reading's line: its time, then the value of each column (types[k] is column k's
// sensor type, patterns[k] its bit pattern), with the line end.
void appendRow(QByteArray &out, double time, const std::vector<uint8_t> &types, const uint32_t *patterns);

} // namespace measure::csv
