// The usable bounds of Config/Alarm.ini: for each of the 33 adapters and 8 sensors a lower
// and an upper bound, each usable or not. A bound is usable when its `_On` value is exactly
// "Yes" and its `_Val` text is a number by the strict reader of settings (decimal comma,
// finite, within the range of a 32-bit float); its value is that number rounded to a 32-bit
// float, the precision of the readings it is compared with. Everything else (a missing
// file or key, "Y", "12.5", "nan", "-") is no bound at all.
//
// BoundsFile keeps one parsed table and builds it anew only when the file changed, so
// asking for the bounds before every reading row costs a file status check. One BoundsFile
// belongs to one thread; usableBounds() may be called from any thread.
#pragma once

#include "bounds/alarmsettings.h"

#include <QString>
#include <array>
#include <cstdint>
#include <memory>

class IniFile;

namespace bounds {

constexpr int kAdapters = 33; // adapter numbers 1..33
constexpr int kSensors = 8;   // sensors 0..7 (shown as 1..8)

struct Bound
{
    bool usable = false;
    float value = 0;
};

struct SensorBounds
{
    Bound lower;
    Bound upper;
    bool any() const { return lower.usable || upper.usable; }
};

// The adapter number 1..33 of an adapter code (the number in binary-coded decimal, adapter
// 12 is 0x12); 0 for a byte that is no adapter number.
int adapterNumber(uint8_t adapterCode);

class BoundSet
{
public:
    // Adapter number 1..33 and sensor 0..7; anything else has no bounds.
    SensorBounds at(int adapter, int sensor) const;
    // The same by adapter code (0x01..0x33).
    SensorBounds forCode(uint8_t adapterCode, int sensor) const { return at(adapterNumber(adapterCode), sensor); }
    bool anyUsable() const;
    void set(int adapter, int sensor, const SensorBounds &b);

private:
    std::array<SensorBounds, kAdapters * kSensors> m_table{};
};

// One bound from its two stored texts.
Bound usableBound(const QString &on, const QString &val);

// The keys of a sensor: "A12D3_Val", "A12D3_On" (adapter 1..33, sensor 0..7).
QString valKey(int adapter, int sensor);
QString onKey(int adapter, int sensor);
inline constexpr const char *kMinSection = settings::alarm::Min;
inline constexpr const char *kMaxSection = settings::alarm::Max;

class BoundsFile
{
public:
    explicit BoundsFile(const QString &path);
    ~BoundsFile();
    BoundsFile(const BoundsFile &) = delete;
    BoundsFile &operator=(const BoundsFile &) = delete;

    const QString &path() const;
    // The bounds as the file holds them now.
    const BoundSet &bounds();
    // How many times the table was built: what a caller derived from it is stale when this
    // changed.
    int builds() const { return m_builds; }

private:
    std::unique_ptr<IniFile> m_ini;
    quint64 m_revision = ~quint64(0);
    int m_builds = 0;
    BoundSet m_set;
};

// The usable bounds of the program folder's Config/Alarm.ini as of now (a copy). Any thread.
BoundSet usableBounds();

} // namespace bounds
