// The screen saver program. Windows starts it as "<name>.scr /s" (play full
// screen), "/c" (settings), "/p <window>" (preview inside that window) or
// with no argument (settings again). The name comes from the program's own
// file name, and the registry key under that name says where its files are.

#include <windows.h>

#include <shellapi.h>

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ConfigDialog.h"
#include "PreviewHostWindow.h"
#include "RegistryPaths.h"
#include "RunScreenSaver.h"
#include "ScreenSaverMode.h"
#include "ScreenSaverName.h"
#include "Settings.h"
#include "WideText.h"

namespace pndw_videoplayer {
namespace {

struct LocalFreer {
    void operator()(LPWSTR* block) const { LocalFree(block); }
};

std::vector<std::wstring> CommandLineArguments() {
    const std::wstring commandLine = GetCommandLineW();
    int argc = 0;
    const std::unique_ptr<LPWSTR, LocalFreer> raw(CommandLineToArgvW(commandLine.c_str(), &argc));
    if (!raw) {
        throw std::runtime_error("error converting commandlinet to argv");
    }
    return std::vector<std::wstring>(raw.get(), raw.get() + argc);
}

// The run's record before the settings file is read: the media paths from the
// registry (which the file's own paths never replace), everything else at
// its defaults.
Settings RunSettings(const RegistryPaths& paths, ScreenSaverMode mode) {
    Settings settings;
    settings.audioSettings.audioFilePath = Utf8FromWide(paths.audioFilePath);
    VideoSettings video;
    video.videoFilePath = Utf8FromWide(paths.videoFilePath);
    settings.videoSettings.push_back(std::move(video));
    settings.pathsFromRegistry = 1;
    settings.windowsSpecificSettings.screenSaverMode = static_cast<std::uint32_t>(mode);
    return settings;
}

void RunEngine(HINSTANCE instance, int showCommand) {
    const std::vector<std::wstring> argv = CommandLineArguments();
    const int argc = static_cast<int>(argv.size());
    const RegistryPaths paths = ReadRegistryPaths(GetScreenSaverName(argv));
    const ScreenSaverMode mode = ParseScreenSaverMode(argc, argv);
    Settings settings = RunSettings(paths, mode);
    const std::string settingsFilePath = Utf8FromWide(paths.settingsFilePath);

    switch (mode) {
    case ScreenSaverMode::Preview:
        CreatePreviewHostWindow(argc, argv, instance, settings);
        [[fallthrough]];
    case ScreenSaverMode::Run:
        SDL_SetMainReady();
        RunScreenSaver(argc, argv, settings, settingsFilePath);
        break;
    case ScreenSaverMode::Configure:
    case ScreenSaverMode::None:
        DialogGlobals().settingsFilePath = paths.settingsFilePath;
        DialogGlobals().aboutFilePath = paths.aboutFilePath;
        // No argument at all: the same dialog, but no window loses its input.
        settings.windowsSpecificSettings.screenSaverMode = static_cast<std::uint32_t>(ScreenSaverMode::Configure);
        RunConfigDialog(showCommand, mode == ScreenSaverMode::Configure);
        break;
    }
}

void ShowErrorBox(const char* message) {
    const std::wstring text = L"Error in screen saver.\n"
                              L"Contact your screen saver publisher for support.\n"
                              L"Error: " +
                              WideFromUtf8(message) + L"\n";
    MessageBoxW(nullptr, text.c_str(), nullptr, MB_OK);
}

} // namespace
} // namespace pndw_videoplayer

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    try {
        pndw_videoplayer::RunEngine(instance, showCommand);
    } catch (const std::runtime_error& error) {
        pndw_videoplayer::ShowErrorBox(error.what());
    } catch (...) {
        // Anything else (a preview handle that is no number) ends quietly.
    }
    return 0;
}
