// The file a fuzz target hands its input to a reader through, when the reader
// takes a path: an anonymous in-memory file (memfd), reached by the path
// /proc/self/fd/N. It has no name in any directory, so however the run ends
// (a crash, a timeout, SIGINT, SIGTERM, even SIGKILL) nothing is left behind;
// the kernel drops it with the process. Each path open is a fresh reading
// position, as a newly opened file would be. Linux only, as libFuzzer here.

#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

class ScratchFile {
public:
    // One per process: libFuzzer calls the target from one thread.
    static ScratchFile& Get() {
        static ScratchFile scratch;
        return scratch;
    }

    const std::string& Path() const { return path; }

    // The file holds exactly these bytes afterwards.
    void Write(const std::uint8_t* data, std::size_t size) {
        if (ftruncate(fd, 0) != 0) Fail("ftruncate");
        std::size_t done = 0;
        while (done < size) {
            const ssize_t written = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
            if (written <= 0) Fail("pwrite");
            done += static_cast<std::size_t>(written);
        }
    }

private:
    ScratchFile() : fd(memfd_create("fuzz-input", MFD_CLOEXEC)) {
        if (fd < 0) Fail("memfd_create");
        path = "/proc/self/fd/" + std::to_string(fd);
    }

    // The target cannot run without its file; stopping says so instead of
    // fuzzing a reader that sees nothing.
    [[noreturn]] static void Fail(const char* what) {
        std::perror(what);
        std::abort();
    }

    int fd;
    std::string path;
};
