// libFuzzer target for the engine's video reading: the input is a whole IVF
// file, probed as the run does (header, picture bounds), then read and
// decoded frame after frame as the decode thread does (frame header, data,
// VP8 decode, picture), looping at the end of the file, with the decode
// thread's failure rule. Each picture is copied out plane by plane as the
// texture upload does. Beyond the sanitizers' checks, the reader and decoder
// must keep their promises: a decoder exists only for a picture within the
// engine's bounds, every picture has the header's size with planes that cover
// it, and the frame buffer never holds more than the input and one read piece.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ScratchFile.h"
#include "VPXDecoder.h"

using namespace pndw_videoplayer;

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

// What SDL_UpdateYUVTexture reads of an I420 picture: every row of every
// plane, as wide as the plane.
void CopyAsUpload(const Image& image, std::vector<std::uint8_t>& texture) {
    texture.clear();
    for (int plane = 0; plane < 3; ++plane) {
        const int width = plane == 0 ? image.width : (image.width + 1) / 2;
        const int height = plane == 0 ? image.height : (image.height + 1) / 2;
        Check(image.planes[plane] != nullptr, "picture without a plane");
        Check(image.strides[plane] >= width, "plane stride narrower than the plane");
        for (int row = 0; row < height; ++row) {
            const std::uint8_t* from = image.planes[plane] + static_cast<std::ptrdiff_t>(row) * image.strides[plane];
            texture.insert(texture.end(), from, from + width);
        }
    }
}

// Frames read per input: two passes of a short file, or this many.
constexpr int MaxFrames = 64;
// Failed frames in a row that end the decode thread (VideoPlayer).
constexpr std::uint32_t FailuresInARowLimit = 52;
constexpr std::size_t ReadPiece = 1 << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // The probe: the first key frame's picture sizes the renderer; none, or
    // one out of bounds, is an unreadable video.
    bool probed = false;
    IvfHeader probe;
    try {
        std::istringstream stream(bytes);
        probe = ProbeIvfPicture(stream);
        probed = true;
    } catch (const std::exception&) {
    }

    ScratchFile& scratch = ScratchFile::Get();
    scratch.Write(data, size);
    std::unique_ptr<VPXDecoder> decoder;
    try {
        decoder = std::make_unique<VPXDecoder>(scratch.Path());
    } catch (const std::exception&) {
        return 0;
    }
    // A renderer made from the probe holds the decoder's pictures, so the
    // player is made; without a probe the textures are the fallback's.
    Check(!probed || (probe.width == decoder->GetWidth() && probe.height == decoder->GetHeight()),
          "decoder and probe disagree on the picture size");
    Check(IsPlayablePictureSize(decoder->GetWidth(), decoder->GetHeight()), "decoder made for a picture out of bounds");

    // The decode thread, on this thread: every failure drops the frame;
    // failures with no frame decoded between them end it.
    std::vector<std::uint8_t> buffer;
    std::vector<std::uint8_t> texture;
    std::uint32_t failuresInARow = 0;
    int loops = 0;
    for (int frame = 0; frame < MaxFrames && loops < 2; ++frame) {
        try {
            const FrameHeader frameHeader = decoder->ReadFrameHeader();
            if (frameHeader.looped) ++loops;
            decoder->ReadFrame(buffer, frameHeader.size);
            decoder->DecodeFrame(buffer, frameHeader.size);
            const Image image = decoder->GetImage();
            Check(image.width == static_cast<int>(decoder->GetWidth()) && image.height == static_cast<int>(decoder->GetHeight()),
                  "picture of another size than the first key frame's");
            CopyAsUpload(image, texture);
            failuresInARow = 0;
        } catch (const std::exception&) {
            if (++failuresInARow >= FailuresInARowLimit) break;
        }
        Check(buffer.size() <= size + ReadPiece, "frame buffer larger than the input and one read piece");
    }
    return 0;
}
