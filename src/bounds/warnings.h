// The lines of the warnings window and the messages of the two bounds checks, in the current
// language. Both checks, the windows and the command-line program build their texts here, so
// a line reads the same wherever it appears. Any thread (texts only).
#pragma once

#include <QString>
#include <optional>

namespace bounds {

enum class LineKind { Below, Above, SensorError, RowError, Cap };

struct WarningLine
{
    LineKind kind;
    QString text;
};

// "dd.mm.yyyy, hh:nn:ss" in Russian, "yyyy, mm.dd, hh:nn" in English.
QString timeStamp(double days);
// Prefix, sensor name, "\". " and the time; a stretch of more than one reading adds " - "
// and the time of the first reading after it.
QString sensorLine(LineKind kind, const QString &sensorName, double time, std::optional<double> until = {});
QString rowErrorLine(double time);
QString capLine();

// Messages and status texts of the whole-process check.
QString noDataText();           // "There is no data to check"
QString checkingText();         // "Checking boundary values" (also the action's text)
QString excessFoundText();      // "An Excess of the Sensor(s) reading is detected!"
QString noBoundsBoxText();      // with the menu path
QString noBoundsStatusText();
QString noExcessText();         // "No Values exceeding the Boundary"
QString cancelledText();        // "Checking boundary values cancelled"
QString shortFileText(long long scanned, long long readings);
// Failure reports.
QString rowCheckFailureText();  // "Exception in CheckAlarmBounds1Point()"
QString processCheckFailureText(); // "Exception in Form1::ACheckBoundsAlarmExecute()"

} // namespace bounds
