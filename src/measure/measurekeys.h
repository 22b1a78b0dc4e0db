// The keys of Config/Alias.ini (the names users give the sensors) and Config/Dimensions.ini
// (the unit of each kind of value, by its stored word).
#pragma once

#include "base/settingskey.h"

namespace settings::alias {

inline constexpr char Section[] = "Alias";
// Sensor %2 (1..8) of adapter %1 (its number, as the adapter byte is written in hexadecimal).
inline constexpr Key Name{Section, "A%1D%2"};

} // namespace settings::alias

namespace settings::units {

inline constexpr char Section[] = "Dimensions";
inline constexpr Text Temperature{{Section, "Temperature"}, "C"};
inline constexpr Text Length{{Section, "Length"}, "mm"};
inline constexpr Text Inclination{{Section, "Inclination"}, "Degree"};
inline constexpr Text Pressure{{Section, "AirPressure"}, "mmHg"};

} // namespace settings::units
