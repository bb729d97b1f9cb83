#pragma once

#include <cstdint>

namespace pndw_videoplayer {

// Element ids of the settings file, in the order Settings::SaveFile writes
// them. Every id takes two bytes in the file (0x40 0xA3 to 0x40 0xAC).
enum class SettingsIds : std::uint64_t {
    HasAudio = 163,           // boolean
    PlayAudio = 164,          // boolean
    AudioFilePath = 165,      // text
    AudioBufferSamples = 166, // number
    AudioBufferCount = 167,   // number
    HasVideo = 168,           // boolean, video entry 0
    PlayVideo = 169,          // boolean, video entry 0
    VideoFilePath = 170,      // text, video entry 0
    FrameBufferCount = 171,   // number, video entry 0
    FitMode = 172,            // number: the signed 32-bit fit mode widened with its sign
};

} // namespace pndw_videoplayer
