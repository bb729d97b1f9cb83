#pragma once

// The Windows build's browse dialog: the common file-open dialog through COM,
// and the small error box that reports a step of it that failed.

#include <windows.h>
#include <shobjidl.h>

#include <string>

namespace pndw {

struct FileOpenResult {
    std::wstring path;    // the chosen file's full path
    bool failed = true;   // nothing chosen, or a step failed (already reported)
};

// One file through the common file-open dialog, owned by the foreground
// window. A failing step is shown with ShowWindowsError; a cancel shows
// nothing. Relies on COM being initialised on the calling thread (the host's);
// without it the dialog cannot be made and that is reported.
FileOpenResult ShowFileOpenDialog(const COMDLG_FILTERSPEC* filters, UINT fileTypeIndex,
                                  const wchar_t* defaultExtension);

// The system's text for `code` followed by `step`, in a box titled "Error".
void ShowWindowsError(DWORD code, const char* step, HWND owner);

// The Win32 error inside a failed result (facility Win32), else 1003
// ("Cannot complete this function").
DWORD ErrorCodeOf(HRESULT result);

}  // namespace pndw
