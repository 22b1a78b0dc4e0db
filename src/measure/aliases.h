// Sensor names: short codes, settings keys and the display names built from the user's names
// in Config/Alias.ini; and the minimum sensor column width of the data table.
#pragma once

#include <QString>
#include <cstdint>

namespace measure {

QString adapterDigits(uint8_t adapterCode);            // hex digits: 0x12 -> "12", 7 -> "7"
QString shortSensorCode(uint8_t adapterCode, int index); // "Ad12D3" / "Ад12Д3", index 0..7
QString sensorKey(uint8_t adapterCode, int index);       // "A12D3"
QString GetGaugeDisplayName(uint8_t adapterCode, int index);

// ColWidth: the minimum sensor column width in pixels, always within 30..150.
int minColumnWidth();
void setMinColumnWidth(int pixels); // limited to 30..150

} // namespace measure
