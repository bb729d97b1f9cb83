// The engine playing under Wine on Xvfb: media exported by the plug-in
// through the stand-in editor (four still pictures of one second each and a
// tone), the engine's 64-bit build laid out with SDL2.dll and its registry
// key as an installation has them. Each picture on screen is compared with
// the picture ffmpeg decodes from the same file and places as the fit mode
// says; keys and mouse motions come from xdotool; SDL's disk audio driver
// writes the sound to a file.

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include <unistd.h>

#include "../support/DiskSound.h"
#include "../support/ToolRunner.h"
#include "DisplayInfo.h"
#include "ScreenPictures.h"
#include "Settings.h"
#include "StillClip.h"
#include "VPXDecoder.h"
#include "WineHarness.h"
#include "WineSample.h"

namespace {

using namespace winetest;
using testtools::Quote;
using testtools::ReadFile;
using testtools::Shell;
using testtools::Tool;
using stillclip::kPictures;
using stillclip::Match;
using stillclip::Psnr;
using stillclip::ReadPng;
using stillclip::Rgb;

const std::string kExporthost = EXPORTHOST_PATH;
const std::string kPlugin = PRODUCT_PLUGIN_PATH;
const fs::path kEngine = ENGINE64_PATH;
const fs::path kSdl = SDL64_PATH;
constexpr const char* kName = "Playback Check";
constexpr std::size_t kDeviceBufferFrames = 2048; // the settings' audioBufferSamples

class EnginePlayback : public testing::Test {
protected:
    static void SetUpTestSuite() {
        work = WorkDir() / "playback";
        fs::create_directories(work);
        stillclip::Export(work, kExporthost, kPlugin);
        const stillclip::Installed installed = stillclip::LayOut(work, kName, kEngine, kSdl);
        ASSERT_FALSE(installed.screenSaver.empty());
        settingsFile = installed.settingsFile;
        screenSaver = installed.screenSaver;
        // Xvfb runs no window manager: Wine is told not to wait for one to
        // withdraw a closed window (it would wait two seconds each time).
        ASSERT_TRUE(RegAdd("HKCU\\Software\\Wine\\X11 Driver", "Managed", "N").Succeeded());
        std::istringstream dims(Tool("xdpyinfo | sed -n 's/.*dimensions: *\\([0-9]*\\)x\\([0-9]*\\) pixels.*/\\1 \\2/p'"));
        dims >> screenWidth >> screenHeight;
        // Every expected picture is made before any timing starts.
        for (std::int32_t fitMode = 1; fitMode <= 3; ++fitMode)
            for (int index = 0; index < kPictures; ++index) Expected(index, fitMode, screenWidth, screenHeight);
    }
    static void TearDownTestSuite() { RegDeleteValue("HKCU\\Software\\Wine\\X11 Driver", "Managed"); }

    static void WriteSettings(std::int32_t fitMode) { stillclip::WriteSettings(settingsFile, fitMode); }

    static Process Start(const std::vector<std::pair<std::string, std::string>>& env = {}) {
        RunOptions options;
        options.env = env;
        return Process::Start({screenSaver, "/s"}, options);
    }

    static Rgb Expected(int index, std::int32_t fitMode, int width, int height) {
        return stillclip::Expected(work, index, fitMode, width, height);
    }
    static Match WhichPicture(const Rgb& shot, std::int32_t fitMode) { return stillclip::WhichPicture(work, shot, fitMode); }

    static Rgb Shot(const std::string& name) {
        const fs::path png = work / (name + ".png");
        std::string error;
        EXPECT_TRUE(Screenshot(png, &error)) << error;
        return ReadPng(png);
    }

    using Clock = std::chrono::steady_clock;

    // When the clip began on screen, as far as screenshots can tell: after
    // the last look that did not see its first picture began, and before
    // the look that saw it ended. `playing`, if given, is called once, at
    // the first look that sees any of the clip's pictures (a look may miss
    // the first second and see the first picture only a loop later).
    struct ClipStart {
        Clock::time_point earliest, latest;
    };
    static ClipStart FirstPicture(std::int32_t fitMode, const std::string& name, const std::function<void()>& playing = {}) {
        // A limit for a program that hangs, not for a slow one: a busy
        // machine may take long to show anything.
        const auto end = Clock::now() + 120s;
        Clock::time_point before = Clock::now();
        bool seenPlaying = !playing;
        while (Clock::now() < end) {
            const auto began = Clock::now();
            const Rgb shot = Shot(name);
            const auto ended = Clock::now();
            if (!seenPlaying && WhichPicture(shot, fitMode).psnr > 30.0) {
                seenPlaying = true;
                playing();
            }
            if (Psnr(shot, Expected(0, fitMode, shot.width, shot.height)) > 30.0) return {before, ended};
            before = began;
        }
        ADD_FAILURE() << "the first picture never came";
        return {Clock::now(), Clock::now()};
    }

