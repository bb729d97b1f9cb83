#include "OutputManager.h"

#include "ErrorDisplay.h"
#include "LanguageIDs.h"
#include "MacErrorMessage.h"
#include "OutputName.h"
#include "RawScr.h"
#include "SDK_Exporter.h"
#include "UserCancelException.h"

#include "cocoa/Alert.h"
#include "cocoa/Bundle.h"
#include "cocoa/MainThread.h"
#include "cocoa/Timer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <stdexcept>

namespace pndw {
namespace {

namespace fs = std::filesystem;

// Both items exist on one file system, where one can be renamed to the other.
bool SameFileSystem(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev;
}

// Finds the bundle that holds the plug-in's code: the module this file is
// linked into (ScreenSaverMac.bundle/Contents/MacOS/ScreenSaverMac), whose
// resources are in ../Resources.
class BundleGetter {
public:
    static cocoa::Bundle getBundle() {
        static const char anchor = 0;
        return cocoa::Bundle::bundleForAddress(&anchor);
    }
};

const char* const kHatchwayMissing = "Couldn't locate installer file: \"Hatchway.app\"\n                                     \n                                     \n                                     in the plugin bundle.\n                                     Plugin may be corrupt or damaged. Try reinstalling the plugin.";
const char* const kSaverMissing = "Couldn't locate saver file: \"Driftreel.saver\"\n                               \n                                     in the plugin bundle.\n                                     Plugin may be corrupt or damaged. Try reinstalling the plugin.";
const char* const kInstallerTemplateMissing = "Couldn't locate windows template installer file: \"ScreenSaverInstaller\"\n                                     in the plugin bundle.\n                                     Plugin may be corrupt or damaged. Try reinstalling the plugin.";
const char* const kLanguageTemplateMissingStart = "Couldn't locate windows template installer file: \"ScreenSaverInstaller\"\n                                                     in the plugin bundle, for the language: ";
const char* const kLanguageTemplateMissingEnd = "\n                                         Plugin may be corrupt or damaged. Try reinstalling the plugin.";
const char* const kOutputFolderURLFailed = "Couldn't get output file path. Internal error.\n                                     \n                                     Contact support.\n                                     FullOutputPath: ";
const char* const kOutputFileNameFailed = "Couldn't get output file name. Internal error.\n                                     Contact support.\n                                     FullOutputPath: ";

std::string EngineMissing(const char* name) {
    return std::string("Couldn't locate screen saver engine: \"") + name + "\"\n                                     in the plugin bundle.\n                                     Plugin may be corrupt or damaged. Try reinstalling the plugin.";
}

std::string DependencyMissing(const char* name) {
    return std::string("Couldn't locate dependency: \"") + name + "\"\n                                     in the plugin bundle.\n                                     Plugin may be corrupt or damaged. Try reinstalling the plugin.";
}

// The resource, or the given failure when the bundle lacks it.
cocoa::URL Require(const cocoa::Bundle& bundle, const char* name, const char* extension, const std::string& failure) {
    cocoa::URL url = bundle.URLForResource(name, extension);
    if (!url) {
        throw std::runtime_error(failure);
    }
    return url;
}

// A name as a tool's operand: one that starts with "-" (a user may call a
// screen saver "--help" or "-@") would be read as an option, so it is given
// as "./name", which names the same item in the tool's working folder.
std::string AsOperand(const std::string& name) {
    return !name.empty() && name.front() == '-' ? "./" + name : name;
}

// An alert as the platform makes one from an error: the description as the
// message, the recovery suggestion as the informative text.
cocoa::Alert AlertWithError(const cocoa::Error& error) {
    cocoa::Alert alert;
    alert.setMessageText(error.localizedDescription().value_or(""));
    alert.setInformativeText(error.localizedRecoverySuggestion().value_or(""));
    return alert;
}

// Anything at the path, a dangling link included.
bool ItemIsAt(const cocoa::URL& url) {
    struct stat info {};
    return lstat(url.path().c_str(), &info) == 0;
}

void CreateDirectoryOrThrow(const cocoa::URL& url, const std::string& firstSentence) {
    std::optional<cocoa::Error> error;
    if (!cocoa::FileManager::defaultManager().createDirectoryAtURL(url, false, &error)) {
        throw std::runtime_error(firstSentence + url.path() + ErrorMessage::MakeMessage(*error));
    }
}

// Copies `source` into `folder` under the source's own last component and
// answers the copy's URL.
cocoa::URL CopyIntoOrThrow(const cocoa::URL& source, const cocoa::URL& folder, const std::string& firstSentence) {
    const cocoa::URL destination = folder.URLByAppendingPathComponent(source.lastPathComponent());
    std::optional<cocoa::Error> error;
    if (!cocoa::FileManager::defaultManager().copyItemAtURL(source, destination, &error)) {
        throw std::runtime_error(firstSentence + destination.path() + ErrorMessage::MakeMessage(*error));
    }
    return destination;
}

} // namespace

// --- TaskListenter ---------------------------------------------------------

TaskListenter::TaskListenter(const PrSDKExportProgressSuite* exportProgressSuite, int exporterID,
                             float currentProgress, cocoa::Task* task)
    : suite_(exportProgressSuite), progress_(currentProgress), task_(task), exporterID_(exporterID) {}

void TaskListenter::timerFireMethod() {
    progress_ += 0.02f;
    if (progress_ >= 1.0f) {
        progress_ = 0.0f;
    }
    if (suite_ == nullptr || suite_->UpdateProgressPercent == nullptr) {
        return;
    }
    const prResult result = suite_->UpdateProgressPercent(static_cast<exExporterID>(exporterID_), progress_);
    if (result != exResult_Success && result != kExportPaused) {
        stopRequested_ = true;
        task_->terminate();
    }
}

// --- AlertDisplayer --------------------------------------------------------

void AlertDisplayer::displayAlert() const {
    cocoa::Alert alert;
    alert.setInformativeText(message_);
    alert.addButtonWithTitle("Ok").setKeyEquivalent("\r");
    alert.runModal();
}

// --- OutputManager ---------------------------------------------------------

std::string OutputManager::BundledURLS::ToString(const cocoa::URL& url) { return url.fileSystemRepresentation(); }

std::unique_ptr<OutputManager::BundledURLS> OutputManager::GetBundledURLS() {
    const cocoa::Bundle bundle = BundleGetter::getBundle();
    auto urls = std::make_unique<BundledURLS>();
    urls->installerApp = Require(bundle, "Hatchway", "app", kHatchwayMissing);
    urls->saverBundle = Require(bundle, "Driftreel", "saver", kSaverMissing);
    urls->installerTemplate = Require(bundle, "ScreenSaverInstaller", "txt", kInstallerTemplateMissing);
    urls->engine32URL = Require(bundle, "engine32", "txt", EngineMissing("engine32"));
    urls->engine64URL = Require(bundle, "engine64", "txt", EngineMissing("engine64"));
    urls->sdl32URL = Require(bundle, "sdl32", "txt", DependencyMissing("sdl32"));
    urls->sdl64URL = Require(bundle, "sdl64", "txt", DependencyMissing("sdl64"));
    urls->engine32SCRURL = Require(bundle, "engine32SCR", "txt", EngineMissing("engine32SCR"));
    urls->engine64SCRURL = Require(bundle, "engine64SCR", "txt", EngineMissing("engine64SCR"));
    for (int i = 0; i < LanguageMaster::GetNumberOfLanguages(); ++i) {
        urls->languageTemplates.push_back(Require(bundle, LanguageMaster::IndexToID(i), "txt",
                                                  kLanguageTemplateMissingStart +
                                                      std::string(LanguageMaster::IndexToName(i)) +
                                                      kLanguageTemplateMissingEnd));
    }
    return urls;
}

std::string OutputManager::FindScreenSaverName(const std::string& path) {
    const cocoa::URL url = cocoa::URL::fileURLWithPath(path);
    if (!url) {
        throw std::runtime_error("Destination path is not a valid filepath: " + path);
    }
    return url.lastPathComponent();
}

std::string OutputManager::FindOutputDirectory(const std::string& path) {
    static const std::regex parent("^(.+/)[^/]*$", std::regex::ECMAScript);
    std::smatch match;
    if (!std::regex_search(path, match, parent)) {
        throw std::runtime_error("Coudln't find the parent directory in file path\n Path: " + path);
    }
    return match[1].str();
}

cocoa::URL OutputManager::GetOutputFolderURL(const std::string& path) {
    const cocoa::URL url = cocoa::URL::fileURLWithPath(path);
    if (!url) {
        throw std::runtime_error(kOutputFolderURLFailed + path);
    }
    return url.URLByDeletingLastPathComponent();
}

std::string OutputManager::GetOutputFileName(const std::string& path) {
    const cocoa::URL url = cocoa::URL::fileURLWithPath(path);
    if (!url) {
        throw std::runtime_error(kOutputFileNameFailed + path);
    }
    return url.lastPathComponent();
}

cocoa::URL OutputManager::GetInstallerURL(const cocoa::URL& folderURL, const std::string& name) {
    return folderURL.URLByAppendingPathComponent(name);
}

std::int64_t OutputManager::ReadFileSize(const std::string& path) {
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open()) {
        return -1;
    }
    return ReadFileSize(file);
}

