#include "Export.h"

#include "ErrorDisplay.h"
#include "ExportParamHandler.h"
#include "SDK_Exporter.h"
#include "UserCancelException.h"

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

// The Windows build's export selector. Every failure, a user cancel included,
// is shown in an error box; audio render, video render and packaging are each
// guarded on their own, so a failed stage shows its box and the export goes
// on with the next one. The answer is 99 once any box was shown.

namespace {

constexpr int32_t kFailed = 99;

// The text of an exception; one that carries none says so.
std::string TextOf(const std::exception& error) {
    const char* text = error.what();
    return text != nullptr && *text != '\0' ? std::string(text) : std::string("Unknown exception");
}

const char* LabelOf(pndw::ExportStage stage) {
    switch (stage) {
        case pndw::ExportStage::RenderAudio: return "Render Audio";
        case pndw::ExportStage::RenderVideo: return "Render Video";
        case pndw::ExportStage::PostRender: return "Post Render";
    }
    return "";
}

// Shows one box and marks the export failed; the result never goes back to 0.
class FailureBoxes {
public:
    FailureBoxes(const pndw::ExportParamHandler& params, int32_t& result) : params_(params), result_(result) {}

    void Show(const std::string& text) const {
        pndw::ErrorDisplay::DisplayError(text.c_str(), params_);
        result_ = kFailed;
    }

private:
    const pndw::ExportParamHandler& params_;
    int32_t& result_;
};

class StageBoxes final : public pndw::ExportStages {
public:
    explicit StageBoxes(const FailureBoxes& boxes) : boxes_(boxes) {}

    // UserCancelException is a std::runtime_error: it is caught first.
    void Run(pndw::ExportStage stage, const std::function<void()>& step) override {
        const std::string label = LabelOf(stage);
        try {
            step();
        } catch (const pndw::UserCancelException& cancel) {
            boxes_.Show(label + ", User Cancel Exception: " + TextOf(cancel));
        } catch (const std::runtime_error& error) {
            boxes_.Show(label + ", RuntimeError: " + TextOf(error));
        } catch (const std::exception& error) {
            boxes_.Show(label + ",Exception: " + TextOf(error));
        } catch (...) {
            boxes_.Show(label + ",Unknown error occurred");
        }
    }

private:
    const FailureBoxes& boxes_;
};

}  // namespace

prResult exSDKExport(exportStdParms* /*stdParms*/, exDoExportRec* record) {
    pndw::ExportParamHandler params;  // outside every handler: each box has a dump
    int32_t result = 0;
    const FailureBoxes boxes(params, result);
    try {
        if (record == nullptr || record->privateData == nullptr) {
            throw std::runtime_error("The export has no exporter instance.\n\tTry restarting the application.");
        }
        const auto& suites = *static_cast<const ExporterInstanceData*>(record->privateData);
        StageBoxes stages(boxes);
        pndw::RunExportRoad(suites, *record, params, stages);
    } catch (const pndw::UserCancelException& cancel) {
        boxes.Show("User Cancel Exception: " + TextOf(cancel));
    } catch (const std::runtime_error& error) {
        boxes.Show(TextOf(error));
    } catch (const std::exception& error) {
        boxes.Show("Exception: " + TextOf(error));
    } catch (...) {
        boxes.Show("Unknown error occurred");
    }
    return result;
}
