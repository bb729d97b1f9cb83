// The native player (playback_player, SDL's dummy display and its disk audio
// driver) over copies of a clip the plug-in exported, each changed in a few
// bytes to claim another picture size, and over settings files changed by
// hand to ask for more memory than a player needs. Whatever a file claims,
// the player plays (its sound goes on), stays small, and ends cleanly when
// asked to (SIGTERM, SDL's quit request). The player runs with its address
// space limited, so a player that still trusted the file fails the test
// instead of taking the machine's memory.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../support/DiskSound.h"
#include "../support/Pictures.h"
#include "../support/ToolRunner.h"
#include "SampleClip.h"
#include "IvfBytes.h"

namespace {

namespace fs = std::filesystem;
using namespace testtools;
using namespace std::chrono_literals;

const std::string kPlayer = PLAYBACK_PLAYER_PATH;

// Sound and picture, the clip's file paths as the registry gives them.
const std::string kSettings{"\x40\xA3\x81\x01\x40\xA4\x81\x01\x40\xA5\x81\x00\x40\xA6\x82\x08\x00\x40\xA7\x81\x20\x40\xA8\x81\x01"
                            "\x40\xA9\x81\x01\x40\xAA\x81\x00\x40\xAB\x81\x03\x40\xAC\x81\x01",
                            41};
using disksound::kSecondOfBytes;
constexpr std::size_t kDeviceBufferFrames = 2048; // the settings' audioBufferSamples (16,384 in range is a multiple)
constexpr long kMemoryLimitKb = 400 * 1024;

using ivfbytes::Le16;

class HostilePlayer : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "hostile_player_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        sampleclip::Export(dir, "64x48@25:2", dir / "clip.ivf", dir / "clip.opus");
        WriteFile(dir / "settings", kSettings);
        decoded = disksound::Decode(dir / "clip.opus", dir / "clip.f32");
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    struct Run {
        disksound::Heard heard;    // what came out
        // Sound bytes written when the third picture was seen: the player had
        // started by then (see Play); 0 when pictures were not saved.
        std::uintmax_t writtenWhenPlaying = 0;
        bool endedByItself = false;
        bool endedOnRequest = false;
        int exitStatus = -1;
        long peakKb = 0;
    };

    // The player played its sound (whatever the file or settings did to the
    // picture, the clip's sound for a second from where it began; or, when
    // the settings say to play none, silence), kept under the memory limit,
    // and ended with status 0 when asked to, not before.
    static void ExpectPlayedWithinMemoryUntilAsked(const Run& run, bool sound = true) {
        EXPECT_FALSE(run.endedByItself) << "exit status " << run.exitStatus;
        if (sound) {
            EXPECT_TRUE(run.heard.SoundFor(kSecondOfBytes));
            if (run.writtenWhenPlaying > 0) {
                EXPECT_TRUE(run.heard.StartedBy(run.writtenWhenPlaying));
            }
        } else {
            EXPECT_EQ(run.heard.silence, run.heard.written) << run.heard.Describe();
            EXPECT_GE(run.heard.written, disksound::kSecondOfFloats) << run.heard.Describe();
        }
        EXPECT_TRUE(run.endedOnRequest) << "still running after SIGTERM";
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_GT(run.peakKb, 0);
        EXPECT_LT(run.peakKb, kMemoryLimitKb) << "peak resident memory in KiB";
    }