std::int64_t OutputManager::ReadFileSize(std::istream& stream) {
    const std::streampos position = stream.tellg();
    stream.seekg(0, std::ios::end);
    const std::streampos size = stream.tellg();
    stream.seekg(position);
    return static_cast<std::int64_t>(size);
}

void RemoveIfExists(const std::string& path) {
    bool exists = false;
    {
        std::ifstream file(path, std::ios::in | std::ios::binary);
        exists = file.is_open();
    }
    if (exists) {
        std::remove(path.c_str());
    }
}

OutputManager::OutputManager(ExportParamHandler& params, exDoExportRec* exportRecord, const std::string& basePath,
                             std::string& videoPath, std::string& audioPath)
    : params(params),
      exportRecord(exportRecord),
      basePath(basePath),
      videoPath(videoPath),
      audioPath(audioPath),
      macOutput(params.macOutput),
      winOutput(params.winOutput),
      exportVideo(exportRecord != nullptr && exportRecord->exportVideo == 1),
      exportAudio(exportRecord != nullptr && exportRecord->exportAudio == 1) {
    // Every resource is checked on every export, whatever the outputs.
    const std::unique_ptr<BundledURLS> urls = GetBundledURLS();

    if (!winOutput && !macOutput && !params.winScrOutput) {
        throw std::runtime_error(
            "Neither Mac or Windows is selected for output!\nPlease select at least one operating system.");
    }
    // Before anything is written or removed: "." or ".." would make the
    // package folder (offered for replacing) the output folder or its parent.
    CheckScreenSaverName(basePath);
    CheckNameLengths();
    MakeTemporaryFolder();
    // Without a package the media are intermediate files of the export.
    if (!macOutput) {
        videoPath = temporaryFolder->path() + "/videoFile";
        audioPath = temporaryFolder->path() + "/audioFile";
    }
    if (winOutput || params.winScrOutput) {
        PrepareWindowsOutputs(*urls);
    }
    if (macOutput) {
        showHelp = params.showHelp;
        macOutputMode = params.macOutputMode;
        zipPath = basePath + ".zip";
        outputFolderURL = GetOutputFolderURL(zipPath);
        screenSaverName = GetOutputFileName(basePath);
        // Laid out in the export's own folder, never beside the outputs: an
        // export that is killed leaves it where the next export of the name
        // removes it, and a folder of the user's named like the screen saver
        // is never in its way. A folder of its own there, as the export's
        // folder also holds files named by the export (the lock, the
        // cabinets), which a screen saver may be named like.
        packageFolderURL = GetInstallerURL(
            cocoa::URL::fileURLWithPath(temporaryFolder->path()).URLByAppendingPathComponent("package", true),
            screenSaverName);
        LayOutMacPackage(*urls);
    }
}

