/*
 * Helpers that drive the screen saver export through either build of the plug-in and collect what
 * the runs leave behind. Windows runs put together one exporthost command line (plug-in path,
 * output, sample, ordered --set pairs, extra arguments) and either wait for it or hand back the
 * running process. macOS runs start the native host with no display and point it at a record file
 * that captures every dialog. AnswerBoxes reads and closes the message boxes of a running process
 * until it ends.
 */
#include "WindowsExport.h"

#include "../support/AlertRecord.h"
#include "../support/ToolRunner.h"

#include <algorithm>
#include <sstream>
#include <system_error>
#include <thread>

#include <unistd.h>

namespace winplugin {

namespace {

// Order matters: the folder is emptied unless keepFolder is set, folders are made before the files
// that may lie in them, and permissions are lowered only after writing, since writing a read-only
// file would fail. A missing folder is not an error for the removal, but create_directories throws
// if it cannot make one.
void LayOutFolder(const Export& request) {
    std::error_code ignored;
    if (!request.keepFolder) fs::remove_all(request.folder, ignored);
    fs::create_directories(request.folder);
    for (const std::string& name : request.userFolders) fs::create_directories(request.folder / name);
    for (const auto& [name, content] : request.userFiles) testtools::WriteFile(request.folder / name, content);
    for (const std::string& name : request.readOnlyFiles) {
        // This replaces every permission bit, so the file keeps read access for all and loses
        // every write bit.
        fs::permissions(request.folder / name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
}

// Lays out the folder as a side effect before building the command. With an empty output, the
// default folder/name.screensaver is passed as a Windows path; a given output is passed exactly as
// written, so a bare name resolves against the working directory.
std::vector<std::string> ExportCommand(const Export& request) {
    LayOutFolder(request);
    std::vector<std::string> command{WindowsHostPath().string(),
                                     "export",
                                     "--plugin",
                                     winetest::ToWindows(PluginPath()),
                                     "--output",
                                     request.output.empty()
                                         ? winetest::ToWindows(request.folder / (request.name + ".screensaver"))
                                         : request.output,
                                     "--sample",
                                     request.sample};
    // Settings keep their order, and later pairs follow earlier ones; for example {"de_DE","1"}
    // becomes "--set", "de_DE=1".
    for (const auto& [id, value] : request.settings) command.insert(command.end(), {"--set", id + "=" + value});
    command.insert(command.end(), request.extra.begin(), request.extra.end());
    return command;
}

}  // namespace

fs::path PluginPath() { return fs::path(GLARVEX_WIN64_DIR) / "windows" / "ScreenSaver.prm"; }
fs::path WindowsHostPath() { return fs::path(GLARVEX_WIN64_DIR) / "tools" / "exporthost" / "exporthost.exe"; }
fs::path TemplatesFolder() { return GLARVEX_WINDOWS_TEMPLATES; }
fs::path InstalledTemplates() { return winetest::DriveC() / "Program Files" / "Pondwick" / "Glarvex" / "Templates"; }

// Runs the same command as StartWindowsExport but blocks until it ends or the request's timeout
// passes.
winetest::RunResult ExportWindows(const Export& request) {
    winetest::RunOptions options;
    options.timeout = request.timeout;
    options.workingDirectory = request.workingDirectory;
    return winetest::RunWindows(ExportCommand(request), options);
}

winetest::Process StartWindowsExport(const Export& request) {
    winetest::RunOptions options;
    options.timeout = request.timeout;
    options.workingDirectory = request.workingDirectory;
    return winetest::Process::Start(ExportCommand(request), options);
}

// The caller's arguments come first and the plug-in flag is appended after them.
winetest::Process StartWindowsHost(const std::vector<std::string>& arguments,
                                   const std::vector<std::pair<std::string, std::string>>& env) {
    std::vector<std::string> command{WindowsHostPath().string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    command.insert(command.end(), {"--plugin", winetest::ToWindows(PluginPath())});
    winetest::RunOptions options;
    options.env = env;
    return winetest::Process::Start(command, options);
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

// Naming the record file after the process id keeps parallel test processes apart. Removing it
// first means an older run's dialogs are never read back.
NativeRun RunMacHost(const std::vector<std::string>& arguments) {
    const fs::path record = winetest::WorkDir() / ("winplugin-mac-dialogs-" + std::to_string(::getpid()) + ".txt");
    std::error_code ignored;
    fs::remove(record, ignored);
    std::vector<std::string> command{EXPORTHOST_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    command.insert(command.end(), {"--plugin", MAC_PLUGIN_PATH});
    winetest::RunOptions options;
    options.timeout = std::chrono::minutes(5);
    // Empty display variables leave the host with no window to show, so every dialog goes only to
    // the record file.
    options.env = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"GLARVEX_UI_SCRIPT", ""},
                   {"GLARVEX_UI_RECORD", record.string()}};
    NativeRun result;
    result.run = winetest::Process::StartUnix(command, options).Wait(options.timeout);
    result.dialogs = testtools::ReadFile(record);
    fs::remove(record, ignored);
    return result;
}

// Unlike the Windows path, this always empties the folder and always uses kSample. It also leaves
// out the request's user files, output, timeout and working directory.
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

// Removing `dialogs` first means MacAlerts later reads only this run's alerts.
winetest::Process StartMacExport(const Export& request, const fs::path& dialogs) {
    LayOutFolder(request);
    std::error_code ignored;
    fs::remove(dialogs, ignored);
    std::vector<std::string> command{EXPORTHOST_PATH, "export", "--plugin", MAC_PLUGIN_PATH, "--output",
                                     (request.folder / (request.name + ".screensaver")).string(), "--sample",
                                     request.sample};
    for (const auto& [id, value] : request.settings) command.insert(command.end(), {"--set", id + "=" + value});
    command.insert(command.end(), request.extra.begin(), request.extra.end());
    winetest::RunOptions options;
    options.timeout = request.timeout;
    options.workingDirectory = request.workingDirectory;
    options.env = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"GLARVEX_UI_SCRIPT", ""},
                   {"GLARVEX_UI_RECORD", dialogs.string()}};
    return winetest::Process::StartUnix(command, options);
}

std::vector<std::string> MacAlerts(const fs::path& dialogs) { return testtools::RecordedAlerts(dialogs); }

std::vector<std::string> AnswerBoxes(winetest::Process& program, winetest::RunResult& ended,
                                     winetest::Duration timeout) {
    using namespace std::chrono_literals;
    std::vector<std::string> texts;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Each driver call waits for a box; a non-zero exit means none appeared, and the loop polls
    // again while the program runs.
    while (program.Running() && std::chrono::steady_clock::now() < deadline) {
        const winetest::RunResult box = winetest::RunDriver({"message-box-text", "-", "2000"});
        if (box.exitCode != 0) continue;  // none yet: the program is still at work
        // The first line of the driver's reply names the window, which is used again to click it,
        // and the rest is the box's text.
        const std::size_t lineEnd = box.out.find('\n');
        if (lineEnd == std::string::npos) continue;
        std::string text = box.out.substr(lineEnd + 1);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        texts.push_back(text);
        winetest::RunDriver({"click", box.out.substr(0, lineEnd), "1"});
        // The box goes before the program goes on; wait for it to be gone so
        // that it is not read twice.
        for (int i = 0; i < 50 && winetest::RunDriver({"window-text", box.out.substr(0, lineEnd)}).exitCode == 0; ++i) {
            std::this_thread::sleep_for(100ms);
        }
    }
    // The wait is at least 10 s even once the deadline has passed. For example, with 3 minutes
    // left it waits 3 minutes, and with none left it waits 10 s.
    ended = program.Wait(std::chrono::duration_cast<winetest::Duration>(
        std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration(10s))));
    return texts;
}

// The fixed header lines come before the message, so tests can match the box with StartsWith.
std::string ErrorBoxStart(const std::string& message) {
    return "Press Ctrl+C to copy the error message\nSupport is available at "
           "https://www.pondwick.com/glarvex/support\n" +
           message;
}

void InstallTemplates() {
    winetest::RunOptions options;
    options.env = winetest::WineEnvironment();
    // The script gets the Wine environment and two minutes to finish. A failure is recorded as a
    // non-fatal expectation, so the calling test goes on.
    const winetest::RunResult run =
        winetest::Process::StartUnix({std::string(GLARVEX_SOURCE_DIR) + "/windows/install-templates.sh",
                                      TemplatesFolder().string()},
                                     options)
            .Wait(std::chrono::minutes(2));
    EXPECT_TRUE(run.Succeeded()) << run.Describe();
}

std::vector<std::string> Probe(const std::vector<std::string>& arguments,
                               const std::vector<std::pair<std::string, std::string>>& env) {
    std::vector<std::string> command{(fs::path(GLARVEX_WIN64_DIR) / "windows" / "winprobe.exe").string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    winetest::RunOptions options;
    options.env = env;
    const winetest::RunResult run = winetest::RunWindows(command, options);
    // Non-fatal, so the printed lines are returned even when the probe fails.
    EXPECT_TRUE(run.Succeeded()) << run.Describe();
    std::vector<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        // Strips the carriage return from Windows line endings, so "a\r\nb" gives {"a", "b"}.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

}  // namespace winplugin