    // Plays `video` with the settings file `settings` (the plug-in's, unless
    // given) until a second has come out after the paused device's silence
    // (or ten seconds of nothing but silence), then asks the player to quit
    // as a session ending would. With `framesDir`, SDL's dummy display saves
    // every picture the player puts on its window there, as a BMP file
    // numbered in order. The renderer's own black picture comes first; a
    // video player that fails before the sound starts adds the black frames'
    // window's own; every picture after those is shown after the audio
    // device's first callback, which hands out the start of the sound.
    static Run Play(const fs::path& video, const fs::path& settingsFile = {}, const fs::path& framesDir = {}) {
        const fs::path sound = dir / "sound.raw";
        fs::remove(sound);
        const pid_t pid = fork();
        if (pid == 0) {
            const rlimit limit{3ul << 30, 3ul << 30};
            setrlimit(RLIMIT_AS, &limit);
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", sound.c_str(), 1);
            if (!framesDir.empty() && chdir(framesDir.c_str()) == 0) setenv("SDL_VIDEO_DUMMY_SAVE_FRAMES", "1", 1);
            const std::string settings = (settingsFile.empty() ? dir / "settings" : settingsFile).string();
            const std::string audio = (dir / "clip.opus").string();
            execl(kPlayer.c_str(), kPlayer.c_str(), settings.c_str(), video.c_str(), audio.c_str(), nullptr);
            _exit(127);
        }
        Run run;
        int status = 0;
        rusage usage{};
        // Generous bounds: they only stop a player that never gets there.
        const auto giveUp = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < giveUp) {
            if (wait4(pid, &status, WNOHANG, &usage) == pid) {
                run.endedByItself = true;
                break;
            }
            std::error_code error;
            if (!framesDir.empty() && run.writtenWhenPlaying == 0 && PicturesSaved(framesDir) >= 3) {
                const std::uintmax_t written = fs::file_size(sound, error);
                if (!error) run.writtenWhenPlaying = written;
            }
            // Saved pictures: the black one the renderer starts with, then
            // at least two more.
            if (fs::file_size(sound, error) >= kSecondOfBytes && !error &&
                (framesDir.empty() || PicturesSaved(framesDir) >= 3)) {
                const std::vector<float> written = disksound::ReadFloats(sound);
                const std::size_t silence = disksound::SoundStart(written);
                if (written.size() - silence >= disksound::kSecondOfFloats || silence >= 10 * disksound::kSecondOfFloats) break;
            }
            std::this_thread::sleep_for(20ms);
        }
        run.heard = disksound::Listen(disksound::ReadFloats(sound), decoded, kDeviceBufferFrames);
        if (!run.endedByItself) {
            kill(pid, SIGTERM);
            const auto stop = std::chrono::steady_clock::now() + 30s;
            while (wait4(pid, &status, WNOHANG, &usage) != pid) {
                if (std::chrono::steady_clock::now() > stop) {
                    kill(pid, SIGKILL);
                    waitpid(pid, &status, 0);
                    return run;
                }
                std::this_thread::sleep_for(10ms);
            }
            run.endedOnRequest = true;
        }
        run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.peakKb = usage.ru_maxrss;
        return run;
    }

    // The exported clip with `bytes` written over it at `offset`.
    static fs::path Variant(const std::string& name, std::size_t offset, const std::string& bytes) {
        std::string clip = ReadFile(dir / "clip.ivf");
        clip.replace(offset, bytes.size(), bytes);
        const fs::path path = dir / (name + ".ivf");
        WriteFile(path, clip);
        return path;
    }

    // Pictures the player has put on its window so far, as SDL saved them.
    static int PicturesSaved(const fs::path& framesDir) {
        std::error_code error;
        int count = 0;
        for (const auto& entry : fs::directory_iterator(framesDir, error))
            if (entry.path().extension() == ".bmp") ++count;
        return count;
    }

    // Every picture the player put on its window, in order, each shrunk to
    // the clip's 64 x 48 (a pixel of it covers 16 x 16 of the 1024 x 768
    // window).
    static std::vector<testpictures::RgbPicture> PicturesShown(const fs::path& framesDir) {
        if (PicturesSaved(framesDir) == 0) return {};
        const fs::path rgb = framesDir / "shown.rgb";
        Tool("cd " + Quote(framesDir.string()) +
             " && ffmpeg -nostdin -loglevel error -y -pattern_type glob -i '*.bmp' -vf scale=64:48:flags=area -f rawvideo "
             "-pix_fmt rgb24 " +
             Quote(rgb.string()));
        const std::string all = ReadFile(rgb);
        std::vector<testpictures::RgbPicture> pictures;
        for (std::size_t at = 0; at + 64 * 48 * 3 <= all.size(); at += 64 * 48 * 3)
            pictures.push_back({64, 48, all.substr(at, 64 * 48 * 3)});
        return pictures;
    }

    // The clip's pictures as vpxdec decodes them.
    static const std::vector<testpictures::RgbPicture>& ClipPictures() {
        static const std::vector<testpictures::RgbPicture> pictures = [] {
            std::string why;
            std::vector<testpictures::RgbPicture> decoded = testpictures::DecodedFrames(dir / "clip.ivf", 64, 48, dir / "decoded", &why);
            EXPECT_FALSE(decoded.empty()) << why;
            return decoded;
        }();
        return pictures;
    }

    static inline fs::path dir;
    static inline std::vector<float> decoded; // the clip's sound, as opusdec hears it
};

// A number element with all eight data bytes, whatever the value.
std::string NumberElement(std::uint8_t id, std::uint64_t value) {
    std::string bytes{'\x40', static_cast<char>(id), '\x88'};
    for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(value >> shift));
    return bytes;
}

// Every number of the settings file at the top of its range: the most
// memory a settings file may ask for.
std::string TopOfEveryRange() {
    constexpr std::uint8_t samples = 0xA6, count = 0xA7, frames = 0xAB;
    return NumberElement(samples, 16384) + NumberElement(count, 256) + NumberElement(frames, 16);
}

