/*
 * Renders one multigroup of a ParamStore as indented text. PrintPanel checks the index and writes
 * a version header. PrintChildren then walks each parent's children in declaration order,
 * recursing into groups with two more spaces per level and passing each parameter to PrintParam.
 * PrintParam writes one line for the parameter, an optional tip line, and one line per list entry.
 * Shown and Marks supply the value text and the hidden/disabled suffixes.
 */
#include "exporthost/PanelPrinter.h"

#include "exporthost/Utf16.h"

#include <cstdio>
#include <sstream>

namespace exporthost {

namespace {

// Display text for a single value. Floats use %g, which is shorter than the %.17g of OneValueText.
// A frame rate with a positive tick count also shows its rate: with 1000 ticks per second, a value
// of 40 ticks prints "40 ticks (25.000 fps)". Every other type uses ParamStore::OneValueText.
std::string Shown(exParamType type, const exOneParamValue& v, PrTime ticksPerSecond)
{
    char buf[96];
    switch (type) {
    case exParamType_float: std::snprintf(buf, sizeof buf, "%g", v.floatValue); return buf;
    case exParamType_ticksFrameRate:
        if (v.timeValue > 0) {
            std::snprintf(buf, sizeof buf, "%lld ticks (%.3f fps)", static_cast<long long>(v.timeValue),
                          static_cast<double>(ticksPerSecond) / static_cast<double>(v.timeValue));
            return buf;
        }
        // A zero or negative tick count would divide by zero or give a negative rate, so only the
        // ticks are shown.
        return std::to_string(v.timeValue) + " ticks";
    default: return ParamStore::OneValueText(type, v);
    }
}

std::string Marks(int32_t hidden, int32_t disabled)
{
    std::string out;
    if (hidden != 0)
        out += " (hidden)";
    if (disabled != 0)
        out += " (disabled)";
    return out;
}

void PrintParam(std::ostringstream& out, const Param& p, const std::string& indent, PrTime tps)
{
    const std::string label = p.label.empty() ? "(no label)" : ToUtf8(p.label);
    const exParamValues& v = p.values;
    out << indent;
    switch (p.type) {
    case exParamType_bool:
        // A bool shows as checked only when it is exactly 1. Any other nonzero value shows
        // unchecked and has its raw number appended.
        out << (v.value.intValue == 1 ? "[x] " : "[ ] ") << label << " [" << p.id << "]";
        if (v.value.intValue != 0 && v.value.intValue != 1)
            out << " value " << v.value.intValue;
        break;
    case exParamType_button: out << "<" << label << "> [" << p.id << "] button"; break;
    case exParamType_string:
        out << label << " [" << p.id << "]: \"" << ToUtf8(v.paramString) << "\"";
        break;
    default: {
        out << label << " [" << p.id << "]: " << Shown(p.type, v.value, tps);
        // The labels of any list entries equal to the current value are appended, so a listed
        // value reads as its number followed by the entry's quoted label.
        for (const ParamListEntry& e : p.list)
            if (SameValue(p.type, e.value, v.value))
                out << " \"" << ToUtf8(e.label) << "\"";
        // Int, float and frame-rate ranges are shown only when max exceeds min. Ratios always show
        // theirs. The slider flag forces the range to be shown even when there is none.
        const bool ranged = (p.type == exParamType_int && v.rangeMax.intValue > v.rangeMin.intValue) ||
                            (p.type == exParamType_float && v.rangeMax.floatValue > v.rangeMin.floatValue) ||
                            (p.type == exParamType_ticksFrameRate && v.rangeMax.timeValue > v.rangeMin.timeValue) ||
                            p.type == exParamType_ratio;
        if (ranged || (p.flags & exParamFlag_slider) != 0)
            out << " (" << ((p.flags & exParamFlag_slider) != 0 ? "slider " : "range ")
                << ParamStore::OneValueText(p.type, v.rangeMin) << ".." << ParamStore::OneValueText(p.type, v.rangeMax)
                << ")";
        break;
    }
    }
    out << Marks(v.hidden, v.disabled) << "\n";
    if (!p.description.empty())
        out << indent << "    tip: " << ToUtf8(p.description) << "\n";
    for (const ParamListEntry& e : p.list)
        out << indent << "    " << (SameValue(p.type, e.value, v.value) ? "(*) " : "( ) ")
            << ParamStore::OneValueText(p.type, e.value) << " \"" << ToUtf8(e.label) << "\"\n";
}

void PrintChildren(std::ostringstream& out, const ParamStore& store, int32_t mg, const std::string& parent,
                   int depth, PrTime tps)
{
    const MultiGroup& m = store.Multi(static_cast<size_t>(mg));
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    // Children returns groups and parameters interleaved in the order they were added, so the
    // panel follows declaration order.
    for (const ParamNode& node : store.Children(mg, parent)) {
        if (!node.isGroup) {
            PrintParam(out, m.params[node.index], indent, tps);
            continue;
        }
        const ParamGroup& g = m.groups[node.index];
        // A label set through SetName takes precedence over the name the group was declared with.
        const std::string title = ToUtf8(g.labelSet ? g.label : g.name);
        // Groups at depth 0 are the top-level tabs. Deeper groups get a "--" prefix and the
        // current indent.
        out << indent << (depth == 0 ? "== Tab: " : "-- ") << title << " [" << g.id << "]"
            << Marks(g.hidden, g.disabled) << "\n";
        PrintChildren(out, store, mg, g.id, depth + 1, tps);
    }
}

}  // namespace

std::string PrintPanel(const ParamStore& store, int32_t mg, PrTime ticksPerSecond)
{
    std::ostringstream out;
    // An index outside the store, such as -1 when no multigroup was added, gives a single line
    // instead of a panel.
    if (mg < 0 || static_cast<size_t>(mg) >= store.MultiGroupCount()) {
        out << "(the exporter declared no settings)\n";
        return out.str();
    }
    out << "Export settings, parameters version " << store.Version() << "\n";
    PrintChildren(out, store, mg, exParamGroup_Top, 0, ticksPerSecond);
    return out.str();
}

}  // namespace exporthost
