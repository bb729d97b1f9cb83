/*
 * Reads a file at explicit offsets on Windows. The file is opened through the C runtime with a
 * UTF-16 path, so non-ASCII names work, and read through the descriptor's system handle with a
 * position on each ReadFile. Files that are not regular are read completely into held_ at open,
 * and ReadAt then copies from memory. Open failures carry strerror text, and read failures carry
 * the system error number.
 */
#include "exporthost/BlockFile.h"

#include "exporthost/Utf16.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace exporthost {

namespace {

std::runtime_error Failure(const std::string& path, const char* what, const std::string& reason)
{
    return std::runtime_error(path + ": " + what + ": " + reason);
}

}  // namespace

// The C runtime's descriptor keeps the open's errors in errno, worded as
// fopen's; the reads go through its system handle at explicit offsets.
BlockFile::BlockFile(const std::string& path) : path_(path)
{
    // _wopen takes wide names, so the UTF-8 path is converted first.
    const std::u16string wide = ToUtf16(path);
    const int fd = _wopen(reinterpret_cast<const wchar_t*>(wide.c_str()), _O_RDONLY | _O_BINARY);
    if (fd < 0)
        throw Failure(path, "cannot open", std::strerror(errno));
    struct _stat64 st {};
    // A directory is rejected here with EISDIR rather than failing on the first read.
    if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFDIR) != 0) {
        const int error = (st.st_mode & _S_IFDIR) != 0 ? EISDIR : errno;
        _close(fd);
        throw Failure(path, "cannot open", std::strerror(error));
    }
    handle_ = fd;
    size_ = st.st_size;
    // Pipes and devices cannot be read at offsets, so they are held in memory. The descriptor is
    // closed here because a throwing constructor skips the destructor.
    if ((st.st_mode & _S_IFREG) == 0) {
        try {
            HoldStream();
        } catch (...) {
            _close(fd);
            throw;
        }
    }
}

void BlockFile::HoldStream()
{
    holding_ = true;
    constexpr unsigned kStep = 1 << 20;
    while (true) {
        const size_t have = held_.size();
        held_.resize(have + kStep);
        // Reads up to 1 MiB at a time, and the resize keeps only the bytes actually read.
        const int got = _read(static_cast<int>(handle_), held_.data() + have, kStep);
        const int error = errno;
        held_.resize(have + static_cast<size_t>(got > 0 ? got : 0));
        if (got < 0)
            throw Failure(path_, "cannot read", std::strerror(error));
        if (got == 0)
            break;
    }
    size_ = static_cast<int64_t>(held_.size());
}

BlockFile::~BlockFile() { _close(static_cast<int>(handle_)); }

size_t BlockFile::ReadAt(int64_t offset, void* to, size_t bytes)
{
    if (holding_) {
        const size_t n = offset >= size_ ? 0 : std::min<size_t>(bytes, static_cast<size_t>(size_ - offset));
        std::memcpy(to, held_.data() + offset, n);
        return n;
    }
    // The OVERLAPPED position makes each ReadFile read at an explicit offset.
    const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(static_cast<int>(handle_)));
    auto* out = static_cast<uint8_t*>(to);
    size_t done = 0;
    while (done < bytes) {
        const uint64_t at = static_cast<uint64_t>(offset) + done;
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        // Each request is capped at 1 GiB, so the count fits a DWORD and a larger read takes
        // several requests.
        const DWORD ask = static_cast<DWORD>(std::min<size_t>(bytes - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(file, out + done, ask, &got, &where)) {
            const DWORD code = GetLastError();
            // A read at or past the end may fail with ERROR_HANDLE_EOF; it ends the loop with a
            // short count.
            if (code == ERROR_HANDLE_EOF)
                break;
            throw Failure(path_, "cannot read", "error " + std::to_string(code));
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

bool BlockFile::ReadSpansAt(int64_t offset, std::span<const Span> spans)
{
    // Windows scatters only page-sized pieces of unbuffered files: one read
    // per place, each straight into it.
    for (const Span& span : spans) {
        // Each span is read on its own with ReadAt, and a short read returns false.
        if (ReadAt(offset, span.data, span.bytes) != span.bytes)
            return false;
        offset += static_cast<int64_t>(span.bytes);
    }
    return true;
}

}  // namespace exporthost
