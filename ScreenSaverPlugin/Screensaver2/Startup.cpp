/*
 * Answers the host's startup call with the one exporter's description. The same four-character
 * code serves as file type and class id. The exporter exports video and audio, shows a progress
 * bar, is not hidden and is not cacheable.
 */
#include "Startup.h"

#include "SDK_Exporter.h"

prResult exSDKStartup(exportStdParms* /*stdParms*/, exExporterInfoRec* info)
{
    constexpr PrFourCC kScreenSaverType = exFourCC('S', 'C', 'V', 'R');
    info->fileType = kScreenSaverType;
    copyConvertStringLiteralIntoUTF16(L"Screen Saver", info->fileTypeName);
    copyConvertStringLiteralIntoUTF16(L"screensaver", info->fileTypeDefaultExtension);
    info->classID = kScreenSaverType;
    info->exportReqIndex = 0;
    info->wantsNoProgressBar = 0;
    info->hideInUI = 0;
    info->doesNotSupportAudioOnly = 0;
    info->canExportVideo = 1;
    info->canExportAudio = 1;
    info->singleFrameOnly = 0;
    info->interfaceVersion = 5;
    info->isCacheable = 0;
    // Only one exporter is declared: the host does not ask again.
    return exResult_Success;
}
