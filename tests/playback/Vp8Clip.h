#pragma once
// Real VP8 frames, encoded here by libvpx, and IVF files made of them, for
// tests that need libvpx to decode (or refuse) what the player reads.

#include <gtest/gtest.h>

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "IvfBytes.h"

namespace vp8clip {

inline std::string IvfHeaderBytes(unsigned width, unsigned height, std::uint32_t frames) {
    return ivfbytes::Header("DKIF", 0, "VP80", width, height, 1, 25, frames);
}

// `count` pictures of width x height, each a flat grey a little lighter than
// the one before, as VP8 frames: a key frame every `keyEvery` frames.
inline std::vector<std::string> EncodeVp8(unsigned width, unsigned height, int count, int keyEvery) {
    vpx_codec_enc_cfg_t config{};
    EXPECT_EQ(vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config, 0), VPX_CODEC_OK);
    config.g_w = width;
    config.g_h = height;
    config.g_timebase = {1, 25};
    config.g_lag_in_frames = 0;
    config.kf_mode = VPX_KF_DISABLED; // key frames only where asked for
    vpx_codec_ctx_t codec{};
    EXPECT_EQ(vpx_codec_enc_init(&codec, vpx_codec_vp8_cx(), &config, 0), VPX_CODEC_OK);
    vpx_image_t* image = vpx_img_alloc(nullptr, VPX_IMG_FMT_I420, width, height, 16);
    std::vector<std::string> frames;
    for (int n = 0; n < count; ++n) {
        for (int plane = 0; plane < 3; ++plane) {
            const unsigned rows = plane == 0 ? height : (height + 1) / 2;
            for (unsigned row = 0; row < rows; ++row)
                std::memset(image->planes[plane] + row * image->stride[plane], plane == 0 ? 100 + 4 * n : 128, image->stride[plane]);
        }
        const vpx_enc_frame_flags_t flags = n % keyEvery == 0 ? VPX_EFLAG_FORCE_KF : 0;
        EXPECT_EQ(vpx_codec_encode(&codec, image, n, 1, flags, VPX_DL_REALTIME), VPX_CODEC_OK);
        vpx_codec_iter_t iterator = nullptr;
        while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&codec, &iterator)) {
            if (packet->kind == VPX_CODEC_CX_FRAME_PKT)
                frames.emplace_back(static_cast<const char*>(packet->data.frame.buf), packet->data.frame.sz);
        }
    }
    vpx_img_free(image);
    vpx_codec_destroy(&codec);
    EXPECT_EQ(frames.size(), static_cast<std::size_t>(count));
    return frames;
}

// A key frame's picture size sits in its bytes 6 to 9 (14 bits each).
inline std::string WithKeyFrameSize(std::string frame, unsigned width, unsigned height) {
    frame.replace(6, 4, ivfbytes::Le16(width) + ivfbytes::Le16(height));
    return frame;
}

// The frames as an IVF file, frame n at timestamp n.
inline std::string IvfFile(unsigned width, unsigned height, const std::vector<std::string>& frames) {
    std::string bytes = IvfHeaderBytes(width, height, static_cast<std::uint32_t>(frames.size()));
    for (std::size_t n = 0; n < frames.size(); ++n)
        bytes += ivfbytes::FrameRecord(static_cast<std::uint32_t>(frames[n].size()), n, frames[n]);
    return bytes;
}

}  // namespace vp8clip
