#include "RunScreenSaver.h"

#include "ScreenSaverMode.h"

#include <SDL.h>

#include <algorithm>
#include <stdexcept>

#include "AudioPlayer.h"
#include "BlankVideoPlayer.h"
#include "Playback.h"
#include "PlayerExceptions.h"
#include "VideoPlayer.h"
#include "VideoRenderer.h"

namespace pndw_videoplayer {

namespace {

constexpr Uint32 PlaybackSubsystems = SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_EVENTS; // 0x4031

// How long the loop waits for input when no frame can come: about one frame,
// so input still ends the run at once, while an idle loop wakes 30 times a
// second instead of spinning on the input poll.
constexpr std::uint32_t IdleInputWaitMs = 33;

bool IsPreview(const Settings& settings) {
    return settings.windowsSpecificSettings.screenSaverMode == static_cast<std::uint32_t>(ScreenSaverMode::Preview);
}

const VideoSettings& FirstVideo(const Settings& settings) {
    static const VideoSettings defaults;
    return settings.videoSettings.empty() ? defaults : settings.videoSettings.front();
}

// Texture sets of the renderer: at least one, so that a picture can be shown at all.
std::uint64_t TextureSetCount(const Settings& settings) { return std::max<std::uint64_t>(FirstVideo(settings).frameBufferCount, 1); }

std::shared_ptr<IVideoRenderer> MakeRenderer(const Settings& settings, int width, int height, std::uint64_t sets) {
    const std::int32_t fitMode = settings.windowsSpecificSettings.fitMode;
    if (IsPreview(settings))
        return std::make_shared<PreviewVideoRenderer>(settings.windowsSpecificSettings.previewWindow, width, height, sets, fitMode);
    return std::make_shared<VideoRenderer>(width, height, sets, fitMode);
}

} // namespace

IvfHeader ProbeVideo(const Settings& settings) {
    try {
        std::ifstream file = OpenBinaryUtf8(FirstVideo(settings).videoFilePath);
        if (!file.is_open()) throw std::runtime_error("could not open video file");
        // The textures are made for the picture the frames have: a header
        // may claim any size, and a picture no renderer should be asked for
        // is an unreadable video.
        return ProbeIvfPicture(file);
    } catch (const std::exception&) {
        return FallbackIvfHeader();
    }
}

std::shared_ptr<IVideoRenderer> MakeVideoRenderer(const Settings& settings, int frameWidth, int frameHeight) {
    return MakeRenderer(settings, frameWidth, frameHeight, TextureSetCount(settings));
}

std::pair<std::unique_ptr<IVideoPlayer>, bool> MakeVideoPlayer(const Settings& settings,
                                                               const std::shared_ptr<IVideoRenderer>& renderer) {
    if (!settings.videoSettings.empty() && settings.videoSettings[0].hasVideo && settings.videoSettings[0].playVideo) {
        try {
            const VideoSettings& video = settings.videoSettings[0];
            auto decoder = std::make_unique<VPXDecoder>(video.videoFilePath);
            auto control = std::make_unique<ThreadControl>();
            return {std::make_unique<VideoPlayer>(std::move(decoder), renderer, video.frameBufferCount, std::move(control)), true};
        } catch (const std::exception&) {
            // Black frames take the video's place; nothing is shown to the user.
        }
    }
    return {std::make_unique<BlankVideoPlayer>(renderer), false};
}

std::unique_ptr<IAudioPlayer> MakeAudioPlayer(const Settings& settings, bool syncToVideo) {
    const AudioSettings& audio = settings.audioSettings;
    if (audio.playAudio && audio.hasAudio) {
        auto decoder = std::make_unique<OpusDecoder>(audio.audioFilePath);
        return std::make_unique<AudioPlayer>(std::move(decoder), audio.audioBufferSamples, audio.audioBufferCount,
                                             std::make_unique<AudioTimestampMaster>(0), std::make_unique<ThreadControl>(),
                                             syncToVideo);
    }
    return std::make_unique<AudioPlayer>(std::make_unique<BlankAudioDecoder>(), audio.audioBufferSamples, audio.audioBufferCount,
                                         std::make_unique<AudioTimestampMaster>(0), std::make_unique<ThreadControl>(), false);
}

std::unique_ptr<IVideoPlayer> MakeFallbackVideoPlayer(const Settings& settings) {
    return std::make_unique<BlankVideoPlayer>(MakeRenderer(settings, 1, 1, 1));
}

std::unique_ptr<IAudioPlayer> MakeBlankAudioPlayer(std::int64_t startNs, const Settings& settings) {
    const AudioSettings& audio = settings.audioSettings;
    return std::make_unique<AudioPlayer>(std::make_unique<BlankAudioDecoder>(), audio.audioBufferSamples, audio.audioBufferCount,
                                         std::make_unique<AudioTimestampMaster>(startNs), std::make_unique<ThreadControl>(), false);
}

std::unique_ptr<IAudioPlayer> MakeSilentAudioPlayer(std::int64_t startNs, const Settings& settings) {
    try {
        return MakeBlankAudioPlayer(startNs, settings);
    } catch (const std::runtime_error&) {
        // No audio device at all (no sound card, a remote session): the
        // picture still plays, timed by the wall clock. Memory that cannot
        // be had is no missing device: that failure goes on up.
        return std::make_unique<NoDeviceAudioPlayer>();
    }
}

void ThrowIfQuitRequested() {
    if (QuitRequested()) throw StopDuringStartup();
}

std::pair<std::unique_ptr<IInputController>, std::unique_ptr<PlaybackCycle>> MakePlaybackCycle(
    const Settings& settings, const std::shared_ptr<IVideoRenderer>& renderer) {
    // Each step can take long on a large or damaged file (buffers, a file
    // opusfile has to scan): a quit request is looked for after each. What
    // was made so far is destroyed on the way out, threads waited for.
    auto [videoPlayer, realVideo] = MakeVideoPlayer(settings, renderer);
    ThrowIfQuitRequested();
    videoPlayer->Start();

    std::unique_ptr<IAudioPlayer> audioPlayer;
    try {
        audioPlayer = MakeAudioPlayer(settings, realVideo);
    } catch (const std::exception&) {
        audioPlayer = MakeSilentAudioPlayer(0, settings);
    }
    ThrowIfQuitRequested();

    std::unique_ptr<IInputController> input;
    if (IsPreview(settings)) {
        input = std::make_unique<PreviewInputController>();
    } else {
        input = std::make_unique<InputController>();
    }
    auto cycle = std::make_unique<PlaybackCycle>(std::move(videoPlayer), std::move(audioPlayer));
    if (!cycle->audioPlayer->Start(&QuitRequested)) throw StopDuringStartup();
    return {std::move(input), std::move(cycle)};
}

std::pair<bool, std::unique_ptr<PlaybackCycle>> RunPlaybackCycle(std::unique_ptr<PlaybackCycle> cycle, IInputController& input,
                                                                 const Settings& settings) {
    for (;;) {
        bool idle = false;
        try {
            const TickResult tick = cycle->Tick();
            if (tick.restart) return {true, std::move(cycle)};
            idle = tick.idle;
            if (tick.present) {
                cycle->shownTime = cycle->current.presentationTime;
                cycle->audioPlayer->SetVideoTime(cycle->current.presentationTime);
                cycle->audioPlayer->SetVideoFrameDuration(cycle->current.duration);
                cycle->videoPlayer->PresentFrame(cycle->current);
            }
        } catch (const VideoPlayerException&) {
            // Black frames on windows of their own, over the shared renderer's.
            auto fallback = MakeFallbackVideoPlayer(settings);
            cycle->videoPlayer = std::move(fallback);
            cycle->audioPlayer->SetSyncToVideo(false);
            cycle->videoPlayer->Start();
            cycle->videoPlayer->ShowWindows();
        } catch (const AudioPlayerException&) {
            // Silence that goes on from the frame on screen.
            auto silent = MakeSilentAudioPlayer(cycle->shownTime, settings);
            cycle->audioPlayer = std::move(silent);
            if (!cycle->audioPlayer->Start(&QuitRequested)) return {false, std::move(cycle)};
        }
        // A real video player is pulled at this loop's own pace, which its
        // stall rules count in; only a loop that can get no frame waits.
        if (idle) WaitForInput(IdleInputWaitMs);
        if (input.ShouldQuit()) return {false, std::move(cycle)};
        // Reading the events is when a preview window takes its box's new
        // size: the picture is fitted to it before the loop goes on.
        cycle->videoPlayer->FollowWindowSize();
    }
}

int RunScreenSaver(int /*argc*/, const std::vector<std::wstring>& /*argv*/, Settings& settings,
                   const std::string& settingsFilePathUtf8) {
    if (SDL_Init(PlaybackSubsystems) != 0) {
        // Without any audio driver the picture still plays, silently.
        if (SDL_Init(PlaybackSubsystems & ~SDL_INIT_AUDIO) != 0) return -1;
    }
    SDL_EnableScreenSaver();
    try {
        // A missing or damaged settings file leaves the record as it was.
        settings.LoadFile(settingsFilePathUtf8);
        ThrowIfQuitRequested();

        const bool playVideo = !settings.videoSettings.empty() && settings.videoSettings[0].playVideo;
        const IvfHeader header = playVideo ? ProbeVideo(settings) : IvfHeader{0, 1, 1, 0, 0, 0};
        std::shared_ptr<IVideoRenderer> renderer =
            MakeVideoRenderer(settings, static_cast<int>(header.width), static_cast<int>(header.height));
        ThrowIfQuitRequested();

        bool restart = true;
        while (restart) {
            renderer->ReleaseAllSlots();
            auto [input, cycle] = MakePlaybackCycle(settings, renderer);
            std::tie(restart, cycle) = RunPlaybackCycle(std::move(cycle), *input, settings);
            cycle->audioPlayer->RequestStop();
            cycle->videoPlayer->RequestStop();
            input.reset();
            cycle.reset();
        }
        renderer.reset();
    } catch (const StopDuringStartup&) {
        // A quit request during start-up ends the run as one during playback does.
    } catch (...) {
        // Playback failures end the run quietly, but not as a run the user
        // ended: the caller may tell the two apart.
        SDL_Quit();
        return -1;
    }
    SDL_Quit();
    return 0;
}

} // namespace pndw_videoplayer
