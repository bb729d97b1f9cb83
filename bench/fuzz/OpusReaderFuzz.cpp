// libFuzzer target for the engine's audio reader: the input as a file through
// OpusDecoder, as the player's decode thread uses it: opened (opusfile's
// open and length), then decoded into the player's buffer, wrapping to the
// start at the end of the file, until it has wrapped twice or given half a
// second of sound. Errors that the player turns into silence (the
// constructor's and Decode's std::runtime_error) are expected. Beyond the
// sanitizers' checks, the reader must keep its promises: a length is never
// negative nor past the clock's range, and no call gives more frames than
// the buffer holds or none at all.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioDecoders.h"
#include "ScratchFile.h"

using pndw_videoplayer::AudioLengthNs;
using pndw_videoplayer::DecodeResult;
using pndw_videoplayer::MaxAudioFrames;

namespace {

// The player's decode buffer with the default settings: 2048 floats.
constexpr std::uint64_t kBufferFloats = 2048;
// Enough sound to cross a few pages and wrap a short seed: half a second.
constexpr std::uint64_t kMostFrames = 48000 / 2;

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ScratchFile& scratch = ScratchFile::Get();
    scratch.Write(data, size);
    try {
        pndw_videoplayer::OpusDecoder decoder(scratch.Path());
        const std::int64_t length = decoder.GetDuration();
        Check(length >= 0 && length <= AudioLengthNs(MaxAudioFrames), "length out of range");

        // Exactly the buffer's size, so a write past it is caught.
        std::vector<float> buffer(kBufferFloats);
        std::uint64_t frames = 0;
        int wraps = 0;
        while (frames < kMostFrames && wraps < 2) {
            const DecodeResult result = decoder.Decode(buffer.data(), buffer.size());
            Check(result.ok, "decode not ok");
            Check(result.count >= 1, "no frames and no error");
            Check(result.count <= kBufferFloats / 2, "more frames than the buffer holds");
            frames += result.count;
            wraps += result.looped ? 1 : 0;
        }
    } catch (const std::runtime_error&) {
        // The player is replaced by silence.
    }
    return 0;
}
