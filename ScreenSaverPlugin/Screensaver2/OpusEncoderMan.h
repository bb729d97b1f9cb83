#pragma once
// Owner of the libopus multistream encoder for one audio export.

#include <memory>
#include <vector>

#include <opus/opus_multistream.h>

#include "StreamInfo.h"

namespace pndw {

class OpusEncoderMan {
 public:
  // Creates the encoder at 48000 Hz for general audio with the layout's
  // channel count, stream counts and mapping. Throws std::runtime_error.
  explicit OpusEncoderMan(const StreamInfo& info);

  // The encoder's lookahead in samples: the pre-skip a reader must drop.
  uint32_t GetPreSkip();
  // A fixed bitrate in bits per second (libopus's own range applies).
  void WithBitRate(int bitsPerSecond);
  // The bitrate libopus reports, in bits per second.
  int GetBitRate();
  // Encodes `samplesPerChannel` interleaved samples into `output` (its size
  // is the limit) and returns the packet length in bytes. Throws on failure.
  int EncodeFloat(const std::vector<float>& interleaved, std::vector<unsigned char>& output,
                  int samplesPerChannel);

 private:
  struct Destroy {
    void operator()(OpusMSEncoder* e) const { opus_multistream_encoder_destroy(e); }
  };
  std::unique_ptr<OpusMSEncoder, Destroy> encoder_;
};

}  // namespace pndw
