#pragma once
// The outputs of one export: names every file, checks the resources inside
// the plug-in bundle, copies the engine builds to the raw .scr files, builds
// one installer database per selected language up to its media, lays out the
// macOS package folder (into which the media paths are redirected so the
// encoders write straight into it), completes all of them after rendering, and
// cleans up.
//
// Lifecycle, on the host's export thread: constructed after the parameter
// snapshot and before any encoder; PostRender once both media files are
// complete; destroyed before the export call returns, also when anything in
// between threw. The destructor removes the intermediate media and the package
// folder; an installer that was never finished deletes its working file. An
// export that fails at any point (the constructor included) leaves the output
// folder as it was: what it made there (language folders, finished
// installers, the archive) goes again, and the raw .scr files are built aside
// and put in place only once every output is complete.
//
// Intermediate files (engine, SDL2, settings and media cabinets, the
// settings file, the media, the macOS package folder, the raw .scr files,
// the installers while they are built, the archive while it is made, the
// database library's and the zip tool's scratch files) live only in the
// export's own temporary folder inside the output folder, under short names
// of the export's own, never under names of the user's: that folder is made
// exclusively, removed with the output manager, and removed by the next
// export of the same name when an export could not remove it
// (ExportWorkFolder.h). An output takes its name in the output folder in one
// rename once it is whole, so an export killed at any moment leaves each
// output either as it was or finished, and nothing the next export has to
// ask about. Every path handed to a tool is absolute.

#include "ExportParamHandler.h"
#include "ExportWorkFolder.h"
#include "MSIManipulator.h"

#include "cocoa/FileManager.h"
#include "cocoa/Task.h"
#include "cocoa/URL.h"
#include "exporter_sdk/ExporterSDK.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pndw {

// The timer target that pulses the host's progress bar while a packing tool
// runs, and stops the tool when the host asks the export to stop. Lives for
// one packing, on the export thread.
class TaskListenter {
public:
    // Result of the progress call while the host holds the export paused: the
    // tool goes on, the pause is not waited out.
    static constexpr prResult kExportPaused = static_cast<prResult>(0x8003000F);

    TaskListenter(const PrSDKExportProgressSuite* exportProgressSuite, int exporterID, float currentProgress,
                  cocoa::Task* task);

    // One tick: progress += 0.02 (back to 0 once it reaches 1), reported to the
    // host; any answer but "go on" and "paused" terminates the task, again at
    // every later tick until it has exited.
    void timerFireMethod();
    // The tool's output is not read.
    void outData() {}

    float progress() const { return progress_; }
    // True once the host asked to stop and the task was told to terminate.
    bool stopRequested() const { return stopRequested_; }

private:
    const PrSDKExportProgressSuite* suite_;
    float progress_;
    cocoa::Task* task_;  // not owned; outlives the listener
    int exporterID_;
    bool stopRequested_ = false;
};

// Shows one message in an alert with the single button "Ok" (Return), modally.
class AlertDisplayer {
public:
    explicit AlertDisplayer(std::string message) : message_(std::move(message)) {}
    // Main thread only.
    void displayAlert() const;
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

class OutputManager {
public:
    // The plug-in's bundle resources, found in the resource folder of the
    // bundle that holds this code (ScreenSaverMac.bundle/Contents/Resources).
    struct BundledURLS {
        cocoa::URL installerApp;       // "Hatchway.app"
        cocoa::URL saverBundle;        // "Driftreel.saver"
        cocoa::URL installerTemplate;  // "ScreenSaverInstaller.txt": required, never read
        cocoa::URL engine32URL;        // "engine32.txt"
        cocoa::URL engine64URL;        // "engine64.txt"
        cocoa::URL sdl32URL;           // "sdl32.txt"
        cocoa::URL sdl64URL;           // "sdl64.txt"
        cocoa::URL engine32SCRURL;     // "engine32SCR.txt"
        cocoa::URL engine64SCRURL;     // "engine64SCR.txt"
        std::vector<cocoa::URL> languageTemplates;  // "<language id>.txt", by language index

        // The file-system path of a URL.
        static std::string ToString(const cocoa::URL& url);
    };

    // Prepares every output (see the file comment) and, for macOS output,
    // rewrites videoPath and audioPath into the package's saver data folder.
    // The snapshot, the record and the three strings must outlive this object.
    // Throws std::runtime_error with the product's texts, or
    // UserCancelException when the user declines to replace the package folder.
    OutputManager(ExportParamHandler& params, exDoExportRec* exportRecord, const std::string& basePath,
                  std::string& videoPath, std::string& audioPath);
    ~OutputManager();
    OutputManager(const OutputManager&) = delete;
    OutputManager& operator=(const OutputManager&) = delete;

    // Completes the outputs once both media files are written: raw .scr
    // tails, media cabinets of every installer database (which are then
    // finished), the macOS archive and the "How to use" note. A packing tool
    // that fails on its own throws std::runtime_error naming the archive and
    // the tool's exit status; a tool stopped because the host asked to stop
    // does not.
    void PostRender(int exporterID, const PrSDKExportProgressSuite* progressSuite);

    // Every bundle resource, in table order, then the 37 language templates;
    // the first one missing throws its message.
    static std::unique_ptr<BundledURLS> GetBundledURLS();

