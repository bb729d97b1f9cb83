// The tail of the raw .scr files: byte layout of marker and footer, both files
// completed alike, the media-less cases, and failures that go to the error
// file instead of stopping the export.
#include "RawScr.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened reads as an empty vector, so size checks fail instead of throwing.
Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Byte i is seed + 7i, truncated to 8 bits. Because 7 is odd, any 256 consecutive bytes are
// distinct, so a slice taken at a shifted offset, or from a different seed, shows up as a
// mismatch.
Bytes Pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    return bytes;
}

// No bounds check: callers ASSERT the file size first, so that `from + count` never runs past the
// end.
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// The 12 bytes that sit between the media and the 1024-byte footer.
const Bytes kMarker{0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// An export folder with two engine builds already copied to the .scr paths,
// as the output manager leaves them before rendering.
class RawScrTail : public testing::Test {
protected:
    // The directory name carries the process id and the test name, so runs and tests do not share
    // files.
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("rawscr-" + std::to_string(getpid()) + "-" +
               std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        base = (dir / "Clip").string();
        scr64 = base + "_64_bit.scr";
        scr32 = base + "_32_bit.scr";
        video = base + ".video";
        audio = base + ".audio";
        // Each .scr file starts out holding only its engine build, and the tails are appended
        // after it.
        WriteBytes(scr64, engine64);
        WriteBytes(scr32, engine32);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    std::string base, scr64, scr32, video, audio;
    // Member initializers run at construction, before SetUp, so SetUp can already write these.
    const Bytes engine64 = Pattern(300, 1);
    const Bytes engine32 = Pattern(200, 2);
};

TEST_F(RawScrTail, ThousandAndFiveThousandBytesExample) {
    const Bytes audioBytes = Pattern(1000, 3), videoBytes = Pattern(5000, 4);
    WriteBytes(audio, audioBytes);
    WriteBytes(video, videoBytes);

    pndw::AppendScrTails(scr64, scr32, video, audio, true, true, 2);

    // Each element is an id, a size and a value. The values are video 5000 (0x1388) and audio 1000
    // (0x03E8). Next come 7036 (0x1B7C), the audio's distance from the end, and 6036 = 5000 + 12 +
    // 1024, the video's distance. Then come both media flags set, fit mode 2, and a closing 1.
    const Bytes expectedElements{0x40, 0xC4, 0x82, 0x13, 0x88, 0x40, 0xC2, 0x82, 0x03, 0xE8, 0x40, 0xC1,
                                 0x82, 0x1B, 0x7C, 0x40, 0xC3, 0x82, 0x17, 0x94, 0x40, 0xC6, 0x81, 0x01,
                                 0x40, 0xC7, 0x81, 0x01, 0x40, 0xC5, 0x81, 0x02, 0x40, 0xF4, 0x81, 0x01};
    Bytes expectedFooter = expectedElements;
    // The footer is always 1024 bytes, with zero padding after the elements.
    expectedFooter.resize(1024, 0x00);

    const Bytes file64 = ReadAll(scr64);
    // Audio is appended before video, then the marker, then the footer.
    ASSERT_EQ(file64.size(), 300u + 1000 + 5000 + 12 + 1024);
    EXPECT_EQ(Slice(file64, 0, 300), engine64);
    EXPECT_EQ(Slice(file64, 300, 1000), audioBytes);  // audio starts 7036 bytes before the end
    // The same 7036 that the footer's third element stores.
    EXPECT_EQ(file64.size() - 300, 7036u);
    EXPECT_EQ(Slice(file64, 1300, 5000), videoBytes);
    EXPECT_EQ(Slice(file64, 6300, 12), kMarker);
    EXPECT_EQ(Slice(file64, 6312, 1024), expectedFooter);

    // The 32-bit file differs only in its engine build.
    const Bytes file32 = ReadAll(scr32);
    ASSERT_EQ(file32.size(), 200u + 7036);
    EXPECT_EQ(Slice(file32, 0, 200), engine32);
    // Everything after the engine build matches byte for byte.
    EXPECT_EQ(Slice(file32, 200, 7036), Slice(file64, 300, 7036));
    // The error file appears only when something fails.
    EXPECT_FALSE(fs::exists(video + ".error.txt"));
}

// A medium that was not exported contributes no bytes and counts 0.
struct MediaCase {
    // Also serves as the test-name suffix through the name generator below.
    const char* label;
    bool hasVideo;
    bool hasAudio;
    int fitMode;
    Bytes elements;
};

// Reuses the fixture's SetUp, so both engine builds are already in place.
class RawScrMedia : public RawScrTail, public testing::WithParamInterface<MediaCase> {};

TEST_P(RawScrMedia, FooterAndBody) {
    const MediaCase& c = GetParam();
    // 130 is above 126, so the audio size needs two data bytes. 70 needs one.
    const Bytes audioBytes = Pattern(130, 5), videoBytes = Pattern(70, 6);
    if (c.hasAudio) WriteBytes(audio, audioBytes);
    if (c.hasVideo) WriteBytes(video, videoBytes);

    // A medium that is not exported has no file written, and its flag is false.
    pndw::AppendScrTails(scr64, scr32, video, audio, c.hasVideo, c.hasAudio, c.fitMode);

    Bytes expectedBody = engine64;
    if (c.hasAudio) expectedBody.insert(expectedBody.end(), audioBytes.begin(), audioBytes.end());
    if (c.hasVideo) expectedBody.insert(expectedBody.end(), videoBytes.begin(), videoBytes.end());
    const Bytes file = ReadAll(scr64);
    // 1036 = 12 marker bytes + the 1024-byte footer.
    ASSERT_EQ(file.size(), expectedBody.size() + 1036);
    EXPECT_EQ(Slice(file, 0, expectedBody.size()), expectedBody);
    Bytes expectedFooter = c.elements;
    expectedFooter.resize(1024, 0x00);
    // The marker is skipped here because the first test already checks it.
    EXPECT_EQ(Slice(file, expectedBody.size() + 12, 1024), expectedFooter);
    EXPECT_FALSE(fs::exists(video + ".error.txt"));
}

// In the audio case, 130 + 1036 = 1166 = 0x48E. The missing video sits right before the marker, so
// its distance from the end is 1036 = 0x40C.
INSTANTIATE_TEST_SUITE_P(
    Cases, RawScrMedia,
    testing::Values(
        // 70 + 1036 = 1106 = 0x452; audio 130 = 0x0082 takes two bytes.
        MediaCase{"videoOnlyStretch", true, false, 1,
                  {0x40, 0xC4, 0x81, 0x46, 0x40, 0xC2, 0x81, 0x00, 0x40, 0xC1, 0x82, 0x04, 0x52, 0x40, 0xC3, 0x82,
                   0x04, 0x52, 0x40, 0xC6, 0x81, 0x01, 0x40, 0xC7, 0x81, 0x00, 0x40, 0xC5, 0x81, 0x01, 0x40, 0xF4,
                   0x81, 0x01}},
        MediaCase{"audioOnlyCrop", false, true, 3,
                  {0x40, 0xC4, 0x81, 0x00, 0x40, 0xC2, 0x82, 0x00, 0x82, 0x40, 0xC1, 0x82, 0x04, 0x8E, 0x40, 0xC3,
                   0x82, 0x04, 0x0C, 0x40, 0xC6, 0x81, 0x00, 0x40, 0xC7, 0x81, 0x01, 0x40, 0xC5, 0x81, 0x03, 0x40,
                   0xF4, 0x81, 0x01}}),
    [](const testing::TestParamInfo<MediaCase>& info) { return info.param.label; });

// Opening the 64-bit file fails, which writes two lines to the error file beside the video file.
// The 32-bit file is still completed.
TEST_F(RawScrTail, UnopenableScrWritesOpenAndSaveLines) {
    WriteBytes(audio, Pattern(10, 7));
    WriteBytes(video, Pattern(10, 8));
    // A folder where the 64-bit file should be: it cannot be opened for writing.
    fs::remove(scr64);
    fs::create_directory(scr64);

    pndw::AppendScrTails(scr64, scr32, video, audio, true, true, 1);

    EXPECT_EQ(ReadText(video + ".error.txt"),
              "Could not open _64_bit file for writing\nCould not save 64 bit scr file\n");
    // 200 engine bytes + 10 audio + 10 video + 1036.
    EXPECT_EQ(ReadAll(scr32).size(), 200u + 10 + 10 + 1036);  // the other file is still completed
}

// One fixture serves all the cases, so each iteration rebuilds the files. The previous pass
// appended to both .scr files and wrote error lines.
TEST_F(RawScrTail, MissingMediaFileIsReportedAndCountsZero) {
    // Exported media whose file is not there: each file gets its own line, the
    // 64-bit file's first, audio before video; the missing one counts 0.
    struct Case {
        bool audioThere, videoThere;
        const char* errors;
        Bytes sizes;  // the first two elements: video size, audio size
    };
    for (const Case& c :
         {Case{true, false, "Could not open video file for 64 bit scr\nCould not open video file for 32 bit scr\n",
               {0x40, 0xC4, 0x81, 0x00, 0x40, 0xC2, 0x81, 0x0A}},
          Case{false, true, "Could not open audio file for 64 bit scr\nCould not open audio file for 32 bit scr\n",
               {0x40, 0xC4, 0x81, 0x0A, 0x40, 0xC2, 0x81, 0x00}},
          Case{false, false,
               "Could not open audio file for 64 bit scr\nCould not open video file for 64 bit scr\n"
               "Could not open audio file for 32 bit scr\nCould not open video file for 32 bit scr\n",
               {0x40, 0xC4, 0x81, 0x00, 0x40, 0xC2, 0x81, 0x00}}}) {
        fs::remove(audio);
        fs::remove(video);
        // The error file is appended to, so it is removed to compare each case's lines on their
        // own.
        fs::remove(video + ".error.txt");
        WriteBytes(scr64, engine64);
        WriteBytes(scr32, engine32);
        if (c.audioThere) WriteBytes(audio, Pattern(10, 7));
        if (c.videoThere) WriteBytes(video, Pattern(10, 8));

        // Both media are flagged as exported even when their file is missing.
        pndw::AppendScrTails(scr64, scr32, video, audio, true, true, 1);

        EXPECT_EQ(ReadText(video + ".error.txt"), c.errors);
        // A missing file adds no bytes to either .scr file.
        const std::size_t media = (c.audioThere ? 10u : 0u) + (c.videoThere ? 10u : 0u);
        const Bytes file = ReadAll(scr64);
        ASSERT_EQ(file.size(), 300u + media + 1036);
        // The first 8 footer bytes hold the video size element and then the audio size element:
        // 0x0A for a present file, 0x00 for a missing one.
        EXPECT_EQ(Slice(file, 300 + media + 12, 8), c.sizes);
        EXPECT_EQ(ReadAll(scr32).size(), 200u + media + 1036);
    }
}

TEST_F(RawScrTail, ErrorFileIsAppendedNotReplaced) {
    {
        // The stream closes at the end of the block, so the line is on disk before AppendScrTails
        // appends to the file.
        std::ofstream old(video + ".error.txt");
        old << "earlier line\n";
    }
    fs::remove(scr32);
    fs::create_directory(scr32);

    // No media are exported, so only the 32-bit file's failure lines follow the earlier one.
    pndw::AppendScrTails(scr64, scr32, video, audio, false, false, 2);

    EXPECT_EQ(ReadText(video + ".error.txt"),
              "earlier line\nCould not open _32_bit file for writing\nCould not save 32 bit scr file\n");
}

// The enumeration is declared inside the test, and its 1 and 3 match the fit modes that the
// stretch and crop cases write into the footer.
TEST(FitModeToInt, KeepsTheFooterValue) {
    enum class FooterMode { Stretch = 1, Fit = 2, Crop = 3 };
    EXPECT_EQ(pndw::FitModeToInt(FooterMode::Stretch), 1);
    EXPECT_EQ(pndw::FitModeToInt(FooterMode::Fit), 2);
    EXPECT_EQ(pndw::FitModeToInt(FooterMode::Crop), 3);
}

}  // namespace
