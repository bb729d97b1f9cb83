#pragma once

// The playback settings of one screen saver: written by the plug-in for every
// installer database and by the engine's configuration dialog, read by the
// engine when playback starts. The file holds only the elements of
// SettingsIds; the engine's run-time members never reach it.

#include <cstdint>
#include <string>
#include <vector>

#include "SettingsIds.h"

namespace pndw_videoplayer {

struct AudioSettings {
    bool playAudio = false;
    bool hasAudio = true;
    std::string audioFilePath; // UTF-8
    std::uint64_t audioBufferSamples = 2048;
    std::uint64_t audioBufferCount = 32;
};

// Moving one takes the path string and copies the other fields.
struct VideoSettings {
    bool hasVideo = true;
    bool playVideo = false;
    std::string videoFilePath; // UTF-8
    std::uint64_t frameBufferCount = 3;
};

struct WindowsSpecificSettings {
    std::uint32_t screenSaverMode = 0; // engine run-time member, not in the file
    std::uint64_t previewWindow = 0;   // engine run-time member (window handle), not in the file
    std::int32_t fitMode = 1;          // 1 Stretch, 2 Fit, 3 Crop
};

class Settings {
public:
    AudioSettings audioSettings;
    std::vector<VideoSettings> videoSettings; // only entry 0 is in the file
    std::uint32_t pathsFromRegistry = 0;      // engine run-time member, not in the file
    WindowsSpecificSettings windowsSpecificSettings;

    // Creates or truncates the file at `path` (UTF-8) and writes the ten
    // elements 163 to 172 in id order. The caller guarantees at least one
    // video entry. Always returns true: a file that cannot be written is left
    // missing or short, and the engine's reader takes defaults for what it
    // cannot read.
    bool SaveFile(const std::string& path) const;

    // Reads the file at `path` (UTF-8) into this record, element by element;
    // a later element overwrites an earlier one with the same id, unknown ids
    // are skipped. With pathsFromRegistry 1 the file's two paths are skipped,
    // so the paths from the registry stay. Adds a default video entry first
    // when there is none. Gives false when the file does not open (the record
    // is left as it was), else true, whether or not it was read to its end:
    // a damaged file counts as far as it goes. A number outside the range a
    // stored file can hold is taken as missing; an element larger than any
    // path makes the file unreadable, and the record is left as it was.
    bool LoadFile(const std::string& path);
};

} // namespace pndw_videoplayer
