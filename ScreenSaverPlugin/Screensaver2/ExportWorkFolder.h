#pragma once
// The export's own folder for its intermediate files: every cabinet, the
// settings file, the media when there is no package, the raw .scr files and
// the installers while they are built (with the database library's scratch
// files, which it makes beside them), and the zip tool's scratch archive.
// Made inside the output folder as ".screensaver-export-XXXXXX", exclusively
// and for the owner alone, and removed with everything in it when the export
// ends.
//
// An export that cannot end well (killed, a power cut) leaves its folder
// behind. So that the next export can tell such a folder from one of an
// export still running, the folder holds a file "lock" on which its export
// keeps an exclusive lock (flock) for as long as it runs, and whose content
// is the name of the screen saver being exported. The lock goes with the
// process that held it, whatever way it ended. Before it makes its own
// folder, an export removes the folders of that naming in its output folder
// whose lock it can take and which name the same screen saver: those of
// earlier exports of that name which are no longer running. Nothing else is
// touched: a link is never followed (a link named like such a folder stays,
// as does what it points to), a folder without a lock file or of another
// user is left alone, and a folder being set up holds no name yet.
//
// The lock is also how an export holds its output (the screen saver's name in
// its output folder) for its whole life: while one export of a name runs, a
// second export of that name into the same folder is refused before it
// removes or makes anything, as both would write the same outputs. Looking
// for a running export and making the folder happen under an exclusive lock
// on the output folder itself, so of two exports started together exactly
// one goes on. Names are compared byte for byte, as this file system names
// files.
//
// One export thread uses an object; not copyable.

#include <string>

namespace pndw {

class ExportWorkFolder {
public:
    // Refuses the export when an export of `screenSaverName` into
    // `outputFolder` (absolute) runs; otherwise removes what earlier exports
    // of that name left there, then makes this export's folder and locks it.
    // Throws std::runtime_error: "An export of the screen saver ... is
    // already running" (nothing removed or made), or "Couldn't create a
    // temporary folder in ..." when the folder or its lock file cannot be
    // made.
    ExportWorkFolder(const std::string& outputFolder, const std::string& screenSaverName);
    // Removes the folder with everything in it (never following a link), then
    // lets go of the lock.
    ~ExportWorkFolder();
    ExportWorkFolder(const ExportWorkFolder&) = delete;
    ExportWorkFolder& operator=(const ExportWorkFolder&) = delete;

    // Absolute: intermediate paths made from it are right for any process,
    // whatever its working folder.
    const std::string& path() const { return path_; }

    // The folders in `outputFolder` left by earlier exports of
    // `screenSaverName` that no longer run, removed with everything in them.
    // Answers how many were removed.
    static int RemoveLeftovers(const std::string& outputFolder, const std::string& screenSaverName);
    // Whether an export of `screenSaverName` into `outputFolder` runs now:
    // a work folder there whose lock is held names that screen saver.
    static bool ExportRuns(const std::string& outputFolder, const std::string& screenSaverName);

    // Name of the folder without its six random characters.
    static constexpr const char* kNamePrefix = ".screensaver-export-";
    // The locked file inside it.
    static constexpr const char* kLockFileName = "lock";

private:
    // The folder and everything in it, then the lock.
    void Remove();

    std::string path_;
    int lock_ = -1;  // open while the export runs; closing it lets go of the lock
};

} // namespace pndw
