#pragma once

#include <stdexcept>
#include <string>

namespace pndw_videoplayer {

// A video player that cannot go on; the cycle puts black frames in its place.
class VideoPlayerException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An audio player that cannot go on; the cycle puts silence in its place.
class AudioPlayerException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace pndw_videoplayer