    // Looks at the screen `after` the clip began: the picture seen, and
    // whether it is one the clip can show at that time, given when the clip
    // began and when the screenshot was taken (pictures of one second,
    // loops of `loopSeconds`).
    static std::pair<Match, bool> LookAt(const ClipStart& start, Clock::duration after, std::int32_t fitMode, double loopSeconds,
                                         const std::string& name) {
        std::this_thread::sleep_until(start.latest + after);
        const auto began = Clock::now();
        const Rgb shot = Shot(name);
        const auto ended = Clock::now();
        const Match match = WhichPicture(shot, fitMode);
        const double from = std::chrono::duration<double>(began - start.latest).count();
        const double to = std::chrono::duration<double>(ended - start.earliest).count();
        bool possible = false;
        for (double t = from; t <= to && !possible; t += 0.01)
            possible = static_cast<int>(std::fmod(t, loopSeconds)) == match.index;
        EXPECT_TRUE(possible) << "picture " << match.index << " seen between " << from << " and " << to << " s into the clip";
        return {match, possible};
    }

    static void Key(const std::string& key) { Tool("xdotool key " + key); }
    static void Motion() { Tool("xdotool mousemove_relative -- 3 2"); }

    static inline fs::path work;
    static inline fs::path settingsFile;
    static inline std::string screenSaver;
    static inline int screenWidth = 0;
    static inline int screenHeight = 0;
};

// Full screen in each fit mode, the picture placed as the fit rectangles say,
// and playing: two screenshots a second apart each show a picture of the
// clip placed in that mode, two different ones. The fit is judged on those
// two shots, whose pictures are known: each is closer to its picture placed
// in its own mode than to the same picture placed in either other mode, by
// a clear margin. Any key ends it within half a second.
TEST_F(EnginePlayback, FitModesPlaceThePicture) {
    constexpr double kFitMarginDb = 6.0;
    struct Case {
        std::int32_t fitMode;
        std::int32_t drawnAs;
    } cases[] = {{1, 1}, {2, 2}, {3, 3}, {0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fit mode " << c.fitMode);
        WriteSettings(c.fitMode);
        Process engine = Start();
        ASSERT_TRUE(engine.Started());
        // Pictures of one second each: shots 1.1 s apart (start to start)
        // fall on two of them.
        const winescreen::PlayingWatch watch =
            winescreen::WatchPlaying(stillclip::ExpectedPictures(work, c.drawnAs, screenWidth, screenHeight),
                                     [&] { return engine.Running(); }, work / ("fit" + std::to_string(c.fitMode) + ".png"), 1100ms);
        std::cout << "fit mode " << c.fitMode << ": " << watch.Describe() << "\n";
        EXPECT_TRUE(watch.playing) << watch.Describe() << "\n" << (engine.Running() ? "" : engine.Wait(1s).Describe());
        if (watch.playing) {
            for (const auto& [shot, match] : {std::pair{&watch.firstShot, watch.first}, std::pair{&watch.secondShot, watch.second}}) {
                for (std::int32_t other = 1; other <= 3; ++other) {
                    if (other == c.drawnAs) continue;
                    const double elsewhere = Psnr(*shot, Expected(match.index, other, shot->width, shot->height));
                    std::cout << "  picture " << match.index << ": " << match.psnr << " dB as placed in fit mode " << c.drawnAs
                              << ", " << elsewhere << " dB as placed in fit mode " << other << "\n";
                    EXPECT_LT(elsewhere, match.psnr - kFitMarginDb)
                        << "picture " << match.index << " as placed in fit mode " << other;
                }
            }
        }

        // It plays on until the key, then ends by itself (the limit is for a
        // hang: a busy machine may be slow to hand the key over).
        ASSERT_TRUE(engine.Running());
        Key("a");
        const RunResult result = engine.Wait(30s);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 0);
    }
}

// The sample the plug-in exported, installed by msiexec (fixture
// wine_sample_installed): the installed screen saver plays the installed
// clip full screen, stretched as the installed settings say (the screen
// shows its frames, one after another as the clip moves), and a key ends it.
TEST_F(EnginePlayback, InstalledSamplePlaysItsPicture) {
    const winesample::Installed sample = winesample::Sample();
    const fs::path video = winesample::InPrefix(sample.ProgramFolder() + "\\videoFile");
    ASSERT_TRUE(fs::exists(video)) << video;
    const std::vector<winescreen::Picture> frames = winescreen::StretchedFrames(video, screenWidth, screenHeight, work / "installed-frames");
    ASSERT_FALSE(frames.empty());

    Process engine = Process::Start({sample.ScreenSaver64(), "/s"});
    const winescreen::PlayingWatch watch =
        winescreen::WatchPlaying(frames, [&] { return engine.Running(); }, work / "installed-sample.png", 600ms);
    std::cout << "installed sample: " << watch.Describe() << "\n";
    EXPECT_TRUE(watch.playing) << watch.Describe() << "\n" << (engine.Running() ? "" : engine.Wait(1s).Describe());

    ASSERT_TRUE(engine.Running());
    Key("a");
    const RunResult result = engine.Wait(30s);
    EXPECT_FALSE(result.timedOut);
}

// The engine counts SDL's mouse motion events: six are forgiven, the seventh
// ends it. Windows (and Wine) report one motion when the full-screen window
// appears under the pointer, so the sixth movement of the pointer is the
// seventh event.
TEST_F(EnginePlayback, SixMotionEventsAreForgivenTheSeventhEnds) {
    WriteSettings(1);
    Process engine = Start();
    FirstPicture(1, "motion-first");
    for (int motion = 1; motion <= 5; ++motion) {
        Motion();
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(engine.Running()) << "ended by movement " << motion;
    }
    Motion();
    const RunResult result = engine.Wait(30s);
    EXPECT_FALSE(result.timedOut);
}

TEST_F(EnginePlayback, VolumeKeysAndReleasesDoNotEndIt) {
    WriteSettings(1);
    Process engine = Start();
    FirstPicture(1, "volume-first");
    Key("XF86AudioRaiseVolume");
    Key("XF86AudioLowerVolume");
    std::this_thread::sleep_for(700ms);
    EXPECT_TRUE(engine.Running());
    Key("Escape");
    EXPECT_FALSE(engine.Wait(30s).timedOut);
}

// The preview box: where the host window's client area is on the screen
// (the engine's child window fills it), and what it shows, judged as the
// full-screen pictures are, against the decoded pictures placed in a
// rectangle of the box's size by the fit mode.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

Box DriverRect(const char* command, const std::string& window) {
    const RunResult placed = RunDriver({command, window});
    Box box;
    std::istringstream(placed.out) >> box.x >> box.y >> box.width >> box.height;
    EXPECT_TRUE(placed.Succeeded() && box.width > 0 && box.height > 0) << placed.Describe();
    return box;
}
Box ClientArea(const std::string& window) { return DriverRect("client-rect", window); }
// The whole host window, its frame included.
Box WindowArea(const std::string& window) { return DriverRect("window-rect", window); }

// Pixels of `shot` outside `window` that are not the bare desktop's: what
// stands outside the host window (a picture spilling over its box).
long PixelsOffTheDesktop(const Rgb& shot, const Rgb& desktop, const Box& window) {
    if (shot.width != desktop.width || shot.height != desktop.height || shot.rgb.size() != desktop.rgb.size()) return -1;
    long off = 0;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            if (x >= window.x && x < window.x + window.width && y >= window.y && y < window.y + window.height) continue;
            const std::size_t at = (static_cast<std::size_t>(y) * shot.width + x) * 3;
            if (shot.rgb.compare(at, 3, desktop.rgb, at, 3) != 0) ++off;
        }
    }
    return off;
}