void OutputManager::PrepareWindowsOutputs(const BundledURLS& urls) {
    const std::string engine64 = BundledURLS::ToString(urls.engine64URL);
    const std::string engine32 = BundledURLS::ToString(urls.engine32URL);
    const std::string sdl64 = BundledURLS::ToString(urls.sdl64URL);
    const std::string sdl32 = BundledURLS::ToString(urls.sdl32URL);
    const std::string engine64SCR = BundledURLS::ToString(urls.engine64SCRURL);
    const std::string engine32SCR = BundledURLS::ToString(urls.engine32SCRURL);
    const std::string name = FindScreenSaverName(basePath);
    // Temporary cabinets in the export's own folder, under names of its own
    // that fit whatever the length of the screen saver's name.
    const std::string& work = temporaryFolder->path();
    const std::string engine64Cab = work + "/engine64.cab";
    const std::string engine32Cab = work + "/engine32.cab";
    const std::string sdl64Cab = work + "/sdl64.cab";
    const std::string sdl32Cab = work + "/sdl32.cab";

    if (params.winScrOutput) {
        scr64Path = basePath + "_64_bit.scr";
        scr32Path = basePath + "_32_bit.scr";
        // Built in the export's own folder and put in place once every
        // output is complete: a failed export never touches an earlier one.
        scr64Work = work + "/64_bit.scr";
        scr32Work = work + "/32_bit.scr";
        for (const auto& [source, target] : {std::pair{engine64SCR, scr64Work}, std::pair{engine32SCR, scr32Work}}) {
            std::ifstream in(source, std::ios::in | std::ios::binary);
            std::ofstream out(target, std::ios::out | std::ios::binary | std::ios::trunc);
            out << in.rdbuf();
        }
    }
    if (!winOutput) {
        return;
    }

    // Written once, shared by every installer database, deleted when they go
    // out of scope at the end of this function (also when an edit throws).
    using Cab = MSIManipulator::FileToCab;
    using Type = MSIManipulator::CabType;
    const Cab cabs[] = {
        Cab(engine64, engine64Cab, Type::Engine64),
        Cab(sdl32, sdl32Cab, Type::SDL32),
        Cab(engine32, engine32Cab, Type::Engine32),
        Cab(sdl64, sdl64Cab, Type::SDL64),
    };

    const std::string folder = FindOutputDirectory(basePath);
    const std::vector<std::int32_t>& languages = params.selectedLanguages;
    auto templateOf = [&](std::int32_t index) {
        const auto at = index >= 0 && static_cast<std::size_t>(index) < urls.languageTemplates.size()
                            ? static_cast<std::size_t>(index)
                            : static_cast<std::size_t>(LanguageMaster::EnglishID());
        return BundledURLS::ToString(urls.languageTemplates[at]);
    };
    // Each installer is built in the export's own folder, where the database
    // library also keeps its scratch files, and moved to its target once
    // finished. Only a target on another file system (a language folder that
    // is a link elsewhere) has its working file beside it, as a move there
    // could not be a rename.
    auto makeInstaller = [&](std::int32_t index, const std::string& target) {
        const std::string targetFolder = fs::path(target).parent_path().string();
        if (SameFileSystem(work, targetFolder.empty() ? "." : targetFolder)) {
            installers.push_back(std::make_unique<MSIManipulator>(
                templateOf(index), target, work + "/installer." + std::to_string(index) + ".msi"));
        } else {
            installers.push_back(std::make_unique<MSIManipulator>(templateOf(index), target));
        }
    };
    if (languages.size() == 1) {
        makeInstaller(languages[0], basePath + ".msi");
    } else {
        for (const std::int32_t index : languages) {
            const std::string languageFolder = folder + LanguageMaster::IndexToName(index);
            if (NewOutputs::Absent(languageFolder)) {
                newOutputs.AddFolder(languageFolder);
            }
            std::optional<cocoa::Error> error;
            if (!cocoa::FileManager::defaultManager().createDirectoryAtPath(languageFolder, true, &error)) {
                throw std::runtime_error("Couldn't create folder at output.\n Folder name:" + languageFolder +
                                         " \nBecause " + error->localizedDescription().value_or(""));
            }
            makeInstaller(index, languageFolder + "/" + name + ".msi");
        }
    }

    for (const auto& installer : installers) {
        installer->ApplyEdits(cabs, params, work + "/settings.json", name, exportVideo, exportAudio);
    }
}

