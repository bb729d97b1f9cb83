#include "Settings.h"

#include <filesystem>
#include <fstream>

#include "EBML.h"
#include "Utf8Path.h"

namespace pndw_videoplayer {

namespace {

// A text: the data up to its first NUL, or all of it when it holds none.
std::string TextOf(const EBML::Bytes& data) {
    std::string text(data.begin(), data.end());
    return text.substr(0, text.find('\0'));
}

// A boolean or a number without data bytes is what the writer gives for a
// value it cannot code; the field keeps what it holds.
void ReadBoolean(const EBML::Bytes& data, bool& field) {
    if (!data.empty()) {
        field = data[0] != 0;
    }
}

void ReadNumber(const EBML::Bytes& data, std::uint64_t& field) {
    if (!data.empty()) {
        field = EBML::DevectorizeInteger(data);
    }
}

} // namespace

bool Settings::SaveFile(const std::string& path) const {
    std::ofstream file;
    try {
        file.open(PathFromUtf8(path), std::ios::out | std::ios::binary | std::ios::trunc);
    } catch (const std::exception&) {
        return true; // a path that has no file name on this system: nothing written
    }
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

bool Settings::LoadFile(const std::string& path) {
    if (videoSettings.empty()) {
        videoSettings.emplace_back();
    }

    std::ifstream file;
    try {
        file.open(PathFromUtf8(path), std::ios::in | std::ios::binary);
    } catch (const std::exception&) {
        return false;
    }
    if (!file.is_open()) {
        return false;
    }

    AudioSettings& audio = audioSettings;
    VideoSettings& video = videoSettings[0];
    std::uint64_t number = 0;
    try {
        while (const std::optional<EBML::Element> element = EBML::ReadElement(file)) {
            const EBML::Bytes& data = element->data;
            switch (static_cast<SettingsIds>(element->id)) {
            case SettingsIds::HasAudio: ReadBoolean(data, audio.hasAudio); break;
            case SettingsIds::PlayAudio: ReadBoolean(data, audio.playAudio); break;
            case SettingsIds::AudioFilePath:
                if (pathsFromRegistry != 1) {
                    audio.audioFilePath = TextOf(data);
                }
                break;
            case SettingsIds::AudioBufferSamples: ReadNumber(data, audio.audioBufferSamples); break;
            case SettingsIds::AudioBufferCount: ReadNumber(data, audio.audioBufferCount); break;
            case SettingsIds::HasVideo: ReadBoolean(data, video.hasVideo); break;
            case SettingsIds::PlayVideo: ReadBoolean(data, video.playVideo); break;
            case SettingsIds::VideoFilePath:
                if (pathsFromRegistry != 1) {
                    video.videoFilePath = TextOf(data);
                }
                break;
            case SettingsIds::FrameBufferCount: ReadNumber(data, video.frameBufferCount); break;
            case SettingsIds::FitMode:
                number = static_cast<std::uint64_t>(static_cast<std::int64_t>(windowsSpecificSettings.fitMode));
                ReadNumber(data, number);
                // Kept in 32 bits, as the record holds it.
                windowsSpecificSettings.fitMode = static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
                break;
            default: break; // an id this record does not know: dropped
            }
        }
    } catch (...) {
        // Whatever stops the reading ends it: the fields read so far stay.
    }
    return true;
}

} // namespace pndw_videoplayer
