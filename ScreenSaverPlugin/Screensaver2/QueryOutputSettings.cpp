#include "QueryOutputSettings.h"

#include "AudioChannels.h"
#include "ParamValues.h"
#include "SDK_Exporter.h"

prResult exSDKQueryOutputSettings(exportStdParms* /*stdParms*/, exQueryOutputSettingsRec* record)
{
    const auto* block = static_cast<const ExporterInstanceData*>(record->privateData);
    // The host always provides the parameter suite for this selector; without
    // it there is nothing to describe.
    if (!block || !block->exportParamSuite)
        return exResult_Success;
    const pndw::ParamValues params(block->exportParamSuite, record->exporterPluginID, record->multiGroupIndex);

    uint32_t videoKbps = 0;
    if (record->exportVideo) {
        record->outVideoWidth = params.Get("ADBEVideoWidth").value.intValue;
        record->outVideoHeight = params.Get("ADBEVideoHeight").value.intValue;
        record->outVideoFrameRate = params.Get("ADBEVideoFPS").value.timeValue;
        const exRatioValue aspect = params.Get("ADBEVideoAspect").value.ratioValue;
        record->outVideoAspectNum = aspect.numerator;
        record->outVideoAspectDen = aspect.denominator;
        record->outVideoFieldType = params.Get("ADBEVideoFieldType").value.intValue;

        // Constant quality has no target bitrate; 5000 kbit/s is its estimate.
        switch (params.Get("VPX_ENCODING_MODE").value.intValue) {
        case 1: videoKbps = 5000; break;
        case 0:
        case 2:
        case 3: videoKbps = static_cast<uint32_t>(params.Get("VPX_BITRATE").value.intValue); break;
        default: videoKbps = 0; break;
        }
    }

    uint32_t audioBytesPerSecond = 0;
    if (record->exportAudio) {
        record->outAudioSampleRate = params.Get("ADBEAudioRatePerSecond").value.floatValue;
        record->outAudioSampleType = kPrAudioSampleType_32BitFloat;
        record->outAudioChannelType = params.Get("ADBEAudioNumChannels").value.intValue;
        // Counted as the audio encoder counts them: a type other than mono
        // and 5.1 is encoded as stereo (its -1 would wrap the estimate).
        PrAudioChannelType encoded = record->outAudioChannelType;
        if (encoded != kPrAudioChannelType_Mono && encoded != kPrAudioChannelType_51)
            encoded = kPrAudioChannelType_Stereo;
        audioBytesPerSecond = static_cast<uint32_t>(static_cast<int64_t>(
            record->outAudioSampleRate * 4.0 * pndw::GetNumberOfAudioChannels(encoded)));
    }

    record->outBitratePerSecond = videoKbps + (audioBytesPerSecond * 8u) / 1000u;
    return exResult_Success;
}
