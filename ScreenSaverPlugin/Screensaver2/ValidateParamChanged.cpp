#include "ValidateParamChanged.h"

#include "ParamValues.h"
#include "SDK_Exporter.h"

#include <cstring>
#include <string_view>

prResult exSDKValidateParamChanged(exportStdParms* /*stdParms*/, exValidateParamChangedRec* record)
{
    const auto* block = static_cast<const ExporterInstanceData*>(record->privateData);
    if (!block || !block->exportParamSuite)
        return exResult_ErrMemory;
    const pndw::ParamValues params(block->exportParamSuite, record->exporterPluginID, record->multiGroupIndex);

    // The host's identifier buffer may be filled to its end; never read past it.
    const std::string_view changed(record->changedParamIdentifier,
                                   strnlen(record->changedParamIdentifier, exIdentifierLength));

    // A ticked checkbox (exactly 1) shows the controls that belong to it.
    auto showWhenTicked = [&](const char* checkbox, const char* text, const char* button) {
        const bool hidden = params.Get(checkbox).value.intValue != 1;
        params.SetHidden(text, hidden);
        params.SetHidden(button, hidden);
    };

    if (changed == "OPUS_AUTO_BITRATE") {
        // Automatic bitrate hides the manual slider.
        params.SetHidden("OPUS_BITRATE_SLIDER", params.Get("OPUS_AUTO_BITRATE").value.intValue != 0);
    } else if (changed == "INS_LICE_CHBOX") {
        showWhenTicked("INS_LICE_CHBOX", "INS_LICE_TEXT", "INS_LICE_BUT");
    } else if (changed == "INS_BANN_CHBOX") {
        showWhenTicked("INS_BANN_CHBOX", "INS_BANN_TEXT", "INS_BANN_BUT");
    } else if (changed == "INS_DIAL_CHBOX") {
        showWhenTicked("INS_DIAL_CHBOX", "INS_DIAL_TEXT", "INS_DIAL_BUT");
    } else if (changed == "VPX_ENCODING_MODE") {
        // Show both, then hide the one the mode does not use; constrained
        // quality (3) uses both.
        params.SetHidden("VPX_BITRATE", false);
        params.SetHidden("VPX_QUALITY", false);
        switch (params.Get("VPX_ENCODING_MODE").value.intValue) {
        case 0:
        case 2: params.SetHidden("VPX_QUALITY", true); break;
        case 1: params.SetHidden("VPX_BITRATE", true); break;
        default: break;
        }
    }
    return exResult_Success;
}
