#include "Settings.h"

#include <filesystem>
#include <fstream>

#include "EBML.h"
#include "Utf8Path.h"

namespace pndw_videoplayer {

namespace {

// The numbers a settings file may hold. Every file the plug-in and the
// configuration dialog write lies inside (2048 samples, 32 buffers, 3 texture
// sets), and with every number at the top of its range a 1920 x 1080 picture
// with 5.1 sound plays in about 230 MB (native player, one display), under
// the 400 MB a screen saver may take; beyond them a hand-edited file
// could ask the players for gigabytes.
//   audioBufferSamples  64 to 16,384  (floats per decode; frames per device buffer)
//   audioBufferCount     2 to 256     (the sound ring holds samples x count floats)
//   frameBufferCount     2 to 16      (decoded frames ahead, each a texture set)
// A number outside its range reads as if its element were missing: the field
// keeps what it holds (the default).
struct Range {
    std::uint64_t lowest;
    std::uint64_t highest;
};
constexpr Range AudioBufferSamplesRange{64, 16'384};
constexpr Range AudioBufferCountRange{2, 256};
constexpr Range FrameBufferCountRange{2, 16};

// A path on Windows holds at most 32,767 UTF-16 units, each at most three
// bytes in UTF-8; a text is written with one NUL behind it. No element the
// writers make is larger, so an element that claims more is no part of a
// settings file: the file is not read at all, and its data never reaches
// memory. The same holds for a text of more units than a path can have.
constexpr std::uint64_t LongestPathUnits = 32'767;
constexpr std::uint64_t LargestElementBytes = 3 * LongestPathUnits + 1;

struct UnreadableFile {};

// A text: the data up to its first NUL, or all of it when it holds none.
std::string TextOf(const EBML::Bytes& data) {
    std::string text(data.begin(), data.end());
    text = text.substr(0, text.find('\0'));
    // UTF-16 units of the UTF-8 text: one per lead byte, two for a
    // character beyond the Basic Multilingual Plane (a four-byte sequence).
    std::uint64_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
    }
    if (units > LongestPathUnits) throw UnreadableFile{};
    return text;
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

void ReadNumber(const EBML::Bytes& data, std::uint64_t& field, Range range) {
    std::uint64_t number = field;
    ReadNumber(data, number);
    if (number >= range.lowest && number <= range.highest) {
        field = number;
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

    // Read into a copy: a file found unreadable on the way leaves this record
    // as it was, as a file that does not open does.
    Settings read = *this;
    AudioSettings& audio = read.audioSettings;
    VideoSettings& video = read.videoSettings[0];
    std::uint64_t number = 0;
    std::string text;
    try {
        while (const std::optional<EBML::ElementHeader> header = EBML::ReadElementHeader(file)) {
            if (header->size > LargestElementBytes) throw UnreadableFile{};
            const EBML::Bytes data = EBML::ReadElementData(file, header->size);
            switch (static_cast<SettingsIds>(header->id)) {
            case SettingsIds::HasAudio: ReadBoolean(data, audio.hasAudio); break;
            case SettingsIds::PlayAudio: ReadBoolean(data, audio.playAudio); break;
            case SettingsIds::AudioFilePath:
                // Judged even when the registry's path stays: a text no path
                // can be makes the file unreadable either way.
                text = TextOf(data);
                if (pathsFromRegistry != 1) {
                    audio.audioFilePath = std::move(text);
                }
                break;
            case SettingsIds::AudioBufferSamples: ReadNumber(data, audio.audioBufferSamples, AudioBufferSamplesRange); break;
            case SettingsIds::AudioBufferCount: ReadNumber(data, audio.audioBufferCount, AudioBufferCountRange); break;
            case SettingsIds::HasVideo: ReadBoolean(data, video.hasVideo); break;
            case SettingsIds::PlayVideo: ReadBoolean(data, video.playVideo); break;
            case SettingsIds::VideoFilePath:
                text = TextOf(data);
                if (pathsFromRegistry != 1) {
                    video.videoFilePath = std::move(text);
                }
                break;
            case SettingsIds::FrameBufferCount: ReadNumber(data, video.frameBufferCount, FrameBufferCountRange); break;
            case SettingsIds::FitMode:
                number = static_cast<std::uint64_t>(static_cast<std::int64_t>(read.windowsSpecificSettings.fitMode));
                ReadNumber(data, number);
                // Kept in 32 bits, as the record holds it.
                read.windowsSpecificSettings.fitMode = static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
                break;
            default: break; // an id this record does not know: dropped
            }
        }
    } catch (const UnreadableFile&) {
        return true;
    } catch (...) {
        // Whatever else stops the reading ends it: the fields read so far stay.
    }
    *this = std::move(read);
    return true;
}

} // namespace pndw_videoplayer
