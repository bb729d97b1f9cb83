/* The entry point of an exporter plug-in and the record each selector passes.
 *
 * The host calls xSDKExport(selector, stdParms, param1, param2) one call at a
 * time per exporter instance, on its own thread. param1 points at the
 * selector's record below (null for selectors without one); param2 is unused.
 * All records are owned by the host and live for the one call. */
#ifndef EXPORTER_SDK_SDKRECORDS_H
#define EXPORTER_SDK_SDKRECORDS_H

#include "exporter_sdk/SDKBasicSuite.h"
#include "exporter_sdk/SDKTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Passed with every selector. */
typedef struct exportStdParms {
    int32_t interfaceVer;                 /* host interface version */
    exBasicSuite* (*getBasicSuite)(void); /* the host's basic suite, or null */
} exportStdParms;

/* A file the host created for the plug-in to write; the export file suite
 * turns it into a path. */
typedef int32_t exFileObject;

/* exSelStartup: the plug-in describes the one exporter it offers. The host
 * zero-fills the record before the call. */
typedef struct exExporterInfoRec {
    PrFourCC fileType;
    PrUTF16Char fileTypeName[exStringLength];              /* shown in the format list */
    PrUTF16Char fileTypeDefaultExtension[exStringLength];  /* no dot */
    PrFourCC classID;
    int32_t exportReqIndex;          /* in: 0 for the first exporter */
    int32_t wantsNoProgressBar;
    int32_t hideInUI;
    int32_t doesNotSupportAudioOnly;
    int32_t canExportVideo;
    int32_t canExportAudio;
    int32_t singleFrameOnly;
    int32_t interfaceVersion;
    int32_t isCacheable;
} exExporterInfoRec;

/* exSelBeginInstance and exSelEndInstance. The plug-in keeps its per-instance
 * block in privateData: set at begin instance, handed back unchanged in every
 * later record of the instance, freed by the plug-in at end instance. */
typedef struct exExporterInstanceRec {
    exExporterID exporterPluginID;
    PrFourCC fileType;
    void* privateData;
} exExporterInstanceRec;

/* exSelGenerateDefaultParams: declare the parameter tree of a new preset. */
typedef struct exGenerateDefaultParamRec {
    exExporterID exporterPluginID;
    PrFourCC fileType;
    void* privateData;
} exGenerateDefaultParamRec;

/* exSelPostProcessParams: labels and value lists, after every load. */
typedef struct exPostProcessParamsRec {
    exExporterID exporterPluginID;
    PrFourCC fileType;
    void* privateData;
    PrTime exportStartTime;   /* range the host will export, in ticks */
    PrTime exportEndTime;
} exPostProcessParamsRec;

/* exSelValidateParamChanged: the user changed one value. */
typedef struct exValidateParamChangedRec {
    exExporterID exporterPluginID;
    void* privateData;
    int32_t multiGroupIndex;
    char changedParamIdentifier[exIdentifierLength];
} exValidateParamChangedRec;

/* exSelParamButton: the user pressed a button parameter. Answer
 * exResult_ButtonCancelled when nothing was chosen. */
typedef struct exParamButtonRec {
    exExporterID exporterPluginID;
    void* privateData;
    int32_t multiGroupIndex;
    char buttonParamIdentifier[exIdentifierLength];
} exParamButtonRec;

/* exSelGetParamSummary: three short lines under the preset. The host
 * zero-fills the texts before the call. */
typedef struct exParamSummaryRec {
    exExporterID exporterPluginID;
    void* privateData;
    int32_t exportVideo;
    int32_t exportAudio;
    PrUTF16Char videoSummary[exStringLength];
    PrUTF16Char audioSummary[exStringLength];
    PrUTF16Char bitrateSummary[exStringLength];
} exParamSummaryRec;

/* exSelQueryOutputSettings: what an export with the current values makes.
 * The host zero-fills the out fields before the call. */
typedef struct exQueryOutputSettingsRec {
    exExporterID exporterPluginID;
    void* privateData;
    int32_t multiGroupIndex;
    int32_t exportVideo;      /* in: non-zero when video is exported */
    int32_t exportAudio;      /* in: non-zero when audio is exported */
    int32_t outVideoWidth;
    int32_t outVideoHeight;
    PrTime outVideoFrameRate; /* ticks per frame */
    int32_t outVideoAspectNum;
    int32_t outVideoAspectDen;
    prFieldType outVideoFieldType;
    double outAudioSampleRate;
    PrAudioSampleType outAudioSampleType;
    PrAudioChannelType outAudioChannelType;
    uint32_t outBitratePerSecond; /* kbit/s, video and audio together */
} exQueryOutputSettingsRec;

/* exSelQueryExportFileExtension: the extension (no dot) the host appends, with
 * a dot, to the output name. */
typedef struct exQueryExportFileExtensionRec {
    PrFourCC fileType;
    PrUTF16Char fileExtension[exStringLength];
} exQueryExportFileExtensionRec;

/* exSelExport: render and write one export. Times are ticks of the sequence;
 * endTime is exclusive. fileObject names the output file (see the export file
 * suite); the host has created its name but not its content. */
typedef struct exDoExportRec {
    exExporterID exporterPluginID;
    PrFourCC fileType;
    void* privateData;
    int32_t exportAudio;  /* non-zero: render and write audio */
    int32_t exportVideo;  /* non-zero: render and write video */
    PrTime startTime;
    PrTime endTime;
    exFileObject fileObject;
} exDoExportRec;

/* The one entry point a plug-in exports under the name "xSDKExport". */
typedef prResult (*exExportEntryFunc)(int32_t selector, exportStdParms* stdParms,
                                       void* param1, void* param2);
#define exEntryPointName "xSDKExport"

#ifdef __cplusplus
}
#endif

/* Marks the plug-in's definition of xSDKExport as exported with C linkage. */
#ifdef __cplusplus
#define exSDKEntry extern "C" __attribute__((visibility("default")))
#else
#define exSDKEntry __attribute__((visibility("default")))
#endif

#endif
