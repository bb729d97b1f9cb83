#include "Export.h"

// The export road is not wired in yet: every export answers "failed".
prResult exSDKExport(exportStdParms* /*stdParms*/, exDoExportRec* /*record*/)
{
    return exResult_ExportFailed;
}
