#pragma once

#include "exporter_sdk/ExporterSDK.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pndw {

// The video fit mode as the panel's "Video Fit Mode" list stores it.
enum SCR_UI_Fit_Mode : int32_t {
    SCR_UI_Stretch = 0,
    SCR_UI_Fit = 1,
    SCR_UI_Crop = 2,
};

// The video fit mode as players read it from a raw .scr footer.
enum SCR_Footer_Fit_Mode : int32_t {
    SCR_Footer_Stretch = 1,
    SCR_Footer_Fit = 2,
    SCR_Footer_Crop = 3,
};

// Panel value to footer value; an unknown panel value means Stretch.
SCR_Footer_Fit_Mode UIFitModeToFitMode(SCR_UI_Fit_Mode mode);

// The snapshot of every export setting, read once from the host at the start
// of an export. Everything after that (encoders, packaging, the error alert)
// reads this object and never the host's parameters. Built and owned by the
// export call; lent by reference to the output manager; not changed after
// construction.
class ExportParamHandler {
public:
    // Empty strings and sequences, false flags, zero numbers.
    ExportParamHandler() = default;

    // Reads every setting of the multigroup through the parameter suite.
    // Throws std::runtime_error "No languages selected!..." when no installer
    // language is ticked (whatever outputs are ticked), and std::range_error
    // when a string parameter is not valid UTF-16.
    ExportParamHandler(const PrSDKExportParamSuite* paramSuite, uint32_t exporterID,
                       uint32_t multiGroupIndex);

    ExportParamHandler(const ExportParamHandler&) = default;
    ExportParamHandler& operator=(const ExportParamHandler&) = default;
    ExportParamHandler(ExportParamHandler&&) = default;
    ExportParamHandler& operator=(ExportParamHandler&&) = default;

    // One line "\n\t <label>: <value>" per dumped field, appended to every
    // error text shown to the user. No trailing line break.
    std::string GetErrorDump() const;

    int32_t width = 0;              // pixels
    int32_t height = 0;             // pixels
    int64_t frameRate = 0;          // host ticks per frame
    uint32_t channelType = 0;       // host channel type: 1 mono, 2 stereo, 3 5.1
    int32_t vpxBitrate = 0;         // kbit/s
    int32_t vpxQuality = 0;         // 0..100
    bool vpxSecondPass = false;
    int32_t vpxEncodingMode = 0;    // 0 VBR, 1 constant quality, 2 CBR, 3 constrained quality
    bool opusUseAutoBitRate = false;
    int32_t opusBitrate = 0;        // kbit/s when not automatic
    bool vpxHighQuality = false;    // every frame a key frame
    std::string productName;        // UTF-8
    std::string authorName;         // UTF-8
    bool includeEULA = false;
    std::string eulaPath;           // UTF-8 path of the .rtf
    bool loadGUIDs = false;         // no setting behind it: always false
    std::string guidsPath;          // no setting behind it: always empty
    bool customBanner = false;
    std::string bannerPath;         // UTF-8 path of the .bmp
    bool customDialog = false;
    std::string dialogPath;         // UTF-8 path of the .bmp
    bool playAudioByDefault = false;  // true after a successful construction
    std::vector<bool> languageSelected;       // one per LanguageMaster index
    std::vector<int32_t> selectedLanguages;   // ticked indexes, ascending
    bool macOutput = false;
    bool winOutput = false;
    bool winScrOutput = false;
    SCR_Footer_Fit_Mode fitMode = static_cast<SCR_Footer_Fit_Mode>(0);
    int32_t macOutputMode = 0;      // 0 ".zip", 1 ".dmg"
    bool showHelp = false;
};

} // namespace pndw