// Whatever its header claims, the clip's own picture is shown and plays on:
// among the pictures the player put on its window, in order, one shows a
// picture of the clip (as vpxdec decodes it) and a later one another picture
// of it, each clearly its own. Only a first key frame whose picture the
// engine does not play leaves the window black. A header claiming the
// largest picture played, with every setting at the top of its range, once
// took gigabytes for textures its frames never filled.
TEST_F(HostilePlayer, PlaysOnWithinMemoryAndEndsWhenAsked) {
    // The first frame's data begins after the file header (32 bytes) and its
    // frame header (12); a key frame's picture size is in its bytes 6 to 9.
    struct Case {
        const char* name;
        std::size_t offset;
        std::string bytes;
        bool pictureShown;            // else black
        std::string settingsElements; // after the plug-in's own, which they override
    } cases[] = {
        {"as exported", 0, "", true, ""},
        {"header claiming 65535 x 65535", 12, Le16(65535) + Le16(65535), true, ""},
        {"first key frame claiming 16383 x 16383", 44 + 6, Le16(16383) + Le16(16383), false, ""},
        {"header larger than the frames", 12, Le16(1920) + Le16(1080), true, ""},
        {"header claiming 8192 x 8192, every setting at the top of its range", 12, Le16(8192) + Le16(8192), true,
         TopOfEveryRange()},
        // The largest picture played, claimed by the first key frame over
        // the clip's data: nothing ever decodes at that size, so nothing is
        // made for it (textures of it once took 1 GB, and 4.45 GB with every
        // setting at the top of its range).
        {"first key frame claiming 8192 x 8192", 44 + 6, Le16(8192) + Le16(8192), false, ""},
        {"first key frame claiming 8192 x 8192, every setting at the top of its range", 44 + 6, Le16(8192) + Le16(8192), false,
         TopOfEveryRange()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path frames = dir / "frames";
        fs::remove_all(frames);
        fs::create_directory(frames);
        const fs::path settings = dir / "case-settings";
        WriteFile(settings, kSettings + c.settingsElements);
        const Run run = Play(Variant("v", c.offset, c.bytes), settings, frames);
        ExpectPlayedWithinMemoryUntilAsked(run);
        const std::vector<testpictures::RgbPicture> shown = PicturesShown(frames);
        fs::remove_all(frames);
        ASSERT_GE(shown.size(), 3u) << "pictures saved";
        std::size_t black = 0;
        for (const testpictures::RgbPicture& picture : shown)
            if (picture.rgb.find_first_not_of('\0') == std::string::npos) ++black;
        const testpictures::Motion motion = testpictures::FindMotion(ClipPictures(), shown);
        std::cout << c.name << ": peak " << run.peakKb / 1024 << " MiB; " << shown.size() << " pictures shown, " << black
                  << " of them black; " << motion.Describe() << "\n";
        if (c.pictureShown) {
            EXPECT_TRUE(motion.moved) << "the window did not play the clip's pictures: " << motion.Describe();
        } else {
            EXPECT_EQ(black, shown.size()) << "pictures other than black";
        }
    }
}

// Settings files changed by hand: each number beyond its range (the values
// that once asked for gigabytes among them), all of them at the top of their
// ranges, and a path element of 600 MB. The player plays on each, stays
// under 400 MB and ends when asked. An element larger than any path makes the
// whole file unreadable: the record stays as the engine starts it, which
// plays no sound (the device writes silence) and no picture.
TEST_F(HostilePlayer, SettingsFilesCannotExhaustMemory) {
    constexpr std::uint8_t samples = 0xA6, count = 0xA7, frames = 0xAB;
    constexpr std::uint64_t all = ~std::uint64_t{0};
    constexpr std::uintmax_t path600MB = 600ull << 20;
    struct Case {
        const char* name;
        std::string elements;      // after the plug-in's own, which they override
        std::uintmax_t sparseSize; // the file grown to this size with zeros, if not 0
        bool sound;                // the clip's sound plays
    } cases[] = {
        {"samples 16,385", NumberElement(samples, 16385), 0, true},
        {"samples 2^28, count 1", NumberElement(samples, 1u << 28) + NumberElement(count, 1), 0, true},
        {"samples 2^64 - 1, count 0", NumberElement(samples, all) + NumberElement(count, 0), 0, true},
        {"count 2^17", NumberElement(count, 1u << 17), 0, true},
        {"count 2^64 - 1", NumberElement(count, all), 0, true},
        {"frame buffers 1", NumberElement(frames, 1), 0, true},
        {"frame buffers 100,000", NumberElement(frames, 100000), 0, true},
        {"frame buffers 2^64 - 1", NumberElement(frames, all), 0, true},
        {"every number at the top of its range",
         NumberElement(samples, 16384) + NumberElement(count, 256) + NumberElement(frames, 16), 0, true},
        // A video path element whose size (five bytes) claims the rest of a 600 MB file.
        {"a path of 600 MB", std::string{'\x40', '\xAA', '\x08', '\x25', '\x80', '\x00', '\x00'}, path600MB, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path settings = dir / "hostile-settings";
        WriteFile(settings, kSettings + c.elements);
        if (c.sparseSize != 0) fs::resize_file(settings, c.sparseSize);
        const Run run = Play(dir / "clip.ivf", settings);
        fs::remove(settings);
        ExpectPlayedWithinMemoryUntilAsked(run, c.sound);
    }
}

} // namespace
