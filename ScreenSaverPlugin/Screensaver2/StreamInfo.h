#pragma once
// The Opus stream layout for one host channel type (channel mapping family 0
// for mono and stereo, family 1 for 5.1, RFC 7845 section 5.1.1):
//   mono:   1 channel,  1 stream, 0 coupled
//   stereo: 2 channels, 1 stream, 1 coupled (also any type other than mono/5.1)
//   5.1:    6 channels, 4 streams, 2 coupled, mapping 0,4,1,2,3,5 — the
//           interleaved input is in Vorbis order L, C, R, LS, RS, LFE.

#include <array>
#include <cstdint>

#include "exporter_sdk/SDKTypes.h"

namespace pndw {

struct StreamInfo {
  explicit StreamInfo(PrAudioChannelType channelType);

  uint32_t sampleRate = 48000;
  uint32_t channels = 0;
  uint32_t streams = 0;
  uint32_t coupledStreams = 0;
  // Only the first `channels` entries matter.
  std::array<unsigned char, 6> mapping{};
};

}  // namespace pndw
