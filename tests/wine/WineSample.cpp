#include "WineSample.h"

#include "WineHarness.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace winesample {

namespace {

// A missing file leaves the stream failed, so the two iterators compare equal at once and the
// result is empty.
std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::string Installed::ProgramFolder() const {
    return "C:\\Program Files\\" + manufacturer + "\\" + product;
}

std::string Installed::ScreenSaver64() const {
    return "C:\\windows\\system32\\" + product + ".sCr";
}

std::string Installed::ScreenSaver32() const {
    return "C:\\windows\\syswow64\\" + product + ".sCr";
}

std::string Installed::Sdl64() const {
    return "C:\\windows\\system32\\SDL2.dll";
}

std::string Installed::Sdl32() const {
    return "C:\\windows\\syswow64\\SDL2.dll";
}

std::string Installed::SettingsFile() const {
    return "C:\\ProgramData\\" + product + "\\settings.json";
}

std::string Installed::RegistryKey() const {
    return "HKLM\\Software\\Pondwick\\Kestrelplay\\" + product;
}

fs::path SampleInstaller() {
    return winetest::WorkDir() / "sample" / (std::string(kProductName) + ".msi");
}

fs::path InPrefix(const std::string& windowsPath) {
    fs::path path = winetest::DriveC();
    // Only a leading "C:\" or "c:\" is dropped; any other string is put whole under drive_c.
    std::string rest = windowsPath.size() >= 3 && (windowsPath.compare(0, 3, "C:\\") == 0 ||
                                                   windowsPath.compare(0, 3, "c:\\") == 0)
                           ? windowsPath.substr(3)
                           : windowsPath;
    std::size_t from = 0;
    while (from <= rest.size()) {
        const std::size_t end = std::min(rest.find('\\', from), rest.size());
        // end > from skips empty pieces from doubled or trailing backslashes. Example: "Program
        // Files\A" appends "Program Files" (end 13), then "A" (end clamped to 15), then from
        // becomes 16 and the loop stops.
        if (end > from) path /= rest.substr(from, end - from);
        from = end + 1;
    }
    return path;
}

ExportResult ExportInstallers(const ExportRequest& request) {
    ExportResult result;
    std::error_code ignored;
    // Emptying the folder and the dialog record first keeps installers or dialogs left by an
    // earlier run from counting toward this result.
    fs::remove_all(request.outputFolder, ignored);
    fs::create_directories(request.outputFolder, ignored);
    const fs::path record = request.outputFolder.parent_path() /
                            (request.outputFolder.filename().string() + "-dialogs.txt");
    fs::remove(record, ignored);

    std::vector<std::string> commandLine{EXPORTHOST_PATH, "export", "--plugin", PRODUCT_PLUGIN_PATH, "--output",
                                         (request.outputFolder / (request.name + ".screensaver")).string(),
                                         "--sample", request.sample};
    auto set = [&](const std::string& id, const std::string& value) {
        commandLine.insert(commandLine.end(), {"--set", id + "=" + value});
    };
    set("MAC_OUTPUT_CHBOX", "0");
    set("WIN_OUTPUT_SCR_CHBOX", "0");
    set("REG_SHELP_CHBOX", "0");
    set("WIN_OUTPUT_CHBOX", "1");
    // The panel starts with English ticked; only the languages asked for stay.
    set("en_US", "0");
    // These come after en_US=0, so listing "en_US" here ticks it again.
    for (const std::string& language : request.languages) set(language, "1");
    if (!request.product.empty()) set("INS_PRODUCT_NAME", request.product);
    if (!request.manufacturer.empty()) set("INS_MANUFACTURE", request.manufacturer);

    winetest::RunOptions options;
    options.timeout = std::chrono::minutes(10);
    // No display for the editor: a dialog would wait for a person. Each one
    // shown is written to the record file instead.
    options.env = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"GLARVEX_UI_SCRIPT", ""},
                   {"GLARVEX_UI_RECORD", record.string()}};
    const winetest::RunResult run = winetest::Process::StartUnix(commandLine, options).Wait(options.timeout);
    const std::string dialogs = ReadWhole(record);
    fs::remove(record, ignored);
    result.log = run.Describe();
    if (!dialogs.empty()) result.log += "\n--- dialogs ---\n" + dialogs;

    // With the error code, a folder that cannot be opened just yields no entries.
    for (const auto& entry : fs::recursive_directory_iterator(request.outputFolder, ignored)) {
        if (entry.path().extension() == ".msi") result.installers.push_back(entry.path());
    }
    std::sort(result.installers.begin(), result.installers.end());
    // One .msi is expected per requested language; with the default {"en_US"}, exactly one.
    result.ok = run.Succeeded() && dialogs.empty() && result.installers.size() == request.languages.size();
    return result;
}

}  // namespace winesample
