// The .y4m and .wav readers, on tiny files written here byte by byte.
#include "exporthost/MediaFiles.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace exporthost;

namespace {

class MediaFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
              ("exporthost_media_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // A 5x3 4:2:0 picture (chroma 3x2) whose bytes count up from `first`.
    static std::string Picture(uint8_t first)
    {
        std::string s;
        for (int i = 0; i < 15 + 6 + 6; ++i)
            s += static_cast<char>(first + i);
        return s;
    }
    std::filesystem::path dir;
};

}  // namespace

TEST_F(MediaFilesTest, Y4mHeaderFramesAndOddSizes)
{
    const std::string path = Write("a.y4m", "YUV4MPEG2 W5 H3 F30000:1001 It A10:11 C420jpeg XYSCSS=420JPEG\n"
                                            "FRAME\n" + Picture(0) + "FRAME Ixyz\n" + Picture(100));
    Y4mReader reader(path);
    EXPECT_EQ(reader.Width(), 5);
    EXPECT_EQ(reader.Height(), 3);
    EXPECT_EQ(reader.RateNum(), 30000);
    EXPECT_EQ(reader.RateDen(), 1001);
    EXPECT_EQ(reader.FieldType(), prFieldsUpperFirst);
    EXPECT_EQ(reader.ParNum(), 10);
    EXPECT_EQ(reader.ParDen(), 11);
    ASSERT_EQ(reader.FrameCount(), 2u);

    PlanarFrame frame(5, 3, 7);
    reader.ReadFrame(1, frame);
    EXPECT_EQ(frame.YRow(0)[0], 100);
    EXPECT_EQ(frame.YRow(2)[4], 114);
    EXPECT_EQ(frame.URow(0)[0], 115);
    EXPECT_EQ(frame.URow(1)[2], 120);
    EXPECT_EQ(frame.VRow(1)[2], 126);
    EXPECT_EQ(frame.YRow(0)[5], PlanarFrame::kPaddingByte);  // padding untouched
    reader.ReadFrame(9, frame);                              // past the end: the last frame
    EXPECT_EQ(frame.YRow(0)[0], 100);

    // Scaled up 2x by nearest neighbour.
    PlanarFrame big(10, 6, 3);
    reader.ReadFrame(0, big);
    EXPECT_EQ(big.YRow(0)[0], 0);
    EXPECT_EQ(big.YRow(0)[1], 0);
    EXPECT_EQ(big.YRow(5)[9], 14);
    EXPECT_EQ(big.URow(2)[4], 15 + 3 + 2);
}

TEST_F(MediaFilesTest, Y4mFaultsNameTheFileAndTheFault)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"magic", "YUV4MPEG W5 H3 F25:1\nFRAME\n" + Picture(0), "not a YUV4MPEG2 file"},
        {"c444", "YUV4MPEG2 W5 H3 F25:1 C444\nFRAME\n" + Picture(0), "colour space C444"},
        {"c420p10", "YUV4MPEG2 W5 H3 F25:1 C420p10\nFRAME\n" + Picture(0), "colour space C420p10"},
        {"norate", "YUV4MPEG2 W5 H3\nFRAME\n" + Picture(0), "lacks the frame size or rate"},
        {"truncated", "YUV4MPEG2 W5 H3 F25:1\nFRAME\n" + Picture(0) + "FRAME\n" + Picture(0).substr(3),
         "frame 1 is truncated"},
        {"marker", "YUV4MPEG2 W5 H3 F25:1\nFRAMX\n" + Picture(0), "frame 0 has no FRAME marker"},
        {"noframe", "YUV4MPEG2 W5 H3 F25:1\n", "holds no frame"},
        {"empty", "", "not a YUV4MPEG2 file"},
        {"headercut", "YUV4MPEG2 W5 H3 F25:1", "holds no frame"},
        // A header line longer than 4097 bytes: the rest is no frame marker.
        {"longheader", "YUV4MPEG2 W5 H3 F25:1 X" + std::string(5000, 'x') + "\nFRAME\n" + Picture(0),
         "frame 0 has no FRAME marker"},
        {"markercut", "YUV4MPEG2 W5 H3 F25:1\nFRAME Ixyz", "frame 0 is truncated"},
        {"lastbyte", "YUV4MPEG2 W5 H3 F25:1\nFRAME\n" + Picture(0).substr(1), "frame 0 is truncated"},
        // Parameters running past the reader's first look at a marker line.
        {"longmarker", "YUV4MPEG2 W5 H3 F25:1\nFRAME X" + std::string(300, 'p') + "\n" + Picture(0).substr(1),
         "frame 0 is truncated"},
        // A frame of more rows than one scatter read takes, one byte short.
        {"tallcut", "YUV4MPEG2 W7 H2049 F25:1\nFRAME\n" + std::string(7 * 2049 + 2 * 4 * 1025, 'y') + "FRAME\n" +
                        std::string(7 * 2049 + 2 * 4 * 1025 - 1, 'y'),
         "frame 1 is truncated"},
        {"nowidth", "YUV4MPEG2 W0 H3 F25:1\nFRAME\n" + Picture(0), "lacks the frame size or rate"},
        {"zerorate", "YUV4MPEG2 W5 H3 F0:1\nFRAME\n" + Picture(0), "bad frame rate 0:1"},
    };
    for (const Case& c : cases) {
        const std::string path = Write(std::string(c.name) + ".y4m", c.bytes);
        try {
            Y4mReader reader(path);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.message), std::string::npos) << c.name << ": " << what;
            EXPECT_EQ(what.rfind(path, 0), 0u) << what;
        }
    }
}