// Looks into the box until it shows the clip's first picture: when the clip
// began (after `earliest`, before `latest`), as EnginePlayback::FirstPicture
// tells it for the whole screen.
struct BoxClipStart {
    std::chrono::steady_clock::time_point earliest, latest;
};
std::optional<BoxClipStart> FirstPictureInBox(const fs::path& work, const Box& box, std::int32_t fitMode, const std::string& name) {
    using Clock = std::chrono::steady_clock;
    const Rgb first = stillclip::Expected(work, 0, fitMode, box.width, box.height);
    double best = 0.0;
    const auto end = Clock::now() + 120s; // a hang, not a slow machine
    Clock::time_point before = Clock::now();
    while (Clock::now() < end) {
        const auto began = Clock::now();
        std::string error;
        EXPECT_TRUE(Screenshot(work / (name + ".png"), &error)) << error;
        const auto ended = Clock::now();
        const double psnr = Psnr(ReadPng(work / (name + ".png")).Crop(box.x, box.y, box.width, box.height), first);
        if (psnr > 30.0) return BoxClipStart{before, ended};
        best = std::max(best, psnr);
        before = began;
    }
    ADD_FAILURE() << "the box never showed the first picture (best PSNR " << best << " dB)";
    return std::nullopt;
}

// Preview: the screen saver makes its child window ("ScrClass") inside the
// window whose handle it is given and plays the clip there, placed in the box
// by the fit mode: the first picture, then 2.5 s later the third (a white,
// black or still box fails). Key presses and clicks in the box do not end
// it; closing the box does.
TEST_F(EnginePlayback, PreviewPlaysInsideTheHostWindow) {
    for (const std::int32_t fitMode : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "fit mode " << fitMode);
        const std::string name = "preview" + std::to_string(fitMode);
        WriteSettings(fitMode);
        const Rgb desktop = Shot(name + "-desktop");
        auto [host, handle] = StartDriverWindow({"Preview Host", "600000", "400", "300"}, 30s);
        ASSERT_TRUE(handle.has_value()) << host.Wait(1s).Describe();
        Box box = ClientArea(*handle);

        Process engine = Process::Start({screenSaver, "/p", *handle});
        const std::optional<BoxClipStart> first = FirstPictureInBox(work, box, fitMode, name + "-first");
        ASSERT_TRUE(first.has_value());
        const BoxClipStart start = *first;
        ASSERT_TRUE(engine.Running()) << engine.Wait(1s).Describe();
        const RunResult children = RunDriver({"children", *handle});
        EXPECT_NE(children.out.find("ScrClass"), std::string::npos) << children.Describe();

        // Then it moves on: looks from 1.5 s into the clip until the box shows
        // a later picture, each look one the clip can show at that time.
        // Loops last as long as the sound (SDL's dummy driver): 4 s less the
        // encoder's delay of 312 samples. A still box never gets there.
        std::this_thread::sleep_until(start.latest + 1500ms);
        std::string seen;
        Match match;
        for (const auto end = Clock::now() + 60s; Clock::now() < end;) {
            const auto shotBegan = Clock::now();
            const Rgb shot = Shot(name).Crop(box.x, box.y, box.width, box.height);
            const auto shotEnded = Clock::now();
            match = WhichPicture(shot, fitMode);
            const double from = std::chrono::duration<double>(shotBegan - start.latest).count();
            const double to = std::chrono::duration<double>(shotEnded - start.earliest).count();
            bool possible = false;
            for (double t = from; t <= to && !possible; t += 0.01) possible = static_cast<int>(std::fmod(t, 3.9935)) == match.index;
            seen += " " + std::to_string(match.index) + " (" + std::to_string(static_cast<int>(match.psnr)) + " dB, " +
                    std::to_string(from) + "-" + std::to_string(to) + " s)";
            EXPECT_TRUE(possible) << "seen:" << seen;
            if (match.index != 0 && match.psnr > 30.0) break;
        }
        EXPECT_NE(match.index, 0) << "the box kept its first picture; seen:" << seen;
        EXPECT_GT(match.psnr, 30.0) << "seen:" << seen;
        EXPECT_LT(match.runnerUp, match.psnr - 6.0) << "seen:" << seen;

        // The box resized as a user drags the host window's frame, smaller
        // and then larger than it was: the picture covers the new box,
        // fitted to its size in the fit mode (a picture left at its old size
        // is cut, or leaves the rest of the box white), and nothing of it
        // stands outside the host window, where the desktop stays as it was.
        for (const auto& [width, height] : {std::pair{200, 150}, std::pair{480, 360}}) {
            SCOPED_TRACE(testing::Message() << "box resized to " << width << "x" << height);
            const RunResult resized = RunDriver({"resize", *handle, std::to_string(width), std::to_string(height)});
            ASSERT_TRUE(resized.Succeeded()) << resized.Describe();
            box = ClientArea(*handle);
            const Box window = WindowArea(*handle);
            ASSERT_EQ(box.width, width);
            ASSERT_EQ(box.height, height);
            Match fitted;
            Rgb shot;
            for (const auto end = Clock::now() + 60s; Clock::now() < end;) { // a hang, not a slow machine
                shot = Shot(name + "-" + std::to_string(width) + "x" + std::to_string(height));
                fitted = WhichPicture(shot.Crop(box.x, box.y, box.width, box.height), fitMode);
                if (fitted.psnr > 30.0 && fitted.runnerUp < fitted.psnr - 6.0) break;
            }
            const long outside = PixelsOffTheDesktop(shot, desktop, window);
            std::cout << "fit mode " << fitMode << ", box " << width << "x" << height << ": picture " << fitted.index << " at "
                      << fitted.psnr << " dB (next best " << fitted.runnerUp << " dB), " << outside
                      << " pixels off the desktop outside the host window\n";
            EXPECT_GT(fitted.psnr, 30.0) << "the box never showed a picture fitted to its new size";
            EXPECT_LT(fitted.runnerUp, fitted.psnr - 6.0);
            EXPECT_EQ(outside, 0) << "pixels outside the host window are not the desktop's";
        }

        if (fitMode == 1) {
            Tool("xdotool mousemove " + std::to_string(box.x + box.width / 2) + " " + std::to_string(box.y + box.height / 2) +
                 " click 1");
            Key("a");
            Motion();
            std::this_thread::sleep_for(1s);
            EXPECT_TRUE(engine.Running()) << "input in the preview box ended it";
        }
        RunDriver({"close", *handle});
        EXPECT_FALSE(host.Wait(10s).timedOut);
        // The box closed is the preview's quit request.
        const RunResult ended = engine.Wait(10s);
        EXPECT_FALSE(ended.timedOut) << "the preview played on after its box was closed";
        EXPECT_EQ(ended.exitCode, 0) << ended.Describe();
    }
}

