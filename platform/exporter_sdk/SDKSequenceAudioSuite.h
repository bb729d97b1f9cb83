/* "MediaCore Sequence Audio Suite" version 1: the sequence's mixed audio,
 * pulled by the exporter in packets of its choosing. */
#ifndef EXPORTER_SDK_SDKSEQUENCEAUDIOSUITE_H
#define EXPORTER_SDK_SDKSEQUENCEAUDIOSUITE_H

#include "exporter_sdk/SDKTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kPrSDKSequenceAudioSuite "MediaCore Sequence Audio Suite"
#define kPrSDKSequenceAudioSuiteVersion 1

typedef struct PrSDKSequenceAudioSuite {
    /* Creates a renderer that delivers the sequence from startTime (ticks)
     * on, mixed to channelType, as sampleType, at sampleRate Hz. The renderer
     * belongs to the exporter until ReleaseAudioRenderer. */
    prResult (*MakeAudioRenderer)(exExporterID exporterID, PrTime startTime,
                                  PrAudioChannelType channelType,
                                  PrAudioSampleType sampleType, float sampleRate,
                                  uint32_t* outRendererID);

    prResult (*ReleaseAudioRenderer)(exExporterID exporterID, uint32_t rendererID);

    /* Renders the next sampleCount samples of every channel, planar: one
     * buffer per channel in the host's channel order, each holding at least
     * sampleCount floats (owned by the caller). Each call goes on where the
     * last one stopped; past the end of the sequence the samples are silence.
     * sampleCount must not exceed the maximum blip. Answers exResult_Cancel
     * when the user stopped the export. clipAudio is reserved (pass 0). */
    prResult (*GetAudio)(uint32_t rendererID, uint32_t sampleCount,
                         float** outChannelBuffers, char clipAudio);

    /* The most samples one GetAudio call delivers, for frames of
     * ticksPerFrame ticks. */
    prResult (*GetMaxBlip)(uint32_t rendererID, PrTime ticksPerFrame,
                           int32_t* outMaxBlipSize);
} PrSDKSequenceAudioSuite;

#ifdef __cplusplus
}
#endif

#endif
