/*
 * Owns one libopus multistream encoder built from a StreamInfo. The constructor creates it or
 * throws with the whole layout in the message. The ctl wrappers read the lookahead and read or set
 * the bitrate, and EncodeFloat turns one block of interleaved float samples into one packet.
 */
#include "OpusEncoderMan.h"

#include <stdexcept>
#include <string>

namespace pndw {

OpusEncoderMan::OpusEncoderMan(const StreamInfo& info) {
  int error = OPUS_OK;
  encoder_.reset(opus_multistream_encoder_create(
      static_cast<opus_int32>(info.sampleRate), static_cast<int>(info.channels),
      static_cast<int>(info.streams), static_cast<int>(info.coupledStreams), info.mapping.data(),
      OPUS_APPLICATION_AUDIO, &error));
  // Both are checked: a null encoder or any error code other than OPUS_OK fails.
  if (encoder_ == nullptr || error != OPUS_OK) {
    std::string mapping;
    // The mapping is joined with commas for the message; {0,1} gives "0,1".
    for (size_t i = 0; i < info.mapping.size(); ++i) {
      if (i != 0) mapping += ",";
      mapping += std::to_string(info.mapping[i]);
    }
    throw std::runtime_error(
        "Couldn't create the opus multistream encoder."
        "\n\tThis is an internal error, contact support"
        "\n\tError Code: " + std::to_string(error) +
        "\n\tSampleRate: " + std::to_string(info.sampleRate) +
        "\n\tNumber of Audio Channels: " + std::to_string(info.channels) +
        "\n\tNumber of Opus Streams: " + std::to_string(info.streams) +
        "\n\tNumber of Coupled Opus Streams: " + std::to_string(info.coupledStreams) +
        "\n\tChannel Mapping: {" + mapping + "}");
  }
}

uint32_t OpusEncoderMan::GetPreSkip() {
  // The ctl's return value is not checked; if the call fails, 0 is reported.
  opus_int32 lookahead = 0;
  opus_multistream_encoder_ctl(encoder_.get(), OPUS_GET_LOOKAHEAD(&lookahead));
  return static_cast<uint32_t>(lookahead);
}

void OpusEncoderMan::WithBitRate(int bitsPerSecond) {
  opus_multistream_encoder_ctl(encoder_.get(), OPUS_SET_BITRATE(bitsPerSecond));
}

int OpusEncoderMan::GetBitRate() {
  opus_int32 bitrate = 0;
  opus_multistream_encoder_ctl(encoder_.get(), OPUS_GET_BITRATE(&bitrate));
  return bitrate;
}

int OpusEncoderMan::EncodeFloat(const std::vector<float>& interleaved,
                                std::vector<unsigned char>& output, int samplesPerChannel) {
  // output.size() is the most bytes libopus may write. interleaved must hold samplesPerChannel
  // samples for every channel; that is not checked here.
  const int length = opus_multistream_encode_float(encoder_.get(), interleaved.data(),
                                                   samplesPerChannel, output.data(),
                                                   static_cast<opus_int32>(output.size()));
  // A negative result is a libopus error code; otherwise it is the packet size in bytes, written
  // at the start of output.
  if (length < 0) {
    throw std::runtime_error(
        "Error trying to encode audio."
        "\n\tThis is an internal error, contact support"
        "\n\tError Code :" + std::to_string(length) +
        "\n\tNumber of Samples Per Channel " + std::to_string(samplesPerChannel) +
        "\n\tInterlaced Buffer Size: " + std::to_string(interleaved.size()) +
        "\n\tOutput Buffer Size: " + std::to_string(output.size()));
  }
  return length;
}

}  // namespace pndw