// A preview started into a box that is hidden (a settings page that is not
// shown yet) shows nothing of its picture until the box is shown: no window
// of its own stands visible in the box's place at any moment, as the test
// driver sees it looking every millisecond, from before the engine starts
// until the box is shown, past the start of playback (a second of the clip's
// sound written), and the screen stays the bare desktop. Shown, the box then
// plays the clip.
TEST_F(EnginePlayback, PreviewShowsNothingWhileItsBoxIsHidden) {
    WriteSettings(1);
    const fs::path out = work / "preview-hidden.f32";
    fs::remove(out);
    const Rgb desktop = Shot("preview-hidden-desktop");
    auto [host, handle] = StartDriverWindow({"Preview Host", "120000", "400", "300"}, 30s);
    ASSERT_TRUE(handle.has_value()) << host.Wait(1s).Describe();
    const RunResult hidden = RunDriver({"show", *handle, "0"});
    ASSERT_TRUE(hidden.Succeeded()) << hidden.Describe();
    Process watch = Process::Start({Driver().string(), "watch-hidden", *handle, "300000"});
    const std::optional<std::string> watching = watch.ReadLine(30s);
    ASSERT_EQ(watching.value_or(""), "watching") << watch.Wait(1s).Describe();

    RunOptions diskSound;
    diskSound.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", ToWindows(out)}};
    Process engine = Process::Start({screenSaver, "/p", *handle}, diskSound);
    const auto soundWritten = [&] {
        const std::vector<float> sound = disksound::ReadFloats(out);
        return sound.size() - disksound::SoundStart(sound);
    };
    long off = 0;
    int shots = 0;
    for (const auto end = Clock::now() + 120s; soundWritten() < disksound::kSecondOfFloats && Clock::now() < end; ++shots) {
        ASSERT_TRUE(engine.Running()) << engine.Wait(1s).Describe();
        off = std::max(off, PixelsOffTheDesktop(Shot("preview-hidden"), desktop, Box{}));
    }
    ASSERT_GE(soundWritten(), disksound::kSecondOfFloats) << "the clip's sound never began";
    // A second more of playing, across a change of picture.
    for (const auto end = Clock::now() + 1s; Clock::now() < end; ++shots)
        off = std::max(off, PixelsOffTheDesktop(Shot("preview-hidden"), desktop, Box{}));

    const RunResult shown = RunDriver({"show", *handle, "1"});
    ASSERT_TRUE(shown.Succeeded()) << shown.Describe();
    const RunResult watched = watch.Wait(30s);
    ASSERT_TRUE(watched.Succeeded()) << watched.Describe();
    long looks = 0, found = 0, longestMs = 0;
    std::string classes;
    std::istringstream(watched.out) >> looks >> found >> longestMs >> classes;
    std::cout << "hidden box: " << looks << " looks, " << found << " found a window of its own visible (longest " << longestMs
              << " ms; " << classes << "); " << shots << " screenshots, at most " << off << " pixels off the desktop\n";
    EXPECT_GT(looks, 0) << watched.Describe();
    EXPECT_EQ(found, 0) << "a window stood visible in the hidden box's place in " << found << " of " << looks << " looks (longest "
                        << longestMs << " ms): " << classes;
    EXPECT_EQ(off, 0) << "the screen showed more than the desktop while the box was hidden";

    // Shown, the box plays the clip.
    const Box box = ClientArea(*handle);
    Match match;
    for (const auto end = Clock::now() + 60s; Clock::now() < end && match.psnr <= 30.0;)
        match = WhichPicture(Shot("preview-hidden-shown").Crop(box.x, box.y, box.width, box.height), 1);
    EXPECT_GT(match.psnr, 30.0) << "the box shown again never showed the clip";

    RunDriver({"close", *handle});
    EXPECT_FALSE(host.Wait(10s).timedOut);
    const RunResult ended = engine.Wait(10s);
    EXPECT_FALSE(ended.timedOut) << "the preview played on after its box was closed";
}

