/*
 * Derives an Opus stream layout from a host channel type. Any type other than mono or 5.1 is first
 * treated as stereo. The channel count comes from GetNumberOfAudioChannels of that type, and the
 * switch sets the stream count, coupled streams and mapping to match.
 */
#include "StreamInfo.h"

#include "AudioChannels.h"

namespace pndw {

StreamInfo::StreamInfo(PrAudioChannelType channelType) {
  if (channelType != kPrAudioChannelType_Mono && channelType != kPrAudioChannelType_51) {
    channelType = kPrAudioChannelType_Stereo;
  }
  channels = static_cast<uint32_t>(GetNumberOfAudioChannels(channelType));
  switch (channelType) {
    case kPrAudioChannelType_Mono:
      streams = 1;
      coupledStreams = 0;
      mapping = {0, 0, 0, 0, 0, 0};
      break;
    case kPrAudioChannelType_51:
      streams = 4;
      coupledStreams = 2;
      mapping = {0, 4, 1, 2, 3, 5};
      break;
    default:
      streams = 1;
      coupledStreams = 1;
      mapping = {0, 1, 0, 1, 0, 1};
      break;
  }
}

}  // namespace pndw
