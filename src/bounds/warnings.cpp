/*
 * Builds the texts of warning lines and check messages, each in Russian or English through tr2.
 * sensorLine and rowErrorLine join a kind prefix with a time stamp. timeStamp decodes a day count
 * with dt::decode and orders its parts by the current language. The message functions return fixed
 * texts; shortFileText fills in two counts.
 */
#include "warnings.h"

#include "base/failuretexts.h"
#include "base/datetime.h"
#include "base/lang.h"

namespace bounds {

namespace {
// Pads to two digits with zeros, so 7 gives "07"; values above 99 keep all their digits.
QString two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

QString prefix(LineKind kind)
{
    switch (kind) {
    // Sensor prefixes end with an opening quote that sensorLine closes after the name.
    case LineKind::Below: return tr2("Значение ниже заданного порога. Датчик \"", "The value is below the threshold. Sensor \"");
    case LineKind::Above: return tr2("Значение выше заданного порога. Датчик \"", "The value is above the threshold. Sensor \"");
    case LineKind::SensorError: return tr2("Ошибка датчика \"", "Gauge error \"");
    case LineKind::RowError: return tr2("Ошибка записи отсчета (все датчики). ", "Write error (all sensors). ");
    // The cap prefix is the same in both languages; capLine adds the translated rest.
    case LineKind::Cap: return QStringLiteral("> 1000");
    }
    // Reached only for a value outside the enum.
    return {};
}
} // namespace

QString timeStamp(double days)
{
    const dt::Parts p = dt::decode(days);
    // The English form puts the year first, then month.day and hours:minutes, without seconds. The
    // Russian form below is day.month.year with seconds.
    if (lang::current() == lang::English)
        return QString::number(p.year) + QStringLiteral(", ") + two(p.month) + '.' + two(p.day) + QStringLiteral(", ")
               + two(p.hour) + ':' + two(p.minute);
    return two(p.day) + '.' + two(p.month) + '.' + QString::number(p.year) + QStringLiteral(", ") + two(p.hour) + ':'
           + two(p.minute) + ':' + two(p.second);
}

QString sensorLine(LineKind kind, const QString &sensorName, double time, std::optional<double> until)
{
    QString line = prefix(kind) + sensorName + QStringLiteral("\". ") + timeStamp(time);
    // When given, the second stamp follows " - ", making a range.
    if (until)
        line += QStringLiteral(" - ") + timeStamp(*until);
    return line;
}

QString rowErrorLine(double time) { return prefix(LineKind::RowError) + timeStamp(time); }

QString capLine() { return prefix(LineKind::Cap) + tr2(" предупреждений! Проверка прекращена!", " warnings! Checking stopped!"); }

QString noDataText() { return tr2("Нет данных для проверки", "There is no data to check"); }
QString checkingText() { return tr2("Проверка граничных значений", "Checking boundary values"); }
QString excessFoundText()
{
    return tr2("Обнаружено превышение показаний датчика(ов)!", "An Excess of the Sensor(s) reading is detected!");
}
QString noBoundsBoxText()
{
    return tr2("Не заданы граничные значения для проверки\n(см. меню Параметры -> Настройка границ и предупреждений)",
               "Do not set limit Values for Checking\n(Menu Parameters -> Setting Boundaries and Alarm)");
}
QString noBoundsStatusText() { return tr2("Не заданы граничные значения для проверки", "Do not set limit Values for Checking"); }
QString noExcessText() { return tr2("Нет значений, превышающих граничные", "No Values exceeding the Boundary"); }
QString cancelledText() { return tr2("Проверка граничных значений прервана", "Checking boundary values cancelled"); }
QString shortFileText(long long scanned, long long readings)
{
    // For example, 900 and 1000 give "Checked 900 of 1000 readings: the data file is shorter".
    return tr2("Проверено отсчетов: %1 из %2, файл данных короче", "Checked %1 of %2 readings: the data file is shorter")
        .arg(scanned)
        .arg(readings);
}
QString rowCheckFailureText() { return failureText("CheckAlarmBounds1Point"); }
QString processCheckFailureText() { return failureText("Form1::ACheckBoundsAlarmExecute"); }

} // namespace bounds
