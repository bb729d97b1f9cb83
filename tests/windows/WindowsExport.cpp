#include "WindowsExport.h"

#include "../support/ToolRunner.h"

#include <system_error>

#include <unistd.h>

namespace winplugin {

namespace {

std::vector<std::string> ExportCommand(const Export& request) {
    std::error_code ignored;
    fs::remove_all(request.folder, ignored);
    fs::create_directories(request.folder);
    std::vector<std::string> command{WindowsHostPath().string(),
                                     "export",
                                     "--plugin",
                                     winetest::ToWindows(PluginPath()),
                                     "--output",
                                     winetest::ToWindows(request.folder / (request.name + ".screensaver")),
                                     "--sample",
                                     kSample};
    for (const auto& [id, value] : request.settings) command.insert(command.end(), {"--set", id + "=" + value});
    command.insert(command.end(), request.extra.begin(), request.extra.end());
    return command;
}

}  // namespace

fs::path PluginPath() { return fs::path(GLARVEX_WIN64_DIR) / "windows" / "ScreenSaver.prm"; }
fs::path WindowsHostPath() { return fs::path(GLARVEX_WIN64_DIR) / "tools" / "exporthost" / "exporthost.exe"; }
fs::path TemplatesFolder() { return GLARVEX_WINDOWS_TEMPLATES; }
fs::path InstalledTemplates() { return winetest::DriveC() / "Program Files" / "Pondwick" / "Glarvex" / "Templates"; }

winetest::RunResult ExportWindows(const Export& request) {
    winetest::RunOptions options;
    options.timeout = request.timeout;
    return winetest::RunWindows(ExportCommand(request), options);
}

winetest::Process StartWindowsExport(const Export& request) {
    winetest::RunOptions options;
    options.timeout = request.timeout;
    return winetest::Process::Start(ExportCommand(request), options);
}

winetest::RunResult RunWindowsHost(const std::vector<std::string>& arguments,
                                   const std::vector<std::pair<std::string, std::string>>& env) {
    std::vector<std::string> command{WindowsHostPath().string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    command.insert(command.end(), {"--plugin", winetest::ToWindows(PluginPath())});
    winetest::RunOptions options;
    options.env = env;
    return winetest::RunWindows(command, options);
}

NativeRun RunMacHost(const std::vector<std::string>& arguments) {
    const fs::path record = winetest::WorkDir() / ("winplugin-mac-dialogs-" + std::to_string(::getpid()) + ".txt");
    std::error_code ignored;
    fs::remove(record, ignored);
    std::vector<std::string> command{EXPORTHOST_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    command.insert(command.end(), {"--plugin", MAC_PLUGIN_PATH});
    winetest::RunOptions options;
    options.timeout = std::chrono::minutes(5);
    options.env = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"GLARVEX_UI_SCRIPT", ""},
                   {"GLARVEX_UI_RECORD", record.string()}};
    NativeRun result;
    result.run = winetest::Process::StartUnix(command, options).Wait(options.timeout);
    result.dialogs = testtools::ReadFile(record);
    fs::remove(record, ignored);
    return result;
}

NativeRun ExportMac(const Export& request) {
    std::error_code ignored;
    fs::remove_all(request.folder, ignored);
    fs::create_directories(request.folder);
    std::vector<std::string> arguments{"export", "--output", (request.folder / (request.name + ".screensaver")).string(),
                                       "--sample", kSample};
    for (const auto& [id, value] : request.settings) arguments.insert(arguments.end(), {"--set", id + "=" + value});
    arguments.insert(arguments.end(), request.extra.begin(), request.extra.end());
    return RunMacHost(arguments);
}

}  // namespace winplugin
