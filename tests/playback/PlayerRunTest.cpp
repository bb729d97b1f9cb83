// The native player (playback_player, SDL's dummy display and its disk audio
// driver) over media the plug-in exported: how much of the machine it keeps
// when there is nothing to show, and how soon it hears a stop asked for
// while it is still starting. Progress is judged by the player's own output
// (the sound it has written, the threads it has started) and its own CPU
// time, never by the test's clock: time limits only guard against hangs.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/DiskSound.h"
#include "../support/ToolRunner.h"
#include "SampleClip.h"

namespace {

namespace fs = std::filesystem;
using namespace testtools;
using namespace std::chrono_literals;

const std::string kPlayer = PLAYBACK_PLAYER_PATH;
const std::string kThreadNames = THREAD_NAMES_PRELOAD;

constexpr std::uintmax_t kSecondOfSound = 48000 * 2 * 4; // float stereo at 48 kHz
constexpr std::size_t kDeviceBufferFrames = 2048;         // the settings' audioBufferSamples

// A player started on three paths, with its sound going to a file and the
// name of every thread it starts to another (ThreadNamesPreload.cpp). With
// `framesDir`, SDL's dummy display saves every picture the player puts on
// its window there, as a BMP file numbered in order.
class Player {
public:
    Player(const fs::path& settings, const fs::path& video, const fs::path& audio, const fs::path& sound,
           const fs::path& framesDir = {})
        : soundFile(sound), threadsFile(fs::path(sound).replace_extension(".threads")) {
        fs::remove(sound);
        fs::remove(threadsFile);
        pid = fork();
        if (pid == 0) {
            setenv("LD_PRELOAD", kThreadNames.c_str(), 1);
            setenv("THREAD_NAMES_FILE", threadsFile.c_str(), 1);
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", sound.c_str(), 1);
            if (!framesDir.empty() && chdir(framesDir.c_str()) == 0) setenv("SDL_VIDEO_DUMMY_SAVE_FRAMES", "1", 1);
            execl(kPlayer.c_str(), kPlayer.c_str(), settings.c_str(), video.c_str(), audio.c_str(), nullptr);
            _exit(127);
        }
    }
    ~Player() {
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    bool Ended() {
        if (!ended && waitpid(pid, &status, WNOHANG) == pid) ended = true;
        return ended;
    }
    int ExitStatus() const { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }
    void Signal(int number) const { kill(pid, number); }

    std::uintmax_t SoundBytes() const {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(soundFile, error);
        return error ? 0 : size;
    }

    // Waits until `condition` holds or the player has ended; false after the
    // hang guard.
    template <typename Condition>
    bool WaitFor(Condition condition, std::chrono::seconds guard = 60s) {
        const auto giveUp = std::chrono::steady_clock::now() + guard;
        while (std::chrono::steady_clock::now() < giveUp) {
            if (condition()) return true;
            if (Ended()) return condition();
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // User plus system CPU time of the whole process so far, in clock ticks.
    long CpuTicks() const {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int n = 3; fields >> field; ++n) {
            if (n == 14) utime = std::stol(field);
            if (n == 15) stime = std::stol(field);
        }
        return utime + stime;
    }

    // The names of the threads the process has started so far, however short
    // their lives: the record is written as each thread begins.
    std::vector<std::string> ThreadsStarted() const {
        std::ifstream record(threadsFile);
        std::vector<std::string> names;
        for (std::string line; std::getline(record, line);) names.push_back(line);
        return names;
    }
    bool StartedThread(const std::string& name) const {
        const std::vector<std::string> names = ThreadsStarted();
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    // Pictures the player has put on its window so far, as SDL saved them.
    static int PicturesSaved(const fs::path& framesDir) {
        std::error_code error;
        int count = 0;
        for (const auto& entry : fs::directory_iterator(framesDir, error))
            if (entry.path().extension() == ".bmp") ++count;
        return count;
    }

    // Bytes the process has read from files so far.
    std::uint64_t BytesRead() const {
        std::ifstream io("/proc/" + std::to_string(pid) + "/io");
        std::string key;
        std::uint64_t value = 0;
        while (io >> key >> value)
            if (key == "rchar:") return value;
        return 0;
    }

private:
    fs::path soundFile;
    fs::path threadsFile;
    pid_t pid = -1;
    int status = 0;
    bool ended = false;
};

class PlayerRun : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "player_run_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        sampleclip::Export(dir, "64x48@25:2", dir / "Clip.ivf", dir / "Clip.opus");
        WriteFile(dir / "Clip.settings", SettingsFile(true));
        WriteFile(dir / "Sound.settings", SettingsFile(false));
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    // The settings file the plug-in writes, with or without video (an export
    // with --no-video clears both video flags); the paths come from the
    // registry (the player's arguments).
    static std::string SettingsFile(bool video) {
        const char flag = video ? '\x01' : '\x00';
        return std::string("\x40\xA3\x81\x01\x40\xA4\x81\x01\x40\xA5\x81\x00\x40\xA6\x82\x08\x00\x40\xA7\x81\x20", 20) +
               "\x40\xA8\x81" + flag + "\x40\xA9\x81" + flag +
               std::string("\x40\xAA\x81\x00\x40\xAB\x81\x03\x40\xAC\x81\x01", 12);
    }

    static inline fs::path dir;
};

// The exported clip with every frame's data zeroed: its header reads, every
// frame fails to decode, and the decode thread gives up during playback.
std::string EveryFrameDamaged(std::string clip) {
    for (std::size_t at = 32; at + 12 <= clip.size();) {
        const std::size_t size = static_cast<unsigned char>(clip[at]) | static_cast<unsigned char>(clip[at + 1]) << 8 |
                                 static_cast<unsigned char>(clip[at + 2]) << 16 |
                                 static_cast<std::size_t>(static_cast<unsigned char>(clip[at + 3])) << 24;
        at += 12;
        for (std::size_t i = 0; i < size && at < clip.size(); ++i, ++at) clip[at] = '\0';
    }
    return clip;
}

// With no frame to come (a screen saver of sound only, or black frames in
// place of a video that cannot be played, from the start or after its decode
// thread gave up) the player keeps next to nothing of the machine: over two
// seconds of its own sound, after its five black frames, it uses a small
// share of one core's CPU time. The sound is the clip's own, from where it
// began to the end of those two seconds, sample for sample: a device left
// paused or a silent player would write as many bytes. It began where the
// paused device's silence ended, by the third picture: the renderer's own
// black one, at most one more from the black frames' window of a video
// player that failed, and then black frames, which are shown only once the
// device has handed out the start of the sound.
TEST_F(PlayerRun, NothingToShowKeepsNoCoreBusy) {
    WriteFile(dir / "damaged.ivf", EveryFrameDamaged(ReadFile(dir / "Clip.ivf")));
    const std::vector<float> decoded = disksound::Decode(dir / "Clip.opus", dir / "Clip.f32");
    struct Case {
        const char* name;
        fs::path settings, video;
    } cases[] = {
        {"sound only (exported without video)", dir / "Sound.settings", dir / "no-such.ivf"},
        {"black frames: the video file is missing", dir / "Clip.settings", dir / "no-such.ivf"},
        {"black frames: every frame of the video is damaged", dir / "Clip.settings", dir / "damaged.ivf"},
    };
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path frames = dir / "frames";
        fs::remove_all(frames);
        fs::create_directory(frames);
        Player player(c.settings, c.video, dir / "Clip.opus", dir / "sound.raw", frames);
        ASSERT_TRUE(player.WaitFor([&] { return Player::PicturesSaved(frames) >= 3; })) << "no third picture";
        const std::uintmax_t writtenWhenPlaying = player.SoundBytes();
        // The last black frame is due at 4 s of sound.
        ASSERT_TRUE(player.WaitFor([&] { return player.SoundBytes() >= 5 * kSecondOfSound; })) << "less than 5 s written";
        const long before = player.CpuTicks();
        ASSERT_TRUE(player.WaitFor([&] { return player.SoundBytes() >= 7 * kSecondOfSound; })) << "the writing stopped";
        const long used = player.CpuTicks() - before;
        const double shareOfOneCore = static_cast<double>(used) / static_cast<double>(2 * ticksPerSecond);
        std::cout << c.name << ": " << used << " ticks of CPU time over 2 s of sound (" << shareOfOneCore * 100.0
                  << " % of one core)\n";
        EXPECT_LT(shareOfOneCore, 0.20);
        player.Signal(SIGTERM);
        ASSERT_TRUE(player.WaitFor([&] { return player.Ended(); })) << "still running after SIGTERM";
        EXPECT_EQ(player.ExitStatus(), 0);
        const disksound::Heard heard = disksound::Listen(disksound::ReadFloats(dir / "sound.raw"), decoded, kDeviceBufferFrames);
        EXPECT_TRUE(heard.SoundThrough(7 * kSecondOfSound));
        EXPECT_TRUE(heard.StartedBy(writtenWhenPlaying));
        fs::remove_all(frames);
    }
}

// A stop asked for while the player is still starting ends the run there:
// the player ends without having started to play its sound: no audio decode
// thread ("DecodeAudio") is ever started (every thread's name is on record
// as it begins, however short its life), and its audio device, open but
// paused, gives only silence. (Silence alone would not tell: a run that
// ended at its first poll after playing began writes silence too, its
// device's first blocks coming before any decoded sound.) The start is made
// slow as a damaged file would make it: the sound followed by half a
// gigabyte of nothing (an interrupted copy), which opening the file means
// looking through. The signal goes once the player has read a good part of
// it, in each kind of screen saver: picture and sound, sound only, black
// frames for a missing video.
TEST_F(PlayerRun, StopWhileStartingEndsTheRunBeforeItPlays) {
    // The record holds the thread where there is one: a player left to play.
    {
        Player playing(dir / "Clip.settings", dir / "Clip.ivf", dir / "Clip.opus", dir / "playing.raw");
        EXPECT_TRUE(playing.WaitFor([&] { return playing.StartedThread("DecodeAudio"); })) << "no audio decode thread on record";
        playing.Signal(SIGTERM);
        ASSERT_TRUE(playing.WaitFor([&] { return playing.Ended(); })) << "still running after SIGTERM";
    }

    const fs::path longSound = dir / "long.opus";
    fs::copy_file(dir / "Clip.opus", longSound, fs::copy_options::overwrite_existing);
    fs::resize_file(longSound, fs::file_size(longSound) + (512ull << 20));
    struct Case {
        const char* name;
        fs::path settings, video;
    } cases[] = {
        {"picture and sound", dir / "Clip.settings", dir / "Clip.ivf"},
        {"sound only", dir / "Sound.settings", dir / "no-such.ivf"},
        {"black frames: the video file is missing", dir / "Clip.settings", dir / "no-such.ivf"},
    };
    const fs::path sound = dir / "start.raw";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player player(c.settings, c.video, longSound, sound);
        ASSERT_TRUE(player.WaitFor([&] { return player.BytesRead() >= (64u << 20); })) << "the player never got there";
        ASSERT_FALSE(player.Ended());
        ASSERT_FALSE(player.StartedThread("DecodeAudio"))
            << "the sound was decoded before the stop: the start was not slow enough to test";
        player.Signal(SIGTERM);
        ASSERT_TRUE(player.WaitFor([&] { return player.Ended(); })) << "still running after SIGTERM";
        EXPECT_EQ(player.ExitStatus(), 0);
        // The record was kept in this run: SDL's own threads (its timer, the
        // paused device's) are on it.
        const std::vector<std::string> started = player.ThreadsStarted();
        std::string named;
        for (const std::string& name : started) named += " " + name;
        EXPECT_FALSE(started.empty()) << "no thread on record";
        EXPECT_FALSE(player.StartedThread("DecodeAudio")) << "the player started to decode its sound after the stop; threads:" << named;
        const std::string played = fs::exists(sound) ? ReadFile(sound) : std::string();
        EXPECT_EQ(played.find_first_not_of('\0'), std::string::npos)
            << "the player went on to play after the stop (" << played.size() << " bytes of sound)";
    }
    fs::remove(longSound);
}

} // namespace
