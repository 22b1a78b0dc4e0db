// The adapters of a process: which sensors each one carries and which of them have a value in
// the reading records. One description serves both sides of the archive: the registrar's
// adapter list (in its order, as the download receives it) and the table loaded from a
// process .ini (by ascending adapter code, as every reader sees it).
#pragma once

#include <QString>
#include <array>
#include <cstdint>

namespace archive {

// Sensor type codes 0..kLastSensorType name a kind of sensor; kNoSensor, and every code above
// the last, marks a slot without a sensor. A slot without a sensor has no value in the records.
constexpr uint8_t kNoSensor = 138;
constexpr uint8_t kLastSensorType = kNoSensor - 1;
constexpr bool isSensorType(uint8_t code) { return code <= kLastSensorType; }

constexpr int kSensorsPerAdapter = 8;
constexpr int kMaxAdapters = 32;

struct AdapterEntry
{
    uint8_t code = 0;    // adapter number in binary-coded decimal; 0 = empty entry
    uint8_t offMask = 0; // bit j set: sensor j+1 has no value in the records
    std::array<uint8_t, kSensorsPerAdapter> types{kNoSensor, kNoSensor, kNoSensor, kNoSensor,
                                                  kNoSensor, kNoSensor, kNoSensor, kNoSensor};
    // Sensor 0..7 has a value in every reading record.
    bool active(int sensor) const { return isSensorType(types[size_t(sensor)]) && !(offMask >> sensor & 1); }
    int activeCount() const
    {
        int n = 0;
        for (int s = 0; s < kSensorsPerAdapter; ++s)
            n += active(s);
        return n;
    }
};

struct AdapterTable
{
    std::array<AdapterEntry, kMaxAdapters> entries{};
    int point = 0;    // reading count of the process
    QString iniPath;  // the .ini whose keys are loaded
};

} // namespace archive