// A header that claims a huge picture is checked against the file before
// any frame buffer is made: the reader refuses it at once with the fault,
// within an address space far smaller than the claimed frame (15 GB).
TEST_F(MediaFilesTest, Y4mHugeHeaderIsRefusedBeforeAnythingIsAllocated)
{
    const std::string path =
        Write("huge.y4m", "YUV4MPEG2 W100000 H100000 F25:1\nFRAME\n" + Picture(0) + Picture(0));
    auto readUnderLimit = [&] {
#if !defined(__SANITIZE_ADDRESS__)
        // (The address sanitizer reserves far more address space than this.)
        rlimit limit{1u << 30, 1u << 30};
        setrlimit(RLIMIT_AS, &limit);
#endif
        try {
            Y4mReader reader(path);
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            _exit(what == path + ": frame 0 is truncated" ? 0 : 2);
        } catch (...) {
            _exit(3);
        }
        _exit(1);
    };
    EXPECT_EXIT(readUnderLimit(), ::testing::ExitedWithCode(0), "");
}

namespace {

std::string Le(uint64_t v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

std::string Wav(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, const std::string& data,
                bool extensible = false, const std::string& extraChunk = "")
{
    std::string fmt = Le(extensible ? 0xFFFE : format, 2) + Le(channels, 2) + Le(rate, 4) +
                      Le(rate * channels * bits / 8, 4) + Le(channels * bits / 8, 2) + Le(bits, 2);
    if (extensible)
        fmt += Le(22, 2) + Le(bits, 2) + Le(0, 4) + Le(format, 2) + std::string(14, '\0');
    const std::string body = "WAVEfmt " + Le(static_cast<uint32_t>(fmt.size()), 4) + fmt + extraChunk + "data" +
                             Le(static_cast<uint32_t>(data.size()), 4) + data;
    return "RIFF" + Le(static_cast<uint32_t>(body.size()), 4) + body;
}

}  // namespace

TEST_F(MediaFilesTest, WavSampleFormatsAndTheSixChannelOrder)
{
    // 16-bit stereo: -32768 and 16384 in the first frame.
    WavAudio pcm = ReadWav(Write("pcm.wav", Wav(1, 2, 48000, 16, Le(0x8000, 2) + Le(0x4000, 2) + Le(0, 2) + Le(0x7FFF, 2),
                                                 false, "LIST" + Le(3, 4) + std::string("abc\0", 4))));
    ASSERT_EQ(pcm.channels, 2);
    ASSERT_EQ(pcm.SampleCount(), 2);
    EXPECT_FLOAT_EQ(pcm.samples[0][0], -1.0f);
    EXPECT_FLOAT_EQ(pcm.samples[1][0], 0.5f);
    EXPECT_FLOAT_EQ(pcm.samples[1][1], 32767.0f / 32768.0f);

    // Float 5.1 in the file's order L R C LFE Ls Rs comes out as L R Ls Rs C LFE.
    std::string data;
    for (float f : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}) {
        uint32_t raw;
        std::memcpy(&raw, &f, 4);
        data += Le(raw, 4);
    }
    WavAudio six = ReadWav(Write("six.wav", Wav(3, 6, 48000, 32, data, true)));
    ASSERT_EQ(six.channels, 6);
    const float hostOrder[6] = {1, 2, 5, 6, 3, 4};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(six.samples[c][0], hostOrder[c]) << c;

