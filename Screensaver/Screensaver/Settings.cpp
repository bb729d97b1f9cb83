#include "Settings.h"

#include <fstream>

#include "EBML.h"

namespace pndw_videoplayer {

bool Settings::SaveFile(const std::string& path) const {
    std::ofstream file(path, std::ios::out | std::ios::binary | std::ios::trunc);
    const VideoSettings& video = videoSettings[0];

    EBML::Write(file, SettingsIds::HasAudio, audioSettings.hasAudio);
    EBML::Write(file, SettingsIds::PlayAudio, audioSettings.playAudio);
    EBML::Write(file, SettingsIds::AudioFilePath, audioSettings.audioFilePath);
    EBML::Write(file, SettingsIds::AudioBufferSamples, audioSettings.audioBufferSamples);
    EBML::Write(file, SettingsIds::AudioBufferCount, audioSettings.audioBufferCount);
    EBML::Write(file, SettingsIds::HasVideo, video.hasVideo);
    EBML::Write(file, SettingsIds::PlayVideo, video.playVideo);
    EBML::Write(file, SettingsIds::VideoFilePath, video.videoFilePath);
    EBML::Write(file, SettingsIds::FrameBufferCount, video.frameBufferCount);
    // Widened with its sign: a negative mode becomes a value above the
    // eight-byte bound and is written without data bytes.
    EBML::Write(file, SettingsIds::FitMode,
                static_cast<std::uint64_t>(static_cast<std::int64_t>(windowsSpecificSettings.fitMode)));
    return true;
}

} // namespace pndw_videoplayer