void OutputManager::TryToCreateDirectory(cocoa::FileManager& fileManager, const cocoa::URL& folderURL) {
    for (;;) {
        // Without intermediates first: with them the platform accepts a folder
        // that is already there, and a folder left by an earlier export must
        // lead to the prompt like any other item. Missing parents are made
        // only when nothing is at the path.
        std::optional<cocoa::Error> error;
        if (fileManager.createDirectoryAtURL(folderURL, false, &error)) {
            return;
        }
        if (error->code() == cocoa::NSFileNoSuchFileError) {
            error.reset();
            if (fileManager.createDirectoryAtURL(folderURL, true, &error)) {
                return;
            }
        }
        // Only an item at the path itself is offered for replacing; a file in
        // place of one of its parents is a failure like any other.
        if (error->code() != cocoa::NSFileWriteFileExistsError || !ItemIsAt(folderURL)) {
            throw std::runtime_error("Couldn't create temp directory for installer " + folderURL.path() +
                                     ErrorMessage::MakeMessage(*error));
        }

        AskToReplace(fileManager, folderURL, *error);
    }
}

void OutputManager::AskToReplace(cocoa::FileManager& fileManager, const cocoa::URL& url, const cocoa::Error& error) {
    ConfirmReplace(error);
    std::optional<cocoa::Error> removeError;
    if (!fileManager.removeItemAtURL(url, &removeError)) {
        throw std::runtime_error("Couldn't replace temp directory " + url.path() +
                                 ErrorMessage::MakeMessage(*removeError));
    }
}

