/*
 * Reads a file at explicit offsets, either straight from the descriptor with pread and preadv or,
 * for pipes and other non-regular files, from a copy read completely at open. The constructor
 * picks the mode. With holding_ set, ReadAt and ReadSpansAt serve from held_, and size_ is the
 * number of bytes read rather than what fstat reported. Failures throw runtime_error with the path
 * and the strerror text. End of file shows up as a short count or false.
 */
#include "exporthost/BlockFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace exporthost {

namespace {

// Returns the error rather than throwing it, so each caller passes errno as captured at its own
// failure.
std::runtime_error Failure(const std::string& path, const char* what, int error)
{
    return std::runtime_error(path + ": " + what + ": " + std::strerror(error));
}

}  // namespace

BlockFile::BlockFile(const std::string& path) : path_(path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Failure(path, "cannot open", errno);
    struct stat st {};
    // A directory can be opened read-only, so it is rejected here with EISDIR rather than failing
    // on the first read.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // st is zero-initialized, so after a failed fstat the directory test is false and errno is
        // reported.
        const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        throw Failure(path, "cannot open", error);
    }
    handle_ = fd;
    size_ = st.st_size;
    // Non-regular files cannot be read at offsets, so they are held in memory. The descriptor is
    // closed on failure because the destructor does not run when a constructor throws.
    if (!S_ISREG(st.st_mode)) {
        try {
            HoldStream();
        } catch (...) {
            ::close(fd);
            throw;
        }
    }
}

void BlockFile::HoldStream()
{
    holding_ = true;
    // held_ grows 1 MiB per read and shrinks back to the bytes read, so a 2.5 MiB pipe ends as
    // exactly 2.5 MiB.
    constexpr size_t kStep = 1 << 20;
    while (true) {
        const size_t have = held_.size();
        held_.resize(have + kStep);
        const ssize_t got = ::read(static_cast<int>(handle_), held_.data() + have, kStep);
        // An interrupted read is retried after dropping the unused growth.
        if (got < 0 && errno == EINTR) {
            held_.resize(have);
            continue;
        }
        if (got <= 0) {
            const int error = errno;
            held_.resize(have);
            if (got < 0)
                throw Failure(path_, "cannot read", error);
            break;
        }
        held_.resize(have + static_cast<size_t>(got));
    }
    size_ = static_cast<int64_t>(held_.size());
}

BlockFile::~BlockFile() { ::close(static_cast<int>(handle_)); }

size_t BlockFile::ReadAt(int64_t offset, void* to, size_t bytes)
{
    if (holding_) {
        // An offset past the end copies nothing, and a read near the end is clipped. For example,
        // with size 100, offset 90 and bytes 20, only 10 bytes are copied.
        const size_t n = offset >= size_ ? 0 : std::min<size_t>(bytes, static_cast<size_t>(size_ - offset));
        std::memcpy(to, held_.data() + offset, n);
        return n;
    }
    auto* out = static_cast<uint8_t*>(to);
    size_t done = 0;
    // pread may return fewer bytes than asked. The loop continues from there until all bytes are
    // read or it reaches end of file or an error.
    while (done < bytes) {
        const ssize_t got = ::pread(static_cast<int>(handle_), out + done, bytes - done,
                                    static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw Failure(path_, "cannot read", errno);
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

bool BlockFile::ReadSpansAt(int64_t offset, std::span<const Span> spans)
{
    // Held data is copied span by span, returning false at the first span that runs past the end.
    if (holding_) {
        for (const Span& span : spans) {
            if (ReadAt(offset, span.data, span.bytes) != span.bytes)
                return false;
            offset += static_cast<int64_t>(span.bytes);
        }
        return true;
    }
    // The system takes at most IOV_MAX places per call; a 1080p frame has
    // 2160 rows, so a few calls.
    constexpr size_t kMaxPlaces = IOV_MAX;
    std::vector<iovec> places;
    places.reserve(std::min(spans.size(), kMaxPlaces));
    size_t next = 0;        // first span not yet filled
    size_t nextFilled = 0;  // bytes of it already filled (after a short read)
    while (next < spans.size()) {
        places.clear();
        // Fills at most IOV_MAX entries, starting at the first unfilled span and past its filled
        // part.
        for (size_t i = next; i < spans.size() && places.size() < kMaxPlaces; ++i) {
            const size_t skip = i == next ? nextFilled : 0;
            places.push_back({static_cast<uint8_t*>(spans[i].data) + skip, spans[i].bytes - skip});
        }
        const ssize_t got = ::preadv(static_cast<int>(handle_), places.data(), static_cast<int>(places.size()),
                                     static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw Failure(path_, "cannot read", errno);
        // End of file before every span is filled yields false.
        if (got == 0)
            return false;
        offset += got;
        // Step over what this call filled; a short read leaves a span part-filled.
        size_t left = static_cast<size_t>(got);
        // Steps over each span this read completed. For example, with spans of 100 and 50 bytes
        // and got 120, the first span is done and nextFilled becomes 20 on the second. The second
        // clause also steps over zero-byte spans.
        while (left > 0 || (next < spans.size() && spans[next].bytes == nextFilled)) {
            const size_t room = spans[next].bytes - nextFilled;
            if (left < room) {
                nextFilled += left;
                break;
            }
            left -= room;
            ++next;
            nextFilled = 0;
        }
    }
    return true;
}

}  // namespace exporthost
