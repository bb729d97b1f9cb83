// The editor's store of an exporter's settings: the tree the plug-in declares
// through the export param suite, every value, label, value list and hidden
// state, and presets saved as readable text.
#pragma once

#include "exporter_sdk/SDKParamSuite.h"

#include <optional>
#include <string>
#include <vector>

namespace exporthost {

struct ParamListEntry {
    exOneParamValue value;
    std::u16string label;
};

struct Param {
    std::string id;
    std::string group;
    exParamType type = 0;
    exParamFlags flags = 0;
    exParamValues values{};    // current state
    exParamValues declared{};  // state at declaration (the default)
    std::u16string label;
    std::u16string description;
    std::vector<ParamListEntry> list;
    std::optional<std::vector<uint8_t>> privateData;
};

struct ParamGroup {
    std::string id;
    std::string parent;
    std::u16string name;   // given at creation
    std::u16string label;  // set later; empty when never set
    bool labelSet = false;
    int32_t hidden = 0;
    int32_t disabled = 0;
};

// One child of a group, in creation order.
struct ParamNode {
    bool isGroup;
    size_t index;  // into MultiGroup::groups or MultiGroup::params
};

struct MultiGroup {
    std::vector<ParamGroup> groups;
    std::vector<Param> params;
    std::vector<std::pair<std::string, ParamNode>> order;  // (parent id, child)
};

// Whether two values of a parameter of `type` are equal (the field the type uses).
bool SameValue(exParamType type, const exOneParamValue& a, const exOneParamValue& b);

class ParamStore {
public:
    // ---- What the param suite does (answers are host result codes) ----
    prResult AddMultiGroup(int32_t* outIndex);
    prResult AddGroup(int32_t mg, const char* parent, const char* id, const PrUTF16Char* name,
                      int32_t hidden, int32_t disabled);
    prResult AddParam(int32_t mg, const char* group, const exNewParamInfo* info);
    prResult SetName(int32_t mg, const char* id, const PrUTF16Char* name);
    prResult SetDescription(int32_t mg, const char* id, const PrUTF16Char* description);
    prResult GetValue(int32_t mg, const char* id, exParamValues* out) const;
    prResult Change(int32_t mg, const char* id, const exParamValues* values);
    prResult ClearList(int32_t mg, const char* id);
    prResult AddListPair(int32_t mg, const char* id, const exOneParamValue* value, const PrUTF16Char* label);
    prResult GetPrivateData(int32_t mg, const char* id, uint32_t* ioSize, void* data) const;
    prResult SetPrivateData(int32_t mg, const char* id, uint32_t size, const void* data);
    void SetVersion(int32_t version) { version_ = version; }
    int32_t Version() const { return version_; }

    // ---- What the editor's dialog sees ----
    size_t MultiGroupCount() const { return multiGroups_.size(); }
    const MultiGroup& Multi(size_t index) const { return multiGroups_.at(index); }
    const Param* FindParam(int32_t mg, const std::string& id) const;
    const ParamGroup* FindGroup(int32_t mg, const std::string& id) const;
    std::vector<ParamNode> Children(int32_t mg, const std::string& parent) const;
    void Clear();

    // The user sets a value from text. Accepted: bool 0/1/true/false/on/off;
    // int and float numbers; frame rate as ticks per frame or NUM/DEN frames
    // per second; ratio NUM/DEN; string as is; or the label of a list entry.
    // A parameter with a value list takes only values of the list; one with a
    // range (maximum above minimum) only values inside it. Throws
    // std::invalid_argument saying why the value was refused.
    void SetFromText(int32_t mg, const std::string& id, const std::string& text, PrTime ticksPerSecond);

    // The current value as text (presets and the panel).
    static std::string ValueText(const Param& param);
    static std::string OneValueText(exParamType type, const exOneParamValue& value);

    // Presets: every multigroup, group and parameter with type, flags, range,
    // value, string, hidden and disabled state, private data and the
    // parameter set's version. Labels and value lists are not stored: the
    // plug-in gives them again after a preset is loaded. Both throw
    // std::runtime_error naming the file (and line) on failure.
    void SavePreset(const std::string& path) const;
    void LoadPreset(const std::string& path);

private:
    MultiGroup* MultiAt(int32_t mg);
    const MultiGroup* MultiConst(int32_t mg) const;
    Param* Find(int32_t mg, const char* id);

    std::vector<MultiGroup> multiGroups_;
    int32_t version_ = 0;
};

}  // namespace exporthost
