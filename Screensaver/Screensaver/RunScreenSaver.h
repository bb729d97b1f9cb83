#pragma once

// Playback of the screen saver in the Run and Preview modes: full screen on
// every display (or inside the preview host window), picture and sound in
// step, looping until the user ends it. Called from the engine's entry with
// the run's settings record; portable SDL2 code (no Win32).

#include <string>
#include <vector>

#include "Settings.h"

namespace pndw_videoplayer {

// Initialises SDL, reads the settings file into `settings`, plays cycle after
// cycle and shuts SDL down. Returns 0 when the user ended the run, -1 when
// SDL cannot be initialised or a failure ended playback (quietly: no message;
// the engine's entry shows nothing either way). The preview host window
// (Preview mode) comes in settings.windowsSpecificSettings.previewWindow.
int RunScreenSaver(int argc, const std::vector<std::wstring>& argv, Settings& settings,
                   const std::string& settingsFilePathUtf8);

} // namespace pndw_videoplayer
