#pragma once

#include "exporter_sdk/ExporterSDK.h"

namespace pndw {

// Host channel type to channel count: mono 1, stereo 2, 5.1 6; any other type
// answers -1 (callers map unknown types to stereo before asking).
int GetNumberOfAudioChannels(PrAudioChannelType channelType);

} // namespace pndw
