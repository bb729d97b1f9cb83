/*
 * Maps a host channel type to its count with a switch; any type outside the three named ones gets
 * the count supplied by the linked build settings.
 */
#include "AudioChannels.h"

#include "BuildSettings.h"

namespace pndw {

int GetNumberOfAudioChannels(PrAudioChannelType channelType)
{
    switch (channelType) {
    case kPrAudioChannelType_Mono: return 1;
    case kPrAudioChannelType_Stereo: return 2;
    case kPrAudioChannelType_51: return 6;
    default: return UnknownChannelTypeCount();
    }
}

} // namespace pndw
