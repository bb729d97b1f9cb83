#include "FileOpenDialog.h"

#include "cocoa/OpenPanel.h"

#include <stdexcept>
#include <vector>

namespace pndw {
namespace {

// The chosen path's file-system representation is UTF-8; the dialog's
// answer is a wide string. Bytes that are not UTF-8 are kept as U+FFFD.
std::wstring WideFromUTF8(const std::string& text)
{
    std::wstring out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
        char32_t codePoint = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
        bool valid = extra >= 0 && i + static_cast<size_t>(extra) < text.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            valid = (next & 0xC0) == 0x80;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        if (!valid) {
            out += L'\uFFFD';
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(codePoint);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

// The open panel: one file, not a folder, of the allowed types.
std::pair<bool, std::wstring> ShowFileOpenDialog(const std::vector<std::string>& allowedFileTypes)
{
    cocoa::OpenPanel panel;
    panel.setCanChooseFiles(true);
    panel.setCanChooseDirectories(false);
    panel.setAllowsMultipleSelection(false);
    panel.setAllowedFileTypes(allowedFileTypes);
    if (panel.runModal() == cocoa::NSModalResponseOK && !panel.URLs().empty())
        return {false, WideFromUTF8(panel.URLs().front())};
    return {true, std::wstring()};
}

} // namespace

std::pair<bool, std::wstring> BrowseForFile(const BrowseFileType& type)
{
    return ShowFileOpenDialog({type.extension});
}

} // namespace pndw
