// A program that tells which descriptors it was started with: one line per
// open descriptor, "<number> <what it points to>", written to the file named
// by FDPROBE_OUT (made whole under another name first and then renamed, so
// a reader that sees the file sees all of it). Started under any name (as
// xdg-open too); its arguments are ignored.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main() {
    const char* out = std::getenv("FDPROBE_OUT");
    if (out == nullptr) {
        return 2;
    }
    std::string listing;
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) {
        return 3;
    }
    const int own = dirfd(folder);
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) {
            continue;
        }
        char target[PATH_MAX] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        listing += std::string(entry->d_name) + " " + (length > 0 ? std::string(target, length) : "?") + "\n";
    }
    closedir(folder);

    const std::string partial = std::string(out) + ".partial";
    const int file = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0) {
        return 4;
    }
    const bool written = write(file, listing.data(), listing.size()) == static_cast<ssize_t>(listing.size());
    close(file);
    return written && std::rename(partial.c_str(), out) == 0 ? 0 : 5;
}
