// Sequences for the stand-in editor made for the encoder tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "exporthost/Source.h"

namespace encoding_test {

// A picture sequence given as one key per frame: equal keys give equal
// pictures (so the host coalesces them into one frame with a repeat count),
// different keys give clearly different ones. No audio.
class PatternSource : public exporthost::Source {
 public:
  PatternSource(std::vector<int> keys, int32_t width, int32_t height, int64_t rateNum,
                int64_t rateDen)
      : keys_(std::move(keys)) {
    timeline_.width = width;
    timeline_.height = height;
    timeline_.ticksPerFrame = exporthost::TicksPerFrame(rateNum, rateDen);
    timeline_.duration = timeline_.ticksPerFrame * static_cast<PrTime>(keys_.size());
    timeline_.hasAudio = false;
  }

  const exporthost::Timeline& GetTimeline() const override { return timeline_; }

  size_t FrameIndex(PrTime time) const {
    const auto index = static_cast<size_t>((time + timeline_.ticksPerFrame / 2) /
                                           timeline_.ticksPerFrame);
    return std::min(index, keys_.size() - 1);
  }

  // The luma value of pixel (x, y) of a picture with the given key.
  static uint8_t Luma(int key, int x, int y) {
    return static_cast<uint8_t>(16 + (x * 2 + y + key * 23) % 200);
  }

  void RenderVideo(PrTime time, exporthost::PlanarFrame& frame) override {
    const int key = keys_[FrameIndex(time)];
    for (int32_t y = 0; y < frame.height; ++y) {
      uint8_t* row = frame.YRow(y);
      for (int32_t x = 0; x < frame.width; ++x) row[x] = Luma(key, x, y);
    }
    for (int32_t y = 0; y < frame.chromaHeight; ++y) {
      std::fill_n(frame.URow(y), frame.chromaWidth, static_cast<uint8_t>(100 + key % 40));
      std::fill_n(frame.VRow(y), frame.chromaWidth, static_cast<uint8_t>(160 - key % 40));
    }
  }

  void RenderAudio(int64_t, uint32_t count, PrAudioChannelType channelType,
                   float* const* out) override {
    for (int ch = 0; ch < exporthost::ChannelCount(channelType); ++ch) {
      std::fill_n(out[ch], count, 0.0f);
    }
  }

  const std::vector<int>& Keys() const { return keys_; }

 private:
  std::vector<int> keys_;
  exporthost::Timeline timeline_;
};

}  // namespace encoding_test
