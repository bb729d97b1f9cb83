/*
 * Handles the three Browse buttons. The pressed identifier is matched to its file type and paired
 * text parameter. A file dialog opens, and the chosen path is converted to UTF-16 and written into
 * that parameter's string.
 */
#include "ParamButton.h"

#include "FileOpenDialog.h"
#include "ParamValues.h"
#include "SDK_Exporter.h"

#include <array>
#include <cstring>
#include <string_view>

namespace {

struct BrowseButton {
    const char* button;
    pndw::BrowseFileType fileType;
    const char* textParam;
};

constexpr std::array<BrowseButton, 3> kBrowseButtons{{
    {"INS_LICE_BUT", {"rtf", L"Rich Text", L"*.rtf"}, "INS_LICE_TEXT"},
    {"INS_BANN_BUT", {"bmp", L"Bitmap", L"*.bmp"}, "INS_BANN_TEXT"},
    {"INS_DIAL_BUT", {"bmp", L"Bitmap", L"*.bmp"}, "INS_DIAL_TEXT"},
}};

} // namespace

prResult exSDKParamButton(exportStdParms* /*stdParms*/, exParamButtonRec* record)
{
    const auto* block = static_cast<const ExporterInstanceData*>(record->privateData);
    // strnlen caps the scan at exIdentifierLength in case the identifier has no NUL.
    const std::string_view pressed(record->buttonParamIdentifier,
                                   strnlen(record->buttonParamIdentifier, exIdentifierLength));
    const BrowseButton* browse = nullptr;
    for (const auto& candidate : kBrowseButtons)
        if (pressed == candidate.button)
            browse = &candidate;
    // An unknown button, or missing instance data or suite, ends as a cancel with nothing changed.
    if (!browse || !block || !block->exportParamSuite)
        return exResult_ButtonCancelled;

    const auto [cancelled, path] = pndw::BrowseForFile(browse->fileType);
    if (cancelled)
        return exResult_ButtonCancelled;

    // The parameter's string holds exStringLength units with its NUL. A longer
    // path cannot be stored whole, and a cut one would name another file:
    // refuse it and keep the value.
    const std::u16string units = WideToUTF16(path);
    if (units.size() > exStringLength - 1)
        return exResult_ButtonCancelled;

    const pndw::ParamValues params(block->exportParamSuite, record->exporterPluginID, record->multiGroupIndex);
    exParamValues values = params.Get(browse->textParam);
    // Clearing the whole buffer removes the tail of a longer earlier path. With at most
    // exStringLength - 1 units copied, the last unit stays NUL.
    std::memset(values.paramString, 0, sizeof values.paramString);
    units.copy(values.paramString, units.size());
    params.Change(browse->textParam, values);
    return exResult_Success;
}
