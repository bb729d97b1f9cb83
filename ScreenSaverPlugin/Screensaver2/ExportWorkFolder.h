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
// keeps an exclusive lock for as long as it runs, and whose content is the
// name of the screen saver being exported. The lock goes with the process
// that held it, whatever way it ended. Every removal of a work folder, the
// export's own at its end as that of a dead export's, deletes everything but
// "lock" first, then closes and deletes "lock", then the folder: cut short
// at any point, what is left still names its screen saver, and the next
// export of that name finishes it. (A file deleted while open stays on
// network and FUSE file systems under a hidden name, which would keep the
// folder.) An export removes the folders of that naming in its output folder
// whose lock it can take and which name the same screen saver: those of
// earlier exports of that name which are no longer running. Nothing else is
// touched: a link is never followed (a link named like such a folder stays,
// as does what it points to), a folder without a lock file or of another
// user is left alone, and a folder being set up holds no name yet; only the
// folder the hold's file names (below) is known to be the export's whatever
// state a kill left it in, and goes with no name or, empty, with no lock
// file. Looking for a running export only tests locks, it never takes one,
// so it never changes what another export finds.
//
// An export holds its output (the screen saver's name in its output folder)
// for its whole life: while one export of a name runs, a second export of
// that name into the same folder is refused before it removes or makes
// anything, as both would write the same outputs. Names that differ only in
// case are one output (a volume that ignores case takes them for one), so
// they share one hold. The hold is an exclusive lock on a file of the output
// folder, ".screensaver-hold-" and sixteen hex digits of the hash of the
// name with its case folded (OutputHoldName.h; a short name of the export's
// own whatever the screen saver's name), found by its name alone: a folder
// that can be written but not listed (a drop box) is held as well as any
// other. Every lock is taken on a descriptor open for writing, as some
// network file systems lock nothing else. While it holds the name, the file
// names the export's folder, named there before that folder is made, so that
// another export can tell a running export of the name (refused as such)
// from another program that holds the file; the folder of an export killed
// since, at whatever instant, is found there too, in a folder that cannot be
// listed. An export that cannot take the hold, for any reason but a running
// export, stops before it touches anything: it never goes on unguarded, and
// it never waits without limit for another program. The file goes when the
// export ends; one a killed export left is taken by the next export of the
// name.
//
// In a folder shared by several accounts (sticky and writable by all), the
// hold's file is readable by all, so that another account's export can test
// its lock and see the folder it names: while one account's export runs,
// another's is refused as a second export of the name. An export writes,
// locks or removes a hold's file only when it is its own account's and has no
// other name; another account's file that no export holds stops the export
// with an alert that names the file's owner.
//
// The Windows build keeps the same contract with its own primitives
// (windows/ExportWorkFolder.cpp): the locks are byte-range locks (LockFileEx)
// on the same files, a link or junction is never followed, and names are
// compared as Windows compares file names, without regard to case.
//
// One export thread uses an object; not copyable.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace pndw {

class ExportWorkFolder {
public:
    // Takes the hold on `screenSaverName` in `outputFolder` (absolute),
    // removes the folder of a killed export that the hold's file names, makes
    // this export's folder and locks it, then removes what other earlier
    // exports of that name left there. Throws std::runtime_error: "An export of the
    // screen saver ... is already running" or "Couldn't make sure that no
    // other export of the screen saver ..." (nothing removed or made; with
    // the owner's name when the hold's file is another account's), or
    // "Couldn't create a temporary folder in ..." when the hold's file, the
    // folder or its lock file cannot be made.
    ExportWorkFolder(const std::string& outputFolder, const std::string& screenSaverName);
    // Removes the folder with everything in it (never following a link), its
    // lock last, then the hold's file, and lets go of both locks. A folder
    // that could not be removed stays named by the hold's file, for the next
    // export of the name to remove.
    ~ExportWorkFolder();
    ExportWorkFolder(const ExportWorkFolder&) = delete;
    ExportWorkFolder& operator=(const ExportWorkFolder&) = delete;

    // Absolute: intermediate paths made from it are right for any process,
    // whatever its working folder.
    const std::string& path() const { return path_; }

    // The folders in `outputFolder` left by earlier exports of
    // `screenSaverName` that no longer run, removed with everything in them.
    // Answers how many were removed (none where the folder cannot be listed).
    static int RemoveLeftovers(const std::string& outputFolder, const std::string& screenSaverName);
    // Whether an export of `screenSaverName` into `outputFolder` runs now:
    // a work folder there whose lock is held names that screen saver, its
    // case folded (the one the hold's file names, or one found by listing
    // the folder). Locks are tested, never taken.
    static bool ExportRuns(const std::string& outputFolder, const std::string& screenSaverName);
    // The name of the hold's file for `screenSaverName`: one for every name
    // that differs from it only in case.
    static std::string HoldFileName(const std::string& screenSaverName);

    // Name of the folder without its six random characters.
    static constexpr const char* kNamePrefix = ".screensaver-export-";
    // How many letters or digits follow it.
    static constexpr std::size_t kRandomLength = 6;
    // The locked file inside it.
    static constexpr const char* kLockFileName = "lock";
    // Name of the hold's file without its hash.
    static constexpr const char* kHoldPrefix = ".screensaver-hold-";
    // A hold held, but not by a running export of the name, is tried this
    // often, kHoldPause_ms apart, before the export gives up: long enough for
    // another export to get from taking the hold to naming its folder.
    static constexpr int kHoldTries = 60;
    static constexpr int kHoldPause_ms = 50;

    // Whether `name` is named like a work folder: kNamePrefix and
    // kRandomLength letters or digits. Both builds' test of a name.
    static bool IsWorkFolderName(std::string_view name) {
        const std::string_view prefix(kNamePrefix);
        if (name.size() != prefix.size() + kRandomLength || name.substr(0, prefix.size()) != prefix) {
            return false;
        }
        for (const char c : name.substr(prefix.size())) {
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
                return false;
            }
        }
        return true;
    }

private:
    class Hold;

    // The folder and everything in it, then its lock.
    void Remove();

    std::unique_ptr<Hold> hold_;  // taken first, let go last
    std::string path_;
    int lock_ = -1;  // open while the export runs; closing it lets go of the lock
};

} // namespace pndw
