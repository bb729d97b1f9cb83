/*
 * Builds an installer from a template database. The template is copied to a working file beside
 * the target and edited through the database member: cabinets, settings, names, licence, bitmaps
 * and GUIDs. Finished then commits the edits, reads the file back and moves it to the target.
 * Until Finished succeeds, the working copy is owned and deleted on destruction, so a failed
 * export leaves no partial installer at the target. FileToCab wraps one payload converted to a
 * cabinet and deletes that cabinet while it owns it. ApplyEdits runs the edits from the export
 * parameters in a fixed order.
 */
#include "MSIManipulator.h"

#include "Settings.h"
#include "Utf8Path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

namespace pndw {

using pndw_msiManipulation::MSIDatabase;

namespace {

// Template name of each cabinet type: File key and stream name.
struct CabNames {
    const char* fileKey;
    const char* streamName;
};

// Maps each cabinet type to the File key and the cabinet stream name the template uses. The throw
// after the switch is reached only by a value outside the enumerators.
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
        // Removal errors are ignored, because a destructor must not throw and a file that is
        // already gone needs no removal.
        std::error_code ignored;
        std::filesystem::remove(pndw_videoplayer::PathFromUtf8(path), ignored);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

private:
    std::string path;
};

// An installer already at the target is refused here when the build refuses
// it (macOS), with the build's own copy error and untouched.
void RefuseExistingTarget(const std::string& templatePath, const std::string& targetPath) {
    namespace fs = std::filesystem;
    std::error_code error;
    // Uses symlink_status rather than status, so a link at the target counts as present even when
    // it points nowhere.
    if (fs::symlink_status(pndw_videoplayer::PathFromUtf8(targetPath), error).type() != fs::file_type::not_found &&
        MSIManipulator::RefusesExistingTarget()) {
        MSIManipulator::FileCopy(templatePath, targetPath);  // throws: the target exists
        // Reached only if FileCopy returned. TemplateCopyFailed always throws, so the function
        // never returns after a refusal.
        MSIManipulator::TemplateCopyFailed("the file exists");
    }
}

// The template copied to a new file beside the target, "<folder>/.<name>.<six
// random letters>", created exclusively (never an existing file or a link):
// lets the database member open the copy in the constructor's initializer
// list.
std::string CopiedTemplate(const std::string& templatePath, const std::string& targetPath) {
    namespace fs = std::filesystem;
    RefuseExistingTarget(templatePath, targetPath);
    const fs::path target = pndw_videoplayer::PathFromUtf8(targetPath);
    std::random_device seed;
    // Seeded from random_device, so each run draws a fresh sequence. A name already taken makes
    // CopyToNewFile return false, and another name is drawn.
    std::mt19937 generator(seed());
    std::uniform_int_distribution<int> letter('a', 'z');
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix(6, 'a');
        for (char& c : suffix) {
            c = static_cast<char>(letter(generator));
        }
        std::u8string name = u8".";
        name += target.filename().u8string();
        name += u8'.';
        name += std::u8string(suffix.begin(), suffix.end());
        // For example, target "/out/Saver.msi" with suffix "qwerty" gives
        // "/out/.Saver.msi.qwerty". It is built as a u8string so a non-ASCII name keeps its UTF-8
        // bytes in the std::string.
        const std::u8string working = (target.parent_path() / name).u8string();
        const std::string workingPath(working.begin(), working.end());
        if (MSIManipulator::CopyToNewFile(templatePath, workingPath)) {
            return workingPath;
        }
    }
    // After 100 names that were all taken, the export fails with the template copy error.
    MSIManipulator::TemplateCopyFailed("no free temporary name beside " + targetPath);
}

// The template copied to the working path the caller chose.
std::string CopiedTemplateTo(const std::string& templatePath, const std::string& targetPath,
                             const std::string& workingPath) {
    RefuseExistingTarget(templatePath, targetPath);
    // The caller's path has to be new: an existing file there is refused rather than overwritten.
    if (!MSIManipulator::CopyToNewFile(templatePath, workingPath)) {
        MSIManipulator::TemplateCopyFailed("the file exists");
    }
    return workingPath;
}

}  // namespace

// Always throws; errorCode is appended to the message as given.
void MSIManipulator::TemplateCopyFailed(const std::string& errorCode) {
    throw std::runtime_error(std::string("Couldn't copy the template msi file.\n\t") +
                             "If this problem persists, try repairing or reinstalling the plugin \n\t" +
                             "Error Code: " + errorCode);
}

const char* MSIManipulator::FileKeyOf(CabType type) { return NamesOf(type).fileKey; }

// --- FileToCab -------------------------------------------------------------

MSIManipulator::FileToCab::FileToCab(std::string sourcePath, std::string cabPath, CabType cabType)
    : sourcePath(std::move(sourcePath)), cabPath(std::move(cabPath)), cabType(cabType), fileKey(FileKeyOf(cabType)) {
    // Uses this-> because the parameters of the same names were moved from. ConvertFileToCab
    // writes the cabinet, and its result is kept as the size the Set...Cab methods later write
    // into the database.
    size = MSIDatabase::ConvertFileToCab(this->sourcePath, this->cabPath, fileKey);
}

