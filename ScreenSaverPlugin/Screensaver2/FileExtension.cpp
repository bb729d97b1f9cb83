#include "FileExtension.h"

#include "SDK_Exporter.h"

// The host appends ".screensaver" to the output name; the export relies on
// that suffix to find its base path.
prResult exSDKFileExtension(exportStdParms* /*stdParms*/, exQueryExportFileExtensionRec* record)
{
    copyConvertStringLiteralIntoUTF16(L"screensaver", record->fileExtension);
    return exResult_Success;
}