    // Written and read back, in both sample formats.
    for (bool asFloat : {false, true}) {
        const std::string path = (dir / (asFloat ? "rt_f.wav" : "rt_i.wav")).string();
        WriteWav(path, six, asFloat);
        const WavAudio back = ReadWav(path);
        for (int c = 0; c < 6; ++c)
            EXPECT_NEAR(back.samples[c][0], asFloat ? hostOrder[c] : 32767.0f / 32768.0f, 1e-6) << c;
    }
}

TEST_F(MediaFilesTest, WavFaults)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"riff", "RIFX" + Le(4, 4) + "WAVE", "not a RIFF WAVE file"},
        {"rate", Wav(1, 2, 44100, 16, Le(0, 4)), "sample rate 44100 Hz"},
        {"bits", Wav(1, 2, 48000, 8, Le(0, 2)), "neither 16-bit PCM nor 32-bit float"},
        {"pcm24", Wav(1, 2, 48000, 24, Le(0, 3) + Le(0, 3)), "neither 16-bit PCM nor 32-bit float"},
        {"channels", Wav(1, 4, 48000, 16, Le(0, 8)), "4 channels"},
        {"nodata", "RIFF" + Le(4, 4) + "WAVE", "no fmt chunk"},
        {"empty", "", "not a RIFF WAVE file"},
        {"short", "RIFF" + Le(4, 4) + "WAV", "not a RIFF WAVE file"},
        {"fmtcut", "RIFF" + Le(28, 4) + "WAVEfmt " + Le(16, 4) + Le(1, 2) + Le(2, 2) + Le(48000, 4), "no fmt chunk"},
        {"nodatachunk", Wav(1, 2, 48000, 16, "").substr(0, 36), "no data chunk"},
        // A chunk claiming more than the file holds hides everything after it.
        {"hugechunk", "RIFF" + Le(4, 4) + "WAVELIST" + Le(0xFFFFFFFF, 4) + Wav(1, 2, 48000, 16, Le(0, 4)).substr(12),
         "no fmt chunk"},
        {"ext24", Wav(1, 2, 48000, 24, Le(0, 6), true), "neither 16-bit PCM nor 32-bit float"},
        {"float16", Wav(3, 2, 48000, 16, Le(0, 4)), "neither 16-bit PCM nor 32-bit float"},
    };
    for (const Case& c : cases) {
        try {
            ReadWav(Write(std::string(c.name) + ".wav", c.bytes));
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

// The editor streams its audio from the file: a .wav of 1.5 GB (sparse, so
// nothing is written) opens and plays its last samples within an address
// space smaller than the file.
TEST_F(MediaFilesTest, WavLargerThanTheAddressSpaceIsStreamed)
{
    constexpr uint32_t kDataBytes = 1536u << 20;
    const std::string header = Wav(1, 2, 48000, 16, "").substr(0, 40) + Le(kDataBytes, 4);
    const std::string path = Write("long.wav", header);
    std::filesystem::resize_file(path, header.size() + kDataBytes);
    auto playUnderLimit = [&] {
#if !defined(__SANITIZE_ADDRESS__)
        rlimit limit{1u << 30, 1u << 30};
        setrlimit(RLIMIT_AS, &limit);
#endif
        try {
            FileSource source("", path);
            float left[960], right[960];
            float* out[2] = {left, right};
            const int64_t samples = kDataBytes / 4;
            source.RenderAudio(samples - 900, 960, kPrAudioChannelType_Stereo, out);
            _exit(source.GetTimeline().duration == MulDiv(samples, kTicksPerSecond, kAudioSampleRate) ? 0 : 2);
        } catch (...) {
            _exit(3);
        }
    };
    EXPECT_EXIT(playUnderLimit(), ::testing::ExitedWithCode(0), "");
}

// A pipe has no offsets to read at (`--audio <(ffmpeg ... -f wav -)`): its
// bytes are taken whole, and its data chunk, whose size a streaming writer
// cannot know, holds what arrived.
TEST_F(MediaFilesTest, WavFromAPipeIsReadWhole)
{
    std::signal(SIGPIPE, SIG_IGN);  // a reader that gives up early fails the test, not the program
    const std::string fifo = (dir / "pipe.wav").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string data;
    for (int i = 0; i < 3 * 65536 + 5; ++i)
        data += Le(static_cast<uint16_t>(i * 7), 2);
    const std::string bytes = Wav(1, 1, 48000, 16, data).substr(0, 40) + Le(0xFFFFFFFF, 4) + data;
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << bytes; });
    const WavAudio audio = ReadWav(fifo);
    writer.join();
    ASSERT_EQ(audio.SampleCount(), 3 * 65536 + 5);
    size_t wrong = 0;
    for (int i = 0; i < 3 * 65536 + 5; ++i)
        wrong += audio.samples[0][i] != static_cast<int16_t>(static_cast<uint16_t>(i * 7)) / 32768.0f;
    EXPECT_EQ(wrong, 0u);
}

