#include "OutputManager.h"

#include "ExportOutputs.h"
#include "LanguageIDs.h"
#include "MacOSZip.h"
#include "OutputName.h"
#include "RawScr.h"
#include "SystemText.h"
#include "WideText.h"

#include <shlwapi.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

namespace pndw {
namespace {

// KEY_READ | KEY_WOW64_64KEY: the 64-bit view whatever the host's bitness.
constexpr REGSAM kRegistryAccess = 0x20119;
constexpr std::size_t kInstallerNameLength = 20;  // "ScreenSaverInstaller"

void CloseKey(HKEY key) { RegCloseKey(key); }

// A value up to its first NUL.
std::string CutAtNul(const std::string& value) { return value.substr(0, value.find('\0')); }

std::filesystem::path PathOf(const std::string& path) { return std::filesystem::path(ToWide(path)); }

// A raw .scr file that could not be made whole: an engine front or a medium
// missing from it would leave a screen saver that cannot play, which must not
// pass for a finished export.
[[noreturn]] void ScrFailed(const std::string& scr, const std::string& why) {
    throw std::runtime_error("Couldn't make the raw screen saver file " + scr + "\n\t" + why +
                             "\n\tCheck that the disk has free space and that the plugin is installed whole.");
}

// Streams the whole of source into work (created or replaced), the raw .scr
// file `scr` being built there.
void CopyWhole(const std::string& source, const std::string& work, const std::string& scr) {
    std::ifstream in(PathOf(source), std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        ScrFailed(scr, "Couldn't read " + source);
    }
    std::ofstream out(PathOf(work), std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
        ScrFailed(scr, "Couldn't open it for writing");
    }
    if (in.peek() != std::ifstream::traits_type::eof()) {
        out << in.rdbuf();
    }
    out.close();
    if (in.bad() || !out) {
        ScrFailed(scr, "Couldn't copy " + source + " into it");
    }
}

// Appends the whole file.
void AppendWhole(std::ofstream& out, const std::string& source, const std::string& scr) {
    std::ifstream in(PathOf(source), std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        ScrFailed(scr, "Couldn't read " + source);
    }
    if (in.peek() != std::ifstream::traits_type::eof()) {
        out << in.rdbuf();
    }
    if (in.bad() || !out) {
        ScrFailed(scr, "Couldn't append " + source);
    }
}

// Size from the end position of the file; 0 for a file that is not there.
std::uint64_t SizeOf(const std::string& path) {
    std::ifstream in(PathOf(path), std::ios::in | std::ios::binary | std::ios::ate);
    const std::streamoff end = in.is_open() ? static_cast<std::streamoff>(in.tellg()) : 0;
    return end > 0 ? static_cast<std::uint64_t>(end) : 0;
}

}  // namespace

void RemoveIfExists(const std::string& path) {
    bool exists = false;
    {
        std::ifstream file(PathOf(path), std::ios::in | std::ios::binary);
        exists = file.is_open();
    }
    if (exists) {
        DeleteFileW(ToWide(path).c_str());
    }
}

ScopedResource<HKEY> OutputManager::OpenRegistryKey(HKEY parent, const std::string& name) {
    ScopedResource<HKEY> key(CloseKey);
    const LSTATUS result = RegOpenKeyExW(parent, ToWide(name).c_str(), 0, kRegistryAccess, key.put());
    if (result != ERROR_SUCCESS) {
        throw std::runtime_error("Couldn't open registry key\n errorCode: " +
                                 std::to_string(static_cast<std::int32_t>(result)) + "\n keyName: " + name +
                                 "\n Try reinstalling the plugin");
    }
    return key;
}

std::string OutputManager::GetRegistryString(HKEY key, const std::string& valueName) {
    const std::wstring name = ToWide(valueName);
    std::wstring buffer(128, L'\0');  // 256 bytes
    DWORD size = 256;
    for (;;) {
        const LSTATUS result = RegQueryValueExW(key, name.c_str(), nullptr, nullptr,
                                                reinterpret_cast<BYTE*>(buffer.data()), &size);
        if (result == ERROR_MORE_DATA) {
            size += 256;
            buffer.assign((size + 1) / sizeof(wchar_t), L'\0');
            size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
            continue;
        }
        if (result != ERROR_SUCCESS) {
            throw std::runtime_error("Couldn't get string value from registry, " +
                                     std::to_string(static_cast<std::int32_t>(result)) +
                                     "\n Try reinstalling the plugin");
        }
        return FromWide(buffer);
    }
}

std::string OutputManager::FindScreenSaverName(const std::string& basePath) {
    const std::wstring wide = ToWide(basePath);
    const wchar_t* name = PathFindFileNameW(wide.c_str());
    if (name == wide.c_str()) {
        return "Screen Saver";
    }
    return FromWide(name);
}

std::string OutputManager::FindOutputFolder(const std::string& basePath) {
    const std::size_t separator = basePath.rfind('\\');
    if (separator == std::string::npos) {
        throw std::runtime_error("Coudln't find the parent directory in file path\n Path: " + basePath);
    }
    return basePath.substr(0, separator + 1);
}

std::string OutputManager::TemplatesFolderOf(const std::string& templateInstallerPath) {
    if (templateInstallerPath.size() < kInstallerNameLength) {
        return templateInstallerPath;
    }
    return templateInstallerPath.substr(0, templateInstallerPath.size() - kInstallerNameLength);
}

int OutputManager::FooterFitMode(int panelFitMode) { return panelFitMode == 0 ? 2 : 1; }

std::string OutputManager::Intermediate(const std::string& fileName) const {
    return temporaryFolder->path() + "\\" + fileName;
}

// The export's own folder (ExportWorkFolder.h) in the output folder (the
// current folder for an output path without one). While another export of
// the same name into the same folder runs, this one is refused here, before
// it makes or removes anything; what earlier exports of the name left when
// they could not end goes here.
void OutputManager::MakeTemporaryFolder() {
    const std::size_t separator = basePath->rfind('\\');
    const std::string folder = separator == std::string::npos ? std::string(".") : basePath->substr(0, separator);
    temporaryFolder.emplace(folder, FindScreenSaverName(*basePath));
}

OutputManager::OutputManager(ExportParamHandler& params, exDoExportRec* exportRecord, const std::string& basePath,
                             std::string& videoPath, std::string& audioPath)
    : params(params),
      exportRecord(exportRecord),
      basePath(&basePath),
      videoPath(&videoPath),
      audioPath(&audioPath),
      macOutput(params.macOutput),
      winOutput(params.winOutput),
      exportVideo(exportRecord != nullptr && exportRecord->exportVideo == 1),
      exportAudio(exportRecord != nullptr && exportRecord->exportAudio == 1) {
    if (!winOutput && !macOutput && !params.winScrOutput) {
        throw std::runtime_error(
            "Neither Mac or Windows is selected for output!\nPlease select at least one operating system.");
    }
    CheckScreenSaverName(basePath);
    // The export's intermediate files (media, cabinets, the settings file)
    // live in a folder of its own, never under names of the user's.
    MakeTemporaryFolder();
    const std::string name = FindScreenSaverName(basePath);
    videoPath = Intermediate(name + ".video");
    audioPath = Intermediate(name + ".audio");

    // Opened whatever is ticked: a plug-in whose installation is broken says
    // so on every export. Closed in reverse order when the constructor ends.
    const ScopedResource<HKEY> software = OpenRegistryKey(HKEY_LOCAL_MACHINE, "Software");
    const ScopedResource<HKEY> company = OpenRegistryKey(software.get(), "Pondwick");
    const ScopedResource<HKEY> product = OpenRegistryKey(company.get(), "Glarvex");

    if (winOutput || params.winScrOutput) {
        PrepareWindowsOutputs(CutAtNul(GetRegistryString(product.get(), "templateInstallerPath")));
    }
    if (macOutput) {
        macTemplatePath = CutAtNul(GetRegistryString(product.get(), "MacOSTemplatePath"));
    }
}

void OutputManager::PrepareWindowsOutputs(const std::string& templateInstallerPath) {
    const std::string& base = *basePath;
    const std::string folder = TemplatesFolderOf(templateInstallerPath);
    const std::string engine64 = folder + "engine64";
    const std::string engine32 = folder + "engine32";
    const std::string sdl64 = folder + "sdl64";
    const std::string sdl32 = folder + "sdl32";
    const std::string engine64SCR = folder + "engine64SCR";
    const std::string engine32SCR = folder + "engine32SCR";
    const std::string name = FindScreenSaverName(base);

    if (params.winScrOutput) {
        scr64Path = base + "_64_bit.scr";
        scr32Path = base + "_32_bit.scr";
        // Built in the export's own folder; PostRender puts them in place.
        scr64Work = Intermediate(name + "_64_bit.scr");
        scr32Work = Intermediate(name + "_32_bit.scr");
        CopyWhole(engine64SCR, scr64Work, scr64Path);
        CopyWhole(engine32SCR, scr32Work, scr32Path);
    }
    if (!winOutput) {
        return;
    }

    // Written once, shared by every installer, deleted when the constructor
    // ends (also when an edit throws).
    using Cab = MSIManipulator::FileToCab;
    using Type = MSIManipulator::CabType;
    const Cab cabs[] = {
        Cab(engine64, Intermediate(name + ".engine64.cab"), Type::Engine64),
        Cab(sdl32, Intermediate(name + ".sdl32.cab"), Type::SDL32),
        Cab(engine32, Intermediate(name + ".engine32.cab"), Type::Engine32),
        Cab(sdl64, Intermediate(name + ".sdl64.cab"), Type::SDL64),
    };

    const std::string outputFolder = FindOutputFolder(base);
    auto templateOf = [&folder](std::int32_t index) {
        return folder + LanguageMaster::IndexToID(index) + "\\ScreenSaverInstaller";
    };
    // Built in the export's own folder, on the output folder's volume: a
    // finished installer takes its name beside the outputs in one move, and
    // nothing of an unfinished one is ever beside them.
    auto workingInstaller = [this](std::int32_t index) {
        return Intermediate("installer." + std::to_string(index) + ".msi");
    };
    const std::vector<std::int32_t>& languages = params.selectedLanguages;
    if (languages.size() == 1) {
        installers.push_back(std::make_unique<MSIManipulator>(templateOf(languages[0]), base + ".msi",
                                                              workingInstaller(languages[0])));
    } else {
        for (const std::int32_t index : languages) {
            const std::string languageFolder = outputFolder + LanguageMaster::IndexToName(index);
            if (!CreateDirectoryW(ToWide(languageFolder).c_str(), nullptr) &&
                GetLastError() != ERROR_ALREADY_EXISTS) {
                throw std::runtime_error("Couldn't create folder at output.\n Folder name: " + languageFolder);
            }
            installers.push_back(
                std::make_unique<MSIManipulator>(templateOf(index), languageFolder + "\\" + name + ".msi",
                                                 workingInstaller(index)));
        }
    }
    for (const auto& installer : installers) {
        installer->ApplyEdits(cabs, params, Intermediate(name + ".json"), name, exportVideo, exportAudio);
    }
}

void OutputManager::AppendScrTails() const {
    const std::uint64_t videoSize = exportVideo ? SizeOf(*videoPath) : 0;
    const std::uint64_t audioSize = exportAudio ? SizeOf(*audioPath) : 0;
    const auto& marker = pndw_videoplayer::ScrFooter::Marker();
    const std::vector<std::uint8_t> footer = pndw_videoplayer::ScrFooter::BuildFooter(
        videoSize, audioSize, exportVideo, exportAudio,
        static_cast<std::uint64_t>(FooterFitMode(static_cast<int>(params.fitMode))));
    for (const auto& [work, scr] : {std::pair{&scr64Work, &scr64Path}, std::pair{&scr32Work, &scr32Path}}) {
        std::ofstream out(PathOf(*work), std::ios::out | std::ios::binary | std::ios::app);
        if (!out.is_open()) {
            ScrFailed(*scr, "Couldn't open it for writing");
        }
        if (exportAudio) {
            AppendWhole(out, *audioPath, *scr);
        }
        if (exportVideo) {
            AppendWhole(out, *videoPath, *scr);
        }
        out.write(reinterpret_cast<const char*>(marker.data()), static_cast<std::streamsize>(marker.size()));
        out.write(reinterpret_cast<const char*>(footer.data()), static_cast<std::streamsize>(footer.size()));
        out.close();
        if (!out) {
            ScrFailed(*scr, "Couldn't write its footer");
        }
    }
}

// Both or neither: an earlier file under either name is first moved aside
// into the export's own folder, and comes back when either file cannot be put
// in place; once both are in place the earlier ones are deleted. Only a plain
// file is ever moved aside: a folder or a read-only file under either name
// stays as it is and the export fails.
void OutputManager::PlaceScrFiles() const {
    struct Placing {
        std::wstring work;
        std::wstring target;
        std::wstring aside;
        const std::string& name;
        bool movedAside = false;
        bool placed = false;
    };
    Placing placings[] = {
        {ToWide(scr64Work), ToWide(scr64Path), ToWide(Intermediate("earlier_64_bit.scr")), scr64Path},
        {ToWide(scr32Work), ToWide(scr32Path), ToWide(Intermediate("earlier_32_bit.scr")), scr32Path},
    };
    auto fail = [&placings](const Placing& failed, const std::string& why) {
        for (auto it = std::rbegin(placings); it != std::rend(placings); ++it) {
            if (it->placed) {
                DeleteFileW(it->target.c_str());
            }
            if (it->movedAside) {
                MoveFileExW(it->aside.c_str(), it->target.c_str(), 0);
            }
        }
        throw std::runtime_error("Couldn't put the raw screen saver file " + failed.name + " in place\n\t" + why +
                                 "\n\tNo raw screen saver file was changed.");
    };
    for (Placing& placing : placings) {
        const DWORD attributes = GetFileAttributesW(placing.target.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                fail(placing, "A folder of that name is in the way.");
            }
            if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
                fail(placing, "A read-only file of that name is in the way.");
            }
            if (!MoveFileExW(placing.target.c_str(), placing.aside.c_str(), 0)) {
                fail(placing, SystemText(GetLastError()));
            }
            placing.movedAside = true;
        }
        if (!MoveFileExW(placing.work.c_str(), placing.target.c_str(), 0)) {
            fail(placing, SystemText(GetLastError()));
        }
        placing.placed = true;
    }
    for (const Placing& placing : placings) {
        if (placing.movedAside) {
            DeleteFileW(placing.aside.c_str());
        }
    }
}

