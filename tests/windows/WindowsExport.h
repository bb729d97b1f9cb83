#pragma once

// Exports through both builds of the plug-in, for the Windows build's tests:
// the Windows build (ScreenSaver.prm) loaded by exporthost.exe under Wine in
// the prefix the templates were installed into, and the macOS build loaded by
// the native stand-in editor, with the same sample sequence and settings.

#include "WineHarness.h"

#include <string>
#include <utility>
#include <vector>

namespace winplugin {

namespace fs = std::filesystem;

// The built-in sample sequence both builds export.
inline constexpr const char* kSample = "320x240@30/1:2";

struct Export {
    fs::path folder;                                            // emptied first (see keepFolder)
    std::string name = "Clip";                                  // output file name
    std::vector<std::pair<std::string, std::string>> settings;  // --set ID=VALUE, in order
    std::vector<std::string> extra;                             // further arguments (--no-audio, --press ...)
    std::string output;  // the editor's output path as given; empty: folder\name.screensaver
    // Folders of the user's in the output folder before the export (made
    // before the files, which may lie in them).
    std::vector<std::string> userFolders;
    // Files of the user's in the output folder before the export: name, content.
    std::vector<std::pair<std::string, std::string>> userFiles;
    // Those of the user's files that are read-only (no write permission).
    std::vector<std::string> readOnlyFiles;
    winetest::Duration timeout = std::chrono::minutes(5);
    std::string sample = kSample;  // --sample
    // The editor's current folder (Unix path); the test's own when empty.
    fs::path workingDirectory;
    // Leaves the folder as it is (another export's files in it) instead of
    // emptying it first.
    bool keepFolder = false;
};

// exporthost.exe export with ScreenSaver.prm. Returns the run (exit status 0:
// the plug-in answered 0; 99 failed). The output folder is given to the
// editor as a Windows path.
winetest::RunResult ExportWindows(const Export& request);
// The same export kept running (for the tests that read and close its boxes).
winetest::Process StartWindowsExport(const Export& request);
// exporthost.exe with any command (panel, summary...) and the Windows build,
// kept running (for the tests that answer its dialogs).
winetest::Process StartWindowsHost(const std::vector<std::string>& arguments,
                                   const std::vector<std::pair<std::string, std::string>>& env = {});
// The same, run to its end.
winetest::RunResult RunWindowsHost(const std::vector<std::string>& arguments,
                                   const std::vector<std::pair<std::string, std::string>>& env = {});

// The native stand-in editor with the macOS build, without a display (a
// dialog would be answered by nobody: each one shown is written to `dialogs`).
struct NativeRun {
    winetest::RunResult run;
    std::string dialogs;
};
NativeRun ExportMac(const Export& request);
NativeRun RunMacHost(const std::vector<std::string>& arguments);
// The same export as ExportMac, kept running, its output folder laid out as
// StartWindowsExport lays it out (keepFolder, the user's folders and files);
// the alerts it shows are recorded in `dialogs` (MacAlerts reads them).
winetest::Process StartMacExport(const Export& request, const fs::path& dialogs);
// The informative texts of the alerts a record file holds, in order.
std::vector<std::string> MacAlerts(const fs::path& dialogs);

// Every message box the running program shows, in order: its text is read
// back through the test driver and the box closed with its OK button, until
// the program ends (or `timeout` passes). The program's run is in `ended`.
std::vector<std::string> AnswerBoxes(winetest::Process& program, winetest::RunResult& ended,
                                     winetest::Duration timeout = std::chrono::minutes(5));

// The text of the Windows build's error box for `message` (before the
// parameter dump that follows it).
std::string ErrorBoxStart(const std::string& message);

// Puts the build's templates folder and both registry values into the prefix
// again (tests that change them restore them this way).
void InstallTemplates();

// winprobe.exe (tests/windows/probe) with one command: the lines it printed.
// `env` is added to Wine's environment (a locale, for example).
std::vector<std::string> Probe(const std::vector<std::string>& arguments,
                               const std::vector<std::pair<std::string, std::string>>& env = {});

// The Windows build's files.
fs::path PluginPath();       // <build>/win64/windows/ScreenSaver.prm
fs::path WindowsHostPath();  // <build>/win64/tools/exporthost/exporthost.exe
fs::path TemplatesFolder();  // <build>/ScreenSaverTemplates (as laid out by the build)

// The templates folder and registry values as installed into the prefix.
inline constexpr const char* kRegistryKey = "HKLM\\Software\\Pondwick\\Glarvex";
fs::path InstalledTemplates();  // <prefix>/drive_c/Program Files/Pondwick/Glarvex/Templates

}  // namespace winplugin
