#pragma once
// The outputs of one export in the Windows build. The templates come from the
// folder the plug-in's installer put in place, named by the registry key
// HKEY_LOCAL_MACHINE\Software\Pondwick\Glarvex (64-bit view):
//   templateInstallerPath  <templates folder>ScreenSaverInstaller; the folder
//                          holds engine64, engine32, sdl64, sdl32,
//                          engine64SCR, engine32SCR and
//                          <language id>\ScreenSaverInstaller per language
//   MacOSTemplatePath      the macOS template zip
//
// Lifecycle, on the host's export thread: constructed after the parameter
// snapshot and before any encoder (raw .scr fronts copied, installers built up
// to their media); PostRender once both media files are whole (raw .scr tails,
// media cabinets, macOS zip); destroyed at the end of the export, also after
// a failed stage: the intermediate media files and the export's temporary
// folder (a hidden folder beside the outputs that holds every intermediate
// file, so no file of the user's is ever overwritten) are removed, every installer
// commits and one that was never finished deletes its file. The macOS zip is
// made in the export's own folder and takes its name beside the outputs in
// one move once it is whole (an earlier zip of that name is replaced then):
// a failed or killed export leaves no part of a zip under the user's name.
// No progress captions, no note.
//
// The export's own folder is ExportWorkFolder's (ExportWorkFolder.h): it
// holds the export's output name against a second export of the same name
// into the same folder, and its installers are built inside it, on the
// output folder's volume, so that each finished one takes its name beside
// the outputs in one move. An export that cannot end (killed, a power cut)
// leaves that folder alone behind, and the next export of the same screen
// saver into the same folder removes it.
//
// Raw .scr files are built in the export's own folder and put in place under
// the user's names only as the last step of PostRender, both or neither,
// once every other output is complete and only when both media were rendered
// whole: a failed or cancelled export leaves no raw .scr file of its own
// behind and an earlier one of the user's as it was. A raw .scr file that
// cannot be made whole (a missing engine front, a medium that cannot be read,
// a write that fails, a name it cannot take) is an error, not a short file.

#include "ExportParamHandler.h"
#include "ExportWorkFolder.h"
#include "MSIManipulator.h"
#include "ScopedResource.h"
#include "exporter_sdk/ExporterSDK.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pndw {

class OutputManager {
public:
    // The three strings are owned by the export road and outlive this object.
    // Throws std::runtime_error with the product's texts.
    OutputManager(ExportParamHandler& params, exDoExportRec* exportRecord, const std::string& basePath,
                  std::string& videoPath, std::string& audioPath);
    ~OutputManager();
    OutputManager(const OutputManager&) = delete;
    OutputManager& operator=(const OutputManager&) = delete;

    // Completes every output from the media files; the id and the suite are
    // not used (no progress while packaging). Throws std::runtime_error.
    void PostRender(int exporterID, const PrSDKExportProgressSuite* progressSuite);
    // A render stage failed and the road went on: the media files are not
    // whole, so PostRender makes no raw .scr file of them.
    void MediaIncomplete() { mediaWhole = false; }

    // Opens `name` under `parent` for reading in the 64-bit view. Throws
    // "Couldn't open registry key ..." with the system's result.
    static ScopedResource<HKEY> OpenRegistryKey(HKEY parent, const std::string& name);
    // The value's text followed by NUL characters (callers cut at the first
    // NUL); a value of any length. Throws "Couldn't get string value from
    // registry, ..." with the system's result.
    static std::string GetRegistryString(HKEY key, const std::string& valueName);

    // The file-name part of the base path; "Screen Saver" when the base has
    // no folder part.
    static std::string FindScreenSaverName(const std::string& basePath);
    // The base path's folder with its last backslash. Throws "Coudln't find
    // the parent directory in file path\n Path: " + base without one.
    static std::string FindOutputFolder(const std::string& basePath);
    // The templates folder: the value less "ScreenSaverInstaller" (its last
    // 20 characters), the whole value when shorter.
    static std::string TemplatesFolderOf(const std::string& templateInstallerPath);
    // The raw .scr footer's fit mode for the panel's value: 0 (fit) gives 2,
    // anything else (stretch) 1.
    static int FooterFitMode(int panelFitMode);

private:
    void PrepareWindowsOutputs(const std::string& templateInstallerPath);
    void MakeTemporaryFolder();
    // A file in the export's temporary folder.
    std::string Intermediate(const std::string& fileName) const;
    void AppendScrTails() const;
    void PlaceScrFiles() const;
    // Gives the whole zip, made in the export's own folder, its name beside
    // the outputs. Throws with the system's text when it cannot.
    static void PlaceMacOSZip(const std::string& work, const std::string& target);

    ExportParamHandler& params;
    exDoExportRec* exportRecord;
    const std::string* basePath;
    std::string* videoPath;
    std::string* audioPath;
    // The export's own folder for its intermediate files, the installers
    // while they are built included, removed with everything in it when the
    // output manager goes (also when its constructor throws). Declared before
    // the installers, so that it goes after them: an unfinished installer's
    // file goes with its installer first, and the export holds its outputs
    // until everything else is done.
    std::optional<ExportWorkFolder> temporaryFolder;
    std::vector<std::unique_ptr<MSIManipulator>> installers;  // in build order
    bool macOutput;
    bool winOutput;
    bool exportVideo;
    bool exportAudio;
    std::string macTemplatePath;
    std::string scr64Path;
    std::string scr32Path;
    std::string scr64Work;  // where each is built, in the export's own folder
    std::string scr32Work;
    bool mediaWhole = true;
};

// Deletes the file when it can be opened for reading; otherwise does nothing.
void RemoveIfExists(const std::string& path);

}  // namespace pndw
