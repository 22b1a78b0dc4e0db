// What the benchmarks share: a generator of large processes (temperatures that vary a little,
// every 1000th value an error marker), timing, memory figures from /proc and the printing of
// figures as "<benchmark>.<figure>: <value> <unit>".
#pragma once

#include "base/inifile.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// A field of /proc/self/status in kB (VmRSS, VmHWM, RssAnon, RssFile).
inline long statusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

inline void figure(const char *name, double value, const char *unit)
{
    std::printf("%s: %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

inline QStringList adapterKeys(int channels)
{
    QStringList keys;
    for (int a = 0; a * 8 < channels; ++a) {
        QString value = QStringLiteral("0");
        for (int s = 0; s < 8 && a * 8 + s < channels; ++s)
            value += QStringLiteral(",1");
        keys << QStringLiteral("Adapter%1=%2").arg(a + 1, 2, 10, QChar('0')).arg(value);
    }
    return keys;
}

// Fills row r, channel c with a temperature that varies a little, every 1000th an error marker.
inline void record(std::vector<float> &buf, long r, int channels)
{
    for (int c = 0; c < channels; ++c) {
        float v = 20.0f + float((r * 7 + c * 13) % 1000) / 100.0f;
        if ((r + c) % 1000 == 999)
            std::memcpy(&v, "\xff\xff\xff\xff", 4);
        buf.push_back(v);
    }
}

inline QString writeProcess(const QString &data, const QString &name, long points, int channels)
{
    const QString ini = data + name + QStringLiteral(".ini");
    {
        IniFile f(ini);
        IniFile::Batch batch(f);
        f.writeString("ProcParam", "StartTime", "08:00:00");
        f.writeString("ProcParam", "StartDay", "1");
        f.writeString("ProcParam", "StartMonth", "2");
        f.writeString("ProcParam", "StartYear", "2024");
        f.writeString("ProcParam", "StopTime", "???");
        f.writeString("ProcParam", "Point", QString::number(points));
        f.writeString("ProcParam", "Period", "10 sec");
        for (const QString &k : adapterKeys(channels))
            f.writeString("ProcParam", k.section('=', 0, 0), k.section('=', 1));
    }
    QFile bin(data + name + QStringLiteral(".bin"));
    if (!bin.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    std::vector<float> buf;
    const long block = 16384;
    for (long r0 = 0; r0 < points; r0 += block) {
        buf.clear();
        for (long r = r0; r < std::min(points, r0 + block); ++r)
            record(buf, r, channels);
        bin.write(reinterpret_cast<const char *>(buf.data()), qint64(buf.size() * sizeof(float)));
    }
    return ini;
}

} // namespace