void OutputManager::ConfirmReplace(const cocoa::Error& error) {
    cocoa::Alert alert = AlertWithError(error);
    alert.setInformativeText(alert.informativeText() + "\nWould you like to replace the directory ? ");
    alert.addButtonWithTitle("Replace").setKeyEquivalent("\r");
    alert.addButtonWithTitle("Cancel");
    // Modal while the export waits. Alerts belong to the main thread; when
    // the export already runs there, the alert runs at once.
    long response = 0;
    cocoa::MainThread::PerformAndWait([&alert, &response] { response = alert.runModal(); });
    if (response != cocoa::NSAlertFirstButtonReturn) {
        throw UserCancelException("canceled because didn't want to replace folder");
    }
}

bool OutputManager::ReplaceExistingArchive(cocoa::FileManager& fileManager, const cocoa::URL& archiveURL) {
    if (!ItemIsAt(archiveURL)) {
        return false;
    }
    // The platform's own "file exists" error for the archive's path, worded
    // as for the package folder: creating a folder there fails before it
    // touches anything. Should the item have gone meanwhile, the folder just
    // made goes again and there is nothing to ask.
    std::optional<cocoa::Error> error;
    if (fileManager.createDirectoryAtURL(archiveURL, false, &error)) {
        fileManager.removeItemAtURL(archiveURL, nullptr);
        return false;
    }
    if (!error || error->code() != cocoa::NSFileWriteFileExistsError) {
        return false;
    }
    // Agreed to, but kept until the new archive is whole: it takes the
    // earlier one's place in one step, so an export that fails or is killed
    // on the way leaves the earlier archive as it was.
    ConfirmReplace(*error);
    return true;
}

