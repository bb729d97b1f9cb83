/*
 * Checks the IVF reader behind VPXDecoder using byte-exact files built by ivfbytes:
 * ReadIvfHeader's fields and refusals, FrameDurationNs, and the decoder's frame-by-frame reading.
 * ReadFrameHeader gives each frame's presentation time and duration, and at the end of the file it
 * wraps to the first frame and marks that read as looped. ReadFrame then fills a buffer with the
 * frame's bytes, and DecodeFrame and GetImage turn them into a picture. The tests also pin the
 * reader's limits on frame size, truncated data, timestamps near the end of the time range and
 * files without frames.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "VPXDecoder.h"

#include "IvfBytes.h"

namespace {

namespace fs = std::filesystem;
using namespace pndw_videoplayer;
using namespace ivfbytes;

// Each test gets its own directory from mkdtemp, which is removed with everything in it after the
// test.
class IvfFiles : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ivf_test_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Write(const std::string& name, const std::string& bytes) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    fs::path dir;
};

TEST(IvfHeaderReader, ReadsTheFieldsLittleEndian) {
    // The frame count 0x1'0000'0005 has a bit above the low 32, so the test sees all eight bytes
    // read. At 1001 / 30000 s per frame, a frame lasts 33,366,666.67 ns, truncated to 33,366,666.
    std::istringstream in(Header("DKIF", 0, "VP80", 1920, 1080, 1001, 30000, 0x1'0000'0005ull));
    const IvfHeader header = ReadIvfHeader(in);
    EXPECT_EQ(header.fourcc, FourCC('V', 'P', '8', '0'));
    EXPECT_EQ(header.width, 1920u);
    EXPECT_EQ(header.height, 1080u);
    EXPECT_EQ(header.frameRateDenominator, 1001u);
    EXPECT_EQ(header.frameRateNumerator, 30000u);
    EXPECT_EQ(header.frameCount, 0x1'0000'0005ull);
    EXPECT_EQ(FrameDurationNs(header), 33'366'666u);
}

TEST(IvfHeaderReader, RefusesWhatIsNoIvfFile) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"wrong signature", Header("DKIG"), "wrong ivf signature"},
        {"empty file", "", "wrong ivf signature"},
        {"three bytes", Header().substr(0, 3), "wrong ivf signature"},
        {"version 1", Header("DKIF", 1), "wrong IVF version"},
        {"version 256", Header("DKIF", 256), "wrong IVF version"},
    };
    // An empty file and a three-byte file fail the signature check rather than a read. Version 256
    // differs from 0 only in its high byte, so both bytes of the version must be compared for it
    // to be refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.bytes);
        try {
            ReadIvfHeader(in);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(IvfHeaderReader, ShortHeaderReadsTheMissingBytesAsZero) {
    // Thirteen bytes hold the signature, version, header size, fourcc and the low byte of the
    // width (64). Everything after that reads as zero, so height, rate and frame duration come out
    // as 0 rather than as an error.
    std::istringstream in(Header().substr(0, 13));
    const IvfHeader header = ReadIvfHeader(in);
    EXPECT_EQ(header.fourcc, FourCC('V', 'P', '8', '0'));
    EXPECT_EQ(header.width, 64u);
    EXPECT_EQ(header.height, 0u);
    EXPECT_EQ(header.frameRateNumerator, 0u);
    EXPECT_EQ(FrameDurationNs(header), 0u);
}

TEST(IvfHeaderReader, FrameDurationFromAnyRate) {
    struct Case {
        std::uint32_t denominator, numerator;
        std::uint64_t ns;
    } cases[] = {
        {1, 25, 40'000'000}, {1001, 30000, 33'366'666}, {1, 30, 33'333'333}, {1, 0, 0}, {0, 0, 0}, {0xFFFFFFFF, 30, 0}, {30, 1, 30'000'000'000},
    };
    // At 1/25 s a frame lasts 40 ms, and at 30/1 it lasts 30 s; a zero numerator or denominator
    // gives a duration of 0.
    for (const Case& c : cases) {
        IvfHeader header;
        header.frameRateDenominator = c.denominator;
        header.frameRateNumerator = c.numerator;
        EXPECT_EQ(FrameDurationNs(header), c.ns) << c.denominator << "/" << c.numerator;
    }
}

TEST_F(IvfFiles, DecoderRefusesFilesItCannotPlay) {
    struct Case {
        const char* name;
        std::string bytes; // empty name: no file at all
        const char* message;
    } cases[] = {
        {"missing", "", "could not open video file"},
        {"vp9", Header("DKIF", 0, "VP90"), "vp9 not implemented"},
        {"version 1", Header("DKIF", 1), "wrong IVF version"},
        {"not ivf", "RIFF....WAVEfmt ", "wrong ivf signature"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty byte string means no file at all: the path points at none.ivf, which is never
        // written.
        const std::string path = c.bytes.empty() ? (dir / "none.ivf").string() : Write("f.ivf", c.bytes);
        try {
            VPXDecoder decoder(path);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST_F(IvfFiles, FrameHeadersWrapAtTheEndOfTheFile) {
    const std::string path =
        Write("f.ivf", Header() + FrameRecord(3, 0, "abc") + FrameRecord(2, 1, "de") + FrameRecord(1, 2, "f"));
    // Timestamps 0, 1 and 2 count frame times of 1/25 s, so the frames start at 0, 40 and 80 ms.
    // The length is the header's three frames times 40 ms.
    VPXDecoder decoder(path);
    EXPECT_EQ(decoder.GetWidth(), 64u);
    EXPECT_EQ(decoder.GetHeight(), 48u);
    EXPECT_EQ(decoder.GetDuration(), 3 * 40'000'000);
    std::vector<std::uint8_t> buffer;
    struct Expected {
        std::uint32_t size;
        std::int64_t timeNs;
        bool looped;
        std::string data;
    } expected[] = {{3, 0, false, "abc"}, {2, 40'000'000, false, "de"}, {1, 80'000'000, false, "f"},
                    {3, 0, true, "abc"},  {2, 40'000'000, false, "de"}, {1, 80'000'000, false, "f"}, {3, 0, true, "abc"}};
    // Seven reads go over three frames: the fourth and seventh wrap to the first frame, and only
    // those two are marked looped. The buffer may be longer than the frame, so only its first
    // header.size bytes are compared.
    for (const Expected& e : expected) {
        const FrameHeader header = decoder.ReadFrameHeader();
        EXPECT_EQ(header.size, e.size);
        EXPECT_EQ(header.presentationTime, e.timeNs);
        EXPECT_EQ(header.duration, 40'000'000);
        EXPECT_EQ(header.looped, e.looped);
        decoder.ReadFrame(buffer, header.size);
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + header.size), e.data);
    }
}

// Still pictures are written once for all the frame times they cover: the
// header counts three frames, the file covers 21 frame times.
TEST_F(IvfFiles, LengthIsTheEndOfTheLastFrameOnceAPassIsRead) {
    struct Case {
        const char* name;
        std::uint64_t headerFrames;
        std::vector<std::uint64_t> timestamps;
        std::int64_t lengthNs;
    } cases[] = {
        {"one frame per frame time", 3, {0, 1, 2}, 3 * 40'000'000},
        {"held pictures", 3, {0, 10, 20}, 21 * 40'000'000},
        {"header counting more than there is", 1000, {0, 1, 2}, 3 * 40'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = Header("DKIF", 0, "VP80", 64, 48, 1, 25, c.headerFrames);
        for (const std::uint64_t t : c.timestamps) bytes += FrameRecord(1, t, "x");
        VPXDecoder decoder(Write("f.ivf", bytes));
        // Before a full pass has been read, the length is the header's frame count times 40 ms.
        EXPECT_EQ(decoder.GetDuration(), static_cast<std::int64_t>(c.headerFrames) * 40'000'000);
        std::vector<std::uint8_t> buffer;
        // 2n + 1 reads pass the end of the file once. From the read that wraps on, the length is
        // the end of the last frame: a frame at time 20 ends at 21 frame times (840 ms), and a
        // header counting 1000 frames over three real ones gives 120 ms.
        for (int read = 0; read < 2 * static_cast<int>(c.timestamps.size()) + 1; ++read) {
            const FrameHeader header = decoder.ReadFrameHeader();
            decoder.ReadFrame(buffer, header.size);
            if (read >= static_cast<int>(c.timestamps.size())) {
                EXPECT_EQ(decoder.GetDuration(), c.lengthNs) << read;
            }
        }
    }
}

// A frame lasts until the next one: a still picture written once for ten
// frame times lasts ten frame times; the file's last frame lasts one.
TEST_F(IvfFiles, FrameLastsUntilTheNextFrame) {
    const std::string path = Write("f.ivf", Header() + FrameRecord(2, 0, "ab") + FrameRecord(1, 10, "c") + FrameRecord(3, 11, "def") +
                                                FrameRecord(1, 11, "g") + FrameRecord(1, 12, "h"));
    VPXDecoder decoder(path);
    std::vector<std::uint8_t> buffer;
    struct Expected {
        std::int64_t timeNs, durationNs;
        std::string data;
        bool looped;
    } expected[] = {{0, 400'000'000, "ab", false},       {400'000'000, 40'000'000, "c", false}, {440'000'000, 40'000'000, "def", false},
                    {440'000'000, 40'000'000, "g", false}, {480'000'000, 40'000'000, "h", false},   {0, 400'000'000, "ab", true}};
    // Each duration runs to the next frame's time: "ab" at 0, with the next frame at 10, lasts 400
    // ms, and "c" from 10 to 11 lasts 40 ms. "def" shares time 11 with "g" yet is expected to last
    // one frame time, 40 ms, as is "h", the last frame. The wrap brings "ab" back with looped set.
    for (const Expected& e : expected) {
        const FrameHeader header = decoder.ReadFrameHeader();
        EXPECT_EQ(header.presentationTime, e.timeNs);
        EXPECT_EQ(header.duration, e.durationNs) << e.data;
        EXPECT_EQ(header.looped, e.looped);
        decoder.ReadFrame(buffer, header.size);
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + header.size), e.data);
    }
}

TEST_F(IvfFiles, FrameSizeLimitIsTwoToTheTwentyEighth) {
    // The refused record has no data bytes, so the bytes right after its header are the second
    // record, at timestamp 7 (280 ms).
    const std::string path = Write("f.ivf", Header() + FrameRecord(MaxFrameSize + 1, 0, "") + FrameRecord(MaxFrameSize, 7, ""));
    VPXDecoder decoder(path);
    try {
        decoder.ReadFrameHeader();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "invalid frame size");
    }
    // Reading goes on with the bytes that follow the refused header.
    const FrameHeader next = decoder.ReadFrameHeader();
    EXPECT_EQ(next.size, MaxFrameSize);
    EXPECT_EQ(next.presentationTime, 7 * 40'000'000);
}

// A header that claims far more than the file holds (8192 x 8192 pictures,
// the largest played; a frame of 2^28 bytes) with a few bytes of data: the
// read fails without taking memory for what is not there, and the next read
// starts over.
TEST_F(IvfFiles, TruncatedFrameCostsNoMoreThanItsData) {
    // The frame claims MaxFrameSize bytes but holds only 100. On each of three passes ReadFrame
    // fails and the buffer's capacity stays at or under 2u << 20 (2 MiB). The next header read
    // still wraps to the start, marked looped from the second pass on.
    const std::string path = Write("f.ivf", Header("DKIF", 0, "VP80", 8192, 8192, 1, 25, 0xFFFFFFFF) +
                                                FrameRecord(MaxFrameSize, 0, std::string(100, 'x')));
    VPXDecoder decoder(path);
    EXPECT_EQ(decoder.GetWidth(), 8192u);
    std::vector<std::uint8_t> buffer;
    for (int pass = 0; pass < 3; ++pass) {
        const FrameHeader header = decoder.ReadFrameHeader();
        EXPECT_EQ(header.looped, pass > 0);
        try {
            decoder.ReadFrame(buffer, header.size);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Error reading frame buffer");
        }
        EXPECT_LE(buffer.capacity(), 2u << 20);
    }
}

// A damaged timestamp can put a frame at the very end of the time range:
// the end of that frame (and the file's length) stops at the last time
// there is instead of wrapping past it.
TEST_F(IvfFiles, FrameAtTheEndOfTimeDoesNotWrap) {
    // The last frame time, counted in 40 ms frames, ends within 40 ms of INT64_MAX, so one more
    // frame time would pass it. Three reads reach the wrap, after which the length is expected to
    // stop at INT64_MAX.
    const std::uint64_t last = INT64_MAX / 40'000'000; // the last frame time a 1/25 s rate can name
    VPXDecoder decoder(Write("f.ivf", Header() + FrameRecord(1, 0, "x") + FrameRecord(1, last, "y")));
    std::vector<std::uint8_t> buffer;
    for (int read = 0; read < 3; ++read) {
        const FrameHeader header = decoder.ReadFrameHeader();
        decoder.ReadFrame(buffer, header.size);
    }
    EXPECT_EQ(decoder.GetDuration(), INT64_MAX);
}

// Files that once made the reader or decoder fail under the sanitizers
// (bench/fuzz/run_video.sh), read and decoded as the decode thread does.
// Each stays here, so the sanitizer run of the unit tests keeps checking it.
TEST_F(IvfFiles, FilesThatOnceFailedAreReadSafely) {
    const char* const found[] = {
        // A frame of no bytes at a timestamp near the end of the time range,
        // then a header claiming 3 GB: its end overflowed.
        "444b494600002000565038304000300001000000190000000d31883b850000170000000000700a009dbababababababababababababababa17",
    };
    for (const char* hex : found) {
        SCOPED_TRACE(hex);
        std::string bytes;
        // Turns each pair of hex digits into one byte; a trailing odd digit is dropped.
        for (const char* p = hex; p[0] != '\0' && p[1] != '\0'; p += 2) bytes += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
        std::unique_ptr<VPXDecoder> decoder;
        try {
            // A file the constructor refuses has nothing left to check, so it is skipped.
            decoder = std::make_unique<VPXDecoder>(Write("found.ivf", bytes));
        } catch (const std::runtime_error&) {
            continue;
        }
        std::vector<std::uint8_t> buffer;
        // 64 rounds of reading, decoding and getting the picture go around the file many times.
        // Each picture's size must match the size the decoder reports, and at the end the length
        // must not be negative.
        for (int frame = 0; frame < 64; ++frame) {
            try {
                const FrameHeader header = decoder->ReadFrameHeader();
                decoder->ReadFrame(buffer, header.size);
                decoder->DecodeFrame(buffer, header.size);
                const Image image = decoder->GetImage();
                EXPECT_EQ(image.width, static_cast<int>(decoder->GetWidth()));
                EXPECT_EQ(image.height, static_cast<int>(decoder->GetHeight()));
            } catch (const std::runtime_error&) {
                // a failed frame is dropped, as the decode thread does
            }
        }
        EXPECT_GE(decoder->GetDuration(), 0);
    }
}

TEST_F(IvfFiles, FileWithoutFramesCannotLoop) {
    // The file has a header and no frames after it, so the first header read has no frame to wrap
    // to and throws; the message carries the stream's state.
    VPXDecoder decoder(Write("f.ivf", Header()));
    try {
        decoder.ReadFrameHeader();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Could not loop Fail bit is set  end of file bit is set ");
    }
}

TEST_F(IvfFiles, GarbageFrameFailsToDecode) {
    VPXDecoder decoder(Write("f.ivf", Header() + FrameRecord(4, 0, "\xFF\xFF\xFF\xFF")));
    std::vector<std::uint8_t> buffer;
    const FrameHeader header = decoder.ReadFrameHeader();
    decoder.ReadFrame(buffer, header.size);
    // Either DecodeFrame or GetImage may report the bad data, so either message passes; rfind at
    // position 0 tests for the prefix.
    try {
        decoder.DecodeFrame(buffer, header.size);
        decoder.GetImage();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        EXPECT_TRUE(message == "failed to decode frame" || message.rfind("error getting frame from ivf file: ", 0) == 0) << message;
    }
}

} // namespace
