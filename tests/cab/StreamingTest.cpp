#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>
#include <streambuf>

#include "Cabinet.h"

namespace {

using pndw_msiManipulation::ConvertFileToCab;

// A seekable source of `size` pattern bytes that exist nowhere in memory.
class PatternSource : public std::streambuf {
public:
    explicit PatternSource(std::uint64_t size) : size(size) {}

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        const std::uint64_t base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::end ? size : position;
        position = base + offset;
        return pos_type(static_cast<off_type>(position));
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode mode) override {
        return seekoff(off_type(pos), std::ios_base::beg, mode);
    }
    std::streamsize xsgetn(char* out, std::streamsize count) override {
        const std::streamsize n = static_cast<std::streamsize>(std::min<std::uint64_t>(count, size - position));
        for (std::streamsize i = 0; i < n; ++i) {
            out[i] = static_cast<char>((position + i) & 0xFF);
        }
        position += n;
        return n;
    }
    int_type underflow() override {
        return position < size ? traits_type::to_int_type(static_cast<char>(position & 0xFF)) : traits_type::eof();
    }

private:
    std::uint64_t size;
    std::uint64_t position = 0;
};

// Counts what is written and keeps none of it.
class CountingSink : public std::streambuf {
public:
    std::uint64_t written = 0;

protected:
    std::streamsize xsputn(const char*, std::streamsize count) override {
        written += static_cast<std::uint64_t>(count);
        return count;
    }
    int_type overflow(int_type c) override {
        ++written;
        return traits_type::not_eof(c);
    }
};

long PeakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(CabinetStreaming, MemoryDoesNotGrowWithTheSourceSize) {
    constexpr std::uint64_t size = 256ull * 1024 * 1024 + 5;
    PatternSource source(size);
    CountingSink sink;
    std::istream input(&source);
    std::ostream output(&sink);

    const long before = PeakResidentKiB();
    EXPECT_EQ(ConvertFileToCab(input, output, "videoFile"), size);
    const long growth = PeakResidentKiB() - before;

    const std::uint64_t blocks = size / 32768 + 1;
    EXPECT_EQ(sink.written, 61 + 9 + size + 8 * blocks);
    // A copy of the source would add 256 MiB; one block buffer adds 32 KiB.
    EXPECT_LT(growth, 16 * 1024) << "peak resident set grew by " << growth << " KiB";
}

} // namespace
