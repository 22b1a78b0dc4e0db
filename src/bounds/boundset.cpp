/*
 * Turns Alarm.ini into a flat table of 33 by 8 sensor bounds. BoundsFile reparses only when the
 * IniFile revision changes, and usableBounds keeps one process-wide BoundsFile behind a mutex,
 * handing out copies.
 */
#include "boundset.h"
#include "alarmsettings.h"

#include "base/inifile.h"
#include "base/numfmt.h"
#include "base/paths.h"

#include <mutex>

namespace bounds {

int adapterNumber(uint8_t code)
{
    // Example: 0x12 gives tens 1, units 2, adapter 12; 0x1A fails on units over 9, and 0x00 or
    // 0x34 fall outside 1..33.
    const int tens = code >> 4, units = code & 0x0F;
    if (tens > 9 || units > 9)
        return 0;
    const int n = tens * 10 + units;
    return n >= 1 && n <= kAdapters ? n : 0;
}

SensorBounds BoundSet::at(int adapter, int sensor) const
{
    if (adapter < 1 || adapter > kAdapters || sensor < 0 || sensor >= kSensors)
        return {};
    // Row-major index: adapter 2, sensor 3 gives 1 * 8 + 3 = 11.
    return m_table[size_t((adapter - 1) * kSensors + sensor)];
}

bool BoundSet::anyUsable() const
{
    for (const SensorBounds &b : m_table)
        if (b.any())
            return true;
    return false;
}

void BoundSet::set(int adapter, int sensor, const SensorBounds &b)
{
    if (adapter >= 1 && adapter <= kAdapters && sensor >= 0 && sensor < kSensors)
        m_table[size_t((adapter - 1) * kSensors + sensor)] = b;
}

Bound usableBound(const QString &on, const QString &val)
{
    if (on != QLatin1String("Yes"))
        return {};
    // A switched-on bound whose text fails the strict parse is treated as absent.
    const std::optional<double> v = numfmt::parseStrict(val);
    if (!v)
        return {};
    return {true, float(*v)};
}

// Sensor is 0-based here but 1-based in the key: adapter 12, sensor 2 gives "A12D3_Val".
QString valKey(int adapter, int sensor) { return settings::alarm::BoundValue.name(adapter, sensor + 1); }
QString onKey(int adapter, int sensor) { return settings::alarm::BoundOn.name(adapter, sensor + 1); }

BoundsFile::BoundsFile(const QString &path) : m_ini(std::make_unique<IniFile>(path)) {}
BoundsFile::~BoundsFile() = default;

const QString &BoundsFile::path() const { return m_ini->path(); }

const BoundSet &BoundsFile::bounds()
{
    const quint64 revision = m_ini->revision();
    // An unchanged revision returns the cached table without reading any key.
    if (revision == m_revision)
        return m_set;
    // Built into a fresh set and swapped in whole, so a key removed from the file leaves nothing
    // from the previous build.
    BoundSet set;
    for (int n = 1; n <= kAdapters; ++n)
        for (int k = 0; k < kSensors; ++k) {
            const QString val = valKey(n, k), on = onKey(n, k);
            const QString min = QLatin1String(kMinSection), max = QLatin1String(kMaxSection);
            set.set(n, k,
                    {usableBound(m_ini->readString(min, on), m_ini->readString(min, val)),
                     usableBound(m_ini->readString(max, on), m_ini->readString(max, val))});
        }
    m_set = set;
    m_revision = revision;
    // Counted only on a rebuild, so builds() changes exactly when the table was reparsed.
    ++m_builds;
    return m_set;
}

BoundSet usableBounds()
{
    // Graph windows ask on every redraw: one parsed file, re-read only when it changed. The
    // lock covers callers outside the UI thread.
    static std::mutex mutex;
    static std::unique_ptr<BoundsFile> file;
    std::lock_guard lock(mutex);
    const QString path = paths::alarmIni();
    // A different paths::alarmIni() result discards the cached parse and starts on the new file.
    if (!file || file->path() != path)
        file = std::make_unique<BoundsFile>(path);
    // Returned by value, so the caller's copy stays valid after the lock is released and another
    // thread rebuilds.
    return file->bounds();
}

} // namespace bounds
