#pragma once

// What the plug-in's builds do differently in the settings they offer and
// read. The panel table, the parameter snapshot and the channel count are
// shared; each build links one implementation of these three (the macOS one
// beside the shared code, the Windows one in windows/).

#include "PanelTable.h"

#include <vector>

namespace pndw {

class ExportParamHandler;
class ParamReader;

// Edits the shared panel table (creation order) into this build's panel.
void ApplyBuildPanel(std::vector<PanelItem>& panel);

// Reads the settings that come after the languages in this build's snapshot:
// the video fit mode, and what only this build's panel has.
void ReadBuildSettings(const ParamReader& read, ExportParamHandler& params);

// The channel count of a host channel type that is not mono, stereo or 5.1.
int UnknownChannelTypeCount();

} // namespace pndw
