#include "SDK_Exporter.h"

#include "BeginInstance.h"
#include "EndInstance.h"
#include "Export.h"
#include "FileExtension.h"
#include "GenerateDefaultParams.h"
#include "GetParamSummary.h"
#include "ParamButton.h"
#include "PostProcessParams.h"
#include "QueryOutputSettings.h"
#include "Startup.h"
#include "ValidateParamChanged.h"


// The host calls this one call at a time per instance, on its own thread. A
// thin switch: each selector's work is in its own handler.
exSDKEntry prResult xSDKExport(int32_t selector, exportStdParms* stdParms, void* param1, void* /*param2*/)
{
    prResult result = exResult_Unsupported;
    // The selector is read as unsigned so that a negative one falls through
    // to "not handled" with the values above 14.
    switch (static_cast<uint32_t>(selector)) {
    case exSelStartup:
        result = exSDKStartup(stdParms, static_cast<exExporterInfoRec*>(param1));
        break;
    case exSelBeginInstance:
        result = exSDKBeginInstance(stdParms, static_cast<exExporterInstanceRec*>(param1));
        break;
    case exSelGenerateDefaultParams:
        result = exSDKGenerateDefaultParams(stdParms, static_cast<exGenerateDefaultParamRec*>(param1));
        break;
    case exSelPostProcessParams:
        result = exSDKPostProcessParams(stdParms, static_cast<exPostProcessParamsRec*>(param1));
        break;
    case exSelValidateParamChanged:
        result = exSDKValidateParamChanged(stdParms, static_cast<exValidateParamChangedRec*>(param1));
        break;
    case exSelGetParamSummary:
        result = exSDKGetParamSummary(stdParms, static_cast<exParamSummaryRec*>(param1));
        break;
    case exSelParamButton:
        result = exSDKParamButton(stdParms, static_cast<exParamButtonRec*>(param1));
        break;
    case exSelEndInstance:
        result = exSDKEndInstance(stdParms, static_cast<exExporterInstanceRec*>(param1));
        break;
    case exSelExport:
        result = exSDKExport(stdParms, static_cast<exDoExportRec*>(param1));
        break;
    case exSelQueryExportFileExtension:
        result = exSDKFileExtension(stdParms, static_cast<exQueryExportFileExtensionRec*>(param1));
        break;
    case exSelQueryOutputSettings:
        result = exSDKQueryOutputSettings(stdParms, static_cast<exQueryOutputSettingsRec*>(param1));
        break;
    case exSelValidateOutputSettings:
        result = exResult_Success;
        break;
    default:
        break;
    }
    return result;
}
