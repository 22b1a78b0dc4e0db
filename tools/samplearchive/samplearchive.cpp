/*
 * Writes a fixed demo archive of four processes into a data folder. For each process writeProcess
 * produces a .bin of raw floats, six per reading in native byte order, and an .ini describing
 * start, stop, point count, period and adapters, both named from the start date-time. The .ini
 * writes are gathered in an IniFile batch and only take effect through its commit, whose result
 * becomes the process's result.
 */
#include "samplearchive.h"

#include "shell/base/datetime.h"
#include "shell/base/inifile.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <cstring>

namespace sample {

namespace {
// Zero-pads to two digits: 5 gives "05", and year 2023 % 100 gives "23".
QString two(int v) { return QString::number(v).rightJustified(2, '0'); }

void putFloat(QByteArray &out, float v)
{
    char b[4];
    std::memcpy(b, &v, 4);
    out.append(b, 4);
}

void putPattern(QByteArray &out, uint32_t bits)
{
    float v;
    std::memcpy(&v, &bits, 4);
    putFloat(out, v);
}
} // namespace

bool writeProcess(const QString &dataFolder, const Process &p)
{
    QDir().mkpath(dataFolder);
    // Example: 2023-03-05 14:30 gives the base name "230305_1430".
    const QString base = dataFolder + two(p.year % 100) + two(p.month) + two(p.day) + '_' + two(p.hour) + two(p.minute);
    const auto start = dt::encode(p.year, p.month, p.day, p.hour, p.minute, 0);
    if (!start)
        return false;
    // The period is converted from seconds to days, the unit the start value is added in.
    const double period = p.periodSeconds / 86400.0;
    // Stop is the time of the last point: 720 points at 10 s end 7190 s after the start; a single
    // point stops at the start.
    const double stop = *start + (p.points > 1 ? (p.points - 1) * period : 0);

    // 6 channels: adapter 1 sensors 1-3 temperature, adapter 2 heat flow, adapter 12 humidity + temperature
    QByteArray bin;
    bin.reserve(p.points * 6 * 4);
    for (int r = 0; r < p.points; ++r) {
        const double day = r * period;
        // One full sine cycle per day of readings.
        const double wave = std::sin(day * 2 * M_PI);
        putFloat(bin, float(20.0 + 2.5 * wave));
        putFloat(bin, float(18.0 + 1.5 * wave));
        // Readings 13, 110, 207 and every 97th after carry the all-ones marker in the third
        // channel.
        if (r % 97 == 13)
            putPattern(bin, 0xFFFFFFFFu); // a sensor that failed for one reading
        else
            putFloat(bin, float(-5.0 + 6.0 * wave));
        putFloat(bin, float(35.0 + 12.0 * wave));
        putFloat(bin, float(55.0 - 10.0 * wave));
        putFloat(bin, float(21.0 + 2.0 * wave));
    }
    QFile f(base + ".bin");
    // A short write counts as failure, leaving a partial .bin behind.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bin) != bin.size())
        return false;
    f.close();

    IniFile ini(base + ".ini");
    IniFile::Batch batch(ini);
    const QString s = QStringLiteral("ProcParam");
    ini.writeString(s, "StartTime", dt::timeHMS(*start));
    ini.writeString(s, "StartDay", QString::number(p.day));
    ini.writeString(s, "StartMonth", QString::number(p.month));
    ini.writeString(s, "StartYear", QString::number(p.year));
    if (p.recording) {
        ini.writeString(s, "StopTime", "???");
    } else {
        const dt::Parts e = dt::decode(stop);
        ini.writeString(s, "StopTime", dt::timeHMS(stop));
        ini.writeString(s, "StopDay", QString::number(e.day));
        ini.writeString(s, "StopMonth", QString::number(e.month));
        ini.writeString(s, "StopYear", QString::number(e.year));
    }
    ini.writeString(s, "Point", QString::number(p.points));
    // 600 s is written "10 min", 60 s "1 min" and 10 s "10 sec".
    ini.writeString(s, "Period", p.periodSeconds % 60 == 0 ? QString::number(p.periodSeconds / 60) + " min"
                                                           : QString::number(p.periodSeconds) + " sec");
    ini.writeString(s, "Adapter01", "0,1,1,1");
    ini.writeString(s, "Adapter02", "0,16");
    ini.writeString(s, "Adapter18", "0,19,1");
    ini.writeString("Note", "Comment", "Sample process");
    return batch.commit();
}

bool writeDemoArchive(const QString &dataFolder)
{
    // &= keeps going after a failure, so all four processes are attempted and any failure makes
    // the result false.
    bool ok = true;
    ok &= writeProcess(dataFolder, {2023, 3, 5, 14, 30, 10, 720, false});
    ok &= writeProcess(dataFolder, {2023, 3, 6, 9, 0, 60, 1440, false});
    ok &= writeProcess(dataFolder, {2023, 3, 8, 8, 15, 600, 1008, false});
    ok &= writeProcess(dataFolder, {2023, 3, 15, 12, 0, 60, 300, true});
    return ok;
}

} // namespace sample
