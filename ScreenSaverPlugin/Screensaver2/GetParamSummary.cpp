/*
 * Reads the current video and audio export settings through the instance block's parameter suite
 * and fills the host's three summary lines. The first line gives frame size, frame rate and pixel
 * aspect, the second gives sample rate and channel layout, and the bitrate line is left empty.
 * Each line is converted to UTF-16 and cut to fit the host's fixed buffer.
 */
#include "GetParamSummary.h"

#include "ParamValues.h"
#include "SDK_Exporter.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Converts to UTF-16, which throws std::range_error on invalid UTF-8. It then copies at most
// exStringLength - 1 units and always writes the terminating zero after them.
void WriteSummary(const std::string& text, PrUTF16Char* destination)
{
    const std::u16string units = UTF8ToUTF16(text);
    const size_t count = std::min(units.size(), static_cast<size_t>(exStringLength - 1));
    units.copy(destination, count);
    destination[count] = 0;
}

const char* ChannelName(int32_t channelType)
{
    switch (channelType) {
    case kPrAudioChannelType_Mono: return "Mono";
    case kPrAudioChannelType_Stereo: return "Stereo";
    case kPrAudioChannelType_51: return "5.1";
    default: return "Unknown channel type";
    }
}

} // namespace

prResult exSDKGetParamSummary(exportStdParms* /*stdParms*/, exParamSummaryRec* record)
{
    const auto* block = static_cast<const ExporterInstanceData*>(record->privateData);
    // Without a block or its parameter suite, the summaries stay as the host passed them and the
    // call still reports success.
    if (!block || !block->exportParamSuite)
        return exResult_Success;
    const pndw::ParamValues params(block->exportParamSuite, record->exporterPluginID, 0);

    const int32_t width = params.Get("ADBEVideoWidth").value.intValue;
    const int32_t height = params.Get("ADBEVideoHeight").value.intValue;
    const PrTime ticksPerFrame = params.Get("ADBEVideoFPS").value.timeValue;
    const exRatioValue aspect = params.Get("ADBEVideoAspect").value.ratioValue;
    const double sampleRate = params.Get("ADBEAudioRatePerSecond").value.floatValue;
    const int32_t channelType = params.Get("ADBEAudioNumChannels").value.intValue;
    // Stays 0 when the block has no time suite, which makes the frame rate print as 0.00.
    PrTime ticksPerSecond = 0;
    if (block->timeSuite)
        block->timeSuite->GetTicksPerSecond(&ticksPerSecond);

    // Single precision, as the summary has always been computed.
    const float framesPerSecond = static_cast<float>(ticksPerSecond) / static_cast<float>(ticksPerFrame);
    const float pixelAspect = static_cast<float>(aspect.numerator) / static_cast<float>(aspect.denominator);

    char video[exStringLength];
    // For example, 1920x1080 at 1000 ticks per second and 40 ticks per frame, with a 1/1 aspect,
    // gives "1920x1080, 25.00 fps, 1.0000 PAR".
    std::snprintf(video, sizeof video, "%ix%i, %.2f fps, %.4f PAR", width, height,
                  static_cast<double>(framesPerSecond), static_cast<double>(pixelAspect));
    char rate[20];
    // For example, 48000 gives "48000 Hz, ", to which the channel name is appended, as in "48000
    // Hz, Stereo".
    std::snprintf(rate, sizeof rate, "%.0f Hz, ", sampleRate);

    WriteSummary(video, record->videoSummary);
    WriteSummary(std::string(rate) + ChannelName(channelType), record->audioSummary);
    WriteSummary("", record->bitrateSummary);
    return exResult_Success;
}