TEST_F(MediaFilesTest, MissingFilesAndFoldersAreRefusedByName)
{
    const std::string missing = (dir / "missing").string(), folder = dir.string();
    for (const std::string& path : {missing, folder}) {
        for (int kind = 0; kind < 3; ++kind) {
            try {
                if (kind == 0)
                    Y4mReader reader(path);
                else if (kind == 1)
                    ReadWav(path);
                else
                    FileSource source("", path);
                ADD_FAILURE() << path << " was accepted";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()).rfind(path + ": cannot open: ", 0), 0u) << e.what();
            }
        }
    }
}

namespace {

// Bytes no block boundary can line up with: a slip of one byte or one row
// anywhere changes what is read.
std::string Noise(size_t size, uint32_t seed)
{
    std::string s(size, '\0');
    for (char& c : s) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return s;
}

}  // namespace

// Frames of odd width and height with more rows than one scatter read takes,
// behind marker lines longer than the reader's first look, come back into
// padded planes byte for byte with the padding untouched.
TEST_F(MediaFilesTest, Y4mOddTallFramesComeBackWholeAcrossReadBoundaries)
{
    constexpr int32_t kWidth = 33, kHeight = 1537, kChromaWidth = 17, kChromaHeight = 769;
    constexpr size_t kFrameBytes = kWidth * kHeight + 2 * kChromaWidth * kChromaHeight;
    std::vector<std::string> pictures;
    std::string file = "YUV4MPEG2 W33 H1537 F25:1 C420\n";
    for (uint32_t i = 0; i < 3; ++i) {
        pictures.push_back(Noise(kFrameBytes, i + 1));
        file += (i == 1 ? "FRAME X" + std::string(200, 'p') + "\n" : std::string("FRAME\n")) + pictures.back();
    }
    Y4mReader reader(Write("tall.y4m", file));
    ASSERT_EQ(reader.FrameCount(), 3u);
    for (uint32_t padding : {1u, 40u}) {
        PlanarFrame frame(kWidth, kHeight, padding);
        for (size_t i : {2u, 0u, 1u}) {
            reader.ReadFrame(i, frame);
            std::string got;
            for (int32_t row = 0; row < kHeight; ++row)
                got.append(reinterpret_cast<const char*>(frame.YRow(row)), kWidth);
            for (int32_t row = 0; row < kChromaHeight; ++row)
                got.append(reinterpret_cast<const char*>(frame.URow(row)), kChromaWidth);
            for (int32_t row = 0; row < kChromaHeight; ++row)
                got.append(reinterpret_cast<const char*>(frame.VRow(row)), kChromaWidth);
            EXPECT_TRUE(got == pictures[i]) << "frame " << i << " with padding " << padding;
            size_t padded = 0;
            for (int32_t row = 0; row < kHeight; ++row)
                padded += std::count(frame.YRow(row) + kWidth, frame.YRow(row) + kWidth + padding,
                                     PlanarFrame::kPaddingByte);
            for (int32_t row = 0; row < kChromaHeight; ++row)
                padded += std::count(frame.URow(row) + kChromaWidth, frame.URow(row) + kChromaWidth + padding,
                                     PlanarFrame::kPaddingByte) +
                          std::count(frame.VRow(row) + kChromaWidth, frame.VRow(row) + kChromaWidth + padding,
                                     PlanarFrame::kPaddingByte);
            EXPECT_EQ(padded, padding * static_cast<size_t>(kHeight + 2 * kChromaHeight)) << "frame " << i;
        }
    }
}

