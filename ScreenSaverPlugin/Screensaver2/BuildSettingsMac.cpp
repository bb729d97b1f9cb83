#include "BuildSettings.h"

#include "ExportParamHandler.h"
#include "ParamReader.h"

// The macOS build offers the whole shared panel: the macOS package's output
// type, the "Plugin" tab with "Show help", the three fit modes.

namespace pndw {

void ApplyBuildPanel(std::vector<PanelItem>& /*panel*/) {}

void ReadBuildSettings(const ParamReader& read, ExportParamHandler& params)
{
    params.fitMode = UIFitModeToFitMode(static_cast<SCR_UI_Fit_Mode>(read.Int("SCR_FIT_MODE")));
    params.macOutputMode = read.Int("INS_M_OUT_MODE");
    params.showHelp = read.Bool("REG_SHELP_CHBOX");
}

int UnknownChannelTypeCount() { return -1; }

} // namespace pndw