void OutputManager::LayOutMacPackage(const BundledURLS& urls) {
    cocoa::FileManager& fileManager = cocoa::FileManager::defaultManager();
    // An archive left by an earlier export is offered for replacing before
    // anything is rendered, so that the user's answer never throws away the
    // work of a whole export.
    replaceArchive = ReplaceExistingArchive(fileManager, ArchiveURL());
    TryToCreateDirectory(fileManager, packageFolderURL);
    // A layout step that fails below must not leave it half-built.
    newOutputs.AddTree(packageFolderURL.path());
    CopyIntoOrThrow(urls.installerApp, packageFolderURL, "Couldn't copy Hatchway.app to ");

    const cocoa::URL secretData = packageFolderURL.URLByAppendingPathComponent(".secretData/");
    CreateDirectoryOrThrow(secretData, "Couldn't create temp directory ");
    CopyIntoOrThrow(urls.saverBundle, secretData, "Couldn't copy Driftreel.saver to ");

    const cocoa::URL dataFolder = secretData.URLByAppendingPathComponent(screenSaverName, true);
    CreateDirectoryOrThrow(dataFolder, "Couldn't create temp directory ");

    videoFileURL = dataFolder.URLByAppendingPathComponent("videoFile");
    audioFileURL = dataFolder.URLByAppendingPathComponent("audioFile");
    videoPath = videoFileURL.fileSystemRepresentation();
    audioPath = audioFileURL.fileSystemRepresentation();

    CreateDirectoryOrThrow(dataFolder.URLByAppendingPathComponent(".isAScreenSaver", true), "Couldn't create directory ");
}

void OutputManager::PostRender(int exporterID, const PrSDKExportProgressSuite* progressSuite) {
    if (params.winScrOutput) {
        // The error file stays where it was: beside the media of the package,
        // or beside the outputs when the media are temporary.
        const std::string errorPath = (macOutput ? videoPath : basePath + ".video") + ".error.txt";
        AppendScrTails(scr64Work, scr32Work, videoPath, audioPath, exportVideo, exportAudio,
                       FitModeToInt(params.fitMode), errorPath);
    }
    if (winOutput) {
        using Cab = MSIManipulator::FileToCab;
        const std::string videoCabPath = temporaryFolder->path() + "/videoFile.cab";
        const std::string audioCabPath = temporaryFolder->path() + "/audioFile.cab";
        // Deleted again when they go out of scope, before packing starts.
        std::optional<Cab> videoCab;
        std::optional<Cab> audioCab;
        if (exportVideo) {
            videoCab.emplace(videoPath, videoCabPath, MSIManipulator::CabType::VideoFile);
        }
        if (exportAudio) {
            audioCab.emplace(audioPath, audioCabPath, MSIManipulator::CabType::AudioFile);
        }
        for (const auto& installer : installers) {
            if (videoCab) {
                installer->SetCab(*videoCab);
            }
            if (audioCab) {
                installer->SetCab(*audioCab);
            }
            installer->Finished();
            // In place now, and new: a later failure takes it away again.
            newOutputs.AddFile(installer->TargetPath());
        }
    }
    if (macOutput) {
        PackMacPackage(exporterID, progressSuite);
    }
    if (params.winScrOutput) {
        const std::string errorPath = (macOutput ? videoPath : basePath + ".video") + ".error.txt";
        PlaceScrFile(scr64Work, scr64Path, true, errorPath);
        PlaceScrFile(scr32Work, scr32Path, false, errorPath);
    }
    // Every output is complete: nothing made here is taken away any more.
    newOutputs.Keep();
    if (macOutput) {
        if (showHelp) {
            const AlertDisplayer displayer(HowToUseText(screenSaverName, macOutputMode == 1));
            cocoa::MainThread::PerformAndWait([&displayer] { displayer.displayAlert(); });
        }
    }
}

