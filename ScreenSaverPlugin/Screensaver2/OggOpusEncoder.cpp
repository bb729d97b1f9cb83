/*
 * The constructor measures the range in 48 kHz samples, creates the host renderer and picks a
 * packet size from the host's maximum blip and the frame rate. RenderAudio then loops: it pulls
 * one packet of planar float audio, interleaves it into Opus channel order, encodes it and writes
 * it as one Ogg packet. rendererLive_ lets ReleaseRenderer give the renderer back at most once,
 * whether the constructor fails or the object is destroyed.
 */
#include "OggOpusEncoder.h"

#include <algorithm>
#include <stdexcept>

#include "SDK_Exporter.h"
#include "UserCancelException.h"

namespace pndw {
namespace {

constexpr uint32_t kSampleRate = 48000;
constexpr PrAudioSampleType kSampleType = kPrAudioSampleType_32BitFloat;
constexpr char kInternal[] = "This is an internal error, contact support";

}  // namespace

int64_t OggOpusEncoder::SamplesInRange(PrTime startTime, PrTime endTime, PrTime ticksPerSecond) {
  // 48000 x range overflows 64 bits beyond about 12 minutes at 254016000000
  // ticks per second; split the range into whole seconds and a remainder.
  const PrTime range = endTime - startTime;
  // Example at 254016000000 ticks per second with a range of 381024000000 ticks (1.5 s): seconds
  // is 1 and rest is 127008000000, giving 48000 + 24000 = 72000 samples. rest is below
  // ticksPerSecond, so rest x 48000 stays in range.
  const PrTime seconds = range / ticksPerSecond;
  const PrTime rest = range % ticksPerSecond;
  return seconds * kSampleRate + rest * kSampleRate / ticksPerSecond;
}

uint32_t OggOpusEncoder::PacketSizeFor(int32_t maxBlip, int64_t frameRateNumerator,
                                       int64_t frameRateDenominator) {
  // Example at 30/1 fps: 1600 samples per frame. size goes 120, 240, 480, 960 and stops because
  // 1920 is not below 1600. Doubling from 120 under the 2880 bound can reach at most 1920 (40 ms).
  const int64_t samplesPerFrame = kSampleRate * frameRateDenominator / frameRateNumerator;
  uint32_t size = kSampleRate / 400;
  while (2 * int64_t{size} < samplesPerFrame && 2 * int64_t{size} < maxBlip && 2 * size <= 2880) {
    size *= 2;
  }
  return size;
}

// Members are built in declaration order, so streamInfo_ and opusEncoder_ exist before oggWriter_
// takes the encoder's pre-skip.
OggOpusEncoder::OggOpusEncoder(const std::string& audioPath, PrAudioChannelType channelType,
                               const PrSDKSequenceAudioSuite* audioSuite,
                               const PrSDKExportProgressSuite* progressSuite,
                               exExporterID exporterId, PrTime startTime, PrTime endTime,
                               PrTime ticksPerSecond, PrTime ticksPerFrame,
                               int64_t frameRateNumerator, int64_t frameRateDenominator)
    : audioSuite_(audioSuite),
      exporterId_(exporterId),
      streamInfo_(channelType),
      opusEncoder_(streamInfo_),
      oggWriter_(audioPath, streamInfo_, opusEncoder_.GetPreSkip()),
      totalSamples_(SamplesInRange(startTime, endTime, ticksPerSecond)),
      progressSuite_(progressSuite) {
  // channels_ is declared before streamInfo_, so it is copied here, after streamInfo_ is built,
  // rather than in the initializer list.
  channels_ = streamInfo_.channels;

  const prResult made = audioSuite_->MakeAudioRenderer(exporterId_, startTime, channelType,
                                                       kSampleType, kSampleRate, &rendererId_);
  if (made != exResult_Success) {
    throw std::runtime_error(
        std::string("Error Creating Audio Renderer:") + kInternal +
        "\n\tError Code: " + std::to_string(made) +
        "\n\tExport Id: " + std::to_string(exporterId_) +
        "\n\tStart Time: " + std::to_string(startTime) +
        "\n\tAudio Channel Type: " + std::to_string(channelType) +
        "\n\tSample Type: " + std::to_string(kSampleType) +
        "\n\tSample Rate: " + std::to_string(kSampleRate) +
        "\n\tAudio Renderer ID: " + std::to_string(rendererId_));
  }
  // This is set only after the host reports success, so ReleaseRenderer never hands back an id
  // that was not created.
  rendererLive_ = true;

  const prResult blip = audioSuite_->GetMaxBlip(rendererId_, ticksPerFrame, &maxBlip_);
  if (blip != exResult_Success) {
    // The destructor will not run: give the renderer back here.
    ReleaseRenderer();
    throw std::runtime_error(
        std::string("Error Getting Max Blip:") + kInternal +
        "\n\tError Code: " + std::to_string(blip) +
        "\n\taudioRenderID: " + std::to_string(rendererId_) +
        "\n\tTicks Per Frame: " + std::to_string(ticksPerFrame) +
        "\n\tNot really Max Blip: " + std::to_string(maxBlip_));
  }

  packetSize_ = PacketSizeFor(maxBlip_, frameRateNumerator, frameRateDenominator);
}

OggOpusEncoder::~OggOpusEncoder() {
  // Then the members go in reverse order: the writer flushes and closes the
  // file, the libopus encoder is destroyed, the layout dropped.
  ReleaseRenderer();
}

void OggOpusEncoder::ReleaseRenderer() {
  // A second call does nothing, so the renderer is never released twice.
  if (rendererLive_) {
    audioSuite_->ReleaseAudioRenderer(exporterId_, rendererId_);
    rendererLive_ = false;
  }
}

OggOpusEncoder& OggOpusEncoder::WithOpusBitrate(int bitsPerSecond) {
  opusEncoder_.WithBitRate(bitsPerSecond);
  return *this;
}

void OggOpusEncoder::InterlaceAudioSamples(uint32_t channels, float* const* planar,
                                           std::vector<float>& interleaved, uint32_t samples) {
  float* out = interleaved.data();
  switch (channels) {
    case 2:
      for (uint32_t i = 0; i < samples; ++i) {
        out[2 * i] = planar[0][i];
        out[2 * i + 1] = planar[1][i];
      }
      break;
    case 6:
      // Host order L R LS RS C LFE; Opus family 1 wants L C R LS RS LFE.
      for (uint32_t i = 0; i < samples; ++i) {
        float* frame = out + 6 * i;
        frame[0] = planar[0][i];
        frame[1] = planar[4][i];
        frame[2] = planar[1][i];
        frame[3] = planar[2][i];
        frame[4] = planar[3][i];
        frame[5] = planar[5][i];
      }
      break;
    default:
      // Any count other than 2 or 6 copies channel 0 alone, which fits mono.
      std::copy(planar[0], planar[0] + samples, out);
      break;
  }
}

void OggOpusEncoder::RenderAudio(float progressShare) {
  progressSuite_->SetProgressString(exporterId_, ToPrUTF16(L"Rendering Audio").data());

  // GetAudio is asked for packetSize_ samples per channel, so each buffer holds at least that
  // many, or the maximum blip when larger. A negative blip counts as 0.
  const size_t perChannel = std::max<size_t>(maxBlip_ > 0 ? maxBlip_ : 0, packetSize_);
  std::vector<std::vector<float>> planar(channels_, std::vector<float>(perChannel));
  std::vector<float*> channelBuffers;
  for (auto& channel : planar) channelBuffers.push_back(channel.data());
  std::vector<float> interleaved(size_t{channels_} * packetSize_);
  std::vector<unsigned char> output(size_t{channels_} * packetSize_ * 8);

  int64_t remaining = totalSamples_;
  // done = 1 - remaining x progressShare / total. With progressShare 0.5, it starts at 0.5 and
  // reaches 1.0 when nothing remains, so this render fills the final share of the bar.
  const float scale = static_cast<float>(totalSamples_) * (1.0f / progressShare);
  uint64_t packets = 0;
  while (remaining >= packetSize_) {
    // This flags the final full packet. With 960-sample packets and 1500 samples left, 540 < 960,
    // so this packet is the last. The loop then ends and the 540 are never encoded.
    const bool last = remaining - packetSize_ < packetSize_;

    const prResult got = audioSuite_->GetAudio(rendererId_, packetSize_, channelBuffers.data(), 0);
    if (got == exResult_Cancel) {
      throw UserCancelException("user cancel in ogg Opus Encoder, getAudio");
    }
    if (got != exResult_Success) {
      throw std::runtime_error(
          std::string("Error Getting Audio from the Audio Renderer") + kInternal +
          "\n\tError Code: " + std::to_string(got) +
          "\n\tAudio Renderer ID: " + std::to_string(rendererId_) +
          "\n\tNumber of Samples In Frame: " + std::to_string(packetSize_) +
          "\n\tRaw Buffer Size: " + std::to_string(channelBuffers.size()) + "\n\tClip Audio: 0");
    }

    InterlaceAudioSamples(channels_, channelBuffers.data(), interleaved, packetSize_);
    // The encoder answers the packet's byte count, which the writer takes together with
    // packetSize_ samples and the last flag.
    const int bytes = opusEncoder_.EncodeFloat(interleaved, output, static_cast<int>(packetSize_));
    oggWriter_.WriteSamples(output.data(), bytes, packetSize_, last);

    remaining -= packetSize_;
    ++packets;
    // Every 100 packets (96000 samples, 2 s, at 960-sample packets) is the only point where a
    // pause or a cancel from the progress bar is noticed. A cancel from GetAudio is caught on
    // every packet.
    if (packets % 100 == 0) {
      const float done = 1.0f - static_cast<float>(remaining) / scale;
      const prResult answer = progressSuite_->UpdateProgressPercent(exporterId_, done);
      // A paused export blocks here until the host resumes. Any other non-success answer counts as
      // the user cancelling.
      if (answer == exResult_ExportPaused) {
        const prResult resumed = progressSuite_->WaitForResume(exporterId_);
        if (resumed != exResult_Success) {
          throw std::runtime_error("Error Waiting for plugin Resume: \n\tError Code: " +
                                   std::to_string(resumed) +
                                   "\n\tThis is an internal error, contact support");
        }
      } else if (answer != exResult_Success) {
        throw UserCancelException("user cancel in ogg Opus Encoder");
      }
    }
  }
}

}  // namespace pndw
