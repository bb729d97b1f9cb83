#pragma once
// Opus audio encoder of an export: pulls the sequence's audio from the host's
// audio renderer in fixed packets, encodes each with libopus's multistream
// encoder at 48 kHz and hands it to the OggWriter.
//
// Use: construct (opens the file, writes the headers, creates the host
// renderer), optionally WithOpusBitrate, RenderAudio once, Finish (completes
// the file, checked), destroy (releases the renderer). All on the host's
// export thread.

#include <cstdint>
#include <string>
#include <vector>

#include "OggWriter.h"
#include "OpusEncoderMan.h"
#include "StreamInfo.h"
#include "exporter_sdk/ExporterSDK.h"

namespace pndw {

class OggOpusEncoder {
 public:
  // Times are host ticks. Throws std::runtime_error when the encoder, the
  // file or the host renderer cannot be set up; a renderer already created
  // is released again.
  OggOpusEncoder(const std::string& audioPath, PrAudioChannelType channelType,
                 const PrSDKSequenceAudioSuite* audioSuite,
                 const PrSDKExportProgressSuite* progressSuite, exExporterID exporterId,
                 PrTime startTime, PrTime endTime, PrTime ticksPerSecond, PrTime ticksPerFrame,
                 int64_t frameRateNumerator, int64_t frameRateDenominator);
  ~OggOpusEncoder();
  OggOpusEncoder(const OggOpusEncoder&) = delete;
  OggOpusEncoder& operator=(const OggOpusEncoder&) = delete;

  // A fixed bitrate in bits per second; without it libopus chooses.
  OggOpusEncoder& WithOpusBitrate(int bitsPerSecond);

  // Encodes the whole range in packets of PacketSize() samples; samples left
  // over at the end (less than one packet) are dropped. progressShare is the
  // part of the progress bar this render fills. Throws UserCancelException
  // when the host reports a cancel, std::runtime_error on a failure.
  void RenderAudio(float progressShare);

  // Completes the Ogg file and closes it; throws std::runtime_error when the
  // file did not take every byte (see OggWriter::Close). Without it the
  // destructor completes the file quietly.
  void Finish() { oggWriter_.Close(); }

  // Interleaves `samples` samples of the planar channels into `interleaved`:
  // stereo L R; 5.1 from the host's L R LS RS C LFE to L C R LS RS LFE; mono
  // unchanged.
  static void InterlaceAudioSamples(uint32_t channels, float* const* planar,
                                    std::vector<float>& interleaved, uint32_t samples);

  // Samples per channel in one packet: doubled from 120 (2.5 ms) while twice
  // the size stays below one video frame's samples, below the host's maximum
  // blip and at most 2880.
  static uint32_t PacketSizeFor(int32_t maxBlip, int64_t frameRateNumerator,
                                int64_t frameRateDenominator);

  // 48000 x (end - start) / ticksPerSecond, truncated, without overflowing
  // 64 bits for long ranges.
  static int64_t SamplesInRange(PrTime startTime, PrTime endTime, PrTime ticksPerSecond);

  uint32_t PacketSize() const { return packetSize_; }
  int64_t TotalSamples() const { return totalSamples_; }
  int32_t MaxBlip() const { return maxBlip_; }

 private:
  void ReleaseRenderer();

  uint32_t channels_ = 0;
  const PrSDKSequenceAudioSuite* audioSuite_ = nullptr;
  uint32_t rendererId_ = 0;
  bool rendererLive_ = false;
  exExporterID exporterId_ = 0;
  int32_t maxBlip_ = 0;
  uint32_t packetSize_ = 0;
  StreamInfo streamInfo_;
  OpusEncoderMan opusEncoder_;
  OggWriter oggWriter_;
  int64_t totalSamples_ = 0;
  const PrSDKExportProgressSuite* progressSuite_ = nullptr;
};

}  // namespace pndw
