// A media file read the way the editor streams its sources: at any offset, in
// large blocks, straight into the caller's memory (pread/preadv on Linux,
// ReadFile at an offset on Windows; posix/ and windows/ hold one
// implementation each, CMake picks one). Nothing is buffered in between, so a
// frame lands in the buffers handed to the plug-in with one copy, the
// system's. A pipe has no offsets: its bytes are taken whole at open (so
// `--audio <(...)` plays as it always did).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace exporthost {

class BlockFile {
public:
    // Opens `path` (UTF-8) for reading. Throws std::runtime_error
    // "PATH: cannot open: REASON" (a folder too).
    explicit BlockFile(const std::string& path);
    ~BlockFile();
    BlockFile(const BlockFile&) = delete;
    BlockFile& operator=(const BlockFile&) = delete;

    // The size when opened: the editor takes its media as they are at import.
    int64_t Size() const { return size_; }

    // Reads up to `bytes` from `offset` into `to`; answers how many were read,
    // fewer only where the file ends. Throws std::runtime_error
    // "PATH: cannot read: REASON" when the system fails.
    size_t ReadAt(int64_t offset, void* to, size_t bytes);

    // One place for consecutive file bytes: a row of a plane, say.
    struct Span {
        void* data;
        size_t bytes;
    };
    // Fills the spans one after another from the file's bytes at `offset` on
    // (a scatter read: a frame's rows straight into padded planes). Answers
    // false when the file ends first; throws as ReadAt.
    bool ReadSpansAt(int64_t offset, std::span<const Span> spans);

private:
    void HoldStream();  // reads a pipe to its end into held_

    std::string path_;
    int64_t size_ = 0;
    intptr_t handle_ = -1;  // the descriptor (Linux) or the CRT descriptor (Windows)
    bool holding_ = false;  // a pipe: every read is served from held_
    std::vector<uint8_t> held_;
};

}  // namespace exporthost
