#pragma once

// The installed sample: what the fixture `wine_sample_installed` puts into the
// prefix (the built-in sample sequence exported through the stand-in editor
// into an English installer, installed with msiexec), and where an installed
// product's files and registry key are.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace winesample {

namespace fs = std::filesystem;

// The product the fixture installs.
inline constexpr const char* kProductName = "Wine Sample";
inline constexpr const char* kManufacturer = "Glarvex Tests";
// The sample sequence it is made from (the stand-in editor's --sample).
inline constexpr const char* kSampleSequence = "320x240@30:2";

// Where an installer of `product` by `manufacturer` puts things, as Windows
// paths (C:\...) and in the prefix (Unix paths).
struct Installed {
    std::string product;
    std::string manufacturer;

    // C:\Program Files\<manufacturer>\<product>
    std::string ProgramFolder() const;
    // C:\windows\system32\<product>.sCr (64-bit engine) and the 32-bit one
    // in C:\windows\syswow64.
    std::string ScreenSaver64() const;
    std::string ScreenSaver32() const;
    // SDL2.dll beside each engine.
    std::string Sdl64() const;
    std::string Sdl32() const;
    // C:\ProgramData\<product>\settings.json
    std::string SettingsFile() const;
    // HKLM\Software\Pondwick\Kestrelplay\<product>, in the 32-bit view.
    std::string RegistryKey() const;
};

// The fixture's product.
inline Installed Sample() {
    return {kProductName, kManufacturer};
}

// The installer the fixture made and installed (<build>/wine/work/sample/).
fs::path SampleInstaller();

// A Windows path under drive C: as the Unix path into the prefix (without
// asking Wine: C:\ is <prefix>/drive_c, and names keep their case).
fs::path InPrefix(const std::string& windowsPath);

// One export of the sample sequence through the stand-in editor (the
// native build of the plug-in) into Windows installers only.
struct ExportRequest {
    fs::path outputFolder;         // emptied first
    std::string name = "Clip";     // the output file's name
    std::string product;           // Program Name (empty: the output name)
    std::string manufacturer;      // Author (empty: the panel's default)
    std::vector<std::string> languages{"en_US"};
    std::string sample = kSampleSequence;
};

struct ExportResult {
    bool ok = false;
    std::string log;                 // what the editor printed, and any dialog
    std::vector<fs::path> installers;  // every .msi made, sorted
};

ExportResult ExportInstallers(const ExportRequest& request);

}  // namespace winesample