// No audio driver at all (SDL's audio cannot even start): the picture plays
// silently, timed by the wall clock.
TEST_F(EnginePlayback, PlaysWithoutAnyAudio) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> env;
    } cases[] = {
        {"no audio driver", {{"SDL_AUDIODRIVER", "none-such"}}},
        {"a driver whose device cannot open", {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", "Z:\\no\\such\\folder\\out.raw"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings(1);
        Process engine = Start(c.env);
        const ClipStart start = FirstPicture(1, "silent-first");
        ASSERT_TRUE(engine.Running());
        // The picture moves on by the clock. Without sound a loop lasts as
        // long as the picture file: its last frame (at 3 s, a still picture
        // written once) ends at 3.04 s, when the next loop begins.
        for (const auto after : {1500ms, 2500ms, 4500ms}) {
            const auto [match, possible] = LookAt(start, after, 1, 3.04, "silent");
            EXPECT_GT(match.psnr, 30.0) << after.count() << " ms";
        }
        Key("a");
        EXPECT_FALSE(engine.Wait(30s).timedOut);
    }
}

// A screen saver of sound only (exported without video: both video flags
// clear) shows black windows that cover the screen, plays its sound behind
// them, keeps no core busy while nothing moves, and ends on a key or a click
// like any other: with its sound going to SDL's disk driver, and with no
// audio driver at all. The windows are looked for by the program's class
// (they have no title). Time limits only guard against a hang. What the disk
// driver wrote is the clip's sound sample for sample, from where it began to
// the end of the stretch at rest: a paused device or a silent player would
// write as many bytes.
TEST_F(EnginePlayback, SoundOnlyShowsBlackWindowsAndEndsOnInput) {
    const fs::path out = work / "sound-only.f32";
    const std::vector<float> decoded = disksound::Decode(work / "a.opus", work / "sound-only-reference.f32");
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> env;
        bool sound;        // the sound is written to `out`
        const char* input; // what ends it (xdotool)
    } cases[] = {
        {"disk audio driver, a key", {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", ToWindows(out)}}, true, "key a"},
        {"no audio driver, a click", {{"SDL_AUDIODRIVER", "none-such"}}, false, "click 1"},
    };
    constexpr std::uintmax_t second = 48000 * 2 * 4; // float stereo at 48 kHz
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    const std::string windowSizes = "xdotool search --onlyvisible --classname " + Quote("^" + std::string(kName) + "\\.scr$") +
                                    " getwindowgeometry --shell 2>/dev/null | sed -n 's/^\\(WIDTH\\|HEIGHT\\)=//p' | paste -sd' ' -";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pndw_videoplayer::Settings settings;
        settings.audioSettings.playAudio = true;
        settings.videoSettings.emplace_back();
        settings.videoSettings[0].hasVideo = false;
        settings.videoSettings[0].playVideo = false;
        settings.SaveFile(settingsFile.string());
        fs::remove(out);
        Process engine = Start(c.env);
        ASSERT_TRUE(engine.Started());
        const auto soundBytes = [&] {
            std::error_code ignored;
            const std::uintmax_t size = fs::file_size(out, ignored);
            return ignored ? std::uintmax_t{0} : size;
        };
        const auto cpuTicks = [&] {
            std::ifstream stat("/proc/" + std::to_string(engine.Pid()) + "/stat");
            const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            std::istringstream fields(text.substr(text.rfind(')') + 2));
            std::string field;
            long ticks = 0;
            for (int n = 3; fields >> field; ++n)
                if (n == 14 || n == 15) ticks += std::stol(field);
            return ticks;
        };

        // A visible window of its own covers the screen.
        std::string sizes;
        const auto covered = [&] {
            sizes = Tool(windowSizes);
            std::istringstream read(sizes);
            bool covers = false;
            for (int width = 0, height = 0; read >> width >> height;) covers |= width >= screenWidth && height >= screenHeight;
            return covers;
        };
        for (const auto end = Clock::now() + 120s; !covered() && Clock::now() < end;) {
            ASSERT_TRUE(engine.Running()) << engine.Wait(1s).Describe();
            std::this_thread::sleep_for(250ms);
        }
        ASSERT_TRUE(covered()) << "visible windows of the screen saver (width height ...): '" << sizes << "'";

        // Past its five black frames (the last is due at 4 s): with sound,
        // 5 s of it written; without, 5 s after the windows came.
        if (c.sound) {
            for (const auto end = Clock::now() + 120s; soundBytes() < 5 * second && Clock::now() < end;)
                std::this_thread::sleep_for(50ms);
            ASSERT_GE(soundBytes(), 5 * second) << "less than 5 s written";
        } else {
            std::this_thread::sleep_for(5s);
        }
        // Still shown once playback runs (windows hidden then would get no input).
        EXPECT_TRUE(covered()) << "visible windows of the screen saver after its black frames: '" << sizes << "'";
        const Rgb shot = Shot("sound-only");
        EXPECT_GT(Psnr(shot, Rgb{shot.width, shot.height, std::string(shot.rgb.size(), '\0')}), 40.0) << "the screen is not black";

        // At rest: over two seconds of its sound (or of the clock), a small
        // share of one core, as a share of the time that passed (a busy
        // machine can only make it smaller).
        const long before = cpuTicks();
        const auto began = Clock::now();
        std::uintmax_t restEnd = 0;
        if (c.sound) {
            restEnd = soundBytes() + 2 * second;
            for (const auto end = Clock::now() + 120s; soundBytes() < restEnd && Clock::now() < end;)
                std::this_thread::sleep_for(50ms);
            ASSERT_GE(soundBytes(), restEnd) << "the writing stopped";
        } else {
            std::this_thread::sleep_for(2s);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
        const double share = static_cast<double>(cpuTicks() - before) / (seconds * static_cast<double>(ticksPerSecond));
        std::cout << c.name << ": " << share * 100.0 << " % of one core\n";
        EXPECT_LT(share, 0.25);

        ASSERT_TRUE(engine.Running());
        Tool(std::string("xdotool ") + c.input);
        const RunResult result = engine.Wait(30s);
        EXPECT_FALSE(result.timedOut) << "the input did not end it";
        EXPECT_EQ(result.exitCode, 0);
        if (c.sound) {
            EXPECT_TRUE(disksound::Listen(disksound::ReadFloats(out), decoded, kDeviceBufferFrames).SoundThrough(restEnd));
        }
    }
}

// SDL's disk driver writes what the device would play: the decoded sound,
// from its first sample, and as much of it as the picture has played.
TEST_F(EnginePlayback, SoundIsTheDecodedAudioInStep) {
    WriteSettings(1);
    const fs::path out = work / "sound.f32";
    fs::remove(out);
    Process engine = Start({{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", ToWindows(out)}});
    // After one loop and after three: the picture on screen and the sound
    // written around the screenshot tell the same second of the clip.
    struct Check {
        int picture;
        std::uintmax_t bytesBefore, bytesAfter;
    };
    std::vector<Check> checks;
    // In the middle of a picture's second: after one loop of the sound
    // (3.9935 s), after three and after four.
    // The engine shows the clip only once the device has handed out the
    // start of the sound: what was written when a picture was first seen
    // holds it.
    std::uintmax_t writtenWhenPlaying = 0;
    const ClipStart start = FirstPicture(1, "sound-first", [&] {
        std::error_code unwritten;
        writtenWhenPlaying = fs::file_size(out, unwritten);
        EXPECT_FALSE(unwritten) << "no sound written by the first picture";
    });
    for (const auto at : {5500ms, 14480ms, 16470ms}) {
        std::this_thread::sleep_until(start.latest + at);
        std::error_code ignored;
        Check check{};
        check.bytesBefore = fs::file_size(out, ignored);
        const Rgb shot = Shot("sound");
        check.bytesAfter = fs::file_size(out, ignored);
        const Match match = WhichPicture(shot, 1);
        EXPECT_GT(match.psnr, 30.0);
        check.picture = match.index;
        checks.push_back(check);
    }
    Key("a");
    EXPECT_FALSE(engine.Wait(30s).timedOut);

    const std::vector<float> sound = disksound::ReadFloats(out);
    const std::vector<float> decoded = disksound::Decode(work / "a.opus", work / "reference.f32");
    // The first two seconds, before any sync correction could act, are the
    // file's sound sample for sample; the silence before them is the paused
    // device's, ended by the first picture.
    const disksound::Heard heard = disksound::Listen(sound, decoded, kDeviceBufferFrames);
    EXPECT_TRUE(heard.SoundFor(2 * disksound::kSecondOfBytes));
    EXPECT_TRUE(heard.StartedBy(writtenWhenPlaying));

    // Which second of the clip the sound written just before `bytes` is:
    // its pitch over the last tenth of a second, from its zero crossings.
    // -1 when it is no clean tone (a second's edge, inserted silence).
    auto secondOfSound = [&](std::uintmax_t bytes) {
        const std::size_t end = std::min<std::size_t>(bytes / 4, sound.size()) & ~std::size_t{1};
        const std::size_t frames = 4800;
        if (end < 2 * frames) return -1;
        int crossings = 0;
        for (std::size_t i = end - 2 * frames + 2; i < end; i += 2)
            if ((sound[i - 2] < 0.0f) != (sound[i] < 0.0f)) ++crossings;
        const double hz = crossings / 2.0 / 0.1;
        for (int second = 0; second < kPictures; ++second)
            if (std::fabs(hz - (440.0 + 110.0 * second)) < 25.0) return second;
        return -1;
    };
    // The seconds heard from a little before the screenshot began until it
    // ended. The screenshot takes a moment, and the picture may trail the
    // sound by a frame: when a second's edge falls in that stretch, both
    // sides of it are the clip's time at the shot.
    auto secondsAround = [&](std::uintmax_t bytesBefore, std::uintmax_t bytesAfter) {
        std::set<int> seconds;
        const std::uintmax_t step = 48000 / 20 * 2 * 4; // 50 ms of stereo floats
        const std::uintmax_t from = bytesBefore > 5 * step ? bytesBefore - 5 * step : 0;
        for (std::uintmax_t at = from;; at += step) {
            const std::uintmax_t end = std::min(at, bytesAfter);
            if (const int second = secondOfSound(end); second >= 0) seconds.insert(second);
            if (end == bytesAfter) break;
        }
        return seconds;
    };
    int judged = 0;
    for (const Check& check : checks) {
        SCOPED_TRACE(testing::Message() << "check after " << (&check - checks.data() + 1) << " of " << checks.size());
        const std::set<int> heard = secondsAround(check.bytesBefore, check.bytesAfter);
        if (heard.empty()) continue;
        ++judged;
        std::ostringstream named;
        for (const int second : heard) named << ' ' << second;
        EXPECT_TRUE(heard.count(check.picture) == 1)
            << "sound of second(s)" << named.str() << ", picture " << check.picture << " on screen";
    }
    EXPECT_GE(judged, 2);
}

} // namespace
