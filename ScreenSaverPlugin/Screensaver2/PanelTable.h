#pragma once

// The export settings panel as data: every tab, group and parameter in
// creation order, with its type, range, default, flags, visibility, label and
// value list. Declaring the panel (default params) and labelling it (post
// processing) both walk this one table.

#include "exporter_sdk/ExporterSDK.h"

#include <optional>
#include <string>
#include <vector>

namespace pndw {

inline constexpr int32_t kParamsVersion = 13;

enum class PanelItemKind { Group, Param };

// Where a default (or the frame rate's maximum) comes from when a new preset
// is declared.
enum class PanelDefault {
    Table,             // the item's own default
    SourceWidth,       // source width, 720 when it reports 0
    SourceHeight,      // source height, 480 when it reports 0
    SourcePixelAspect, // source pixel aspect ratio
    SourceFrameRate,   // source ticks per frame
    SourceFieldType,   // source field type
    SourceChannels,    // source channel type, at least stereo
};

// One entry of a value list. A frame-rate entry carries its rate; its value
// (ticks per frame) is computed from the host's tick rate when the list is
// filled.
struct PanelListEntry {
    exOneParamValue value{};
    int64_t rateNumerator = 0;
    int64_t rateDenominator = 0;
    std::wstring label;
};

struct PanelItem {
    PanelItemKind kind = PanelItemKind::Param;
    std::string identifier;
    std::string parent;              // group or exParamGroup_Top
    std::wstring name;               // groups: the name given at creation
    exParamType type = exParamType_int;
    exParamFlags flags = exParamFlag_none;
    bool hidden = false;
    exOneParamValue minimum{};
    exOneParamValue maximum{};
    exOneParamValue defaultValue{};
    PanelDefault defaultFrom = PanelDefault::Table;
    bool maximumIsOneSecond = false;  // frame rate: maximum = one second's ticks
    std::optional<std::wstring> label;  // set by post processing; none = keep name
    std::wstring description;
    std::vector<PanelListEntry> list;   // empty: not a list parameter
    bool labelWithList = false;         // label set just before the list, not with the others
};

// The whole panel in creation order, parents before children.
const std::vector<PanelItem>& PanelItems();

// The list parameters in the order post processing fills their value lists.
// This is not creation order: the Windows fit mode comes before the macOS
// output type although the macOS tab is created first.
const std::vector<const PanelItem*>& PanelListsInFillOrder();

// Ticks per frame of a rate: ticksPerSecond / numerator * denominator, the
// integer division first.
int64_t TicksPerFrame(int64_t ticksPerSecond, int64_t numerator, int64_t denominator);

} // namespace pndw