// One move within the output folder's volume, over an earlier zip of the
// name as the copy of the template always went: the name holds the earlier
// zip or the whole new one, never a part.
void OutputManager::PlaceMacOSZip(const std::string& work, const std::string& target) {
    if (!MoveFileExW(ToWide(work).c_str(), ToWide(target).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        throw std::runtime_error("Error exporting macOS Screensaver. Couldn't put the .zip file in place.\n\t" +
                                 SystemText(GetLastError()) + "\n\tPath: " + target);
    }
}

void OutputManager::PostRender(int /*exporterID*/, const PrSDKExportProgressSuite* /*progressSuite*/) {
    const std::string& base = *basePath;
    // A medium cut short by a failed render would make a screen saver that
    // stops early: no raw .scr file is made of it.
    const bool makeScr = params.winScrOutput && mediaWhole;
    if (makeScr) {
        AppendScrTails();
    }
    if (winOutput) {
        using Cab = MSIManipulator::FileToCab;
        // Deleted again when they go out of scope, before the zip is made.
        std::optional<Cab> videoCab;
        std::optional<Cab> audioCab;
        if (exportVideo) {
            videoCab.emplace(*videoPath, Intermediate(FindScreenSaverName(base) + ".videoFile.cab"),
                             MSIManipulator::CabType::VideoFile);
        }
        if (exportAudio) {
            audioCab.emplace(*audioPath, Intermediate(FindScreenSaverName(base) + ".audioFile.cab"),
                             MSIManipulator::CabType::AudioFile);
        }
        for (const auto& installer : installers) {
            if (videoCab) {
                installer->SetCab(*videoCab);
            }
            if (audioCab) {
                installer->SetCab(*audioCab);
            }
            installer->Finished();
        }
    }
    if (macOutput) {
        const std::string name = FindScreenSaverName(base);
        // Made in the export's own folder: a zip cut short (a failed step, a
        // killed export) never has the user's name, and goes with that folder.
        ZipError error;
        if (CreateMacOSZipFromTemplate(macTemplatePath, temporaryFolder->path() + "\\", name, *audioPath, *videoPath,
                                       exportAudio, exportVideo, error)) {
            throw std::runtime_error(MacOSZipFailureText(error));
        }
        PlaceMacOSZip(Intermediate(name + ".zip"), FindOutputFolder(base) + name + ".zip");
    }
    // Last, once every other output is complete.
    if (makeScr) {
        PlaceScrFiles();
    }
}

OutputManager::~OutputManager() {
    RemoveIfExists(*videoPath);
    RemoveIfExists(*audioPath);

    // Each commits, deletes its file unless finished, and closes; in build order.
    for (auto& installer : installers) {
        installer.reset();
    }
}

// --- the road's view ----------------------------------------------------------

void OutputManagerDeleter::operator()(OutputManager* outputs) const { delete outputs; }

OutputManagerOwner MakeOutputManager(ExportParamHandler& params, exDoExportRec* exportRecord,
                                     const std::string& basePath, std::string& videoPath, std::string& audioPath) {
    return OutputManagerOwner(new OutputManager(params, exportRecord, basePath, videoPath, audioPath));
}

void PostRender(OutputManager& outputs, int exporterID, const PrSDKExportProgressSuite* progressSuite) {
    outputs.PostRender(exporterID, progressSuite);
}

void RenderFailed(OutputManager& outputs) { outputs.MediaIncomplete(); }

}  // namespace pndw
