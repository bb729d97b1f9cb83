/*
 * Checks the EBML reader and Settings::LoadFile against hand-built byte sequences and against
 * files made by Settings::SaveFile. The EBML tests feed bytes through an istringstream to
 * DecodeInteger, DevectorizeInteger, ReadId and ReadElement, and check ReadElement against what
 * EBML::Write produced. The SettingsReader fixture gives each test its own temporary directory.
 * There WriteFile lays down raw bytes or SaveFile writes a record, and LoadFile reads the file
 * into a Settings whose earlier values show which fields the file changed. Each settings element
 * is a two-byte id 0x40 0xA3 to 0x40 0xAC (163 to 172), a length-coded size and its data, for
 * hasAudio, playAudio, audioFilePath, audioBufferSamples, audioBufferCount, hasVideo, playVideo,
 * videoFilePath, frameBufferCount and fitMode in that order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "EBML.h"
#include "Settings.h"

namespace {

namespace fs = std::filesystem;
using pndw_videoplayer::EBML;
using pndw_videoplayer::Settings;
using pndw_videoplayer::VideoSettings;
using Bytes = std::vector<std::uint8_t>;

// Copies the bytes into a string so a reader sees exactly them as its whole input, and tellg then
// counts bytes taken from the start.
std::istringstream StreamOf(const Bytes& bytes) {
    return std::istringstream(std::string(bytes.begin(), bytes.end()));
}

// ---- EBML: the variable-length numbers as read ----------------------------

struct DecodeCase {
    Bytes bytes;
    std::uint64_t value;
};

TEST(EbmlDecode, RemovesTheMarkerOfEachLength) {
    // DecodeInteger is given the byte count and clears the marker bit that count implies: 0x48
    // 0x00 over two bytes clears 0x40 and leaves 0x0800 = 2048, and 0x20 0x3F 0xFF over three
    // clears 0x20 and leaves 0x3FFF = 16383. For 0xFF 0xFF over two bytes, the 0x80 above the
    // marker 0x40 goes as well, leaving 0x3FFF.
    const DecodeCase cases[] = {
        {{0x80}, 0},
        {{0xFE}, 126},
        {{0xFF}, 127},
        {{0x40, 0xA3}, 163},
        {{0x40, 0xAC}, 172},
        {{0x48, 0x00}, 2048},
        {{0x20, 0x3F, 0xFF}, 16383},
        {{0x10, 0x1F, 0xFF, 0xFF}, (1u << 21) - 1},
        {{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, (std::uint64_t{1} << 56) - 2},
        {{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, (std::uint64_t{1} << 56) - 1},
        // Bits above the marker are dropped too.
        {{0xC1}, 0x41},
        {{0xFF, 0xFF}, 0x3FFF},
    };
    for (const DecodeCase& c : cases) {
        // Labels a failure with its expected value, since the loop alone gives no hint which case
        // failed.
        SCOPED_TRACE(testing::Message() << "value " << c.value);
        EXPECT_EQ(EBML::DecodeInteger(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size())), c.value);
    }
}

TEST(EbmlDecode, DevectorizeIsPlainBigEndian) {
    // No marker is removed here: each byte shifts the total left by eight, so an empty vector
    // gives 0 and a lone 0x80 stays 0x80.
    const DecodeCase cases[] = {
        {{}, 0},
        {{0x03}, 3},
        {{0x80}, 0x80},
        {{0x00, 0x7F}, 127},
        {{0x08, 0x00}, 2048},
        {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}, 0x123456789ABCDEF0},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, UINT64_MAX},
        // Nine bytes: 64-bit arithmetic keeps the last eight.
        {{0xAA, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}, 0x123456789ABCDEF0},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value);
        EXPECT_EQ(EBML::DevectorizeInteger(c.bytes), c.value);
    }
}

// consumed is where the stream stands after ReadId. nullopt is expected only for the empty stream,
// while a cut-short id still reads as 0.
struct IdCase {
    const char* name;
    Bytes bytes;
    std::optional<std::uint64_t> id;
    std::size_t consumed;
};

TEST(EbmlReadId, LengthFromTheFirstByte) {
    // ReadId takes the length from the first byte's leading bit and removes that bit: 0x1A 0x45
    // 0xDF 0xA3 is four bytes and loses 0x10, giving 0x0A45DFA3. A first byte below 0x10, zero
    // included, is read as three bytes with nothing removed, so 0x05 0x01 0x02 gives 0x050102. The
    // trailing 0x99 in each case must stay unread.
    const IdCase cases[] = {
        {"end of stream", {}, std::nullopt, 0},
        {"one byte", {0x81, 0x99}, 1, 1},
        {"two bytes", {0x40, 0xA3, 0x99}, 163, 2},
        {"three bytes", {0x20, 0x01, 0x02, 0x99}, 0x0102, 3},
        {"four bytes", {0x1A, 0x45, 0xDF, 0xA3, 0x99}, 0x0A45DFA3, 4},
        {"below 0x10 reads three", {0x05, 0x01, 0x02, 0x99}, 0x050102, 3},
        {"zero reads three", {0x00, 0x00, 0x00, 0x99}, 0, 3},
        {"cut short", {0x40}, 0, 1},
    };
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in = StreamOf(c.bytes);
        EXPECT_EQ(EBML::ReadId(in), c.id);
        // A read that hit the end sets failbit, and tellg reports -1 while it is set, so the flags
        // are cleared before asking how many bytes were taken.
        in.clear();
        EXPECT_EQ(static_cast<std::size_t>(in.tellg()), c.consumed);
    }
}

// When present is false, ReadElement must return nothing, and id and data go unchecked.
struct ElementCase {
    const char* name;
    Bytes bytes;
    bool present;
    std::uint64_t id;
    Bytes data;
};

TEST(EbmlReadElement, SizesOfEveryLengthAndBrokenOnes) {
    // A size is length-coded like an id: 0x81 is 1, 0x40 0x02 is 2, and 0x01 followed by six zeros
    // and 0x01 is an eight-byte 1. A size byte of 0x00 or an absent size gives no element. Data
    // shorter than its size is padded with zeros up to the size, so size 0x83 with only 0x12 gives
    // 0x12 0x00 0x00.
    const ElementCase cases[] = {
        {"empty stream", {}, false, 0, {}},
        {"size 0", {0x40, 0xC1, 0x80}, true, 193, {}},
        {"one-byte size", {0x40, 0xA3, 0x81, 0x01}, true, 163, {0x01}},
        {"two-byte size", {0x40, 0xA3, 0x40, 0x02, 0x07, 0x08}, true, 163, {0x07, 0x08}},
        {"eight-byte size", {0x40, 0xA3, 0x01, 0, 0, 0, 0, 0, 0, 0x01, 0x55}, true, 163, {0x55}},
        {"size byte 0 is no size", {0x40, 0xA3, 0x00, 0x01}, false, 0, {}},
        {"id without size", {0x40, 0xA3}, false, 0, {}},
        {"data cut short reads as 0", {0x40, 0xA6, 0x83, 0x12}, true, 166, {0x12, 0x00, 0x00}},
        {"size cut short", {0x40, 0xA6, 0x40}, true, 166, {}},
        // Claims 2^56 - 1 bytes: only the bytes there plus eight zeros.
        {"huge size",
         {0x40, 0xA5, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b'},
         true,
         165,
         {'a', 'b', 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const ElementCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in = StreamOf(c.bytes);
        const auto element = EBML::ReadElement(in);
        // A presence mismatch ends the whole test here, so later cases are never read from a
        // stream already out of step.
        ASSERT_EQ(element.has_value(), c.present);
        if (element) {
            EXPECT_EQ(element->id, c.id);
            EXPECT_EQ(element->data, c.data);
        }
    }
}

TEST(EbmlReadElement, ReadsBackWhatTheWriterWrites) {
    // Four elements are written back to back and read in order, so each ReadElement must stop
    // exactly at the end of its data for the next id to line up.
    std::ostringstream out;
    // 70000 is above 16382, the most a two-byte size holds, so this element's size needs three
    // bytes.
    const Bytes big(70000, 0x5A);
    EBML::Write(out, 163, Bytes{0x01});
    EBML::Write(out, 244, Bytes{});
    EBML::Write(out, 16383, big); // three-byte id, three-byte size
    EBML::Write(out, 1, Bytes{0x02, 0x03});
    std::istringstream in(out.str());

    const struct {
        std::uint64_t id;
        Bytes data;
    } expected[] = {{163, {0x01}}, {244, {}}, {16383, big}, {1, {0x02, 0x03}}};
    for (const auto& e : expected) {
        const auto element = EBML::ReadElement(in);
        ASSERT_TRUE(element.has_value());
        EXPECT_EQ(element->id, e.id);
        EXPECT_EQ(element->data, e.data);
    }
    // After the fourth element the stream is at its end, which ReadElement reports as no element
    // rather than a zero-filled one.
    EXPECT_FALSE(EBML::ReadElement(in).has_value());
}

// ---- Settings::LoadFile ----------------------------------------------------

class SettingsReader : public testing::Test {
protected:
    // mkdtemp replaces the trailing XXXXXX in place and creates that directory, so each test gets
    // its own, which TearDown removes with everything in it.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "settings_reader_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Always writes to the one name settings.json and truncates it, so successive cases in a test
    // each start from exactly their own bytes.
    std::string WriteFile(const Bytes& bytes) {
        const fs::path path = dir / "settings.json";
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    // Binary mode, so the bytes compared are exactly those on disk.
    static Bytes ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Per-test temporary directory holding every file the test writes.
    fs::path dir;
};

// Every field that reaches the file, compared at once.
void ExpectSameFileFields(const Settings& actual, const Settings& expected) {
    // Only the first video entry is compared, and the run-time members pathsFromRegistry,
    // screenSaverMode and previewWindow are left out.
    EXPECT_EQ(actual.audioSettings.hasAudio, expected.audioSettings.hasAudio);
    EXPECT_EQ(actual.audioSettings.playAudio, expected.audioSettings.playAudio);
    EXPECT_EQ(actual.audioSettings.audioFilePath, expected.audioSettings.audioFilePath);
    EXPECT_EQ(actual.audioSettings.audioBufferSamples, expected.audioSettings.audioBufferSamples);
    EXPECT_EQ(actual.audioSettings.audioBufferCount, expected.audioSettings.audioBufferCount);
    // These ASSERTs return from this helper before an empty vector could be indexed.
    ASSERT_FALSE(actual.videoSettings.empty());
    ASSERT_FALSE(expected.videoSettings.empty());
    EXPECT_EQ(actual.videoSettings[0].hasVideo, expected.videoSettings[0].hasVideo);
    EXPECT_EQ(actual.videoSettings[0].playVideo, expected.videoSettings[0].playVideo);
    EXPECT_EQ(actual.videoSettings[0].videoFilePath, expected.videoSettings[0].videoFilePath);
    EXPECT_EQ(actual.videoSettings[0].frameBufferCount, expected.videoSettings[0].frameBufferCount);
    EXPECT_EQ(actual.windowsSpecificSettings.fitMode, expected.windowsSpecificSettings.fitMode);
}

// A fresh Settings has no video entry, and SaveFile writes the first entry's fields, so records to
// be saved start with one default entry.
Settings WithVideo() {
    Settings settings;
    settings.videoSettings.emplace_back();
    return settings;
}

TEST_F(SettingsReader, ReadsBackEveryRecordTheWriterWrites) {
    struct Case {
        const char* name;
        void (*change)(Settings&);
    };
    // Each case saves a changed record and loads it into a fresh one. The bounds are chosen on
    // purpose: 126 takes one data byte and 127 two, and 20000 'z' plus the NUL is 20001 bytes,
    // above the 16382 a two-byte size holds. 32767 is the longest path LoadFile accepts.
    const Case cases[] = {
        {"plug-in, audio and video",
         [](Settings& s) { s.audioSettings.playAudio = true; s.videoSettings[0].playVideo = true; }},
        {"plug-in, no audio",
         [](Settings& s) { s.audioSettings.playAudio = true; s.audioSettings.hasAudio = false;
                           s.videoSettings[0].playVideo = true; }},
        {"plug-in, no video",
         [](Settings& s) { s.audioSettings.playAudio = true; s.videoSettings[0].hasVideo = false; }},
        {"defaults", [](Settings&) {}},
        {"paths of 200 bytes and non-ASCII",
         [](Settings& s) { s.audioSettings.audioFilePath = std::string(200, 'a');
                           s.videoSettings[0].videoFilePath = "C:\\Program Files\\Bl\xC3\xA5\\video\xE2\x82\xAC.ivf"; }},
        {"numbers at the one- and two-byte bounds",
         [](Settings& s) { s.audioSettings.audioBufferSamples = 126; s.audioSettings.audioBufferCount = 127; }},
        {"sizes of three bytes", [](Settings& s) { s.audioSettings.audioFilePath = std::string(20000, 'z'); }},
        {"numbers at the bottom of their ranges",
         [](Settings& s) { s.audioSettings.audioBufferSamples = 64; s.audioSettings.audioBufferCount = 2;
                           s.videoSettings[0].frameBufferCount = 2; }},
        {"numbers at the top of their ranges",
         [](Settings& s) { s.audioSettings.audioBufferSamples = 16384; s.audioSettings.audioBufferCount = 256;
                           s.videoSettings[0].frameBufferCount = 16; }},
        {"longest path", [](Settings& s) { s.videoSettings[0].videoFilePath = std::string(32767, 'v'); }},
        {"fit", [](Settings& s) { s.windowsSpecificSettings.fitMode = 2; }},
        {"crop", [](Settings& s) { s.windowsSpecificSettings.fitMode = 3; }},
        {"fit mode 0", [](Settings& s) { s.windowsSpecificSettings.fitMode = 0; }},
        {"fit mode 7", [](Settings& s) { s.windowsSpecificSettings.fitMode = 7; }},
        {"largest fit mode", [](Settings& s) { s.windowsSpecificSettings.fitMode = INT32_MAX; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings written = WithVideo();
        c.change(written);
        const std::string path = (dir / "settings.json").string();
        // SaveFile truncates, so the same path serves every case.
        ASSERT_TRUE(written.SaveFile(path));

        // Starts with no video entry, and LoadFile adds the one the size check expects.
        Settings read;
        ASSERT_TRUE(read.LoadFile(path));
        ASSERT_EQ(read.videoSettings.size(), 1u);
        ExpectSameFileFields(read, written);

        // Read and written again: the same bytes.
        const Bytes first = ReadAll(path);
        // Saving what was read must reproduce the file byte for byte, which any field changed or
        // lost in reading would break.
        ASSERT_TRUE(read.SaveFile(path));
        EXPECT_EQ(ReadAll(path), first);
    }
}

TEST_F(SettingsReader, PluginFileOfFortyOneBytes) {
    // The plug-in's file: ten elements of one data byte, except 0x82 0x08 0x00, which gives 2048
    // samples. The count is 0x20 = 32 and the fit mode 0x01.
    const std::string path = WriteFile({0x40, 0xA3, 0x81, 0x01, 0x40, 0xA4, 0x81, 0x01, 0x40, 0xA5, 0x81, 0x00,
                                        0x40, 0xA6, 0x82, 0x08, 0x00, 0x40, 0xA7, 0x81, 0x20, 0x40, 0xA8, 0x81,
                                        0x01, 0x40, 0xA9, 0x81, 0x01, 0x40, 0xAA, 0x81, 0x00, 0x40, 0xAB, 0x81,
                                        0x03, 0x40, 0xAC, 0x81, 0x01});
    // Starts from values unlike the file's, so each expectation shows the file's element was
    // applied rather than a default kept.
    Settings settings;
    settings.audioSettings.audioBufferSamples = 1;
    settings.audioSettings.audioBufferCount = 1;
    settings.audioSettings.hasAudio = false;
    ASSERT_TRUE(settings.LoadFile(path));
    EXPECT_TRUE(settings.audioSettings.hasAudio);
    EXPECT_TRUE(settings.audioSettings.playAudio);
    EXPECT_EQ(settings.audioSettings.audioBufferSamples, 2048u);
    EXPECT_EQ(settings.audioSettings.audioBufferCount, 32u);
    // The record had no video entry, so LoadFile added one before applying the video elements.
    EXPECT_TRUE(settings.videoSettings[0].playVideo);
    EXPECT_EQ(settings.windowsSpecificSettings.fitMode, 1);
}

// One element per case, read into a fresh record with one video entry.
struct ElementFileCase {
    const char* name;
    Bytes bytes;
    // Checks only the fields its case concerns.
    void (*expect)(const Settings&);
};

TEST_F(SettingsReader, SingleElements) {
    // A boolean is true when its first data byte is nonzero and keeps its value when the element
    // has no data. Numbers read big-endian, keeping the last eight bytes of nine, and fit mode
    // keeps the low 32 bits: 0x01 0x00 0x00 0x00 0x02 gives 2 and 0xFF 0xFF 0xFF 0xFF gives -1. A
    // one-byte id 0xA3 means 0x23, not 163, so it is skipped like any unknown id. A size byte of 0
    // stops reading, but earlier elements stay applied.
    const ElementFileCase cases[] = {
        {"boolean byte 0x02 is true", {0x40, 0xA4, 0x81, 0x02},
         [](const Settings& s) { EXPECT_TRUE(s.audioSettings.playAudio); }},
        {"boolean of several bytes looks at the first", {0x40, 0xA3, 0x82, 0x00, 0x01},
         [](const Settings& s) { EXPECT_FALSE(s.audioSettings.hasAudio); }},
        {"boolean without data keeps the field", {0x40, 0xA3, 0x80},
         [](const Settings& s) { EXPECT_TRUE(s.audioSettings.hasAudio); }},
        {"number 0x03 for frame buffers", {0x40, 0xAB, 0x81, 0x03},
         [](const Settings& s) { EXPECT_EQ(s.videoSettings[0].frameBufferCount, 3u); }},
        {"number of eight bytes", {0x40, 0xA6, 0x88, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00},
         [](const Settings& s) { EXPECT_EQ(s.audioSettings.audioBufferSamples, 16384u); }},
        {"number of nine bytes keeps the last eight", {0x40, 0xA7, 0x89, 0xEE, 0, 0, 0, 0, 0, 0, 0x01, 0x00},
         [](const Settings& s) { EXPECT_EQ(s.audioSettings.audioBufferCount, 256u); }},
        {"number without data keeps the field", {0x40, 0xA7, 0x80},
         [](const Settings& s) { EXPECT_EQ(s.audioSettings.audioBufferCount, 32u); }},
        {"fit mode kept in 32 bits", {0x40, 0xAC, 0x85, 0x01, 0x00, 0x00, 0x00, 0x02},
         [](const Settings& s) { EXPECT_EQ(s.windowsSpecificSettings.fitMode, 2); }},
        {"fit mode with the sign bit", {0x40, 0xAC, 0x84, 0xFF, 0xFF, 0xFF, 0xFF},
         [](const Settings& s) { EXPECT_EQ(s.windowsSpecificSettings.fitMode, -1); }},
        {"negative fit mode as written (no data)", {0x40, 0xAC, 0x80},
         [](const Settings& s) { EXPECT_EQ(s.windowsSpecificSettings.fitMode, 1); }},
        {"text without its NUL is taken whole", {0x40, 0xAA, 0x83, 'a', 'b', 'c'},
         [](const Settings& s) { EXPECT_EQ(s.videoSettings[0].videoFilePath, "abc"); }},
        {"text ends at its first NUL", {0x40, 0xA5, 0x84, 'a', 0, 'b', 0},
         [](const Settings& s) { EXPECT_EQ(s.audioSettings.audioFilePath, "a"); }},
        {"text of size 0 is empty", {0x40, 0xA5, 0x80},
         [](const Settings& s) { EXPECT_EQ(s.audioSettings.audioFilePath, ""); }},
        {"later element wins", {0x40, 0xAC, 0x81, 0x02, 0x40, 0xAC, 0x81, 0x03},
         [](const Settings& s) { EXPECT_EQ(s.windowsSpecificSettings.fitMode, 3); }},
        {"unknown ids of every length are skipped",
         {0x40, 0xC1, 0x81, 0x05, 0x81, 0x82, 0x01, 0x02, 0x20, 0x01, 0x02, 0x81, 0x00,
          0x1A, 0x45, 0xDF, 0xA3, 0x80, 0x40, 0xAC, 0x81, 0x02},
         [](const Settings& s) { EXPECT_EQ(s.windowsSpecificSettings.fitMode, 2); }},
        {"ids written in one byte are other ids", {0xA3, 0x81, 0x00, 0xAC, 0x81, 0x03},
         [](const Settings& s) { EXPECT_TRUE(s.audioSettings.hasAudio);
                                 EXPECT_EQ(s.windowsSpecificSettings.fitMode, 1); }},
        {"size byte 0 ends the reading", {0x40, 0xAC, 0x81, 0x02, 0x40, 0xA4, 0x00, 0x40, 0xAB, 0x81, 0x09},
         [](const Settings& s) { EXPECT_EQ(s.windowsSpecificSettings.fitMode, 2);
                                 EXPECT_EQ(s.videoSettings[0].frameBufferCount, 3u); }},
        {"data cut short reads as 0", {0x40, 0xA6, 0x83, 0x00, 0x01},
         [](const Settings& s) { EXPECT_EQ(s.audioSettings.audioBufferSamples, 0x0100u); }},
        // Sizes larger than any path: the file is not read (see below).
        {"size of 2^56 - 1 in a short file", {0x40, 0xA5, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'x', 'y'},
         [](const Settings& s) { EXPECT_EQ(s.audioSettings.audioFilePath, ""); }},
        {"huge number element", {0x40, 0xA7, 0x01, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x05},
         [](const Settings& s) { EXPECT_EQ(s.audioSettings.audioBufferCount, 32u); }},
        {"size of eight 0xFF bytes", {0x40, 0xA4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         [](const Settings& s) { EXPECT_TRUE(s.audioSettings.playAudio); }},
    };
    for (const ElementFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The record already has one video entry, and the size check after loading shows LoadFile
        // adds none to it.
        Settings settings = WithVideo();
        // 0x01 then 0x7F and six 0xFF is an eight-byte size of 2^55 - 1, so that file is refused
        // and the count stays 32. In the last case the first 0xFF is a whole one-byte size of 127,
        // so the element is read with data 0xFF and zero padding, and playAudio becomes true.
        ASSERT_TRUE(settings.LoadFile(WriteFile(c.bytes)));
        ASSERT_EQ(settings.videoSettings.size(), 1u);
        c.expect(settings);
    }
}

TEST_F(SettingsReader, LongTextDoesNotDisturbTheElementsBehindIt) {
    // 0x40 0xC8 is a two-byte size of 200, covering 199 'p' and the NUL, after which reading must
    // resume exactly at the fit mode's id.
    Bytes bytes{0x40, 0xA5, 0x40, 0xC8};
    bytes.insert(bytes.end(), 199, 'p');
    bytes.push_back(0);
    bytes.insert(bytes.end(), {0x40, 0xAC, 0x81, 0x03, 0x40, 0xA9, 0x81, 0x01});
    Settings settings;
    ASSERT_TRUE(settings.LoadFile(WriteFile(bytes)));
    EXPECT_EQ(settings.audioSettings.audioFilePath, std::string(199, 'p'));
    EXPECT_EQ(settings.windowsSpecificSettings.fitMode, 3);
    EXPECT_TRUE(settings.videoSettings[0].playVideo);
}

TEST_F(SettingsReader, PathsFromTheRegistryStayAndLaterElementsAreRead) {
    Settings written = WithVideo();
    written.audioSettings.audioFilePath = "file-audio.ogg";
    written.videoSettings[0].videoFilePath = "file-video.ivf";
    written.videoSettings[0].frameBufferCount = 5;
    written.windowsSpecificSettings.fitMode = 2;
    const std::string path = (dir / "settings.json").string();
    ASSERT_TRUE(written.SaveFile(path));

    // The same file is loaded with pathsFromRegistry 0 and 1. When nonzero, the paths already in
    // the record are kept and only the file's other fields are applied.
    for (const std::uint32_t fromRegistry : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "pathsFromRegistry " << fromRegistry);
        Settings settings = WithVideo();
        settings.pathsFromRegistry = fromRegistry;
        settings.audioSettings.audioFilePath = "registry-audio.ogg";
        settings.videoSettings[0].videoFilePath = "registry-video.ivf";
        // Run-time members get unusual values so any overwrite from the file would show.
        settings.windowsSpecificSettings.screenSaverMode = 3;
        settings.windowsSpecificSettings.previewWindow = 0xABCDEF;
        ASSERT_TRUE(settings.LoadFile(path));
        EXPECT_EQ(settings.audioSettings.audioFilePath, fromRegistry ? "registry-audio.ogg" : "file-audio.ogg");
        EXPECT_EQ(settings.videoSettings[0].videoFilePath, fromRegistry ? "registry-video.ivf" : "file-video.ivf");
        EXPECT_EQ(settings.videoSettings[0].frameBufferCount, 5u);
        EXPECT_EQ(settings.windowsSpecificSettings.fitMode, 2);
        // Run-time members are never the file's.
        EXPECT_EQ(settings.pathsFromRegistry, fromRegistry);
        EXPECT_EQ(settings.windowsSpecificSettings.screenSaverMode, 3u);
        EXPECT_EQ(settings.windowsSpecificSettings.previewWindow, 0xABCDEFu);
    }
}

TEST_F(SettingsReader, MissingOrEmptyFile) {
    struct Case {
        const char* name;
        bool create;
        bool opened;
    };
    // A missing file makes LoadFile return false and an empty one true. In both, the record gets
    // one default video entry and keeps its other fields.
    for (const Case& c : {Case{"missing", false, false}, Case{"empty", true, true}}) {
        SCOPED_TRACE(c.name);
        // The absent directory is never created, so this path can't be opened.
        const std::string path = c.create ? WriteFile({}) : (dir / "absent" / "settings.json").string();
        Settings settings;
        settings.audioSettings.audioFilePath = "kept";
        settings.windowsSpecificSettings.fitMode = 3;
        EXPECT_EQ(settings.LoadFile(path), c.opened);
        ASSERT_EQ(settings.videoSettings.size(), 1u);
        EXPECT_TRUE(settings.videoSettings[0].hasVideo);
        EXPECT_EQ(settings.videoSettings[0].frameBufferCount, 3u);
        EXPECT_EQ(settings.audioSettings.audioFilePath, "kept");
        EXPECT_EQ(settings.windowsSpecificSettings.fitMode, 3);
    }

    // A record that already has video entries keeps them all.
    Settings two;
    // LoadFile adds no video entry to a record that already has some.
    two.videoSettings.resize(2);
    two.videoSettings[1].videoFilePath = "second";
    EXPECT_TRUE(two.LoadFile(WriteFile({})));
    ASSERT_EQ(two.videoSettings.size(), 2u);
    EXPECT_EQ(two.videoSettings[1].videoFilePath, "second");
}

// A file cut after every byte: what was whole is read, the element it ends
// inside is read with zeros, and nothing else changes.
TEST_F(SettingsReader, EveryTruncationOfAFile) {
    // The saved file starts with hasAudio false and ends with fit mode 3, one data byte each, so a
    // cut shows its effect at both ends.
    Settings written = WithVideo();
    written.audioSettings.hasAudio = false;
    written.audioSettings.playAudio = true;
    written.audioSettings.audioFilePath = "a.ogg";
    written.audioSettings.audioBufferSamples = 4096;
    written.videoSettings[0].playVideo = true;
    written.windowsSpecificSettings.fitMode = 3;
    const std::string path = (dir / "settings.json").string();
    ASSERT_TRUE(written.SaveFile(path));
    const Bytes whole = ReadAll(path);

    for (std::size_t length = 0; length <= whole.size(); ++length) {
        SCOPED_TRACE(testing::Message() << "first " << length << " bytes");
        Settings settings;
        // LoadFile returns true for every length, including 0.
        ASSERT_TRUE(settings.LoadFile(WriteFile(Bytes(whole.begin(), whole.begin() + length))));
        ASSERT_EQ(settings.videoSettings.size(), 1u);
        // hasAudio (false) is the first element: set once its id and size are whole.
        EXPECT_EQ(settings.audioSettings.hasAudio, length < 3);
        if (length == whole.size()) {
            ExpectSameFileFields(settings, written);
        }
        // The fit mode's data byte is the last byte of the file.
        EXPECT_EQ(settings.windowsSpecificSettings.fitMode, length == whole.size() ? 3 : length == whole.size() - 1 ? 0 : 1);
    }
}

// Random bytes and random damage to a real file: the reader always returns
// with one video entry and a bounded record.
TEST_F(SettingsReader, HostileBytesNeverBreakTheReader) {
    Settings written = WithVideo();
    written.audioSettings.audioFilePath = "C:\\audio.ogg";
    const std::string path = (dir / "settings.json").string();
    ASSERT_TRUE(written.SaveFile(path));
    const Bytes real = ReadAll(path);

    // The fixed seed gives the same 2000 inputs each run, so a failure can be reproduced. Even
    // rounds use up to 63 random bytes, and odd rounds overwrite one to four bytes of a saved
    // file.
    std::mt19937 random(12345);
    for (int round = 0; round < 2000; ++round) {
        Bytes bytes;
        if (round % 2 == 0) {
            bytes.resize(random() % 64);
            for (std::uint8_t& b : bytes) {
                b = static_cast<std::uint8_t>(random());
            }
        } else {
            bytes = real;
            for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips) {
                // real is never empty, so the modulo has a nonzero divisor.
                bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
            }
        }
        Settings settings;
        ASSERT_TRUE(settings.LoadFile(WriteFile(bytes)));
        ASSERT_EQ(settings.videoSettings.size(), 1u);
        // A path read can't be longer than the file, and each number must stay within 64 to 16384
        // samples, 2 to 256 buffers and 2 to 16 frames, whatever the bytes.
        EXPECT_LE(settings.audioSettings.audioFilePath.size(), bytes.size());
        EXPECT_LE(settings.videoSettings[0].videoFilePath.size(), bytes.size());
        EXPECT_GE(settings.audioSettings.audioBufferSamples, 64u);
        EXPECT_LE(settings.audioSettings.audioBufferSamples, 16384u);
        EXPECT_GE(settings.audioSettings.audioBufferCount, 2u);
        EXPECT_LE(settings.audioSettings.audioBufferCount, 256u);
        EXPECT_GE(settings.videoSettings[0].frameBufferCount, 2u);
        EXPECT_LE(settings.videoSettings[0].frameBufferCount, 16u);
    }
}

// ---- limits: what a stored file can hold -----------------------------------

// The plug-in's file of 41 bytes (sound and picture), then one element.
Bytes PluginFileAnd(const Bytes& element) {
    // Later elements override earlier ones, so the appended element decides its field. playAudio
    // and playVideo, set to 1 here, show whether the rest of the file was read.
    Bytes bytes{0x40, 0xA3, 0x81, 0x01, 0x40, 0xA4, 0x81, 0x01, 0x40, 0xA5, 0x81, 0x00, 0x40, 0xA6,
                0x82, 0x08, 0x00, 0x40, 0xA7, 0x81, 0x20, 0x40, 0xA8, 0x81, 0x01, 0x40, 0xA9, 0x81,
                0x01, 0x40, 0xAA, 0x81, 0x00, 0x40, 0xAB, 0x81, 0x03, 0x40, 0xAC, 0x81, 0x01};
    bytes.insert(bytes.end(), element.begin(), element.end());
    return bytes;
}

// A number element with all eight data bytes, whatever the value (the writer
// codes none above 2^56 - 2).
Bytes NumberElement(std::uint8_t id, std::uint64_t value) {
    // 0x88 is a one-byte size of 8. The value follows most significant byte first, so value 64
    // gives seven 0x00 and then 0x40.
    Bytes bytes{0x40, id, 0x88};
    for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    return bytes;
}

// Each number below, at and beyond the ends of its range: a number outside
// reads as a missing element, and the field keeps the default.
TEST_F(SettingsReader, NumbersOutsideTheirRangeAreTakenAsMissing) {
    // From the cases: samples are taken from 64 to 16384 (default 2048), the buffer count from 2
    // to 256 (default 32), and frame buffers from 2 to 16 (default 3).
    constexpr std::uint8_t samples = 0xA6, count = 0xA7, frames = 0xAB;
    constexpr std::uint64_t all = ~std::uint64_t{0};
    struct Case {
        std::uint8_t id;
        std::uint64_t value;
        std::uint64_t read;
    } cases[] = {
        {samples, 0, 2048},     {samples, 63, 2048},      {samples, 64, 64},        {samples, 2048, 2048},
        {samples, 16384, 16384}, {samples, 16385, 2048},  {samples, 1u << 28, 2048}, {samples, all, 2048},
        {count, 0, 32},         {count, 1, 32},           {count, 2, 2},            {count, 256, 256},
        {count, 257, 32},       {count, 1u << 17, 32},    {count, all, 32},
        {frames, 0, 3},         {frames, 1, 3},           {frames, 2, 2},           {frames, 16, 16},
        {frames, 17, 3},        {frames, 100000, 3},      {frames, all, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << int{c.id} << " value " << c.value);
        Settings settings;
        settings.pathsFromRegistry = 1;
        ASSERT_TRUE(settings.LoadFile(WriteFile(PluginFileAnd(NumberElement(c.id, c.value)))));
        const std::uint64_t read = c.id == samples ? settings.audioSettings.audioBufferSamples
                                   : c.id == count ? settings.audioSettings.audioBufferCount
                                                   : settings.videoSettings[0].frameBufferCount;
        EXPECT_EQ(read, c.read);
        // The rest of the file is read as ever.
        EXPECT_TRUE(settings.audioSettings.playAudio);
        EXPECT_TRUE(settings.videoSettings[0].playVideo);
    }

    // Both sound numbers out of range at once: the defaults.
    Settings both;
    // Rejecting the all-ones sample count doesn't stop the zero buffer count after it from being
    // checked and rejected as well.
    ASSERT_TRUE(both.LoadFile(WriteFile(PluginFileAnd([&] {
        Bytes elements = NumberElement(samples, all);
        const Bytes zero = NumberElement(count, 0);
        elements.insert(elements.end(), zero.begin(), zero.end());
        return elements;
    }()))));
    EXPECT_EQ(both.audioSettings.audioBufferSamples, 2048u);
    EXPECT_EQ(both.audioSettings.audioBufferCount, 32u);
}

// A text longer than a path can be (32,767 UTF-16 units), or any element of
// more bytes than such a path takes, makes the whole file unreadable: the
// record is left as it was, and a size that claims too much is refused
// before any of its data is read.
TEST_F(SettingsReader, ElementLongerThanAnyPathMakesTheFileUnreadable) {
    // Builds a text element from the id, a size counting the value plus its NUL, the value, and
    // the NUL.
    const auto text = [](std::uint8_t id, const std::string& value) {
        Bytes bytes{0x40, id};
        const Bytes size = EBML::VectorizeAndCodeInteger(value.size() + 1);
        bytes.insert(bytes.end(), size.begin(), size.end());
        bytes.insert(bytes.end(), value.begin(), value.end());
        bytes.push_back(0);
        return bytes;
    };
    // 32767 three-byte sequences make 98301 bytes. The second string's 16383 four-byte sequences,
    // at two units each, make 32766 units in 65532 bytes, so one more 'v' reaches 32767 units in
    // 65533 bytes.
    std::string threeByteUnits;
    for (int n = 0; n < 32767; ++n) threeByteUnits += "\xE2\x82\xAC"; // one unit each
    std::string fourByteUnits;
    for (int n = 0; n < 16383; ++n) fourByteUnits += "\xF0\x9F\x8E\xA5"; // two units each
    struct Case {
        const char* name;
        Bytes element;
        bool readable;
    } cases[] = {
        {"32,767 ASCII units", text(0xAA, std::string(32767, 'v')), true},
        {"32,768 ASCII units", text(0xAA, std::string(32768, 'v')), false},
        {"32,767 units of three bytes", text(0xAA, threeByteUnits), true},
        {"32,768 units of three bytes", text(0xAA, threeByteUnits + "\xE2\x82\xAC"), false},
        {"32,767 units, the most of them in pairs", text(0xAA, fourByteUnits + "v"), true},
        {"32,768 units, the most of them in pairs", text(0xAA, fourByteUnits + "\xF0\x9F\x8E\xA5"), false},
        {"the audio path", text(0xA5, std::string(40000, 'a')), false},
        // 98,303 bytes: more than any path takes, whatever it holds.
        {"size of one byte more than a path can take", [] {
             // 0x21 0x7F 0xFF is a three-byte size of 0x017FFF = 98303, one more than 98301 bytes
             // plus the NUL. The data is all zeros, so the size alone must cause the refusal.
             Bytes bytes{0x40, 0xAA, 0x21, 0x7F, 0xFF};
             bytes.insert(bytes.end(), 98303, 0);
             return bytes;
         }(), false},
        {"size of 600 MB in a short file", {0x40, 0xAA, 0x08, 0x25, 0x80, 0x00, 0x00, 'x'}, false},
        {"size of 2^56 - 2 for an unknown id", {0x40, 0xC1, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, false},
        {"size of 2^56 - 2 for a number", {0x40, 0xAB, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, false},
    };
    // 0x08 0x25 0x80 0x00 0x00 is a five-byte size of 0x25800000 = 629145600. 0x01, six 0xFF and
    // 0xFE make 2^56 - 2. Each is refused for a text, an unknown id and a number alike, though
    // little or no data follows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::uint32_t fromRegistry : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << "pathsFromRegistry " << fromRegistry);
            // Elements before and after the long one.
            Bytes bytes = PluginFileAnd(c.element);
            bytes.insert(bytes.end(), {0x40, 0xAC, 0x81, 0x03});
            Settings settings;
            settings.pathsFromRegistry = fromRegistry;
            settings.videoSettings.emplace_back();
            settings.videoSettings[0].videoFilePath = "registry.ivf";
            ASSERT_TRUE(settings.LoadFile(WriteFile(bytes)));
            ASSERT_EQ(settings.videoSettings.size(), 1u);
            // A refused file leaves even the plug-in elements before the long one unapplied, so
            // playAudio and playVideo stay false and fit mode stays 1. A readable one gets fit
            // mode 3 from the element after it.
            EXPECT_EQ(settings.audioSettings.playAudio, c.readable);
            EXPECT_EQ(settings.videoSettings[0].playVideo, c.readable);
            EXPECT_EQ(settings.windowsSpecificSettings.fitMode, c.readable ? 3 : 1);
            // A refused file leaves the record's paths untouched whatever pathsFromRegistry says,
            // and reading with pathsFromRegistry 1 keeps them as well.
            if (!c.readable || fromRegistry == 1) {
                EXPECT_EQ(settings.videoSettings[0].videoFilePath, "registry.ivf");
                EXPECT_EQ(settings.audioSettings.audioFilePath, "");
            }
        }
    }
}

} // namespace
