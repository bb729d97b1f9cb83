#include "OutputManager.h"

#include "ExportOutputs.h"
#include "LanguageIDs.h"
#include "MacOSZip.h"
#include "OutputName.h"
#include "RawScr.h"
#include "WideText.h"

#include <shlwapi.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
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

// The system's text for an error number, without its line end.
std::string SystemText(DWORD error) {
    std::array<wchar_t, 512> text{};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text.data(), static_cast<DWORD>(text.size()), nullptr);
    std::string result = FromWide(text.data());
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ')) {
        result.pop_back();
    }
    return result.empty() ? "Error " + std::to_string(error) : result;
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

void CloseHandleOf(HANDLE handle) { CloseHandle(handle); }
void FindCloseOf(HANDLE search) {
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
    }
}

// A handle from a call that answers INVALID_HANDLE_VALUE on failure, held;
// empty on failure (GetLastError still tells why).
ScopedResource<HANDLE> Held(HANDLE handle) {
    return ScopedResource<HANDLE>(CloseHandleOf, handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// Eight hexadecimal digits.
std::wstring Hex(DWORD value) {
    std::wstring digits(8, L'0');
    for (std::size_t i = digits.size(); i-- > 0; value >>= 4) {
        digits[i] = L"0123456789ABCDEF"[value & 0xF];
    }
    return digits;
}

constexpr const char* kWorkFolderPrefix = ".screensaver-export-";
constexpr std::size_t kWorkFolderRandomLength = 6;
constexpr const char* kLockFileName = "lock";

// ".screensaver-export-" and six letters or digits, as the export names its
// folder.
bool IsWorkFolderName(const std::wstring& name) {
    const std::wstring prefix = ToWide(kWorkFolderPrefix);
    if (name.size() != prefix.size() + kWorkFolderRandomLength || name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        const wchar_t c = name[i];
        if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9'))) {
            return false;
        }
    }
    return true;
}

// The output folder's names held for one export while it looks for a running
// export of its screen saver and makes its own folder, so that of two exports
// of one name started together exactly one finds the other's folder: a mutex
// named after the folder's identity on its volume (the same folder whatever
// path names it), let go when the object goes; one whose process ended is
// abandoned and taken over. Its name lives in the session's namespace, where
// the editor and its encoding queue run. A folder that cannot be opened
// holds nothing: making the export's folder there fails with the reason.
class FolderNamesLock {
public:
    explicit FolderNamesLock(const std::string& folder) {
        const ScopedResource<HANDLE> opened =
            Held(CreateFileW(ToWide(folder).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        BY_HANDLE_FILE_INFORMATION identity{};
        if (!opened || !GetFileInformationByHandle(opened.get(), &identity)) {
            return;
        }
        const std::wstring name = L"Local\\Glarvex.ExportFolder." + Hex(identity.dwVolumeSerialNumber) + L"." +
                                  Hex(identity.nFileIndexHigh) + Hex(identity.nFileIndexLow);
        mutex_ = ScopedResource<HANDLE>(CloseHandleOf, CreateMutexW(nullptr, FALSE, name.c_str()));
        if (mutex_) {
            const DWORD waited = WaitForSingleObject(mutex_.get(), INFINITE);
            held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        }
    }
    ~FolderNamesLock() {
        if (held_) {
            ReleaseMutex(mutex_.get());
        }
    }
    FolderNamesLock(const FolderNamesLock&) = delete;
    FolderNamesLock& operator=(const FolderNamesLock&) = delete;

private:
    ScopedResource<HANDLE> mutex_{CloseHandleOf};
    bool held_ = false;
};

// Whether the lock file holds `screenSaverName`, compared as the file system
// compares names: without regard to case.
bool RecordsName(HANDLE lock, const std::string& screenSaverName) {
    std::string content;
    char buffer[4096];
    DWORD got = 0;
    while (content.size() <= screenSaverName.size() && ReadFile(lock, buffer, sizeof buffer, &got, nullptr) &&
           got > 0) {
        content.append(buffer, got);
    }
    const std::wstring recorded = ToWide(content);
    const std::wstring wanted = ToWide(screenSaverName);
    return CompareStringOrdinal(recorded.data(), static_cast<int>(recorded.size()), wanted.data(),
                                static_cast<int>(wanted.size()), TRUE) == CSTR_EQUAL;
}

// Whether an export of `screenSaverName` into `folder` runs now: a work folder
// there whose lock file its export holds (nobody else may write it) names
// that screen saver. A link is never followed.
bool ExportRuns(const std::string& folder, const std::string& screenSaverName) {
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = ToWide(folder + "\\" + kWorkFolderPrefix + "*");
    const ScopedResource<HANDLE> search(FindCloseOf, FindFirstFileW(pattern.c_str(), &found));
    if (search.get() == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool runs = false;
    do {
        const DWORD attributes = found.dwFileAttributes;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
            !IsWorkFolderName(found.cFileName)) {
            continue;
        }
        const std::wstring lock = ToWide(folder) + L"\\" + found.cFileName + L"\\" + ToWide(kLockFileName);
        {
            const ScopedResource<HANDLE> writer =
                Held(CreateFileW(lock.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
            // Opened for writing: its export is gone. Any failure but "held"
            // tells nothing.
            if (writer || GetLastError() != ERROR_SHARING_VIOLATION) {
                continue;
            }
        }
        const ScopedResource<HANDLE> reader =
            Held(CreateFileW(lock.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        runs = reader && RecordsName(reader.get(), screenSaverName);
    } while (!runs && FindNextFileW(search.get(), &found));
    return runs;
}

// Where an installer is built beside its target: "." + the target's file
// name + "." + the six letters of the export's own folder, so that the
// folder's lock also tells whose working installer it is.
std::wstring WorkingInstallerName(const std::wstring& targetName, const std::wstring& workFolderName) {
    return L"." + targetName + L"." + workFolderName.substr(workFolderName.size() - kWorkFolderRandomLength);
}

// An installer of the export whose folder is `workFolder`, built under the
// working name tied to that folder; a file of the user's already under that
// name makes it take a name of its own choosing instead (one a kill would
// leave behind, but the user's file stays).
std::unique_ptr<MSIManipulator> MakeInstaller(const std::string& templatePath, const std::string& target,
                                              const std::string& workFolder) {
    const std::size_t separator = target.rfind('\\');
    const std::string targetFolder = separator == std::string::npos ? std::string() : target.substr(0, separator + 1);
    const std::wstring working =
        ToWide(targetFolder) + WorkingInstallerName(ToWide(target.substr(separator + 1)), ToWide(workFolder));
    if (GetFileAttributesW(working.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return std::make_unique<MSIManipulator>(templatePath, target);
    }
    return std::make_unique<MSIManipulator>(templatePath, target, FromWide(working));
}

// A working installer a dead export left: a file (never a folder or a
// junction) under the name tied to its folder.
void RemoveWorkingInstaller(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
        DeleteFileW(path.c_str());
    }
}

bool SameName(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// Removes everything inside `folder` but the entry named `kept`. A junction
// or link is never entered: it is removed as itself, or stays where the
// system cannot remove it so, and what it points at stays either way.
void EmptyFolderBut(const std::wstring& folder, const std::wstring& kept) {
    std::vector<std::pair<std::wstring, DWORD>> entries;
    {
        WIN32_FIND_DATAW found{};
        const ScopedResource<HANDLE> search(FindCloseOf, FindFirstFileW((folder + L"\\*").c_str(), &found));
        if (search.get() == INVALID_HANDLE_VALUE) {
            return;
        }
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L".." && !SameName(name, kept)) {
                entries.emplace_back(name, found.dwFileAttributes);
            }
        } while (FindNextFileW(search.get(), &found));
    }
    for (const auto& [name, attributes] : entries) {
        const std::wstring path = folder + L"\\" + name;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            DeleteFileW(path.c_str());
            continue;
        }
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            EmptyFolderBut(path, std::wstring());
        }
        RemoveDirectoryW(path.c_str());
    }
}

// Removes what exports of `screenSaverName` into `folder` left when they
// could not end (killed, a power cut): each work folder there whose lock file
// names that screen saver and is held by nobody, and the working installers
// tied to it in the folder and in its language folders. Nothing else is
// touched: a work folder whose lock is held (its export runs), missing, not a
// file of its own or naming another screen saver stays, as does a link named
// like a work folder, and a file of the user's named like a working installer
// but tied to no such folder.
void RemoveLeftovers(const std::string& folder, const std::string& screenSaverName) {
    const std::wstring wideFolder = ToWide(folder);
    std::vector<std::wstring> workFolders;
    {
        WIN32_FIND_DATAW found{};
        const std::wstring pattern = wideFolder + L"\\" + ToWide(kWorkFolderPrefix) + L"*";
        const ScopedResource<HANDLE> search(FindCloseOf, FindFirstFileW(pattern.c_str(), &found));
        if (search.get() == INVALID_HANDLE_VALUE) {
            return;
        }
        do {
            const DWORD attributes = found.dwFileAttributes;
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
                IsWorkFolderName(found.cFileName)) {
                workFolders.emplace_back(found.cFileName);
            }
        } while (FindNextFileW(search.get(), &found));
    }
    const std::wstring lockName = ToWide(kLockFileName);
    const std::wstring installerName = ToWide(screenSaverName) + L".msi";
    for (const std::wstring& name : workFolders) {
        const std::wstring workFolder = wideFolder + L"\\" + name;
        const std::wstring lockPath = workFolder + L"\\" + lockName;
        {
            // Its export keeps the lock open for writing and lets others read
            // only, for as long as it runs; the system closes it when the
            // export ends in any way. Opened for writing here: nobody holds it.
            const ScopedResource<HANDLE> lock =
                Held(CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
            BY_HANDLE_FILE_INFORMATION info{};
            if (!lock || !GetFileInformationByHandle(lock.get(), &info) ||
                (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
                !RecordsName(lock.get(), screenSaverName)) {
                continue;
            }
        }
        // The installers first and the lock last: the lock is what says whose
        // they are, so a removal cut short is taken up by the next export.
        const std::wstring working = WorkingInstallerName(installerName, name);
        RemoveWorkingInstaller(wideFolder + L"\\" + working);
        for (int index = 0; index < LanguageMaster::GetNumberOfLanguages(); ++index) {
            RemoveWorkingInstaller(wideFolder + L"\\" + ToWide(LanguageMaster::IndexToName(index)) + L"\\" + working);
        }
        EmptyFolderBut(workFolder, lockName);
        DeleteFileW(lockPath.c_str());
        RemoveDirectoryW(workFolder.c_str());
    }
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
    return temporaryFolder.path + "\\" + fileName;
}

void OutputManager::TemporaryFolder::CloseLock(HANDLE handle) { CloseHandle(handle); }

OutputManager::TemporaryFolder::~TemporaryFolder() {
    // The lock file cannot be deleted while it is held; its export's outputs
    // are complete or gone by now.
    lock.reset();
    if (!path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(PathOf(path), ignored);
    }
}

// A new hidden folder beside the outputs (the current folder for an output
// path without one), made exclusively: a name already taken is never used.
// It holds the file "lock", which names the screen saver and which its
// export keeps open, allowing others to read it only, for its whole life:
// that is how the export holds its outputs. While it is held, another export
// of the same name into the same folder is refused here, before it makes
// anything.
void OutputManager::MakeTemporaryFolder() {
    const std::size_t separator = basePath->rfind('\\');
    const std::string folder = separator == std::string::npos ? std::string(".") : basePath->substr(0, separator);
    const std::string name = FindScreenSaverName(*basePath);
    const FolderNamesLock names(folder);
    if (ExportRuns(folder, name)) {
        throw std::runtime_error(ExportRunningText(name, *basePath));
    }
    RemoveLeftovers(folder, name);
    std::random_device seed;
    std::mt19937 generator(seed());
    std::uniform_int_distribution<int> letter('a', 'z');
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = folder + "\\.screensaver-export-";
        for (int i = 0; i < 6; ++i) {
            candidate += static_cast<char>(letter(generator));
        }
        const std::wstring wide = ToWide(candidate);
        if (CreateDirectoryW(wide.c_str(), nullptr)) {
            SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN);
            temporaryFolder.path = candidate;
            MakeLockFile(folder, name);
            return;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS) {
            throw std::runtime_error("Couldn't create a temporary folder in " + folder + "\n\t" + SystemText(error) +
                                     "\n\tCheck that the disk has free space and retry the export.");
        }
    }
    throw std::runtime_error("Couldn't create a temporary folder in " + folder +
                             "\n\tCheck that the disk has free space and retry the export.");
}

void OutputManager::MakeLockFile(const std::string& folder, const std::string& screenSaverName) {
    temporaryFolder.lock = Held(CreateFileW(ToWide(Intermediate(kLockFileName)).c_str(), GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD error = temporaryFolder.lock ? ERROR_SUCCESS : GetLastError();
    DWORD written = 0;
    if (error == ERROR_SUCCESS &&
        (!WriteFile(temporaryFolder.lock.get(), screenSaverName.data(), static_cast<DWORD>(screenSaverName.size()),
                    &written, nullptr) ||
         written != screenSaverName.size())) {
        error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
    }
    if (error != ERROR_SUCCESS) {
        throw std::runtime_error("Couldn't create a temporary folder in " + folder + "\n\t" + SystemText(error) +
                                 "\n\tCheck that the disk has free space and retry the export.");
    }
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
    const std::vector<std::int32_t>& languages = params.selectedLanguages;
    if (languages.size() == 1) {
        installers.push_back(MakeInstaller(templateOf(languages[0]), base + ".msi", temporaryFolder.path));
    } else {
        for (const std::int32_t index : languages) {
            const std::string languageFolder = outputFolder + LanguageMaster::IndexToName(index);
            if (!CreateDirectoryW(ToWide(languageFolder).c_str(), nullptr) &&
                GetLastError() != ERROR_ALREADY_EXISTS) {
                throw std::runtime_error("Couldn't create folder at output.\n Folder name: " + languageFolder);
            }
            installers.push_back(
                MakeInstaller(templateOf(index), languageFolder + "\\" + name + ".msi", temporaryFolder.path));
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
        if (CreateMacOSZipFromTemplate(macTemplatePath, temporaryFolder.path + "\\", name, *audioPath, *videoPath,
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
