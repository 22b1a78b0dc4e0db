// The keys of Config/Reports.ini: one section [Report<n>] per report (n 1 … 10), each with
// its switches, its title and 10 columns (i 1 … 10) of an adapter and a sensor.
#pragma once

#include "base/settingskey.h"

namespace settings::report {

inline constexpr char Section[] = "Report%1";

inline constexpr Key Visible{nullptr, "Visible"};       // offered in the reports menu
inline constexpr Key AddComment{nullptr, "AddComment"}; // the process comment heads the report
inline constexpr Key Title{nullptr, "Title"};
inline constexpr Key Used{nullptr, "ChBox%1"};          // column i is printed
inline constexpr Key Adapter{nullptr, "Ad%1"};
inline constexpr Key Sensor{nullptr, "D%1"};

} // namespace settings::report