MSIManipulator::FileToCab::~FileToCab() {
    // Only the owner deletes the cabinet; a moved-from object has ownsCab false.
    if (ownsCab) {
        std::error_code ignored;
        std::filesystem::remove(pndw_videoplayer::PathFromUtf8(cabPath), ignored);
    }
}

// std::exchange hands ownership to the new object and clears it in the old one, so the cabinet is
// deleted once.
MSIManipulator::FileToCab::FileToCab(FileToCab&& other) noexcept
    : sourcePath(std::move(other.sourcePath)),
      cabPath(std::move(other.cabPath)),
      size(other.size),
      cabType(other.cabType),
      fileKey(std::move(other.fileKey)),
      ownsCab(std::exchange(other.ownsCab, false)) {}

// --- construction and lifetime -----------------------------------------------

MSIManipulator::MSIManipulator(const std::string& templatePath, const std::string& targetPath)
    : msiPath(targetPath),
      working(CopiedTemplate(templatePath, targetPath)),
      database(working.path),
      replaceTarget(!RefusesExistingTarget()) {}

// Works like the two-argument constructor but copies the template to workingPath instead of a
// random name beside the target. The database opens working.path, so it relies on working being
// initialized first. replaceTarget records whether MoveIntoPlace may overwrite the target.
MSIManipulator::MSIManipulator(const std::string& templatePath, const std::string& targetPath,
                               const std::string& workingPath)
    : msiPath(targetPath),
      working(CopiedTemplateTo(templatePath, targetPath, workingPath)),
      database(working.path),
      replaceTarget(!RefusesExistingTarget()) {}

// A finished installer was committed once and is in place; committing it
// again could only make the library replace the good file, and a failure
// there would take it away. An unfinished one is simply deleted.
MSIManipulator::~MSIManipulator() = default;

MSIManipulator::OwnedFile::~OwnedFile() {
    // Deletes the working copy unless Finished marked it kept; removal errors are ignored.
    if (!keep) {
        std::error_code ignored;
        std::filesystem::remove(pndw_videoplayer::PathFromUtf8(path), ignored);
    }
}

void MSIManipulator::Finished() {
    try {
        // Commit writes the edits. WrittenStreams is read next, while the database is still open.
        database.Commit();
        const auto streams = database.WrittenStreams();
        // Closed before the read-back and the rename: an open database file
        // cannot be renamed on Windows. No edit follows.
        database.Close();
        // Reads the saved file back to check the product name and the written streams before
        // anything reaches the target.
        MSIDatabase::CheckSavedFile(working.path, productName, streams);
        MoveIntoPlace();
    } catch (const std::exception& error) {
        throw std::runtime_error("Couldn't save the installer " + msiPath + "\n\t" + error.what() +
                                 "\n\tCheck that the disk has free space and retry the export.");
    }
    // Set only after the move succeeded.
    working.keep = true;
    finished = true;
}

// Renamed without replacing anything where the build refuses an existing
// target (a file that appeared there during the export is the user's and
// stays); over the earlier installer where the build replaces it.
void MSIManipulator::MoveIntoPlace() {
    namespace fs = std::filesystem;
    using pndw_videoplayer::PathFromUtf8;
    const fs::path from = PathFromUtf8(working.path);
    const fs::path to = PathFromUtf8(msiPath);
    std::error_code error;
    // Where replacing is allowed, ReplaceTarget performs the whole move.
    if (replaceTarget) {
        ReplaceTarget(working.path, msiPath);
        return;
    }
    // A hard link fails when the target exists, so a file there is never replaced. Linking and
    // then removing the working name moves the file without overwriting anything.
    fs::create_hard_link(from, to, error);
    if (!error) {
        // The installer is already in place through the link, and the result of removing the
        // working name is not checked.
        fs::remove(from, error);
        return;
    }
    // Falls back to rename only when the link failed for a reason other than an existing file and
    // nothing is at the target, since rename would replace an existing file.
    if (error != std::errc::file_exists && !fs::exists(fs::symlink_status(to))) {
        // A file system without hard links.
        error.clear();
        fs::rename(from, to, error);
        if (!error) {
            return;
        }
    }
    // Reached by a link failure with the target present or by a failed rename; the message is that
    // of the last error.
    throw std::runtime_error("Couldn't move it into place: " + error.message());
}

void MSIManipulator::RemoveIfExists(const std::string& path) {
    // Removes the path only if it opens for reading; a removal error is ignored.
    if (std::ifstream(pndw_videoplayer::PathFromUtf8(path), std::ios::binary).is_open()) {
        std::error_code ignored;
        std::filesystem::remove(pndw_videoplayer::PathFromUtf8(path), ignored);
    }
}

// --- cabinets ------------------------------------------------------------------

