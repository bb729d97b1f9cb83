#include "BuildSettings.h"

#include "ExportParamHandler.h"
#include "ParamReader.h"

#include <algorithm>
#include <string_view>

// The Windows build's panel: the macOS package is always a zip (no "Output
// Type"), no "Plugin" tab, two fit modes, the Windows installers ticked in a
// new preset, at most 4096 pixels a side.

namespace pndw {
namespace {

PanelItem* Find(std::vector<PanelItem>& panel, std::string_view id) {
    const auto it = std::find_if(panel.begin(), panel.end(), [id](const PanelItem& item) { return item.identifier == id; });
    return it == panel.end() ? nullptr : &*it;
}

void Remove(std::vector<PanelItem>& panel, std::string_view id) {
    std::erase_if(panel, [id](const PanelItem& item) { return item.identifier == id; });
}

exOneParamValue Int(int32_t value) {
    exOneParamValue v{};
    v.intValue = value;
    return v;
}

}  // namespace

void ApplyBuildPanel(std::vector<PanelItem>& panel) {
    Remove(panel, "INS_M_OUT_MODE");
    Remove(panel, "REG_SHELP_CHBOX");
    Remove(panel, "REG_OPT_GROUP");
    Remove(panel, "REG_TAB_GROUP");

    if (PanelItem* fit = Find(panel, "SCR_FIT_MODE")) {
        fit->maximum = Int(1);
        fit->defaultValue = Int(1);
        fit->list = {{Int(0), 0, 0, L"Fit"}, {Int(1), 0, 0, L"Stretch"}};
    }
    if (PanelItem* mac = Find(panel, "MAC_OUTPUT_CHBOX")) {
        mac->defaultValue = Int(0);
    }
    if (PanelItem* win = Find(panel, "WIN_OUTPUT_CHBOX")) {
        win->defaultValue = Int(1);
    }
    for (const char* side : {"ADBEVideoWidth", "ADBEVideoHeight"}) {
        if (PanelItem* item = Find(panel, side)) {
            item->maximum = Int(4096);
        }
    }
    if (PanelItem* quality = Find(panel, "VPX_HIGH_QUALITY")) {
        quality->label = L"High quality (also increases file size)";
    }
}

// The fit mode is kept as the panel stores it (0 fit, 1 stretch); the output
// manager turns it into the footer's value.
void ReadBuildSettings(const ParamReader& read, ExportParamHandler& params) {
    params.fitMode = static_cast<SCR_Footer_Fit_Mode>(read.Int("SCR_FIT_MODE"));
}

int UnknownChannelTypeCount() { return 2; }

}  // namespace pndw
