// The export settings panel as text, the way the editor's dialog shows it.
#pragma once

#include "exporthost/ParamStore.h"

#include <string>

namespace exporthost {

// Tabs (the top-level groups), their groups and parameters in declaration
// order, with labels, identifiers, values, ranges, value lists (the chosen
// entry marked "(*)") and "(hidden)"/"(disabled)" marks. `ticksPerSecond`
// turns frame-rate values into frames per second.
std::string PrintPanel(const ParamStore& store, int32_t multiGroup, PrTime ticksPerSecond);

}  // namespace exporthost
