/*
 * Checks what Settings::SaveFile puts on disk, byte for byte, and the defaults of a fresh Settings
 * and VideoSettings. The SettingsFile fixture makes a temporary directory per test. PluginRecord
 * builds the record the plug-in saves, and ReadAll returns a file's bytes for comparison with
 * hand-written expectations. In these files each element is a two-byte id 0x40 0xA3 to 0x40 0xAC,
 * a one-byte size 0x80 plus the data length, and its data.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Settings.h"

namespace {

namespace fs = std::filesystem;
using pndw_videoplayer::Settings;
using pndw_videoplayer::VideoSettings;
using Bytes = std::vector<std::uint8_t>;

class SettingsFile : public testing::Test {
protected:
    // mkdtemp fills in the XXXXXX and creates the directory, and TearDown deletes it with its
    // contents.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "settings_test_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    static Bytes ReadAll(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The record the plug-in writes for an export.
    static Settings PluginRecord(bool exportVideo, bool exportAudio) {
        // playAudio is set unconditionally, while exportVideo sets both hasVideo and playVideo of
        // the one video entry.
        Settings settings;
        settings.audioSettings.playAudio = true;
        settings.audioSettings.hasAudio = exportAudio;
        settings.videoSettings.emplace_back();
        settings.videoSettings[0].hasVideo = exportVideo;
        settings.videoSettings[0].playVideo = exportVideo;
        return settings;
    }

    fs::path dir;
};

TEST_F(SettingsFile, FreshRecordHoldsTheDefaults) {
    const Settings settings;
    EXPECT_FALSE(settings.audioSettings.playAudio);
    EXPECT_TRUE(settings.audioSettings.hasAudio);
    EXPECT_EQ(settings.audioSettings.audioFilePath, "");
    EXPECT_EQ(settings.audioSettings.audioBufferSamples, 2048u);
    EXPECT_EQ(settings.audioSettings.audioBufferCount, 32u);
    // A record starts with no video entry until the caller or LoadFile adds one.
    EXPECT_TRUE(settings.videoSettings.empty());
    EXPECT_EQ(settings.pathsFromRegistry, 0u);
    EXPECT_EQ(settings.windowsSpecificSettings.screenSaverMode, 0u);
    EXPECT_EQ(settings.windowsSpecificSettings.previewWindow, 0u);
    EXPECT_EQ(settings.windowsSpecificSettings.fitMode, 1);

    const VideoSettings video;
    EXPECT_TRUE(video.hasVideo);
    EXPECT_FALSE(video.playVideo);
    EXPECT_EQ(video.videoFilePath, "");
    EXPECT_EQ(video.frameBufferCount, 3u);
}

TEST_F(SettingsFile, PluginFileIsExactlyFortyOneBytes) {
    struct Case {
        bool video, audio;
        std::uint8_t hasAudio, hasVideo; // the data byte of 163 and of 168/169
    };
    // Each record writes 41 bytes: nine elements of four bytes each with one data byte, plus the
    // sample count 2048, which needs two data bytes (0x08 0x00). The empty paths are size 1
    // holding only a NUL.
    const Case cases[] = {{true, true, 1, 1}, {true, false, 0, 1}, {false, true, 1, 0}, {false, false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "video " << c.video << " audio " << c.audio);
        const fs::path path = dir / "settings.json";
        ASSERT_TRUE(PluginRecord(c.video, c.audio).SaveFile(path.string()));
        const Bytes expected{0x40, 0xA3, 0x81, c.hasAudio,   //
                             0x40, 0xA4, 0x81, 0x01,         //
                             0x40, 0xA5, 0x81, 0x00,         //
                             0x40, 0xA6, 0x82, 0x08, 0x00,   //
                             0x40, 0xA7, 0x81, 0x20,         //
                             0x40, 0xA8, 0x81, c.hasVideo,   //
                             0x40, 0xA9, 0x81, c.hasVideo,   //
                             0x40, 0xAA, 0x81, 0x00,         //
                             0x40, 0xAB, 0x81, 0x03,         //
                             0x40, 0xAC, 0x81, 0x01};
        EXPECT_EQ(ReadAll(path), expected);
    }
}

TEST_F(SettingsFile, RunTimeMembersAndLaterVideoEntriesStayOutOfTheFile) {
    // Only the first video entry is written, and none of pathsFromRegistry, screenSaverMode or
    // previewWindow, so the file stays at the plug-in's 41 bytes.
    Settings settings = PluginRecord(true, true);
    settings.pathsFromRegistry = 7;
    settings.windowsSpecificSettings.screenSaverMode = 2;
    settings.windowsSpecificSettings.previewWindow = 0x1234567890;
    VideoSettings second;
    second.videoFilePath = "second.ivf";
    second.frameBufferCount = 9;
    settings.videoSettings.push_back(std::move(second));

    const fs::path path = dir / "settings.json";
    ASSERT_TRUE(settings.SaveFile(path.string()));
    EXPECT_EQ(ReadAll(path).size(), 41u);
}

TEST_F(SettingsFile, EngineValuesAreWrittenInIdOrder) {
    Settings settings;
    settings.audioSettings.audioFilePath = "C:\\a.ogg";
    settings.audioSettings.audioBufferSamples = 16383;
    settings.audioSettings.audioBufferCount = 0;
    settings.videoSettings.emplace_back();
    settings.videoSettings[0].videoFilePath = "v";
    settings.videoSettings[0].frameBufferCount = 127;
    settings.windowsSpecificSettings.fitMode = 3;

    const fs::path path = dir / "settings.json";
    ASSERT_TRUE(settings.SaveFile(path.string()));
    // 0 takes one data byte, 127 takes two (0x00 0x7F) and 16383 three (0x00 0x3F 0xFF). The
    // path's size 0x89 is its eight characters plus the NUL. A buffer count of 0 is written as it
    // is, though LoadFile would not take it.
    const Bytes expected{0x40, 0xA3, 0x81, 0x01,                                                  //
                         0x40, 0xA4, 0x81, 0x00,                                                  //
                         0x40, 0xA5, 0x89, 'C', ':', '\\', 'a', '.', 'o', 'g', 'g', 0x00,         //
                         0x40, 0xA6, 0x83, 0x00, 0x3F, 0xFF,                                      //
                         0x40, 0xA7, 0x81, 0x00,                                                  //
                         0x40, 0xA8, 0x81, 0x01,                                                  //
                         0x40, 0xA9, 0x81, 0x00,                                                  //
                         0x40, 0xAA, 0x82, 'v', 0x00,                                             //
                         0x40, 0xAB, 0x82, 0x00, 0x7F,                                            //
                         0x40, 0xAC, 0x81, 0x03};
    EXPECT_EQ(ReadAll(path), expected);
}

TEST_F(SettingsFile, NegativeFitModeIsWidenedWithItsSign) {
    // -1 widened to 64 bits is above the eight-byte bound: no data bytes.
    Settings settings = PluginRecord(true, true);
    settings.windowsSpecificSettings.fitMode = -1;
    const fs::path path = dir / "settings.json";
    ASSERT_TRUE(settings.SaveFile(path.string()));
    const Bytes bytes = ReadAll(path);
    // 40 is the plug-in's 41 less the fit mode's data byte. On reading, such an element leaves
    // fitMode as it was.
    ASSERT_EQ(bytes.size(), 40u);
    EXPECT_EQ(Bytes(bytes.end() - 3, bytes.end()), (Bytes{0x40, 0xAC, 0x80}));
}

TEST_F(SettingsFile, SavingAgainTruncatesTheFile) {
    const fs::path path = dir / "settings.json";
    Settings longer = PluginRecord(true, true);
    longer.audioSettings.audioFilePath = std::string(300, 'x');
    ASSERT_TRUE(longer.SaveFile(path.string()));
    // The 300-character path makes the file larger than 300 bytes, so the second save must cut it
    // to exactly 41 rather than leave the old tail.
    ASSERT_GT(fs::file_size(path), 300u);

    ASSERT_TRUE(PluginRecord(true, true).SaveFile(path.string()));
    EXPECT_EQ(fs::file_size(path), 41u);
}

TEST_F(SettingsFile, UnwritablePathLeavesNoFileAndStillAnswersTrue) {
    const fs::path path = dir / "missing" / "settings.json";
    // The parent directory is never created, so no file can be written, and SaveFile still returns
    // true.
    EXPECT_TRUE(PluginRecord(true, true).SaveFile(path.string()));
    EXPECT_FALSE(fs::exists(path));
}

} // namespace
