#pragma once

#include "exporter_sdk/ExporterSDK.h"

namespace pndw {

// Host channel type to channel count: mono 1, stereo 2, 5.1 6; any other type
// answers the build's own count (UnknownChannelTypeCount: -1 on macOS, where
// callers map unknown types to stereo before asking; 2 on Windows).
int GetNumberOfAudioChannels(PrAudioChannelType channelType);

} // namespace pndw
