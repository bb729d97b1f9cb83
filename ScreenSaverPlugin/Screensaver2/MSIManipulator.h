#pragma once
// One installer of one screen saver, made from a per-language template
// installer database: the template is copied to a fresh temporary name beside
// the target path (or to a working path the caller gives), the copy is opened
// and edited (engines, SDL2, settings file, names, licence, GUIDs, bitmaps,
// then the media after rendering).
// Finished commits it once, reads it back and only then renames it to the
// target path, so an installer under its final name is always complete: a
// full disk or a library that saved less than it said cannot leave a broken
// or unedited installer behind a success. An installer never finished is
// deleted when this object goes away, so a failed export leaves none.
//
// Every file enters the database as a one-file uncompressed cabinet stored in
// a stream and referenced by its File row.

#include "ExportParamHandler.h"
#include "MSIDatabase.h"
#include "MSIGUIDS.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace pndw {

class MSIManipulator {
public:
    // Which file a cabinet carries. The template names each one by a File key
    // (also the file's name inside its cabinet) and a stream name.
    enum class CabType {
        AudioFile = 1,  // "audioFile", stream "audioFile.cab"
        VideoFile = 2,  // "videoFile", stream "videoFile.cab"
        Engine32 = 3,   // "screenSaverFile32", stream "thrity2Bit.cab"
        Engine64 = 4,   // "screenSaverFile64", stream "sixty4Bit.cab"
        SDL64 = 5,      // "SDL64Bitdll", stream "sdl64.cab"
        SDL32 = 6,      // "SDL32Bitdll", stream "sdl32.cab"
    };

    // The File key of a cabinet type (also its name inside the cabinet).
    static const char* FileKeyOf(CabType type);

    // A cabinet prepared for one source file, shared by every installer
    // database of an export. Constructing it writes the cabinet at cabPath at
    // once; destroying it deletes that file. Movable (the moved-from object
    // then deletes nothing), not copyable.
    class FileToCab {
    public:
        // Throws std::runtime_error ("Can't open file: " + path) when the
        // source does not open or the cabinet cannot be created.
        FileToCab(std::string sourcePath, std::string cabPath, CabType cabType);
        ~FileToCab();
        FileToCab(FileToCab&& other) noexcept;
        FileToCab(const FileToCab&) = delete;
        FileToCab& operator=(const FileToCab&) = delete;
        FileToCab& operator=(FileToCab&&) = delete;

        std::string sourcePath;
        std::string cabPath;
        std::uint32_t size = 0;  // the source's size as written into the cabinet
        CabType cabType;
        std::string fileKey;

    private:
        bool ownsCab = true;
    };

    // Copies templatePath to a new temporary file beside targetPath and opens
    // the copy. A copy that fails or cannot be opened is removed again. An
    // installer already at targetPath meets the build's FileCopy: refused on
    // macOS ("Couldn't copy the template msi file.", untouched), replaced on
    // Windows once this installer is finished.
    MSIManipulator(const std::string& templatePath, const std::string& targetPath);
    // The same with the working file at `workingPath`, a new file (an existing
    // one is refused as a failed copy) on the target's file system, so that
    // it can be moved into place. The database library makes its own scratch
    // files beside it, so a caller that keeps them in a folder of its own
    // names nothing beside the target but the target itself.
    MSIManipulator(const std::string& templatePath, const std::string& targetPath, const std::string& workingPath);
    // Deletes the temporary file of an installer that was never finished;
    // commits nothing.
    ~MSIManipulator();
    MSIManipulator(const MSIManipulator&) = delete;
    MSIManipulator& operator=(const MSIManipulator&) = delete;

    // Throws "Couldn't copy the template msi file. ..." when the copy fails.
    // Each build copies its own way: the macOS build refuses an existing
    // target (an earlier installer is never overwritten), the Windows build
    // replaces it.
    static void FileCopy(const std::string& source, const std::string& target);
    // True where FileCopy refuses an existing target (macOS), false where it
    // replaces it (Windows): an export then refuses, or in the end replaces,
    // an installer already at its target.
    static bool RefusesExistingTarget();
    // Copies source to target, a new file made exclusively (never over an
    // existing file or through a link). Answers false, copying nothing, when
    // something is already at target. Any other failure removes what the copy
    // began and throws the copy text with the build's own error code: the
    // system's description on macOS, the system error number on Windows.
    static bool CopyToNewFile(const std::string& source, const std::string& target);
    // Renames the finished working file `from` to `to` over what is there,
    // where the build replaces an existing target (Windows): in one move on
    // one volume, never a copy that a kill could leave half-made under the
    // user's name. Throws "Couldn't move it into place: " and the system's
    // text.
    static void ReplaceTarget(const std::string& from, const std::string& to);
    // Throws "Couldn't copy the template msi file. ..." ending with
    // "Error Code: " + errorCode.
    [[noreturn]] static void TemplateCopyFailed(const std::string& errorCode);

