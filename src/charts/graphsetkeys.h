// The keys of a graph set file, Config/GrSet<n>, whose one section is [GrSet<n>]; column i
// counts from 1. The program's settings file held the same sections before the sets had
// files of their own (moveOldGraphSets).
#pragma once

#include "base/settingskey.h"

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