    // Last component of the path's file URL. Throws
    // "Destination path is not a valid filepath: " + path when no URL can be made.
    static std::string FindScreenSaverName(const std::string& path);
    // The folder part of the path with its trailing "/". Throws
    // "Coudln't find the parent directory in file path\n Path: " + path.
    static std::string FindOutputDirectory(const std::string& path);
    // The path's file URL without its last component; throws when no URL.
    static cocoa::URL GetOutputFolderURL(const std::string& path);
    // The last component of the path's file URL; throws when no URL.
    static std::string GetOutputFileName(const std::string& path);
    static cocoa::URL GetInstallerURL(const cocoa::URL& folderURL, const std::string& name);

    // Creates the package folder (and missing parents). Anything already at
    // the path, a folder as much as a file, is never reused: the user is asked
    // whether to replace it ("Replace" removes it and tries again, anything
    // else throws UserCancelException). Other failures throw
    // "Couldn't create temp directory for installer " + path + the error detail.
    static void TryToCreateDirectory(cocoa::FileManager& fileManager, const cocoa::URL& folderURL);

    // The replace prompt for an item already at `url` (`error` is the
    // platform's "file exists" error for it): "Replace" removes the item,
    // anything else throws UserCancelException.
    static void AskToReplace(cocoa::FileManager& fileManager, const cocoa::URL& url, const cocoa::Error& error);
    // The replace prompt alone: "Replace" returns, anything else throws
    // UserCancelException. Nothing is removed.
    static void ConfirmReplace(const cocoa::Error& error);
    // An archive already at the archive's path gets the replace prompt.
    // Answers true when there was one and the user agreed to replace it; it
    // stays until the new archive takes its place.
    static bool ReplaceExistingArchive(cocoa::FileManager& fileManager, const cocoa::URL& archiveURL);

    // Waits for a launched task while a 0.1 s repeating timer pulses the host's
    // progress (TaskListenter). Answers true when the task was terminated
    // because the host asked to stop.
    static bool WaitForTaskWithProgress(cocoa::Task& task, const PrSDKExportProgressSuite* progressSuite,
                                        int exporterID);

    // Size in bytes; -1 when the file does not open.
    static std::int64_t ReadFileSize(const std::string& path);
    // Size of the stream's content; the read position is left where it was.
    static std::int64_t ReadFileSize(std::istream& stream);

    // The "How to use" note for an archive made of the package of `screenSaverName`.
    static std::string HowToUseText(const std::string& screenSaverName, bool diskImage);

private:
    // What this export made in the output folder that a failed export must
    // take away again, so that the folder holds what it held before: raw
    // .scr files, language folders and the package folder that were not
    // there, and the finished installers and the archive. Files and
    // folders that were there before are never removed. Kept until the
    // export is known to have succeeded.
    class NewOutputs {
    public:
        NewOutputs() = default;
        ~NewOutputs();
        NewOutputs(const NewOutputs&) = delete;
        NewOutputs& operator=(const NewOutputs&) = delete;

        // True when nothing is at the path: the caller is about to make it.
        static bool Absent(const std::string& path);
        void AddFile(const std::string& path) { files_.push_back(path); }
        // Removed only when empty by then.
        void AddFolder(const std::string& path) { folders_.push_back(path); }
        // Removed with everything in it.
        void AddTree(const std::string& path) { trees_.push_back(path); }
        void Keep() { keep_ = true; }

    private:
        std::vector<std::string> files_;
        std::vector<std::string> folders_;
        std::vector<std::string> trees_;
        bool keep_ = false;
    };

    // Refuses, before anything is written, a screen saver name that would
    // make the name of an output too long for the output folder.
    void CheckNameLengths() const;
    // Makes the export's own folder (see ExportWorkFolder.h), after removing
    // what earlier exports of the same name left behind; refuses the export,
    // before anything is written or removed, while another export of the
    // same name into the same folder runs.
    void MakeTemporaryFolder();

    void PrepareWindowsOutputs(const BundledURLS& urls);
    void LayOutMacPackage(const BundledURLS& urls);
    void PackMacPackage(int exporterID, const PrSDKExportProgressSuite* progressSuite);
    // Gives the whole archive, made in the export's own folder, its final
    // mode and then its name in the output folder, in one rename.
    void PlaceArchive(const std::string& workArchive);
    // base + ".zip", or the output folder + screen saver name + ".dmg".
    cocoa::URL ArchiveURL() const;

    ExportParamHandler& params;
    exDoExportRec* exportRecord;
    const std::string& basePath;
    std::string& videoPath;
    std::string& audioPath;
    // The export's own folder for its intermediate files, the installers
    // while they are built included (ExportWorkFolder.h). Its lock holds the
    // export's outputs against another export of the same name, so it goes
    // last: only once a failed export has taken its new outputs away again.
    std::optional<ExportWorkFolder> temporaryFolder;
    // Destroyed after the installers, whose unfinished files go first.
    NewOutputs newOutputs;
    // Destroyed after every member below: an unfinished installer deletes
    // its file.
    std::vector<std::unique_ptr<MSIManipulator>> installers;
    bool macOutput;
    bool winOutput;
    bool exportVideo;
    bool exportAudio;
    std::int32_t macOutputMode = 0;   // 0 ".zip", 1 ".dmg"
    bool replaceArchive = false;      // the user agreed to replace an earlier archive
    std::string zipPath;
    cocoa::URL videoFileURL;
    cocoa::URL audioFileURL;
    cocoa::URL outputFolderURL;
    std::string screenSaverName;
    cocoa::URL packageFolderURL;
    bool showHelp = false;
    std::string scr64Path;
    std::string scr32Path;
    std::string scr64Work;  // where each is built, in the export's own folder
    std::string scr32Work;
};

// Deletes the file when it can be opened for reading; otherwise does nothing.
void RemoveIfExists(const std::string& path);

} // namespace pndw