// Lengths that are no multiple of the read block, in every layout and sample
// format: the whole file and ranges across block boundaries read back every
// sample of every channel in place.
TEST_F(MediaFilesTest, WavOddLengthsComeBackWholeAcrossBlockBoundaries)
{
    struct Layout {
        int32_t channels;
        bool asFloat;
    };
    for (const Layout layout : {Layout{1, false}, Layout{2, false}, Layout{6, false}, Layout{2, true}, Layout{6, true}}) {
        const size_t frameBytes = static_cast<size_t>(layout.channels) * (layout.asFloat ? 4 : 2);
        const int64_t blockFrames = static_cast<int64_t>(WavReader::kBlockBytes / frameBytes);
        WavAudio audio;
        audio.channels = layout.channels;
        uint32_t seed = static_cast<uint32_t>(layout.channels * 2 + layout.asFloat);
        for (int32_t c = 0; c < layout.channels; ++c) {
            audio.samples.emplace_back(static_cast<size_t>(3 * blockFrames + 7));
            for (float& s : audio.samples.back()) {
                seed = seed * 1664525u + 1013904223u;
                s = static_cast<float>(static_cast<int16_t>(seed >> 16)) / 32768.0f;  // exact in both formats
            }
        }
        const std::string name = std::to_string(layout.channels) + (layout.asFloat ? "f" : "i");
        const std::string path = (dir / (name + ".wav")).string();
        WriteWav(path, audio, layout.asFloat);
        const WavAudio back = ReadWav(path);
        ASSERT_EQ(back.channels, layout.channels) << name;
        EXPECT_TRUE(back.samples == audio.samples) << name;

        WavReader reader(path);
        struct Range {
            int64_t first, count;
        };
        for (const Range r : {Range{blockFrames - 3, blockFrames + 5}, Range{2 * blockFrames + 1, blockFrames + 6},
                              Range{3 * blockFrames + 6, 1}}) {
            std::vector<std::vector<float>> got(layout.channels, std::vector<float>(static_cast<size_t>(r.count)));
            std::vector<float*> planes;
            for (auto& g : got)
                planes.push_back(g.data());
            reader.Read(r.first, r.count, planes.data());
            for (int32_t c = 0; c < layout.channels; ++c)
                EXPECT_TRUE(std::equal(got[c].begin(), got[c].end(), audio.samples[c].begin() + r.first))
                    << name << " channel " << c << " from " << r.first;
        }
        float sink = 0;
        float* one[6] = {&sink, &sink, &sink, &sink, &sink, &sink};
        EXPECT_THROW(reader.Read(3 * blockFrames + 7, 1, one), std::runtime_error) << name;
    }
}

TEST(Timelines, ParsedFromText)
{
    const Timeline t = ParseTimeline("1920x1080@30000/1001,10/11,5.1,lower:2.5");
    EXPECT_EQ(t.width, 1920);
    EXPECT_EQ(t.height, 1080);
    EXPECT_EQ(t.ticksPerFrame, 8475667200LL);
    EXPECT_EQ(t.parNum, 10);
    EXPECT_EQ(t.parDen, 11);
    EXPECT_EQ(t.channelType, kPrAudioChannelType_51);
    EXPECT_EQ(t.fieldType, prFieldsLowerFirst);
    EXPECT_EQ(t.duration, kTicksPerSecond * 5 / 2);
    EXPECT_EQ(ParseTimeline("0x0@25").ticksPerFrame, kTicksPerSecond / 25);
    for (const char* bad : {"1920x1080", "1920@25", "axb@25", "64x64@0/1", "64x64@25,weird", "64x64@25:0",
                            "64x64@25:-1", "64x64@25/0"})
        EXPECT_THROW(ParseTimeline(bad), std::invalid_argument) << bad;
}

TEST(Ticks, ArithmeticDoesNotOverflowForLongRanges)
{
    // Three hours at the editor's tick rate times 48000 exceeds 64 bits.
    const int64_t threeHours = 3 * 3600 * kTicksPerSecond;
    EXPECT_EQ(MulDiv(threeHours, kAudioSampleRate, kTicksPerSecond), 3LL * 3600 * 48000);
    EXPECT_EQ(TicksPerFrame(24000, 1001), 10594584000LL);
}
