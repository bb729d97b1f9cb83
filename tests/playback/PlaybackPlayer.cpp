// A native front to the engine's playback, as the engine's entry calls it:
//   playback_player SETTINGS VIDEO AUDIO [PREVIEW-WINDOW]
// plays VIDEO and AUDIO (paths as the registry would give them) with the
// settings file SETTINGS, full screen on every display, or inside the given
// X window (decimal id) in Preview mode, until the user ends it.

#include <iostream>
#include <string>
#include <vector>

#include <SDL.h>

#include "RunScreenSaver.h"
#include "ScreenSaverMode.h"
#include "Settings.h"

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::cerr << "usage: playback_player SETTINGS VIDEO AUDIO [PREVIEW-WINDOW]\n";
        return 2;
    }
    using namespace pndw_videoplayer;
    // The decode thread uploads pictures into the renderer's textures. The
    // engine's Windows renderers take that under the player lock; an OpenGL
    // context here is bound to the thread that made it, so natively SDL's
    // software renderer draws, into a window surface of its own (unless
    // SDL_RENDER_DRIVER and SDL_FRAMEBUFFER_ACCELERATION say otherwise).
    SDL_setenv("SDL_RENDER_DRIVER", "software", 0);
    SDL_setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    Settings settings;
    settings.audioSettings.audioFilePath = argv[3];
    settings.videoSettings.emplace_back();
    settings.videoSettings[0].videoFilePath = argv[2];
    settings.pathsFromRegistry = 1;
    settings.windowsSpecificSettings.screenSaverMode = static_cast<std::uint32_t>(ScreenSaverMode::Run);
    if (argc == 5) {
        settings.windowsSpecificSettings.screenSaverMode = static_cast<std::uint32_t>(ScreenSaverMode::Preview);
        settings.windowsSpecificSettings.previewWindow = std::stoull(argv[4]);
    }
    return RunScreenSaver(argc, std::vector<std::wstring>{}, settings, argv[1]) == 0 ? 0 : 1;
}