void OutputManager::PackMacPackage(int exporterID, const PrSDKExportProgressSuite* progressSuite) {
    const bool diskImage = macOutputMode == 1;
    const std::string archivePath = ArchiveURL().path();
    // The tool makes the archive in the export's own folder under a name of
    // the export's own; it takes the user's name only once it is whole.
    const std::string& work = temporaryFolder->path();
    const std::string workArchive = work + (diskImage ? "/archive.dmg" : "/archive.zip");
    cocoa::Task task;
    if (diskImage) {
        if (progressSuite != nullptr && progressSuite->SetProgressString != nullptr) {
            progressSuite->SetProgressString(static_cast<exExporterID>(exporterID),
                                             ToPrUTF16(L"Creating .dmg. This may take a while.").data());
        }
        task.setLaunchPath("/usr/bin/hdiutil");
        task.setArguments({"create", "-fs", "HFS+", "-srcfolder", packageFolderURL.path(), "-volname",
                           screenSaverName, workArchive});
    } else {
        if (progressSuite != nullptr && progressSuite->SetProgressString != nullptr) {
            progressSuite->SetProgressString(static_cast<exExporterID>(exporterID),
                                             ToPrUTF16(L"Creating .zip. This may take a while.").data());
        }
        // Recursive, symbolic links kept as links, stored uncompressed, and the
        // package's files moved into the archive. Its scratch archive goes
        // into the export's own folder too (-b).
        task.setLaunchPath("/usr/bin/zip");
        task.setArguments(
            {"-r", "-y", "-Z", "store", "-m", "-b", work, workArchive, AsOperand(screenSaverName)});
    }
    // In the folder that holds the package, so the package is named by its
    // folder name alone; every other path is absolute.
    task.setCurrentDirectoryPath(packageFolderURL.URLByDeletingLastPathComponent().path());
    task.launch();
    const bool stopRequested = WaitForTaskWithProgress(task, progressSuite, exporterID);
    const bool whole = task.terminationReason() == cocoa::Task::TerminationReason::Exit &&
                       task.terminationStatus() == 0;

    // A stop the host asked for ends as a success, without an archive unless
    // the tool had finished it all the same; a tool that failed on its own
    // must not: its archive is missing or broken.
    if (stopRequested && !whole) {
        return;
    }
    if (task.terminationReason() == cocoa::Task::TerminationReason::UncaughtSignal) {
        throw std::runtime_error("Couldn't create the archive " + archivePath + "\n\tTool: " + task.launchPath() +
                                 "\n\tEnded by signal: " + std::to_string(task.terminationStatus()));
    }
    if (task.terminationStatus() != 0) {
        throw std::runtime_error("Couldn't create the archive " + archivePath + "\n\tTool: " + task.launchPath() +
                                 "\n\tExit status: " + std::to_string(task.terminationStatus()));
    }
    PlaceArchive(workArchive);
}

void OutputManager::PlaceArchive(const std::string& workArchive) {
    // zip makes its archive readable by the owner alone; the user's archive
    // gets the mode any new file of theirs gets, before it has their name.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::chmod(workArchive.c_str(), 0666 & ~mask) != 0) {
        throw std::runtime_error("Couldn't create the archive " + ArchiveURL().path() + "\n\t" +
                                 std::strerror(errno) + "\n\tPath: " + workArchive);
    }
    cocoa::FileManager& fileManager = cocoa::FileManager::defaultManager();
    const std::string target = ArchiveURL().path();
    const bool isNew = NewOutputs::Absent(target);
    std::optional<cocoa::Error> error;
    bool placed = false;
    struct stat info {};
    if (!replaceArchive || isNew) {
        // Never over an item that came after the prompt: nobody was asked.
        placed = fileManager.moveItemAtPath(workArchive, target, &error);
    } else if (lstat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        // The user agreed to replace it, but a file cannot be renamed over a
        // folder: the folder goes first.
        placed = fileManager.removeItemAtPath(target, &error) && fileManager.moveItemAtPath(workArchive, target, &error);
    } else if (::rename(workArchive.c_str(), target.c_str()) != 0) {
        // The user agreed to replace it: one rename puts the new archive over
        // the earlier file (or link), so the name never holds neither.
        throw std::runtime_error("Couldn't create the archive " + target + "\n\t" + std::strerror(errno) +
                                 "\n\tPath: " + workArchive);
    } else {
        placed = true;
    }
    if (!placed) {
        throw std::runtime_error("Couldn't create the archive " + target + ErrorMessage::MakeMessage(*error));
    }
    if (isNew) {
        // In place now, and new: a later failure takes it away again.
        newOutputs.AddFile(target);
    }
}

cocoa::URL OutputManager::ArchiveURL() const {
    return macOutputMode == 1 ? outputFolderURL.URLByAppendingPathComponent(screenSaverName + ".dmg")
                              : cocoa::URL::fileURLWithPath(zipPath);
}

