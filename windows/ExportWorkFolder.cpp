#include "ExportWorkFolder.h"

#include "OutputHoldName.h"
#include "OutputName.h"
#include "ScopedResource.h"
#include "SystemText.h"
#include "WideText.h"

#include <windows.h>

#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// The Windows build's half of ExportWorkFolder.h, over Win32.
//
// Locks. Windows' byte-range locks are mandatory (a locked byte cannot be
// read through another handle), so both locks of a file lie far beyond any
// content, and its content (a name) stays readable to everyone:
//   - the take lock, exclusive: whoever holds it owns the file: a running
//     export its own lock file and hold's file, or the export that removes a
//     dead export's folder or takes over its hold's file;
//   - the live lock, exclusive, held by a running export on its folder's lock
//     file from before it names its screen saver there until it ends. Whether
//     an export runs is asked with a shared lock on it, let go at once: only
//     the export that made the file ever locks it exclusively, and it tries
//     again while such a probe holds it, so asking changes nothing another
//     export sees.
// The system lets go of both when the process ends, in whatever way.
//
// Links. A symbolic link or junction (a reparse point) is opened as itself
// and never entered. Wine shows a Unix symbolic link to a file as a plain
// file and opens, deletes or renames its target whatever the flags say;
// only the name it finally opened tells. So an item is worked on only when
// its handle's final name is the folder's final name and its own name: an
// item reached through a link elsewhere stays where it is, with what it
// points at.
//
// Case. Windows compares file names without regard to case, so the hold's
// file name is made from the name in upper case, and a lock file names a
// screen saver whatever the case it was written in.

namespace pndw {
namespace {

using Handle = ScopedResource<HANDLE>;

void CloseHandleOf(HANDLE handle) { CloseHandle(handle); }
void FindCloseOf(HANDLE search) { FindClose(search); }

// A handle from a call that answers INVALID_HANDLE_VALUE on failure, held;
// empty on failure (GetLastError still tells why).
Handle Held(HANDLE handle) { return Handle(CloseHandleOf, handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ULONGLONG kTakeOffset = 0x4000000000000000ull;
constexpr ULONGLONG kLiveOffset = kTakeOffset + 1;
// What the hold's file may hold: nothing yet, or the name of a work folder.
constexpr DWORD kHoldContentLimit = 64;
// What a lock file is read for: a screen saver's name, with room for the
// other letter case of it, which may take other bytes in UTF-8.
constexpr DWORD kNameContentLimit = 4096;

const std::wstring kLockName = L"lock";

std::wstring InFolder(const std::wstring& folder, const std::wstring& name) {
    return !folder.empty() && (folder.back() == L'\\' || folder.back() == L'/') ? folder + name
                                                                                : folder + L"\\" + name;
}

std::string InFolder(const std::string& folder, const std::string& name) {
    return !folder.empty() && (folder.back() == '\\' || folder.back() == '/') ? folder + name : folder + "\\" + name;
}

// `path` made absolute, "." and ".." resolved; as given when it cannot be.
std::wstring FullPath(const std::wstring& path) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) {
            return path;
        }
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);
    }
}

