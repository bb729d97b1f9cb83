#pragma once

// The steps of a screen saver run, one function each, as RunScreenSaver
// strings them together.

#include <memory>
#include <utility>

#include "IAudioPlayer.h"
#include "IVideoPlayer.h"
#include "IVideoRenderer.h"
#include "InputController.h"
#include "PlaybackCycle.h"
#include "Settings.h"
#include "StopDuringStartup.h"
#include "VPXDecoder.h"

namespace pndw_videoplayer {

// The header of the video file with the picture size its frames really have
// (the first key frame's, whatever the header claims), or the fallback
// header (640 by 480) when it cannot be read or shows no picture the engine
// plays.
IvfHeader ProbeVideo(const Settings& settings);

// The run's shared renderer: its windows, and room for texture sets of the
// probed picture size, each made when a decoded picture first needs it.
std::shared_ptr<IVideoRenderer> MakeVideoRenderer(const Settings& settings, int frameWidth, int frameHeight);

// (player, true) for a real VideoPlayer; black frames and false when there
// is no video to play or it cannot be opened.
std::pair<std::unique_ptr<IVideoPlayer>, bool> MakeVideoPlayer(const Settings& settings,
                                                               const std::shared_ptr<IVideoRenderer>& renderer);
std::unique_ptr<IAudioPlayer> MakeAudioPlayer(const Settings& settings, bool syncToVideo);
std::unique_ptr<IVideoPlayer> MakeFallbackVideoPlayer(const Settings& settings);
std::unique_ptr<IAudioPlayer> MakeBlankAudioPlayer(std::int64_t startNs, const Settings& settings);
// Silence from startNs on; without any audio device, a player that is
// ready at once and plays nothing.
std::unique_ptr<IAudioPlayer> MakeSilentAudioPlayer(std::int64_t startNs, const Settings& settings);

// Throws StopDuringStartup when a quit request is waiting (QuitRequested).
void ThrowIfQuitRequested();

// Makes both players and starts them; looks for a quit request between the
// steps and during the audio player's start (StopDuringStartup).
std::pair<std::unique_ptr<IInputController>, std::unique_ptr<PlaybackCycle>> MakePlaybackCycle(
    const Settings& settings, const std::shared_ptr<IVideoRenderer>& renderer);

// Plays until the user quits (false) or the cycle asks for a restart (true).
std::pair<bool, std::unique_ptr<PlaybackCycle>> RunPlaybackCycle(std::unique_ptr<PlaybackCycle> cycle,
                                                                 IInputController& input, const Settings& settings);

} // namespace pndw_videoplayer
