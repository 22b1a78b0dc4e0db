// The keys of the graph settings files: the graph sets and Scale.ini.
#pragma once

#include "base/settingskey.h"

// The keys of a graph set file, Config/GrSet<n>, whose one section is [GrSet<n>]; column i
// counts from 1. The program's settings file held the same sections before the sets had
// files of their own (moveOldGraphSets).
namespace settings::graphset {

inline constexpr char Section[] = "GrSet%1";

inline constexpr Key Title{nullptr, "Title"};
inline constexpr Key Plotted{nullptr, "G%1"}; // "Yes" / "No"
inline constexpr Key Axis{nullptr, "G%1Axis"};
inline constexpr Key Color{nullptr, "G%1Color"};
inline constexpr Key Style{nullptr, "G%1Style"};
inline constexpr Key Name{nullptr, "G%1Name"};

// The words of G<i>Axis.
inline constexpr char AxisRight[] = "Right";
inline constexpr char AxisLeft[] = "Left";

} // namespace settings::graphset

// The keys of Config/Scale.ini: for each sensor (%1 its key in the names file, "A12D3") the
// least span of the value axis ([MinRange]) and its two ends ([Min], [Max]), each a number
// and a switch ("Yes": automatic).
namespace settings::scale {

inline constexpr char MinRange[] = "MinRange";
inline constexpr char Min[] = "Min";
inline constexpr char Max[] = "Max";

inline constexpr Key Value{nullptr, "%1_Val"};
inline constexpr Key Automatic{nullptr, "%1_Auto"};

} // namespace settings::scale
