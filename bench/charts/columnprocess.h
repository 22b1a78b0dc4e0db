// The chart benchmarks' processes: by default 4 channels of a slow wave with noise, single-reading
// spikes and runs of error readings, 10 s apart from 1.2.2024 09:00, written into the data
// folder of the program folder in force. Channel 2 (column 3) is the one plotted.
#pragma once

#include "base/inifile.h"
#include "base/paths.h"

#include <QFile>
#include <QString>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

constexpr int kChannels = 4;
constexpr int kPlotted = 2;

// Reading i of channel c: a slow wave with noise, single-reading spikes, and runs of errors.
inline uint32_t reading(qint64 i, int c)
{
    const uint64_t h = uint64_t(i) * 0x9E3779B97F4A7C15ull ^ uint64_t(c) * 0xC2B2AE3D27D4EB4Full;
    const uint64_t m = (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull;
    if ((i / 1000) % 97 == 13 && (m >> 40) % 5 == 0)
        return 0xFFFFFFFFu;                              // error runs
    float v = float(20 + c + 5 * std::sin(double(i) / 200000.0) + double(m >> 44) / double(1 << 20));
    if ((m >> 8) % 20011 == 7)
        v += (m & 1) ? 80.0f : -80.0f;                   // spikes
    return std::bit_cast<uint32_t>(v);
}

// How a benchmark fills its readings: value of reading i of channel c.
using ReadingFn = uint32_t (*)(qint64 i, int c);

inline void writeRecords(QFile &bin, qint64 first, qint64 count, int channels = kChannels, ReadingFn value = reading)
{
    constexpr qint64 kChunk = 1 << 16;
    std::vector<uint32_t> buf;
    buf.reserve(size_t(kChunk * channels));
    for (qint64 i = first; i < first + count; ++i) {
        for (int c = 0; c < channels; ++c)
            buf.push_back(value(i, c));
        if (qint64(buf.size()) >= kChunk * channels || i + 1 == first + count) {
            bin.write(reinterpret_cast<const char *>(buf.data()), qint64(buf.size() * 4));
            buf.clear();
        }
    }
}

// A process of `channels` temperature channels, eight to an adapter.
inline QString writeProcess(const QString &name, qint64 readings, int channels = kChannels, ReadingFn value = reading)
{
    const QString ini = paths::dataFolder() + name + ".ini";
    IniFile p(ini);
    IniFile::Batch batch(p);
    p.writeString("ProcParam", "StartTime", "09:00:00");
    p.writeString("ProcParam", "StartDay", "1");
    p.writeString("ProcParam", "StartMonth", "2");
    p.writeString("ProcParam", "StartYear", "2024");
    p.writeString("ProcParam", "StopTime", "???");
    p.writeString("ProcParam", "Point", QString::number(readings));
    p.writeString("ProcParam", "Period", "10 sec");
    for (int a = 0; a * 8 < channels; ++a) {
        QString codes = "0";
        for (int s = 0; s < 8 && a * 8 + s < channels; ++s)
            codes += ",1";
        p.writeString("ProcParam", QString("Adapter%1").arg(a + 1, 2, 10, QChar('0')), codes);
    }
    batch.commit();
    QFile bin(paths::dataFolder() + name + ".bin");
    bin.open(QIODevice::WriteOnly);
    writeRecords(bin, 0, readings, channels, value);
    return ini;
}

inline void append(const QString &ini, qint64 from, qint64 count, int channels = kChannels, ReadingFn value = reading)
{
    QFile bin(QString(ini).replace(".ini", ".bin"));
    bin.open(QIODevice::Append);
    writeRecords(bin, from, count, channels, value);
    bin.close();
    IniFile(ini).writeString("ProcParam", "Point", QString::number(from + count));
}
