/*
 * Shows the system file-open dialog through COM and turns failures into message boxes.
 * ShowFileOpenDialog creates the dialog, sets its options, one filter, the type index and the
 * default extension, shows it over the foreground window and reads the chosen item's file-system
 * path. A failing step goes through Failed, which reports it via ShowWindowsError and answers an
 * empty result. BrowseForFile builds the single filter from a BrowseFileType and hands back the
 * flag and path.
 */
#include "FileOpenDialog.h"

#include "ScopedResource.h"
#include "WindowsFileDialog.h"
#include "WideText.h"

#include <array>

namespace pndw {
namespace {

// Fallback system code for results whose low word holds no Win32 error.
constexpr DWORD kCannotComplete = 1003;

void ReleaseDialog(IFileDialog* dialog) { dialog->Release(); }
void ReleaseItem(IShellItem* item) { item->Release(); }
void FreeName(PWSTR name) { CoTaskMemFree(name); }

// Reports the failed step and answers the failed result.
FileOpenResult Failed(HRESULT result, const char* step) {
    ShowWindowsError(ErrorCodeOf(result), step, nullptr);
    return {};
}

}  // namespace

DWORD ErrorCodeOf(HRESULT result) {
    const auto bits = static_cast<DWORD>(result);
    // A high word of 0x8007 marks a wrapped Win32 code in the low word, so 0x80070005 gives 5.
    // Anything else, such as 0x80004005, gives kCannotComplete.
    return HIWORD(bits) == 0x8007 ? LOWORD(bits) : kCannotComplete;
}

void ShowWindowsError(DWORD code, const char* step, HWND owner) {
    // Zero-initialised, so the text stays empty if FormatMessageW writes nothing and only the step
    // is shown.
    std::array<wchar_t, 2000> systemText{};  // 4000 bytes
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), systemText.data(),
                   static_cast<DWORD>(systemText.size()), nullptr);
    // The step is appended right after the system text, which is why every step string starts with
    // " : ".
    const std::wstring text = std::wstring(systemText.data()) + ToWide(step);
    MessageBoxW(owner, text.c_str(), L"Error", MB_OK);
}

FileOpenResult ShowFileOpenDialog(const COMDLG_FILTERSPEC* filters, UINT fileTypeIndex,
                                  const wchar_t* defaultExtension) {
    ScopedResource<IFileDialog*> dialog(ReleaseDialog);
    HRESULT result = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileDialog,
                                      reinterpret_cast<void**>(dialog.put()));
    if (FAILED(result)) {
        return Failed(result, " : Error in CoCreateInstance");
    }
    FILEOPENDIALOGOPTIONS options = 0;
    result = dialog.get()->GetOptions(&options);
    if (FAILED(result)) {
        return Failed(result, " : Error in GetOptions");
    }
    // Only files of the file system, and the choice stays out of the recent
    // documents; the dialog works without these, so a refusal is not an error.
    dialog.get()->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_DONTADDTORECENT);
    // The count is 1, so only filters[0] is read.
    result = dialog.get()->SetFileTypes(1, filters);
    if (FAILED(result)) {
        return Failed(result, " : Error in Set File Types");
    }
    result = dialog.get()->SetFileTypeIndex(fileTypeIndex);
    if (FAILED(result)) {
        return Failed(result, " : Error in Set File Type Index");
    }
    result = dialog.get()->SetDefaultExtension(defaultExtension);
    if (FAILED(result)) {
        return Failed(result, " : Error in Set default extension");
    }
    // A cancel answers an error here and leaves no result below.
    dialog.get()->Show(GetForegroundWindow());
    ScopedResource<IShellItem*> item(ReleaseItem);
    if (FAILED(dialog.get()->GetResult(item.put()))) {
        return {};
    }
    ScopedResource<PWSTR> name(FreeName);
    result = item.get()->GetDisplayName(SIGDN_FILESYSPATH, name.put());
    if (FAILED(result)) {
        return Failed(result, " : Error in Get DisplayName");
    }
    // The path is copied into the result before name frees the buffer with CoTaskMemFree.
    return {name.get(), false};
}

std::pair<bool, std::wstring> BrowseForFile(const BrowseFileType& type) {
    const COMDLG_FILTERSPEC filter{type.filterName, type.filterPattern};
    const std::wstring extension = ToWide(type.extension);
    FileOpenResult chosen = ShowFileOpenDialog(&filter, 0, extension.c_str());
    // The failure flag comes first and the chosen path second.
    return {chosen.failed, std::move(chosen.path)};
}

}  // namespace pndw