void MSIManipulator::SetCab(const FileToCab& cab) {
    // Dispatches on the type stored in the FileToCab; the throw covers only values outside the
    // enumerators.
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
    // The stream name, the File row key and the hash key must all match what the template defines
    // for this cabinet.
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
    // Engine and library cabinets set the size through ChangeOutputFileSize, while the audio and
    // video cabinets use ChangeFileInfo.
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
    // Starts from default settings. At least one video entry is ensured so that element 0 can be
    // written.
    pndw_videoplayer::Settings settings;
    settings.audioSettings.playAudio = playAudioByDefault;
    settings.audioSettings.hasAudio = exportAudio;
    if (settings.videoSettings.empty()) {
        settings.videoSettings.emplace_back();
    }
    settings.videoSettings[0].hasVideo = exportVideo;
    settings.videoSettings[0].playVideo = exportVideo;

    // Created before SaveFile so the settings file is removed when the function leaves, including
    // when saving or converting throws.
    const TemporaryFile settingsFile(path);
    settings.SaveFile(path);
    ConverSettingFileToCab(path);
}

void MSIManipulator::ConverSettingFileToCab(const std::string& path) {
    // Replaces the last four characters with ".cab", so "x.tmp" becomes "x.cab". A path shorter
    // than four characters becomes ".cab".
    const std::string cabPath = path.substr(0, path.size() >= 4 ? path.size() - 4 : 0) + ".cab";
    database.ChangeCabFile(path, cabPath, "settingsFile.cab", "settingsFile", "settings.json");
}

// --- names, licence, bitmaps ---------------------------------------------------------

void MSIManipulator::SetProductName(const std::string& name) {
    database.SetProductName(name);
    // Kept for the read-back check in Finished.
    productName = name;
}

void MSIManipulator::SetManufatererName(const std::string& name) { database.SetManufactuererName(name); }

void MSIManipulator::SetLicense(const std::string& rtfPath) { database.SetLicenseTextFromFilePath(rtfPath); }

void MSIManipulator::DisableLicense() { database.DisableEULA(); }

void MSIManipulator::CheckFileExists(const std::string& path, const std::string& what) {
    // The first check only proves the path opens for reading. The size and kind of file are
    // checked separately below.
    if (!std::ifstream(pndw_videoplayer::PathFromUtf8(path), std::ios::binary).is_open()) {
        throw std::runtime_error("Couldn't open " + what + "\n\t" +
                                 "Try checking that the file exists and is not open in another program.\n\t" +
                                 "If you typed in the file path manually, try using the browse button.\n\t" +
                                 "File: " + path);
    }
    // A folder opens for reading too, and a device never ends.
    if (!MSIDatabase::IsUsableInputFile(path)) {
        // The message states the 16 MiB limit that IsUsableInputFile is checked against.
        throw std::runtime_error("Couldn't use " + what + "\n\t" +
                                 "It must be a file of at most 16 MiB.\n\t" +
                                 "Try choosing the file again with the browse button.\n\t" +
                                 "File: " + path);
    }
}

void MSIManipulator::SetBannerImage(const std::string& bmpPath) {
    CheckFileExists(bmpPath, "the banner image");
    // The Binary row name the template uses for the banner bitmap; the dialog bitmap below uses
    // its own row.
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
    // Product and package codes are fresh for every database. Only the version, the upgrade code
    // and the component ids come from the series.
    database.SetMSIProperty("ProductCode", MSIDatabase::CreateGUIDString());
    database.SetPackageCode(MSIDatabase::CreateGUIDString());
    const auto& [version, upgradeCode] = guids.GetVersionAndUpgradeCode();
    database.SetVersioning(upgradeCode, version);
    for (const auto& component : guids.GetComponents()) {
        // Each component is passed as its (key, GUID) tuple.
        database.SetComponentGUID(component);
    }
}

// --- the edits before rendering ---------------------------------------------------

void MSIManipulator::ApplyEdits(std::span<const FileToCab> engineCabs, const ExportParamHandler& params,
                                const std::string& settingsPath, const std::string& screenSaverName,
                                bool exportVideo, bool exportAudio) {
    // Engine cabinets go in first, then the settings, names, licence, GUIDs and images.
    for (const FileToCab& cab : engineCabs) {
        SetCab(cab);
    }
    SetSettings(settingsPath, exportVideo, exportAudio, params.playAudioByDefault);
    // An empty product name falls back to the screen saver name, and an empty author falls back to
    // "You".
    SetProductName(params.productName.empty() ? screenSaverName : params.productName);
    SetManufatererName(params.authorName.empty() ? "You" : params.authorName);
    if (params.includeEULA) {
        SetLicense(params.eulaPath);
    } else {
        DisableLicense();
    }
    // An update file is loaded, its version raised and written into the database, and only then
    // saved back. A failure before the save leaves the update file unchanged.
    if (params.loadGUIDs) {
        LoadGUIDsFromFile(params.guidsPath);
        IncrementVersion();
        SetGUIDS();
        SaveGUIDSToFile(params.guidsPath);
    } else {
        // Without an update file, a new series starting at 1.0.0 is made and never saved.
        CreateNewGUIDS();
        SetGUIDS();
    }
    // Each image is checked when it is set, so a missing bitmap throws here and the unfinished
    // installer is not kept.
    if (params.customBanner) {
        SetBannerImage(params.bannerPath);
    }
    if (params.customDialog) {
        SetDialogImage(params.dialogPath);
    }
}

}  // namespace pndw