    // Puts the cabinet in by its type (one of the six typed setters).
    void SetCab(const FileToCab& cab);

    // Typed setters: the stream is inserted from the cabinet, then the File
    // row updated. The media get a fresh short name and their size; the
    // engines and SDL2 libraries only their size.
    void SetAudioFileCab(const FileToCab& cab);
    void SetAudioFileCab(const std::string& cabPath, const std::string& sourcePath, std::uint32_t size);
    void SetVideoFielCab(const FileToCab& cab);
    void SetVideoFileCab(const std::string& cabPath, const std::string& sourcePath, std::uint32_t size);
    void SetEngine32Cab(const FileToCab& cab);
    void SetEngine32Cab(const std::string& cabPath, const std::string& sourcePath, std::uint32_t size);
    void SetEngine64Cab(const FileToCab& cab);
    void SetEngine64Cab(const std::string& cabPath, const std::string& sourcePath, std::uint32_t size);
    void SetSDL64Cab(const FileToCab& cab);
    void SetSDL64Cab(const std::string& cabPath, const std::string& sourcePath, std::uint32_t size);
    void SetSDL32Cab(const FileToCab& cab);
    void SetSDL32Cab(const std::string& cabPath, const std::string& sourcePath, std::uint32_t size);

    // Writes the engine's settings file at `path` (export base + ".json"),
    // puts it in as "settings.json" and deletes it again (also on failure).
    void SetSettings(const std::string& path, bool exportVideo, bool exportAudio, bool playAudioByDefault);
    // The settings file's cabinet is the path without its last 4 characters
    // and ".cab" (/a/b/Clip.json -> /a/b/Clip..cab), deleted again.
    void ConverSettingFileToCab(const std::string& path);

    void SetProductName(const std::string& name);
    void SetManufatererName(const std::string& name);
    void SetLicense(const std::string& rtfPath);
    void DisableLicense();

    void CreateNewGUIDS();
    void LoadGUIDsFromFile(const std::string& path);
    void IncrementVersion();
    void SaveGUIDSToFile(const std::string& path);
    // New product and package codes, then the series' version, upgrade code
    // and the seven component ids.
    void SetGUIDS();

    void SetBannerImage(const std::string& bmpPath);
    void SetDialogImage(const std::string& bmpPath);
    // Throws "Couldn't open " + what + ... when the file cannot be read.
    static void CheckFileExists(const std::string& path, const std::string& what);

    // Everything of the installer that does not need the media, in its fixed
    // order: the engine and SDL2 cabinets (in the order given), the settings
    // file at settingsPath, the product name (the screen saver name when the
    // snapshot has none), the manufacturer ("You" when none), the licence or
    // its removal, the GUID series, the custom bitmaps.
    void ApplyEdits(std::span<const FileToCab> engineCabs, const ExportParamHandler& params,
                    const std::string& settingsPath, const std::string& screenSaverName, bool exportVideo,
                    bool exportAudio);

    // Completes the installer: commits it once, reads the saved file back
    // (product name, every stream put in, at its size) and renames it to the
    // target path. Any failure throws "Couldn't save the installer " + target
    // path + the cause, and the temporary file is deleted with this object.
    void Finished();

    static void RemoveIfExists(const std::string& path);

    // Where the installer goes once finished.
    const std::string& TargetPath() const { return msiPath; }
    // The file the database is built in until Finished renames it.
    const std::string& WorkingPath() const { return working.path; }

private:
    // A file this object made; deleted when it goes unless kept.
    struct OwnedFile {
        std::string path;
        bool keep = false;
        explicit OwnedFile(std::string path) : path(std::move(path)) {}
        ~OwnedFile();
        OwnedFile(const OwnedFile&) = delete;
        OwnedFile& operator=(const OwnedFile&) = delete;
    };

    void MoveIntoPlace();

    std::string msiPath;
    // Declared before the database: the library lets go of the file first.
    OwnedFile working;
    pndw_msiManipulation::MSIDatabase database;
    MSIGUIDS guids;
    std::optional<std::string> productName;  // as set, for the read-back
    bool replaceTarget = false;  // the build's FileCopy accepted an existing target
    bool finished = false;
};

}  // namespace pndw
