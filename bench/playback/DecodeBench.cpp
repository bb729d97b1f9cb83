// The engine's decode path on one thread, as the "DecodeVideo" thread runs
// it: read the frame, decode it and take the picture (the I420 planes handed
// over to the renderer). With "copy", the planes are also copied row by row
// into a buffer of the picture's size, as a streaming texture upload does.
// Prints the frames and frames per second of PASSES passes through the file.
//   playback_decode_bench FILE.ivf [PASSES [copy]]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VPXDecoder.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: playback_decode_bench FILE.ivf [PASSES]\n");
        return 2;
    }
    const int passes = argc > 2 ? std::atoi(argv[2]) : 1;
    const bool copy = argc > 3 && std::strcmp(argv[3], "copy") == 0;
    using namespace pndw_videoplayer;
    VPXDecoder decoder(argv[1]);
    const int width = static_cast<int>(decoder.GetWidth());
    const int height = static_cast<int>(decoder.GetHeight());
    std::vector<std::uint8_t> texture(static_cast<std::size_t>(width) * height * 3 / 2 + width * 2);
    std::vector<std::uint8_t> buffer;
    long frames = 0;
    int loops = 0;
    const auto start = std::chrono::steady_clock::now();
    while (loops < passes) {
        const FrameHeader header = decoder.ReadFrameHeader();
        if (header.looped && ++loops == passes) break;
        decoder.ReadFrame(buffer, header.size);
        decoder.DecodeFrame(buffer, header.size);
        const Image image = decoder.GetImage();
        ++frames;
        if (!copy) continue;
        std::uint8_t* to = texture.data();
        for (int plane = 0; plane < 3; ++plane) {
            const int w = plane == 0 ? image.width : (image.width + 1) / 2;
            const int h = plane == 0 ? image.height : (image.height + 1) / 2;
            for (int row = 0; row < h; ++row, to += w)
                std::memcpy(to, image.planes[plane] + static_cast<std::ptrdiff_t>(row) * image.strides[plane], static_cast<std::size_t>(w));
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("frames %ld\nseconds %.3f\nfps %.2f\n", frames, seconds, frames / seconds);
    return 0;
}