bool SameName(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

[[noreturn]] void Fail(const std::string& folder, DWORD error) {
    throw std::runtime_error("Couldn't create a temporary folder in " + folder + "\n\t" + SystemText(error) +
                             "\n\tCheck that the disk has free space and retry the export.");
}

void Pause() { Sleep(static_cast<DWORD>(ExportWorkFolder::kHoldPause_ms)); }

// Opens the item at `path` as itself: a link or junction is not followed
// (under Wine a link to a file still is; see IsItself), a folder opens as
// well as a file. Sharing everything: the locks, not the sharing, say who
// owns a file.
Handle OpenItem(const std::wstring& path, DWORD access, DWORD disposition = OPEN_EXISTING, DWORD attributes = 0) {
    return Held(CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition,
                            attributes | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// The name the system finally opened for `item`, links resolved; empty when
// it does not tell.
std::wstring FinalName(HANDLE item) {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(item, name.data(), static_cast<DWORD>(name.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) {
            return {};
        }
        if (length < name.size()) {
            name.resize(length);
            return name;
        }
        name.resize(length);
    }
}

// A folder, opened (following a link to it, as the user chose it) for its
// names: its path and the final name of what it is.
struct Folder {
    std::wstring path;   // absolute
    std::wstring final;  // empty when the folder cannot be opened
};

Folder OpenFolder(const std::wstring& path) {
    Folder folder{FullPath(InFolder(path, L".")), {}};
    const Handle handle = Held(CreateFileW(folder.path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (handle) {
        folder.final = FinalName(handle.get());
    }
    return folder;
}

// Whether the open `item` is what the entry `name` of `folder` names, not an
// item elsewhere that a link under that name leads to.
bool IsNamed(HANDLE item, const Folder& folder, const std::wstring& name) {
    const std::wstring final = FinalName(item);
    return !final.empty() && !folder.final.empty() && SameName(final, InFolder(folder.final, name));
}

// The same, and no link or junction itself.
bool IsItself(HANDLE item, const Folder& folder, const std::wstring& name, BY_HANDLE_FILE_INFORMATION& info) {
    return GetFileInformationByHandle(item, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
           IsNamed(item, folder, name);
}

// Stands for an item that is not a file of its own (a link, a folder, a file
// with other names too) where a lock file or a hold's file was looked for.
constexpr DWORD kNotAFile = 0xFFFFFFFF;

struct OpenedFile {
    Handle file{CloseHandleOf};
    DWORD error = ERROR_SUCCESS;  // or kNotAFile, or the system's error code
};

// The entry `name` of `folder` when it is a file of its own, opened with
// `access`.
OpenedFile OpenLockable(const Folder& folder, const std::wstring& name, DWORD access) {
    OpenedFile opened;
    opened.file = OpenItem(InFolder(folder.path, name), access);
    if (!opened.file) {
        opened.error = GetLastError();
        return opened;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!IsItself(opened.file.get(), folder, name, info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        info.nNumberOfLinks != 1) {
        opened.file.reset();
        opened.error = kNotAFile;
    }
    return opened;
}

OVERLAPPED At(ULONGLONG offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

// Takes the lock at `offset` without waiting: ERROR_SUCCESS when taken,
// ERROR_LOCK_VIOLATION while another handle holds it, another code when it
// cannot tell.
DWORD TryLock(HANDLE file, ULONGLONG offset, bool exclusive) {
    OVERLAPPED at = At(offset);
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (LockFileEx(file, flags, 0, 1, 0, &at)) {
        return ERROR_SUCCESS;
    }
    const DWORD error = GetLastError();
    return error == ERROR_IO_PENDING ? ERROR_LOCK_VIOLATION : error;
}

void Unlock(HANDLE file, ULONGLONG offset) {
    OVERLAPPED at = At(offset);
    UnlockFileEx(file, 0, 1, 0, &at);
}

// Up to `limit` bytes from the start of an open file.
std::string ReadStart(HANDLE file, DWORD limit) {
    std::string content(limit, '\0');
    DWORD got = 0;
    while (got < limit) {
        OVERLAPPED at = At(got);
        DWORD n = 0;
        if (!ReadFile(file, content.data() + got, limit - got, &n, &at) || n == 0) {
            break;
        }
        got += n;
    }
    content.resize(got);
    return content;
}

// Writes `content` as the whole of an open file: ERROR_SUCCESS or the
// system's error code.
DWORD WriteWhole(HANDLE file, const std::string& content) {
    DWORD written = 0;
    while (written < content.size()) {
        OVERLAPPED at = At(written);
        DWORD n = 0;
        if (!WriteFile(file, content.data() + written, static_cast<DWORD>(content.size()) - written, &n, &at)) {
            return GetLastError();
        }
        if (n == 0) {
            return ERROR_DISK_FULL;
        }
        written += n;
    }
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(content.size());
    if (!SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
        return GetLastError();
    }
    return ERROR_SUCCESS;
}

// Whether the lock file names this screen saver, in any letter case.
bool RecordsName(HANDLE lock, const std::string& screenSaverName) {
    return SameOutputName(ReadStart(lock, kNameContentLimit), screenSaverName);
}

// Marks an open item (opened with DELETE access) to go when its last handle
// closes.
bool MarkForDeletion(HANDLE item) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(item, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Removes the folder at `path`, once empty, when it is still the one whose
// final name is `final`. It is opened for deletion only now: listing a
// folder that a handle with delete access holds open fails under Wine. A
// file deleted while another handle was open on it (one that asked a moment
// ago whether its export runs) goes only with that handle, so an empty
// folder is tried a few times. Answers whether the name is gone.
bool RemoveEmptyFolder(const std::wstring& path, const std::wstring& final) {
    for (int tries = 1;; ++tries, Pause()) {
        Handle folder = OpenItem(path, DELETE | FILE_READ_ATTRIBUTES);
        if (!folder) {
            return GetLastError() == ERROR_FILE_NOT_FOUND;
        }
        const std::wstring now = FinalName(folder.get());
        if (now.empty() || !SameName(now, final)) {
            return false;
        }
        if (MarkForDeletion(folder.get())) {
            folder.reset();
            if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND) {
                return true;
            }
        }
        if (tries >= ExportWorkFolder::kHoldTries) {
            return false;
        }
    }
}

// The names in a folder, "." and ".." left out.
std::vector<std::wstring> Entries(const std::wstring& folder, const std::wstring& pattern = L"*") {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    const HANDLE first = FindFirstFileW(InFolder(folder, pattern).c_str(), &found);
    if (first == INVALID_HANDLE_VALUE) {
        return names;
    }
    const ScopedResource<HANDLE> search(FindCloseOf, first);
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") {
            names.push_back(name);
        }
    } while (FindNextFileW(search.get(), &found));
    return names;
}

// Removes everything inside `folder` but the entry `kept`. Each entry is
// opened as itself: a link or junction goes as itself, a folder is emptied
// the same way and goes, and an item that only a link under the name leads
// to stays, with the link. Answers whether everything went.
bool EmptyFolderBut(const Folder& folder, const std::wstring& kept) {
    bool emptied = true;
    for (const std::wstring& name : Entries(folder.path)) {
        if (!kept.empty() && SameName(name, kept)) {
            continue;
        }
        const std::wstring path = InFolder(folder.path, name);
        Handle item = OpenItem(path, DELETE | FILE_READ_ATTRIBUTES);
        BY_HANDLE_FILE_INFORMATION info{};
        if (!item || !GetFileInformationByHandle(item.get(), &info) || !IsNamed(item.get(), folder, name)) {
            emptied = false;
            continue;
        }
        // A link or junction opened as itself goes as itself.
        const bool isLink = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (!isLink && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            const Folder inner{path, FinalName(item.get())};
            item.reset();
            emptied = EmptyFolderBut(inner, std::wstring()) && RemoveEmptyFolder(path, inner.final) && emptied;
            continue;
        }
        emptied = MarkForDeletion(item.get()) && emptied;
    }
    return emptied;
}

// Whether the entry `name` of `folder` is the work folder of an export of
// `screenSaverName` that still runs: its lock file's live lock is held and
// it names that screen saver. Asked with a shared lock, let go at once.
bool IsOfARunningExport(const Folder& folder, const std::wstring& name, const std::string& screenSaverName) {
    if (!ExportWorkFolder::IsWorkFolderName(FromWide(name))) {
        return false;
    }
    const Folder work{InFolder(folder.path, name), InFolder(folder.final, name)};
    const OpenedFile lock = OpenLockable(work, kLockName, GENERIC_READ);
    if (lock.error != ERROR_SUCCESS) {
        return false;
    }
    const DWORD held = TryLock(lock.file.get(), kLiveOffset, false);
    if (held == ERROR_SUCCESS) {
        Unlock(lock.file.get(), kLiveOffset);  // nobody runs there
        return false;
    }
    return held == ERROR_LOCK_VIOLATION && RecordsName(lock.file.get(), screenSaverName);
}

// Removes the entry `name` of `folder` when it is a work folder left by an
// export of `screenSaverName` that no longer runs: its lock file names that
// screen saver and its take lock is free. Everything but the lock file goes
// first, then the lock file, then the folder: a removal cut short leaves the
// lock that tells whose it is, and the next export of the name finishes it.
bool RemoveIfLeftOver(const Folder& folder, const std::wstring& name, const std::string& screenSaverName) {
    if (!ExportWorkFolder::IsWorkFolderName(FromWide(name))) {
        return false;
    }
    const std::wstring path = InFolder(folder.path, name);
    Handle handle = OpenItem(path, FILE_READ_ATTRIBUTES);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle || !IsItself(handle.get(), folder, name, info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return false;
    }
    const Folder work{path, FinalName(handle.get())};
    handle.reset();
    OpenedFile lock = OpenLockable(work, kLockName, GENERIC_READ | DELETE);
    if (lock.error != ERROR_SUCCESS || TryLock(lock.file.get(), kTakeOffset, true) != ERROR_SUCCESS ||
        !RecordsName(lock.file.get(), screenSaverName)) {
        return false;
    }
    if (!EmptyFolderBut(work, kLockName) || !MarkForDeletion(lock.file.get())) {
        return false;
    }
    lock.file.reset();
    return RemoveEmptyFolder(path, work.final);
}

// Six letters or digits for a new folder's name, lower case, as Windows
// folds them anyway.
std::string RandomLetters() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 generator(seed());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string letters(ExportWorkFolder::kRandomLength, 'a');
    for (char& c : letters) {
        c = kLetters[pick(generator)];
    }
    return letters;
}

} // namespace

// The hold on the screen saver's name in the output folder: the take lock of
// its file there, taken without waiting, for the export's life. Whoever
// takes it first owns the file until it lets go; a file taken over from a
// killed export stays where it is. The file is removed only by the one that
// holds its lock, and whoever gets the lock checks that the name still leads
// to the file it locked: a lock got on a file removed meanwhile holds
// nothing, and is tried again.
//
// In this build the export's folder's lock file is held here too, beside the
// hold's file: a Win32 handle is not a descriptor.
class ExportWorkFolder::Hold {
public:
    // Throws the running-export text when an export of the name runs, the
    // hold's text when the hold cannot be taken, either way having touched
    // nothing (a file it made for the hold is removed again).
    Hold(const std::string& outputFolder, const std::string& screenSaverName);
    // Removes the file while still holding it, then lets go.
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    const Folder& folder() const { return folder_; }
    // The work folder the file named when the hold was taken: a killed
    // export's, as its lock was free. Empty when it named none.
    const std::wstring& earlier() const { return earlier_; }
    // Names the work folder of the export that holds the name. Answers
    // ERROR_SUCCESS or the system's error code.
    DWORD Record(const std::string& workFolderName) { return WriteWhole(file_.get(), workFolderName); }

    // The lock file of the export's own folder, open (with its two locks)
    // while the export runs.
    Handle workLock{CloseHandleOf};

private:
    [[noreturn]] void Stop(const std::string& reason) const;
    // Whether the hold's name still leads to the file open as `file`.
    bool StillNamed(HANDLE file) const;

    Folder folder_;
    std::string folderPath_;  // as given, for the texts
    std::string screenSaverName_;
    std::wstring fileName_;
    Handle file_{CloseHandleOf};  // its take lock is the hold
    std::wstring earlier_;
};

ExportWorkFolder::Hold::Hold(const std::string& outputFolder, const std::string& screenSaverName)
    : folder_(OpenFolder(ToWide(outputFolder))),
      folderPath_(outputFolder),
      screenSaverName_(screenSaverName),
      fileName_(ToWide(HoldFileName(screenSaverName))) {
    if (folder_.final.empty()) {
        Fail(outputFolder, GetLastError());
    }
    const std::wstring path = InFolder(folder_.path, fileName_);
    for (int tries = 1;; ++tries, Pause()) {
        // Made new, or the one there when it is a file that can be the
        // export's: never a link, a folder or a file with other names.
        bool made = true;
        Handle file = OpenItem(path, GENERIC_READ | GENERIC_WRITE | DELETE, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN);
        if (!file) {
            const DWORD error = GetLastError();
            // A folder the export cannot write to (or a full disk) stops it
            // as the folder of its own would. A file being deleted refuses
            // to be made or opened until its last handle goes.
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED) {
                Fail(outputFolder, error);
            }
            made = false;
            OpenedFile there = OpenLockable(folder_, fileName_, GENERIC_READ | GENERIC_WRITE | DELETE);
            if (there.error == kNotAFile) {
                Stop("An item that is not the export's own file has its name.");
            }
            if (error == ERROR_ACCESS_DENIED && there.error == ERROR_FILE_NOT_FOUND) {
                Fail(outputFolder, error);
            }
            if ((there.error == ERROR_FILE_NOT_FOUND || there.error == ERROR_ACCESS_DENIED) && tries < kHoldTries) {
                continue;  // removed meanwhile by the export that held it
            }
            if (there.error != ERROR_SUCCESS) {
                Stop(SystemText(there.error));
            }
            file = std::move(there.file);
        }

        const DWORD error = TryLock(file.get(), kTakeOffset, true);
        if (error == ERROR_SUCCESS) {
            if (!StillNamed(file.get())) {
                if (tries < kHoldTries) {
                    continue;
                }
                Stop("Another program holds this file.");
            }
            std::string content = ReadStart(file.get(), kHoldContentLimit);
            if (!content.empty() && !IsWorkFolderName(content)) {
                Stop("An item that is not the export's own file has its name.");
            }
            earlier_ = ToWide(content);
            file_ = std::move(file);
            return;
        }
        if (error != ERROR_LOCK_VIOLATION) {
            // What could not be locked goes again when this export made it.
            if (made) {
                MarkForDeletion(file.get());
            }
            Stop(SystemText(error));
        }
        // Held. By a running export of the name once it has named its folder;
        // by an export on its way there, or by another program, otherwise.
        if (IsOfARunningExport(folder_, ToWide(ReadStart(file.get(), kHoldContentLimit)), screenSaverName_)) {
            throw std::runtime_error(ExportRunningText(screenSaverName_, InFolder(folderPath_, screenSaverName_)));
        }
        if (tries >= kHoldTries) {
            Stop("Another program holds this file.");
        }
    }
}

ExportWorkFolder::Hold::~Hold() {
    if (file_ && StillNamed(file_.get())) {
        MarkForDeletion(file_.get());
    }
}

bool ExportWorkFolder::Hold::StillNamed(HANDLE file) const {
    BY_HANDLE_FILE_INFORMATION open{};
    BY_HANDLE_FILE_INFORMATION named{};
    const OpenedFile now = OpenLockable(folder_, fileName_, FILE_READ_ATTRIBUTES);
    return now.error == ERROR_SUCCESS && GetFileInformationByHandle(file, &open) &&
           GetFileInformationByHandle(now.file.get(), &named) &&
           open.dwVolumeSerialNumber == named.dwVolumeSerialNumber && open.nFileIndexHigh == named.nFileIndexHigh &&
           open.nFileIndexLow == named.nFileIndexLow;
}

void ExportWorkFolder::Hold::Stop(const std::string& reason) const {
    throw std::runtime_error(OutputHoldText(screenSaverName_, reason, InFolder(folderPath_, FromWide(fileName_))));
}

std::string ExportWorkFolder::HoldFileName(const std::string& screenSaverName) {
    return HoldFileNameOf(kHoldPrefix, screenSaverName);
}

int ExportWorkFolder::RemoveLeftovers(const std::string& outputFolder, const std::string& screenSaverName) {
    const Folder folder = OpenFolder(ToWide(outputFolder));
    if (folder.final.empty()) {
        return 0;
    }
    int removed = 0;
    for (const std::wstring& name : Entries(folder.path, ToWide(kNamePrefix) + L"*")) {
        if (RemoveIfLeftOver(folder, name, screenSaverName)) {
            ++removed;
        }
    }
    return removed;
}

bool ExportWorkFolder::ExportRuns(const std::string& outputFolder, const std::string& screenSaverName) {
    const Folder folder = OpenFolder(ToWide(outputFolder));
    if (folder.final.empty()) {
        return false;
    }
    // The folder the hold's file names, then any other.
    const OpenedFile hold = OpenLockable(folder, ToWide(HoldFileName(screenSaverName)), GENERIC_READ);
    if (hold.error == ERROR_SUCCESS &&
        IsOfARunningExport(folder, ToWide(ReadStart(hold.file.get(), kHoldContentLimit)), screenSaverName)) {
        return true;
    }
    for (const std::wstring& name : Entries(folder.path, ToWide(kNamePrefix) + L"*")) {
        if (IsOfARunningExport(folder, name, screenSaverName)) {
            return true;
        }
    }
    return false;
}

ExportWorkFolder::ExportWorkFolder(const std::string& outputFolder, const std::string& screenSaverName)
    : hold_(std::make_unique<Hold>(outputFolder, screenSaverName)) {
    // With the name held no other export of it starts; one whose hold's file
    // was taken away by hand while it ran is still found by its folder.
    // Refused before anything is removed or made.
    if (ExportRuns(outputFolder, screenSaverName)) {
        throw std::runtime_error(ExportRunningText(screenSaverName, InFolder(outputFolder, screenSaverName)));
    }

    // A new folder, made exclusively: a name already taken is never used.
    const Folder& folder = hold_->folder();
    std::wstring name;
    for (int attempt = 0;; ++attempt) {
        name = ToWide(std::string(kNamePrefix) + RandomLetters());
        if (CreateDirectoryW(InFolder(folder.path, name).c_str(), nullptr)) {
            break;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS || attempt >= 100) {
            Fail(outputFolder, error);
        }
    }
    const std::wstring path = InFolder(folder.path, name);
    path_ = FromWide(path);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN);

    // Made new, locked, and only then named: a folder whose lock file names
    // no screen saver yet is never taken for a leftover, and one that names
    // it is locked until its export ends. Nobody else may write it. A probe
    // holds the live lock only for a moment, and never waits for it.
    hold_->workLock = Held(CreateFileW(InFolder(path, kLockName).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                       FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    const HANDLE lock = hold_->workLock.get();
    DWORD error = lock != nullptr ? TryLock(lock, kTakeOffset, true) : GetLastError();
    for (int tries = 1; error == ERROR_SUCCESS; ++tries, Pause()) {
        error = TryLock(lock, kLiveOffset, true);
        if (error != ERROR_LOCK_VIOLATION || tries >= kHoldTries) {
            break;
        }
        error = ERROR_SUCCESS;
    }
    if (error == ERROR_SUCCESS) {
        error = WriteWhole(lock, screenSaverName);
    }
    // From here a second export of the name is told that this one runs.
    if (error == ERROR_SUCCESS) {
        error = hold_->Record(FromWide(name));
    }
    if (error != ERROR_SUCCESS) {
        Remove();
        Fail(outputFolder, error);
    }

    // Left by earlier exports of the name: the folder the hold's file named
    // (an export killed since), then any other.
    RemoveIfLeftOver(folder, hold_->earlier(), screenSaverName);
    RemoveLeftovers(outputFolder, screenSaverName);
}

ExportWorkFolder::~ExportWorkFolder() { Remove(); }

// Everything but the lock file, then the lock file, then the folder: cut
// short, the folder keeps the lock that tells whose it is, and the next
// export of the name finishes the removal. Whatever could not go (a link
// that Wine would follow) keeps the lock file too.
void ExportWorkFolder::Remove() {
    if (!path_.empty()) {
        const std::wstring path = ToWide(path_);
        Handle folder = OpenItem(path, FILE_READ_ATTRIBUTES);
        const Folder work{path, folder ? FinalName(folder.get()) : std::wstring()};
        folder.reset();
        if (!work.final.empty() && EmptyFolderBut(work, kLockName) &&
            (!hold_->workLock || MarkForDeletion(hold_->workLock.get()))) {
            hold_->workLock.reset();
            RemoveEmptyFolder(path, work.final);
        }
        path_.clear();
    }
    hold_->workLock.reset();
}

} // namespace pndw
