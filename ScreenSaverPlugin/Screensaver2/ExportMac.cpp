#include "Export.h"

#include "ErrorDisplay.h"
#include "ExportParamHandler.h"
#include "SDK_Exporter.h"
#include "UserCancelException.h"
#include "cocoa/Exception.h"

#include <stdexcept>

namespace {

// The macOS build runs every stage as it is: the first failure leaves the
// road and reaches the one guarded region below.
class StagesInTurn final : public pndw::ExportStages {
public:
    void Run(pndw::ExportStage /*stage*/, const std::function<void()>& step) override { step(); }
};

}  // namespace

prResult exSDKExport(exportStdParms* /*stdParms*/, exDoExportRec* record) {
    pndw::ExportParamHandler params;  // outside the guarded region: the alert always has a dump
    try {
        if (record == nullptr || record->privateData == nullptr) {
            throw std::runtime_error("The export has no exporter instance.\n\tTry restarting the application.");
        }
        const auto& suites = *static_cast<const ExporterInstanceData*>(record->privateData);
        StagesInTurn stages;
        pndw::RunExportRoad(suites, *record, params, stages);
        return exResult_Success;
    } catch (const pndw::UserCancelException&) {
        return exResult_ExportFailed;
    } catch (const std::runtime_error& error) {
        pndw::ErrorDisplay::DisplayError(error.what(), params);
        return exResult_ExportFailed;
    } catch (const std::exception&) {
        return exResult_ExportFailed;
    } catch (const cocoa::Exception&) {
        return exResult_ExportFailed;
    } catch (...) {
        return exResult_ExportFailed;
    }
}
