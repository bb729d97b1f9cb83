/*
 * Holds the parameters an exporter declares, one MultiGroup per index, and answers the exporter's
 * calls to declare, label, read and change them. Those calls return exResult_InvalidArgument on
 * bad input instead of throwing. Each MultiGroup keeps params and groups in vectors, plus an order
 * list of (parent id, node) pairs that records declaration order for Children and SavePreset.
 * SetFromText parses user text into a value, checks it against list entries and ranges, and throws
 * on failure. LoadPreset rebuilds a fresh store through the same AddGroup/AddParam/SetPrivateData
 * checks and replaces this one only when the whole file loads.
 */
#include "exporthost/ParamStore.h"

#include "exporthost/Source.h"
#include "exporthost/Utf16.h"

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace exporthost {

namespace {

// An identifier must be non-empty and have its NUL within exIdentifierLength bytes. strnlen stops
// at the limit, so an unterminated buffer is not read past it; in that case strnlen returns the
// limit and the check fails.
bool ValidId(const char* id) { return id != nullptr && id[0] != 0 && strnlen(id, exIdentifierLength) < exIdentifierLength; }

std::string TypeName(exParamType type)
{
    switch (type) {
    case exParamType_bool: return "bool";
    case exParamType_int: return "int";
    case exParamType_float: return "float";
    case exParamType_ticksFrameRate: return "framerate";
    case exParamType_string: return "string";
    case exParamType_button: return "button";
    case exParamType_ratio: return "ratio";
    // A type with no name prints as its number, which TypeFromName rejects, so such a saved
    // parameter cannot be loaded back.
    default: return std::to_string(type);
    }
}

exParamType TypeFromName(const std::string& name)
{
    static const std::map<std::string, exParamType> names = {
        {"bool", exParamType_bool},         {"int", exParamType_int},
        {"float", exParamType_float},       {"framerate", exParamType_ticksFrameRate},
        {"string", exParamType_string},     {"button", exParamType_button},
        {"ratio", exParamType_ratio}};
    const auto it = names.find(name);
    if (it == names.end())
        throw std::invalid_argument("unknown parameter type " + name);
    return it->second;
}

// Escapes quote, backslash, newline, carriage return and tab. readQuoted in ParseLine maps each
// escape back.
std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

// The whole text must be a base-10 integer. Trailing characters fail (as in "12x"), and so does
// overflow, because strtoll sets errno to ERANGE. "-5" passes.
bool ParseLongLong(const std::string& text, long long& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && *end == 0;
}

// Rejects trailing characters as well as infinities and NaN, so only finite numbers are stored.
bool ParseDouble(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return *end == 0 && std::isfinite(out);
}

// Expects "numerator/denominator" with both parts fitting int32, as in "16/9". Sign and zero are
// not checked here; the frame-rate case checks them itself.
bool ParseRatio(const std::string& text, exRatioValue& out)
{
    const auto slash = text.find('/');
    long long n = 0, d = 0;
    if (slash == std::string::npos || !ParseLongLong(text.substr(0, slash), n) ||
        !ParseLongLong(text.substr(slash + 1), d) || n < INT32_MIN || n > INT32_MAX || d < INT32_MIN || d > INT32_MAX)
        return false;
    out.numerator = static_cast<int32_t>(n);
    out.denominator = static_cast<int32_t>(d);
    return true;
}

// Parses one value of `type` from text; false when it is not one.
bool ParseOneValue(exParamType type, const std::string& text, PrTime ticksPerSecond, exOneParamValue& out)
{
    // Cleared first so that every field other than the one being parsed is zero.
    out = exOneParamValue{};
    long long n = 0;
    switch (type) {
    case exParamType_bool:
        // Besides the words, a bool accepts any int32 and stores it raw, so "2" gives intValue 2
        // (PanelPrinter shows such a value unchecked).
        if (text == "1" || text == "true" || text == "on") { out.intValue = 1; return true; }
        if (text == "0" || text == "false" || text == "off") { out.intValue = 0; return true; }
        return ParseLongLong(text, n) && n >= INT32_MIN && n <= INT32_MAX && ((out.intValue = static_cast<int32_t>(n)), true);
    case exParamType_int:
        if (!ParseLongLong(text, n) || n < INT32_MIN || n > INT32_MAX)
            return false;
        out.intValue = static_cast<int32_t>(n);
        return true;
    case exParamType_float: return ParseDouble(text, out.floatValue);
    case exParamType_ticksFrameRate: {
        exRatioValue rate{};
        // When ticks per second are known, a frame rate may be given as a frames-per-second ratio
        // and is converted to ticks per frame. With 1000 ticks per second, "25/1" gives
        // MulDiv(1000, 1, 25) = 40.
        if (ticksPerSecond > 0 && ParseRatio(text, rate)) {
            if (rate.numerator <= 0 || rate.denominator <= 0)
                return false;
            out.timeValue = MulDiv(ticksPerSecond, rate.denominator, rate.numerator);
            return true;
        }
        // Otherwise the text must be a plain tick count. A slashed text that is not a valid ratio
        // fails here as well.
        if (!ParseLongLong(text, n))
            return false;
        out.timeValue = n;
        return true;
    }
    case exParamType_ratio: return ParseRatio(text, out.ratioValue);
    default: return false;
    }
}

}  // namespace

// Compares only the union field the type uses. Bool, int and any other type compare intValue.
bool SameValue(exParamType type, const exOneParamValue& a, const exOneParamValue& b)
{
    switch (type) {
    case exParamType_float: return a.floatValue == b.floatValue;
    case exParamType_ticksFrameRate: return a.timeValue == b.timeValue;
    case exParamType_ratio:
        return a.ratioValue.numerator == b.ratioValue.numerator && a.ratioValue.denominator == b.ratioValue.denominator;
    default: return a.intValue == b.intValue;
    }
}
// Returns null for an index outside the store; every caller turns that into
// exResult_InvalidArgument.
MultiGroup* ParamStore::MultiAt(int32_t mg)
{
    if (mg < 0 || static_cast<size_t>(mg) >= multiGroups_.size())
        return nullptr;
    return &multiGroups_[static_cast<size_t>(mg)];
}

const MultiGroup* ParamStore::MultiConst(int32_t mg) const
{
    if (mg < 0 || static_cast<size_t>(mg) >= multiGroups_.size())
        return nullptr;
    return &multiGroups_[static_cast<size_t>(mg)];
}

// Also validates the identifier, so exporter-supplied pointers can be passed straight in.
// FindParam and FindGroup do not validate.
Param* ParamStore::Find(int32_t mg, const char* id)
{
    MultiGroup* m = MultiAt(mg);
    if (m == nullptr || !ValidId(id))
        return nullptr;
    for (Param& p : m->params)
        if (p.id == id)
            return &p;
    return nullptr;
}

const Param* ParamStore::FindParam(int32_t mg, const std::string& id) const
{
    const MultiGroup* m = MultiConst(mg);
    if (m == nullptr)
        return nullptr;
    for (const Param& p : m->params)
        if (p.id == id)
            return &p;
    return nullptr;
}

const ParamGroup* ParamStore::FindGroup(int32_t mg, const std::string& id) const
{
    const MultiGroup* m = MultiConst(mg);
    if (m == nullptr)
        return nullptr;
    for (const ParamGroup& g : m->groups)
        if (g.id == id)
            return &g;
    return nullptr;
}

// A linear scan of the order list; a parent with no children, or an unknown one, gives an empty
// vector.
std::vector<ParamNode> ParamStore::Children(int32_t mg, const std::string& parent) const
{
    std::vector<ParamNode> out;
    if (const MultiGroup* m = MultiConst(mg))
        for (const auto& [p, node] : m->order)
            if (p == parent)
                out.push_back(node);
    return out;
}

void ParamStore::Clear()
{
    multiGroups_.clear();
    version_ = 0;
}

// Multigroups are only ever appended, so an index stays valid until Clear or LoadPreset replaces
// the store.
prResult ParamStore::AddMultiGroup(int32_t* outIndex)
{
    if (outIndex == nullptr)
        return exResult_InvalidArgument;
    multiGroups_.emplace_back();
    *outIndex = static_cast<int32_t>(multiGroups_.size() - 1);
    return exResult_Success;
}

prResult ParamStore::AddGroup(int32_t mg, const char* parent, const char* id, const PrUTF16Char* name,
                              int32_t hidden, int32_t disabled)
{
    MultiGroup* m = MultiAt(mg);
    // Groups and parameters share one identifier space per multigroup, so a duplicate of either
    // kind is refused.
    if (m == nullptr || !ValidId(parent) || !ValidId(id) || FindGroup(mg, id) != nullptr ||
        FindParam(mg, id) != nullptr)
        return exResult_InvalidArgument;
    // The parent must be the top level or a group already added, so groups form a tree declared
    // parent-first.
    if (std::strcmp(parent, exParamGroup_Top) != 0 && FindGroup(mg, parent) == nullptr)
        return exResult_InvalidArgument;
    ParamGroup g;
    g.id = id;
    g.parent = parent;
    // Copies the exporter's NUL-terminated text into storage the store owns. A null name gives an
    // empty one.
    g.name = name != nullptr ? ToUtf16(ToUtf8(name)) : std::u16string();
    g.hidden = hidden;
    g.disabled = disabled;
    m->groups.push_back(std::move(g));
    // The order entry is what lets Children and SavePreset reproduce declaration order.
    m->order.push_back({parent, ParamNode{true, m->groups.size() - 1}});
    return exResult_Success;
}

prResult ParamStore::AddParam(int32_t mg, const char* group, const exNewParamInfo* info)
{
    MultiGroup* m = MultiAt(mg);
    // A parameter must go into a group that already exists, and its identifier must be unused by
    // any parameter or group.
    if (m == nullptr || info == nullptr || !ValidId(group) || FindGroup(mg, group) == nullptr ||
        !ValidId(info->identifier) || FindParam(mg, info->identifier) != nullptr ||
        FindGroup(mg, info->identifier) != nullptr)
        return exResult_InvalidArgument;
    switch (info->paramType) {
    case exParamType_bool: case exParamType_int: case exParamType_float: case exParamType_ticksFrameRate:
    case exParamType_string: case exParamType_button: case exParamType_ratio: break;
    default: return exResult_InvalidArgument;
    }
    // The string buffer must hold its NUL within exStringLength units whatever the parameter's
    // type.
    if (BoundedLength(info->paramValues.paramString, exStringLength) == exStringLength)
        return exResult_InvalidArgument;
    Param p;
    p.id = info->identifier;
    p.group = group;
    p.type = info->paramType;
    p.flags = info->flags;
    // values is what Change and SetFromText overwrite later, while declared keeps the values as
    // first declared.
    p.values = info->paramValues;
    p.declared = info->paramValues;
    m->params.push_back(std::move(p));
    m->order.push_back({group, ParamNode{false, m->params.size() - 1}});
    return exResult_Success;
}

// Tries parameters first, then groups. A group's label is flagged by labelSet so PrintChildren
// prefers it over the declared name.
prResult ParamStore::SetName(int32_t mg, const char* id, const PrUTF16Char* name)
{
    if (name == nullptr || BoundedLength(name, exStringLength) == exStringLength)
        return exResult_InvalidArgument;
    if (Param* p = Find(mg, id)) {
        p->label = ToUtf16(ToUtf8(name));
        return exResult_Success;
    }
    MultiGroup* m = MultiAt(mg);
    if (m != nullptr && ValidId(id))
        for (ParamGroup& g : m->groups)
            if (g.id == id) {
                g.label = ToUtf16(ToUtf8(name));
                g.labelSet = true;
                return exResult_Success;
            }
    return exResult_InvalidArgument;
}

prResult ParamStore::SetDescription(int32_t mg, const char* id, const PrUTF16Char* description)
{
    Param* p = Find(mg, id);
    if (p == nullptr || description == nullptr || BoundedLength(description, exStringLength) == exStringLength)
        return exResult_InvalidArgument;
    p->description = ToUtf16(ToUtf8(description));
    return exResult_Success;
}

prResult ParamStore::GetValue(int32_t mg, const char* id, exParamValues* out) const
{
    if (out == nullptr || !ValidId(id))
        return exResult_InvalidArgument;
    const Param* p = FindParam(mg, id);
    if (p == nullptr)
        return exResult_InvalidArgument;
    *out = p->values;
    return exResult_Success;
}

prResult ParamStore::Change(int32_t mg, const char* id, const exParamValues* values)
{
    Param* p = Find(mg, id);
    if (p == nullptr || values == nullptr)
        return exResult_InvalidArgument;
    // A string without its NUL inside the buffer would be read past its end by
    // anyone who trusts it; refuse it and keep the old value.
    if (BoundedLength(values->paramString, exStringLength) == exStringLength)
        return exResult_InvalidArgument;
    p->values = *values;
    return exResult_Success;
}

prResult ParamStore::ClearList(int32_t mg, const char* id)
{
    Param* p = Find(mg, id);
    if (p == nullptr)
        return exResult_InvalidArgument;
    p->list.clear();
    return exResult_Success;
}

prResult ParamStore::AddListPair(int32_t mg, const char* id, const exOneParamValue* value, const PrUTF16Char* label)
{
    Param* p = Find(mg, id);
    if (p == nullptr || value == nullptr || label == nullptr || BoundedLength(label, exStringLength) == exStringLength)
        return exResult_InvalidArgument;
    p->list.push_back({*value, ToUtf16(ToUtf8(label))});
    return exResult_Success;
}

// With data null this is a size query. With data given, at most *ioSize bytes are copied, but
// *ioSize is always set to the stored size, so a caller can see truncation: with a 4-byte buffer
// and 10 stored bytes, 4 are copied and *ioSize becomes 10. A parameter without private data
// reports 0.
prResult ParamStore::GetPrivateData(int32_t mg, const char* id, uint32_t* ioSize, void* data) const
{
    const Param* p = ValidId(id) ? FindParam(mg, id) : nullptr;
    if (p == nullptr || ioSize == nullptr)
        return exResult_InvalidArgument;
    const uint32_t stored = p->privateData ? static_cast<uint32_t>(p->privateData->size()) : 0;
    if (data != nullptr && stored > 0)
        std::memcpy(data, p->privateData->data(), std::min(*ioSize, stored));
    *ioSize = stored;
    return exResult_Success;
}

// A size of 0 with null data stores an empty vector, which still counts as present and is written
// by SavePreset.
prResult ParamStore::SetPrivateData(int32_t mg, const char* id, uint32_t size, const void* data)
{
    Param* p = Find(mg, id);
    if (p == nullptr || (size > 0 && data == nullptr))
        return exResult_InvalidArgument;
    const auto* bytes = static_cast<const uint8_t*>(data);
    p->privateData = std::vector<uint8_t>(bytes, bytes + size);
    return exResult_Success;
}

// %.17g is enough digits for a double to read back as the same value, so presets restore floats
// exactly. String and button values have no text here.
std::string ParamStore::OneValueText(exParamType type, const exOneParamValue& v)
{
    char buf[64];
    switch (type) {
    case exParamType_float: std::snprintf(buf, sizeof buf, "%.17g", v.floatValue); return buf;
    case exParamType_ticksFrameRate: return std::to_string(v.timeValue);
    case exParamType_ratio:
        return std::to_string(v.ratioValue.numerator) + "/" + std::to_string(v.ratioValue.denominator);
    case exParamType_string:
    case exParamType_button: return {};
    default: return std::to_string(v.intValue);
    }
}

std::string ParamStore::ValueText(const Param& p)
{
    if (p.type == exParamType_string)
        return ToUtf8(p.values.paramString);
    return OneValueText(p.type, p.values.value);
}

void ParamStore::SetFromText(int32_t mg, const std::string& id, const std::string& text, PrTime ticksPerSecond)
{
    Param* p = Find(mg, id.c_str());
    if (p == nullptr)
        throw std::invalid_argument("no parameter " + id);
    // The change is built on a copy and stored only at the end, so any throw leaves the parameter
    // as it was.
    exParamValues values = p->values;
    if (p->type == exParamType_button)
        throw std::invalid_argument(id + " is a button; it has no value");
    if (p->type == exParamType_string) {
        if (!CopyToBuffer(ToUtf16(text), values.paramString, exStringLength))
            throw std::invalid_argument(id + ": text longer than " + std::to_string(exStringLength - 1) + " UTF-16 units");
        p->values = values;
        return;
    }
    exOneParamValue parsed{};
    bool fromLabel = false;
    // For a listed parameter, text equal to an entry's label selects that entry's value before any
    // number parsing.
    if (!p->list.empty()) {
        for (const ParamListEntry& e : p->list)
            if (ToUtf8(e.label) == text) {
                parsed = e.value;
                fromLabel = true;
                break;
            }
    }
    if (!fromLabel && !ParseOneValue(p->type, text, ticksPerSecond, parsed))
        throw std::invalid_argument(id + ": \"" + text + "\" is not a " + TypeName(p->type) + " value");
    // A listed parameter accepts only one of its listed values. An unlisted int, float or frame
    // rate is checked against its range only when max exceeds min; bool and ratio values are not
    // range-checked. With range 0..10, "11" throws "outside 0..10".
    if (!p->list.empty()) {
        bool listed = false;
        for (const ParamListEntry& e : p->list)
            listed = listed || SameValue(p->type, e.value, parsed);
        if (!listed)
            throw std::invalid_argument(id + ": " + text + " is not one of its listed values");
    } else if (p->type == exParamType_int || p->type == exParamType_float || p->type == exParamType_ticksFrameRate) {
        const exParamValues& r = p->values;
        bool hasRange = false, inside = true;
        if (p->type == exParamType_int) {
            hasRange = r.rangeMax.intValue > r.rangeMin.intValue;
            inside = parsed.intValue >= r.rangeMin.intValue && parsed.intValue <= r.rangeMax.intValue;
        } else if (p->type == exParamType_float) {
            hasRange = r.rangeMax.floatValue > r.rangeMin.floatValue;
            inside = parsed.floatValue >= r.rangeMin.floatValue && parsed.floatValue <= r.rangeMax.floatValue;
        } else {
            hasRange = r.rangeMax.timeValue > r.rangeMin.timeValue;
            inside = parsed.timeValue >= r.rangeMin.timeValue && parsed.timeValue <= r.rangeMax.timeValue;
        }
        if (hasRange && !inside)
            throw std::invalid_argument(id + ": " + text + " is outside " + OneValueText(p->type, r.rangeMin) +
                                        ".." + OneValueText(p->type, r.rangeMax));
    }
    // Only the value field of the parameter's type changes.
    switch (p->type) {
    case exParamType_float: values.value.floatValue = parsed.floatValue; break;
    case exParamType_ticksFrameRate: values.value.timeValue = parsed.timeValue; break;
    case exParamType_ratio: values.value.ratioValue = parsed.ratioValue; break;
    default: values.value.intValue = parsed.intValue; break;
    }
    p->values = values;
}

// ---- Presets --------------------------------------------------------------

namespace {

// Must be the exact first line of a preset file.
constexpr const char* kPresetMagic = "exporthost-preset 1";

// One parsed preset line: its kind word, the optional quoted identifier, and the key=value pairs.
struct Fields {
    std::string kind;
    std::string first;  // the quoted identifier after the kind
    std::map<std::string, std::string> values;
};

// Grammar: a kind word, an optional quoted identifier, then space-separated key=value pairs whose
// values may be quoted. A repeated key keeps its last value. For example, `param "q" group="main"
// type=int value=5` gives kind "param", first "q", and values group, type and value.
Fields ParseLine(const std::string& line, const std::string& where)
{
    Fields f;
    size_t i = 0;
    auto skipSpace = [&] { while (i < line.size() && line[i] == ' ') ++i; };
    auto readQuoted = [&]() {
        std::string out;
        if (i >= line.size() || line[i] != '"')
            throw std::runtime_error(where + ": expected a quoted text");
        ++i;
        while (true) {
            if (i >= line.size())
                throw std::runtime_error(where + ": unterminated text");
            char c = line[i++];
            if (c == '"')
                break;
            if (c == '\\') {
                if (i >= line.size())
                    throw std::runtime_error(where + ": unterminated text");
                char e = line[i++];
                out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
            } else {
                out += c;
            }
        }
        return out;
    };
    skipSpace();
    while (i < line.size() && line[i] != ' ')
        f.kind += line[i++];
    skipSpace();
    if (i < line.size() && line[i] == '"')
        f.first = readQuoted();
    while (true) {
        skipSpace();
        if (i >= line.size())
            break;
        std::string key;
        while (i < line.size() && line[i] != '=' && line[i] != ' ')
            key += line[i++];
        // A bare word without '=' is an error rather than being ignored.
        if (i >= line.size() || line[i] != '=')
            throw std::runtime_error(where + ": expected key=value after " + key);
        ++i;
        std::string value;
        if (i < line.size() && line[i] == '"')
            value = readQuoted();
        else
            while (i < line.size() && line[i] != ' ')
                value += line[i++];
        f.values[key] = value;
    }
    return f;
}

// Throws with the line position, the entry kind and the missing key.
const std::string& Need(const Fields& f, const char* key, const std::string& where)
{
    const auto it = f.values.find(key);
    if (it == f.values.end())
        throw std::runtime_error(where + ": " + f.kind + " lacks " + key);
    return it->second;
}

int32_t NeedInt(const Fields& f, const char* key, const std::string& where)
{
    long long n = 0;
    if (!ParseLongLong(Need(f, key, where), n) || n < INT32_MIN || n > INT32_MAX)
        throw std::runtime_error(where + ": " + key + " is not a number");
    return static_cast<int32_t>(n);
}

}  // namespace

// Writes the declarations in order, with current values and private bytes as lowercase hex. The
// multigroup number is written but not read back: each "multigroup" line simply appends one, so
// indices come back in file order.
void ParamStore::SavePreset(const std::string& path) const
{
    std::ostringstream out;
    out << kPresetMagic << "\n";
    out << "params-version " << version_ << "\n";
    for (size_t mg = 0; mg < multiGroups_.size(); ++mg) {
        const MultiGroup& m = multiGroups_[mg];
        out << "multigroup " << mg << "\n";
        for (const auto& [parent, node] : m.order) {
            if (node.isGroup) {
                const ParamGroup& g = m.groups[node.index];
                // Writes the declared name, not a label set through SetName.
                out << "group " << Quote(g.id) << " parent=" << Quote(g.parent) << " name=" << Quote(ToUtf8(g.name))
                    << " hidden=" << g.hidden << " disabled=" << g.disabled << "\n";
                continue;
            }
            const Param& p = m.params[node.index];
            out << "param " << Quote(p.id) << " group=" << Quote(p.group) << " type=" << TypeName(p.type)
                << " flags=" << p.flags;
            // Min and max are written in the parameter's type so that the range survives a reload.
            if (p.type == exParamType_string)
                out << " string=" << Quote(ToUtf8(p.values.paramString));
            else if (p.type != exParamType_button)
                out << " value=" << OneValueText(p.type, p.values.value)
                    << " min=" << OneValueText(p.type, p.values.rangeMin)
                    << " max=" << OneValueText(p.type, p.values.rangeMax);
            out << " hidden=" << p.values.hidden << " disabled=" << p.values.disabled << "\n";
            // The private line follows its parameter, so on load it refers to one already added.
            if (p.privateData) {
                out << "private " << Quote(p.id) << " bytes=";
                char hex[3];
                for (uint8_t b : *p.privateData) {
                    std::snprintf(hex, sizeof hex, "%02x", b);
                    out << hex;
                }
                out << "\n";
            }
        }
    }
    // The text is built in full first. The flush before the state check makes a failed write show
    // up as an exception.
    std::ofstream file(path);
    file << out.str();
    file.flush();
    if (!file)
        throw std::runtime_error(path + ": cannot write the preset");
}

// Everything is parsed into a separate store that is moved in only at the end, so any throw leaves
// this store untouched.
void ParamStore::LoadPreset(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        throw std::runtime_error(path + ": cannot open the preset");
    ParamStore loaded;
    std::string line;
    int lineNo = 0;
    int32_t mg = -1;
    while (std::getline(file, line)) {
        ++lineNo;
        const std::string where = path + ":" + std::to_string(lineNo);
        if (lineNo == 1) {
            if (line != kPresetMagic)
                throw std::runtime_error(where + ": not an exporthost preset");
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        // rfind(prefix, 0) == 0 tests for a prefix. The 15 characters skipped are "params-version
        // ".
        if (line.rfind("params-version ", 0) == 0) {
            long long v = 0;
            if (!ParseLongLong(line.substr(15), v))
                throw std::runtime_error(where + ": bad params-version");
            loaded.version_ = static_cast<int32_t>(v);
            continue;
        }
        // Any line beginning with "multigroup" appends a new multigroup, and the entries after it
        // go into it.
        if (line.rfind("multigroup", 0) == 0) {
            loaded.AddMultiGroup(&mg);
            continue;
        }
        const Fields f = ParseLine(line, where);
        if (mg < 0)
            throw std::runtime_error(where + ": " + f.kind + " before any multigroup");
        if (f.kind == "group") {
            const std::u16string name = ToUtf16(Need(f, "name", where));
            // Going through AddGroup applies the same checks as an exporter declaration, so an
            // unknown parent or a duplicate id fails the load.
            if (loaded.AddGroup(mg, Need(f, "parent", where).c_str(), f.first.c_str(), name.c_str(),
                                NeedInt(f, "hidden", where), NeedInt(f, "disabled", where)) != exResult_Success)
                throw std::runtime_error(where + ": group " + f.first + " cannot be added");
        } else if (f.kind == "param") {
            exNewParamInfo info{};
            // The identifier must fit with its NUL in the fixed buffer before strcpy copies it.
            if (f.first.size() >= exIdentifierLength)
                throw std::runtime_error(where + ": identifier too long");
            std::strcpy(info.identifier, f.first.c_str());
            try {
                info.paramType = TypeFromName(Need(f, "type", where));
            } catch (const std::invalid_argument& e) {
                throw std::runtime_error(where + ": " + e.what());
            }
            info.flags = NeedInt(f, "flags", where);
            exParamValues& v = info.paramValues;
            v.structVersion = exParamValuesVersion;
            if (info.paramType == exParamType_string) {
                if (!CopyToBuffer(ToUtf16(Need(f, "string", where)), v.paramString, exStringLength))
                    throw std::runtime_error(where + ": string too long");
            } else if (info.paramType != exParamType_button) {
                // Ticks per second of 0 forces frame rates to be read as plain tick counts,
                // matching how OneValueText saved them.
                if (!ParseOneValue(info.paramType, Need(f, "value", where), 0, v.value) ||
                    !ParseOneValue(info.paramType, Need(f, "min", where), 0, v.rangeMin) ||
                    !ParseOneValue(info.paramType, Need(f, "max", where), 0, v.rangeMax))
                    throw std::runtime_error(where + ": bad value, min or max");
            }
            v.hidden = NeedInt(f, "hidden", where);
            v.disabled = NeedInt(f, "disabled", where);
            if (loaded.AddParam(mg, Need(f, "group", where).c_str(), &info) != exResult_Success)
                throw std::runtime_error(where + ": parameter " + f.first + " cannot be added");
        } else if (f.kind == "private") {
            const std::string& hex = Need(f, "bytes", where);
            // Accepts only lowercase hex of even length, the form SavePreset writes. "0aff" gives
            // bytes 0x0a and 0xff.
            if (hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdef") != std::string::npos)
                throw std::runtime_error(where + ": bad private bytes");
            std::vector<uint8_t> bytes;
            for (size_t i = 0; i < hex.size(); i += 2)
                bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
            if (loaded.SetPrivateData(mg, f.first.c_str(), static_cast<uint32_t>(bytes.size()), bytes.data()) !=
                exResult_Success)
                throw std::runtime_error(where + ": private data for unknown parameter " + f.first);
        } else {
            throw std::runtime_error(where + ": unknown entry " + f.kind);
        }
    }
    // Only a file with no lines at all is refused here. A file holding just the magic line loads
    // as an empty store.
    if (lineNo == 0)
        throw std::runtime_error(path + ": empty preset");
    *this = std::move(loaded);
}

}  // namespace exporthost
