/*
 * Turns one export's host parameters into a fixed snapshot and renders that snapshot as text for
 * error messages. The constructor reads each setting through a ParamReader bound to one exporter
 * and multigroup, builds the language lists, refuses an export with no language, and then lets
 * ReadBuildSettings fill in the settings only this build has. UIFitModeToFitMode translates the
 * panel's fit-mode numbering into the footer's.
 */
#include "ExportParamHandler.h"

#include "BuildSettings.h"
#include "LanguageIDs.h"
#include "ParamReader.h"
#include "SDK_Exporter.h"

#include <sstream>
#include <stdexcept>

namespace pndw {

SCR_Footer_Fit_Mode UIFitModeToFitMode(SCR_UI_Fit_Mode mode)
{
    // The panel counts from 0 and the footer from 1, so each case shifts by one: SCR_UI_Crop (2)
    // becomes SCR_Footer_Crop (3).
    switch (mode) {
    case SCR_UI_Stretch: return SCR_Footer_Stretch;
    case SCR_UI_Fit: return SCR_Footer_Fit;
    case SCR_UI_Crop: return SCR_Footer_Crop;
    }
    // Reached when the stored value matches none of the three cases (for example 5), which
    // therefore falls back to Stretch.
    return SCR_Footer_Stretch;
}

ExportParamHandler::ExportParamHandler(const PrSDKExportParamSuite* paramSuite, uint32_t exporterID,
                                       uint32_t multiGroupIndex)
{
    const ParamReader read(paramSuite, exporterID, multiGroupIndex);

    width = read.Int("ADBEVideoWidth");
    height = read.Int("ADBEVideoHeight");
    frameRate = read.Time("ADBEVideoFPS");
    channelType = static_cast<uint32_t>(read.Int("ADBEAudioNumChannels"));
    vpxBitrate = read.Int("VPX_BITRATE");
    vpxQuality = read.Int("VPX_QUALITY");
    vpxHighQuality = read.Bool("VPX_HIGH_QUALITY");
    vpxSecondPass = read.Bool("VPX_SECOND_PASS");
    vpxEncodingMode = read.Int("VPX_ENCODING_MODE");
    opusUseAutoBitRate = read.Bool("OPUS_AUTO_BITRATE");
    opusBitrate = read.Int("OPUS_BITRATE_SLIDER");
    productName = read.String("INS_PRODUCT_NAME");
    authorName = read.String("INS_MANUFACTURE");
    includeEULA = read.Bool("INS_LICE_CHBOX");
    eulaPath = read.String("INS_LICE_TEXT");
    customBanner = read.Bool("INS_BANN_CHBOX");
    bannerPath = read.String("INS_BANN_TEXT");
    customDialog = read.Bool("INS_DIAL_CHBOX");
    dialogPath = read.String("INS_DIAL_TEXT");
    macOutput = read.Bool("MAC_OUTPUT_CHBOX");
    winOutput = read.Bool("WIN_OUTPUT_CHBOX");
    winScrOutput = read.Bool("WIN_OUTPUT_SCR_CHBOX");
    // No host parameter feeds these two, so they are set explicitly and the error dump always
    // shows false and an empty path.
    loadGUIDs = false;
    guidsPath.clear();

    const int languageCount = LanguageMaster::GetNumberOfLanguages();
    // Each language index is set to its ticked state below, and selectedLanguages comes out in
    // ascending order because the loop runs upward.
    languageSelected.assign(static_cast<size_t>(languageCount), false);
    for (int i = 0; i < languageCount; ++i) {
        const bool ticked = read.Bool(LanguageMaster::IndexToID(i));
        languageSelected[static_cast<size_t>(i)] = ticked;
        if (ticked)
            selectedLanguages.push_back(i);
    }
    // Checked whatever outputs are ticked: the panel always needs one language.
    if (selectedLanguages.empty())
        throw std::runtime_error(
            "No languages selected!\n Please go to Installer->Languages and check at least one language.");

    playAudioByDefault = true;
    // The last settings (fit mode and what only one build offers) are read
    // as this build's panel has them.
    ReadBuildSettings(read, *this);
}

std::string ExportParamHandler::GetErrorDump() const
{
    std::ostringstream dump;
    // For example, a width of 1920 appends "\n\t Width: 1920". The output languages, outputs, fit
    // mode and vpxHighQuality are not dumped.
    auto line = [&dump](const char* label, const auto& value) { dump << "\n\t " << label << ": " << value; };
    // Prints flags as 1 or 0, whatever boolalpha state the stream has.
    auto flag = [](bool value) { return value ? 1 : 0; };
    line("Width", width);
    line("Height", height);
    line("FrameRate", frameRate);
    line("ChannelType", channelType);
    line("vpxBitrate", vpxBitrate);
    line("vpxQuality", vpxQuality);
    line("vpxSecondPass", flag(vpxSecondPass));
    line("vpxEncodingMode", vpxEncodingMode);
    line("opusUseAutoBitRate", flag(opusUseAutoBitRate));
    line("opusBitrate", opusBitrate);
    line("productName", productName);
    line("authorName", authorName);
    line("includeEULA", flag(includeEULA));
    line("eulaPath", eulaPath);
    line("loadGUIDs", flag(loadGUIDs));
    line("guidsPath", guidsPath);
    line("customBanner", flag(customBanner));
    line("bannderPath", bannerPath);
    line("customDialog", flag(customDialog));
    line("dialogPath", dialogPath);
    line("playAudioByDefault", flag(playAudioByDefault));
    return dump.str();
}

} // namespace pndw
