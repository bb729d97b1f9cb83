#pragma once
// Fixtures shared by the output manager tests: a temporary output folder, a
// stand-in for the host's progress suite that records what it was told and
// answers as a test says, and running command-line tools for checks.

#include "exporter_sdk/ExporterSDK.h"

#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace om_test {

namespace fs = std::filesystem;

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "om-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string str() const { return path_.string(); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

inline void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a shell command; answers its standard output (standard error is left
// alone) and stores the exit status.
inline std::string Capture(const std::string& command, int* status = nullptr) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) {
        output.append(buffer, n);
    }
    const int rc = pclose(pipe);
    if (status != nullptr) {
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    return output;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Every entry below `root` (relative, "/"-separated, folders with a trailing
// "/"), sorted.
inline std::vector<std::string> Tree(const std::string& root) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string relative = fs::relative(entry.path(), root).string();
        if (entry.is_directory() && !entry.is_symlink()) {
            relative += "/";
        }
        entries.push_back(relative);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The host's progress suite as the output manager sees it. Records captions
// and progress values; answers exResult_Success until `stopAtTick` progress
// calls have been made (0 = never), then `stopAnswer` every time.
struct FakeProgressHost {
    static FakeProgressHost& Instance() {
        static FakeProgressHost host;
        return host;
    }

    void Reset(int stopAtTickValue = 0, prResult answer = exResult_Cancel, prResult before = exResult_Success) {
        std::lock_guard lock(mutex);
        captions.clear();
        progress.clear();
        exporterIDs.clear();
        stopAtTick = stopAtTickValue;
        stopAnswer = answer;
        normalAnswer = before;
    }

    PrSDKExportProgressSuite suite{&SetProgressString, &UpdateProgressPercent, &WaitForResume};

    std::mutex mutex;
    std::vector<std::u16string> captions;
    std::vector<float> progress;
    std::vector<exExporterID> exporterIDs;
    int stopAtTick = 0;
    prResult stopAnswer = exResult_Cancel;
    prResult normalAnswer = exResult_Success;

private:
    static prResult SetProgressString(exExporterID id, const PrUTF16Char* caption) {
        auto& host = Instance();
        std::lock_guard lock(host.mutex);
        host.exporterIDs.push_back(id);
        host.captions.emplace_back(caption);
        return exResult_Success;
    }
    static prResult UpdateProgressPercent(exExporterID id, float fraction) {
        auto& host = Instance();
        std::lock_guard lock(host.mutex);
        host.exporterIDs.push_back(id);
        host.progress.push_back(fraction);
        if (host.stopAtTick > 0 && static_cast<int>(host.progress.size()) >= host.stopAtTick) {
            return host.stopAnswer;
        }
        return host.normalAnswer;
    }
    static prResult WaitForResume(exExporterID) { return exResult_Success; }
};

// Watches folders for files and folders made, deleted and moved in: the names
// of temporary files, which are gone again by the time a call returns.
class FolderWatch {
public:
    FolderWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~FolderWatch() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Events below `folder` are reported as `prefix` + name.
    bool Add(const std::string& folder, const std::string& prefix = "") {
        const int wd = inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_TO);
        if (wd < 0) {
            return false;
        }
        prefixes_[wd] = prefix;
        return true;
    }

    // What happened since the last call, in order: "+name" made, "-name"
    // deleted, ">name" moved in; folders end in "/".
    std::vector<std::string> Take() {
        std::vector<std::string> events;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t length = read(fd_, buffer, sizeof buffer);
            if (length <= 0) {
                break;
            }
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) {
                    const char kind = (event->mask & IN_CREATE) ? '+' : (event->mask & IN_DELETE) ? '-' : '>';
                    std::string name = prefixes_[event->wd] + event->name;
                    if (event->mask & IN_ISDIR) {
                        name += "/";
                    }
                    events.push_back(kind + name);
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return events;
    }

private:
    int fd_;
    std::map<int, std::string> prefixes_;
};

} // namespace om_test
