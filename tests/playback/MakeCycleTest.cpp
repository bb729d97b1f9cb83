#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <new>

#include "AudioPlayer.h"
#include "BlankVideoPlayer.h"
#include "Fakes.h"
#include "Playback.h"
#include "RunScreenSaver.h"
#include "VideoPlayer.h"

namespace {

using namespace playbacktest;

// The players a cycle is made with, on a machine whose sound either works
// (SDL's dummy driver) or does not exist at all (no audio subsystem).
class MakeCycle : public testing::Test {
protected:
    void TearDown() override { SDL_Quit(); }

    static Settings Record(bool playAudio, bool playVideo) {
        Settings settings;
        settings.audioSettings.playAudio = playAudio;
        settings.audioSettings.audioFilePath = "/no/such/audio.opus";
        settings.videoSettings.emplace_back();
        settings.videoSettings[0].playVideo = playVideo;
        settings.videoSettings[0].videoFilePath = "/no/such/video.ivf";
        return settings;
    }
};

TEST_F(MakeCycle, WithoutAnyAudioDeviceThePictureRunsByTheClock) {
    ASSERT_EQ(SDL_Init(SDL_INIT_TIMER | SDL_INIT_EVENTS), 0) << SDL_GetError(); // no audio at all
    for (const bool playAudio : {true, false}) {
        SCOPED_TRACE(playAudio ? "sound asked for" : "no sound asked for");
        ScriptedClock clock;
        auto renderer = std::make_shared<FakeRenderer>(3);
        auto [input, cycle] = MakePlaybackCycle(Record(playAudio, false), renderer);
        ASSERT_NE(dynamic_cast<NoDeviceAudioPlayer*>(cycle->audioPlayer.get()), nullptr);
        EXPECT_TRUE(cycle->audioPlayer->IsReady());
        EXPECT_FALSE(cycle->audioPlayer->HasDuration());
        // Black frames, one a second, shown as the clock reaches them.
        EXPECT_TRUE(cycle->Tick().present);
        EXPECT_FALSE(cycle->Tick().present);
        clock.Advance(1000);
        EXPECT_TRUE(cycle->Tick().present);
        EXPECT_EQ(cycle->current.presentationTime, 1'000'000'000);
    }
}

TEST_F(MakeCycle, PlayersFallBackWithoutAMessage) {
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_TIMER | SDL_INIT_EVENTS | SDL_INIT_AUDIO), 0) << SDL_GetError();
    struct Case {
        const char* name;
        bool playAudio, playVideo;
    } cases[] = {
        {"missing video and audio files", true, true},
        {"nothing to play", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedClock clock;
        auto renderer = std::make_shared<FakeRenderer>(3);
        auto [video, real] = MakeVideoPlayer(Record(c.playAudio, c.playVideo), renderer);
        EXPECT_FALSE(real);
        EXPECT_NE(dynamic_cast<BlankVideoPlayer*>(video.get()), nullptr);
        // A sound file that does not open gives silence on a working device.
        std::unique_ptr<IAudioPlayer> audio;
        try {
            audio = MakeAudioPlayer(Record(c.playAudio, c.playVideo), real);
            EXPECT_FALSE(c.playAudio) << "a missing sound file was opened";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Could not open .opus file");
            audio = MakeSilentAudioPlayer(0, Record(c.playAudio, c.playVideo));
        }
        EXPECT_NE(dynamic_cast<AudioPlayer*>(audio.get()), nullptr);
        EXPECT_FALSE(audio->HasDuration());
    }
}

// Memory that cannot be had is a failure of its own: no missing sound device
// (which plays the picture silently), and no run the user ended.
TEST_F(MakeCycle, AllocationFailureIsNoSuccess) {
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_setenv("SDL_RENDER_DRIVER", "software", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_TIMER | SDL_INIT_EVENTS | SDL_INIT_AUDIO), 0) << SDL_GetError();
    Settings sound = Record(false, false);
    sound.audioSettings.audioBufferSamples = ~std::uint64_t{0};
    sound.audioSettings.audioBufferCount = 0;
    EXPECT_THROW(MakeAudioPlayer(sound, false), std::bad_alloc);
    EXPECT_THROW(MakeSilentAudioPlayer(0, sound), std::bad_alloc);
    auto renderer = std::make_shared<FakeRenderer>(3);
    EXPECT_THROW(MakePlaybackCycle(sound, renderer), std::bad_alloc);
    SDL_Quit();

    // A record no settings file changes (there is none), asking for more
    // texture sets than slots can number: the run ends at once, and says so.
    Settings pictures = Record(false, false);
    pictures.pathsFromRegistry = 1;
    pictures.videoSettings[0].frameBufferCount = ~std::uint64_t{0};
    EXPECT_NE(RunScreenSaver(0, {}, pictures, "/no/such/settings"), 0);
}

} // namespace