bool OutputManager::WaitForTaskWithProgress(cocoa::Task& task, const PrSDKExportProgressSuite* progressSuite,
                                            int exporterID) {
    TaskListenter listener(progressSuite, exporterID, 0.0f, &task);
    const auto timer =
        cocoa::Timer::scheduledTimerWithTimeInterval(0.1, true, [&listener](cocoa::Timer&) { listener.timerFireMethod(); });
    task.waitUntilExit();
    timer->invalidate();
    return listener.stopRequested();
}

std::string OutputManager::HowToUseText(const std::string& screenSaverName, bool diskImage) {
    std::string text = "Done!\n";
    text += "How to use:\n";
    text += "1. Double click the " + screenSaverName + (diskImage ? ".dmg" : ".zip") + " file\n";
    if (diskImage) {
        text += "2. Double click \"Hatchway.app\"\n";
    } else {
        text += "2. Open the folder named " + screenSaverName + "\n";
        text += "3. Double click \"Hatchway.app\"\n";
    }
    text += "\n";
    text += "Use the screen saver options button to switch between screen savers.\n";
    text += "\n";
    text += std::string("[For a custom icon visit ") + ErrorDisplay::kSupportPageURL +
            "; for everything else see the user's guide.]\n";
    return text;
}

void OutputManager::CheckNameLengths() const {
    const std::string name = FindScreenSaverName(basePath);
    // Every name this export gives an item in the output folder (the package
    // folder inside the package too) or in a language folder; everything else
    // it makes has a short name of its own.
    std::vector<std::string> names;
    if (macOutput) {
        names.push_back(name);
        names.push_back(name + (params.macOutputMode == 1 ? ".dmg" : ".zip"));
    }
    if (winOutput) {
        names.push_back(name + ".msi");
    }
    if (params.winScrOutput) {
        names.push_back(name + "_64_bit.scr");
        names.push_back(name + "_32_bit.scr");
        // Where the raw .scr files report a failure; inside the package with
        // macOS output.
        if (!macOutput) {
            names.push_back(name + ".video.error.txt");
        }
    }
    std::string folder = fs::path(basePath).parent_path().string();
    if (folder.empty()) {
        folder = ".";
    }
    const long folderLimit = pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t limit = folderLimit > 0 ? static_cast<std::size_t>(folderLimit) : NAME_MAX;
    for (const std::string& item : names) {
        if (item.size() > limit) {
            throw std::runtime_error("Couldn't use \"" + name + "\" as the name of the screen saver.\n\t" +
                                     "The output \"" + item + "\" would get a name of " +
                                     std::to_string(item.size()) + " bytes; names in the output folder can have " +
                                     "at most " + std::to_string(limit) + ".\n\t" +
                                     "Choose a shorter output file name and retry the export.\n\tPath: " + basePath);
        }
    }
}

void OutputManager::MakeTemporaryFolder() {
    fs::path folder = fs::path(basePath).parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    // Absolute: the packing tools run in the output folder, not in the
    // editor's working folder.
    std::error_code error;
    const fs::path absolute = fs::absolute(folder, error);
    temporaryFolder.emplace((error ? folder : absolute).string(), FindScreenSaverName(basePath));
}

bool OutputManager::NewOutputs::Absent(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

OutputManager::NewOutputs::~NewOutputs() {
    if (keep_) {
        return;
    }
    for (const std::string& file : files_) {
        std::remove(file.c_str());
    }
    for (const std::string& folder : folders_) {
        rmdir(folder.c_str());  // only when empty
    }
    for (const std::string& tree : trees_) {
        std::error_code ignored;
        std::filesystem::remove_all(tree, ignored);
    }
}

OutputManager::~OutputManager() {
    RemoveIfExists(videoPath);
    RemoveIfExists(audioPath);
    if (packageFolderURL) {
        cocoa::FileManager::defaultManager().removeItemAtURL(packageFolderURL, nullptr);
    }
    // The members go in reverse order; the installers last (see the header).
}

} // namespace pndw
