#include "MSIManipulator.h"

#include "Settings.h"
#include "Utf8Path.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <utility>

namespace pndw {

using pndw_msiManipulation::MSIDatabase;

namespace {

// Template name of each cabinet type: File key and stream name.
struct CabNames {
    const char* fileKey;
    const char* streamName;
};

CabNames NamesOf(MSIManipulator::CabType type) {
    switch (type) {
        case MSIManipulator::CabType::AudioFile: return {"audioFile", "audioFile.cab"};
        case MSIManipulator::CabType::VideoFile: return {"videoFile", "videoFile.cab"};
        case MSIManipulator::CabType::Engine32: return {"screenSaverFile32", "thrity2Bit.cab"};
        case MSIManipulator::CabType::Engine64: return {"screenSaverFile64", "sixty4Bit.cab"};
        case MSIManipulator::CabType::SDL64: return {"SDL64Bitdll", "sdl64.cab"};
        case MSIManipulator::CabType::SDL32: return {"SDL32Bitdll", "sdl32.cab"};
    }
    throw std::invalid_argument("unknown cabinet type " + std::to_string(static_cast<int>(type)));
}

// Deletes a temporary file when the scope ends, also by an exception.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path(std::move(path)) {}
    ~TemporaryFile() {
        std::error_code ignored;
        std::filesystem::remove(pndw_videoplayer::PathFromUtf8(path), ignored);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

private:
    std::string path;
};

// The target path, once the template has been copied there: lets the
// database member open the copy in the constructor's initializer list.
const std::string& CopiedTemplate(const std::string& templatePath, const std::string& targetPath) {
    MSIManipulator::FileCopy(templatePath, targetPath);
    return targetPath;
}

}  // namespace

const char* MSIManipulator::FileKeyOf(CabType type) { return NamesOf(type).fileKey; }

// --- FileToCab -------------------------------------------------------------

MSIManipulator::FileToCab::FileToCab(std::string sourcePath, std::string cabPath, CabType cabType)
    : sourcePath(std::move(sourcePath)), cabPath(std::move(cabPath)), cabType(cabType), fileKey(FileKeyOf(cabType)) {
    size = MSIDatabase::ConvertFileToCab(this->sourcePath, this->cabPath, fileKey);
}

MSIManipulator::FileToCab::~FileToCab() {
    if (ownsCab) {
        std::error_code ignored;
        std::filesystem::remove(pndw_videoplayer::PathFromUtf8(cabPath), ignored);
    }
}

MSIManipulator::FileToCab::FileToCab(FileToCab&& other) noexcept
    : sourcePath(std::move(other.sourcePath)),
      cabPath(std::move(other.cabPath)),
      size(other.size),
      cabType(other.cabType),
      fileKey(std::move(other.fileKey)),
      ownsCab(std::exchange(other.ownsCab, false)) {}

// --- construction and lifetime -----------------------------------------------

MSIManipulator::MSIManipulator(const std::string& templatePath, const std::string& targetPath)
    : msiPath(targetPath), database(CopiedTemplate(templatePath, targetPath)) {}

MSIManipulator::~MSIManipulator() {
    try {
        database.Commit();
    } catch (const std::exception& error) {
        // An unfinished database is deleted below anyway; a finished one was
        // already committed by Finished, so this second commit failing leaves
        // that good copy in place. Either way the export's result stands.
        if (finished) {
            std::cerr << "Couldn't commit installer " << msiPath << ": " << error.what() << '\n';
        }
    }
    if (!finished) {
        // Closed first: a database file still open cannot be deleted on
        // Windows.
        database.Close();
        RemoveIfExists(msiPath);
    }
}

void MSIManipulator::Finished() {
    database.Commit();
    finished = true;
}

void MSIManipulator::RemoveIfExists(const std::string& path) {
    if (std::ifstream(pndw_videoplayer::PathFromUtf8(path), std::ios::binary).is_open()) {
        std::error_code ignored;
        std::filesystem::remove(pndw_videoplayer::PathFromUtf8(path), ignored);
    }
}

// --- cabinets ------------------------------------------------------------------

void MSIManipulator::SetCab(const FileToCab& cab) {
    switch (cab.cabType) {
        case CabType::AudioFile: SetAudioFileCab(cab); return;
        case CabType::VideoFile: SetVideoFielCab(cab); return;
        case CabType::Engine32: SetEngine32Cab(cab); return;
        case CabType::Engine64: SetEngine64Cab(cab); return;
        case CabType::SDL64: SetSDL64Cab(cab); return;
        case CabType::SDL32: SetSDL32Cab(cab); return;
    }
    throw std::invalid_argument("unknown cabinet type " + std::to_string(static_cast<int>(cab.cabType)));
}

void MSIManipulator::SetAudioFileCab(const FileToCab& cab) { SetAudioFileCab(cab.cabPath, cab.sourcePath, cab.size); }
void MSIManipulator::SetAudioFileCab(const std::string& cabPath, const std::string& sourcePath, std::uint32_t size) {
    database.replaceCabFile("audioFile.cab", cabPath);
    database.ChangeFileInfo("audioFile", "audioFile", size);
    database.ChangeFileHash(sourcePath, "audioFile");
}

void MSIManipulator::SetVideoFielCab(const FileToCab& cab) { SetVideoFileCab(cab.cabPath, cab.sourcePath, cab.size); }
void MSIManipulator::SetVideoFileCab(const std::string& cabPath, const std::string& sourcePath, std::uint32_t size) {
    database.replaceCabFile("videoFile.cab", cabPath);
    database.ChangeFileInfo("videoFile", "videoFile", size);
    database.ChangeFileHash(sourcePath, "videoFile");
}

void MSIManipulator::SetEngine32Cab(const FileToCab& cab) { SetEngine32Cab(cab.cabPath, cab.sourcePath, cab.size); }
void MSIManipulator::SetEngine32Cab(const std::string& cabPath, const std::string& sourcePath, std::uint32_t size) {
    database.replaceCabFile("thrity2Bit.cab", cabPath);
    database.ChangeOutputFileSize("screenSaverFile32", size);
    database.ChangeFileHash(sourcePath, "screenSaverFile32");
}

void MSIManipulator::SetEngine64Cab(const FileToCab& cab) { SetEngine64Cab(cab.cabPath, cab.sourcePath, cab.size); }
void MSIManipulator::SetEngine64Cab(const std::string& cabPath, const std::string& sourcePath, std::uint32_t size) {
    database.replaceCabFile("sixty4Bit.cab", cabPath);
    database.ChangeOutputFileSize("screenSaverFile64", size);
    database.ChangeFileHash(sourcePath, "screenSaverFile64");
}

void MSIManipulator::SetSDL64Cab(const FileToCab& cab) { SetSDL64Cab(cab.cabPath, cab.sourcePath, cab.size); }
void MSIManipulator::SetSDL64Cab(const std::string& cabPath, const std::string& sourcePath, std::uint32_t size) {
    database.replaceCabFile("sdl64.cab", cabPath);
    database.ChangeOutputFileSize("SDL64Bitdll", size);
    database.ChangeFileHash(sourcePath, "SDL64Bitdll");
}

void MSIManipulator::SetSDL32Cab(const FileToCab& cab) { SetSDL32Cab(cab.cabPath, cab.sourcePath, cab.size); }
void MSIManipulator::SetSDL32Cab(const std::string& cabPath, const std::string& sourcePath, std::uint32_t size) {
    database.replaceCabFile("sdl32.cab", cabPath);
    database.ChangeOutputFileSize("SDL32Bitdll", size);
    database.ChangeFileHash(sourcePath, "SDL32Bitdll");
}

// --- settings file -------------------------------------------------------------

void MSIManipulator::SetSettings(const std::string& path, bool exportVideo, bool exportAudio,
                                 bool playAudioByDefault) {
    pndw_videoplayer::Settings settings;
    settings.audioSettings.playAudio = playAudioByDefault;
    settings.audioSettings.hasAudio = exportAudio;
    if (settings.videoSettings.empty()) {
        settings.videoSettings.emplace_back();
    }
    settings.videoSettings[0].hasVideo = exportVideo;
    settings.videoSettings[0].playVideo = exportVideo;

    const TemporaryFile settingsFile(path);
    settings.SaveFile(path);
    ConverSettingFileToCab(path);
}

void MSIManipulator::ConverSettingFileToCab(const std::string& path) {
    const std::string cabPath = path.substr(0, path.size() >= 4 ? path.size() - 4 : 0) + ".cab";
    database.ChangeCabFile(path, cabPath, "settingsFile.cab", "settingsFile", "settings.json");
}

// --- names, licence, bitmaps ---------------------------------------------------------

void MSIManipulator::SetProductName(const std::string& name) { database.SetProductName(name); }

void MSIManipulator::SetManufatererName(const std::string& name) { database.SetManufactuererName(name); }

void MSIManipulator::SetLicense(const std::string& rtfPath) { database.SetLicenseTextFromFilePath(rtfPath); }

void MSIManipulator::DisableLicense() { database.DisableEULA(); }

void MSIManipulator::CheckFileExists(const std::string& path, const std::string& what) {
    if (!std::ifstream(pndw_videoplayer::PathFromUtf8(path), std::ios::binary).is_open()) {
        throw std::runtime_error("Couldn't open " + what + "\n\t" +
                                 "Try checking that the file exists and is not open in another program.\n\t" +
                                 "If you typed in the file path manually, try using the browse button.\n\t" +
                                 "File: " + path);
    }
}

void MSIManipulator::SetBannerImage(const std::string& bmpPath) {
    CheckFileExists(bmpPath, "the banner image");
    database.SetBinaryFromFilePath("WixUI_Bmp_Banner", bmpPath);
}

void MSIManipulator::SetDialogImage(const std::string& bmpPath) {
    CheckFileExists(bmpPath, "the dialog image");
    database.SetBinaryFromFilePath("WixUI_Bmp_Dialog", bmpPath);
}

// --- GUIDs -------------------------------------------------------------------------

void MSIManipulator::CreateNewGUIDS() { guids.CreateNew(); }

void MSIManipulator::LoadGUIDsFromFile(const std::string& path) { guids.LoadFromFile(path); }

void MSIManipulator::IncrementVersion() { guids.IncrementVersion(); }

void MSIManipulator::SaveGUIDSToFile(const std::string& path) { guids.SaveToFile(path); }

void MSIManipulator::SetGUIDS() {
    database.SetMSIProperty("ProductCode", MSIDatabase::CreateGUIDString());
    database.SetPackageCode(MSIDatabase::CreateGUIDString());
    const auto& [version, upgradeCode] = guids.GetVersionAndUpgradeCode();
    database.SetVersioning(upgradeCode, version);
    for (const auto& component : guids.GetComponents()) {
        database.SetComponentGUID(component);
    }
}

// --- the edits before rendering ---------------------------------------------------

void MSIManipulator::ApplyEdits(std::span<const FileToCab> engineCabs, const ExportParamHandler& params,
                                const std::string& settingsPath, const std::string& screenSaverName,
                                bool exportVideo, bool exportAudio) {
    for (const FileToCab& cab : engineCabs) {
        SetCab(cab);
    }
    SetSettings(settingsPath, exportVideo, exportAudio, params.playAudioByDefault);
    SetProductName(params.productName.empty() ? screenSaverName : params.productName);
    SetManufatererName(params.authorName.empty() ? "You" : params.authorName);
    if (params.includeEULA) {
        SetLicense(params.eulaPath);
    } else {
        DisableLicense();
    }
    if (params.loadGUIDs) {
        LoadGUIDsFromFile(params.guidsPath);
        IncrementVersion();
        SetGUIDS();
        SaveGUIDSToFile(params.guidsPath);
    } else {
        CreateNewGUIDS();
        SetGUIDS();
    }
    if (params.customBanner) {
        SetBannerImage(params.bannerPath);
    }
    if (params.customDialog) {
        SetDialogImage(params.dialogPath);
    }
}

}  // namespace pndw
