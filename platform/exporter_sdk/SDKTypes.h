/* Basic types of the editor's Exporter SDK as the plug-in sees it: integers
 * with fixed widths, host time in ticks, UTF-16 text, result codes and the
 * selector numbers of the one entry point.
 *
 * This header is plain C (and C++): every name is global, as in the host's
 * C API. Nothing here allocates or owns anything. */
#ifndef EXPORTER_SDK_SDKTYPES_H
#define EXPORTER_SDK_SDKTYPES_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Scalars ------------------------------------------------------------ */

/* Result of every host call and of the plug-in entry. 0 is success. */
typedef int32_t prResult;

/* Host time. Every time the host passes (start and end of a range, frame
 * durations, "ticks per frame") is in ticks; the number of ticks in one second
 * comes from the time suite and must never be assumed by the plug-in. */
typedef int64_t PrTime;

/* One unit of host text. Host strings are UTF-16, NUL-terminated, in
 * fixed buffers of exStringLength units unless a call says otherwise. */
typedef char16_t PrUTF16Char;
#define exStringLength 256

/* Parameter identifiers are plain ASCII, at most exIdentifierLength - 1
 * characters plus the NUL. */
#define exIdentifierLength 256

/* Four-character codes: the first character is the most significant byte,
 * so exFourCC('S','C','V','R') == 0x53435652. */
typedef uint32_t PrFourCC;
#define exFourCC(a, b, c, d) \
    ((PrFourCC)(((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | \
                ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d)))

/* Host audio channel layout of a sequence or a renderer. */
typedef int32_t PrAudioChannelType;
enum {
    kPrAudioChannelType_Mono = 1,
    kPrAudioChannelType_Stereo = 2,
    /* Six channels, in the host's order: left, right, left surround,
     * right surround, centre, LFE. */
    kPrAudioChannelType_51 = 3
};

/* Host audio sample format. The host renders only 32-bit float. */
typedef int32_t PrAudioSampleType;
enum { kPrAudioSampleType_32BitFloat = 6 };

/* Interlacing of a sequence. */
typedef int32_t prFieldType;
enum {
    prFieldsNone = 0,
    prFieldsUpperFirst = 1,
    prFieldsLowerFirst = 2
};

/* Pixel formats the render loop can hand out (see SDKExporterUtilitySuite.h).
 * 8-bit planar 4:2:0, BT.601: one Y plane at full size and U and V planes at
 * half width and half height (rounded up), each with its own row bytes. */
typedef PrFourCC PrPixelFormat;
#define PrPixelFormat_YUV420Planar8u_601 exFourCC('y', 'v', '1', '2')

/* Identifier of one exporter instance, chosen by the host. */
typedef uint32_t exExporterID;

/* ---- Result codes ------------------------------------------------------- */

enum {
    exResult_Success = 0,
    /* Host answer: the user asked to stop (progress update, audio request). */
    exResult_Cancel = 1,
    /* Plug-in answer: no memory or a required host suite is missing. */
    exResult_ErrMemory = 7,
    /* Plug-in answer to a parameter button: the dialog was cancelled, keep
     * the value as it is. */
    exResult_ButtonCancelled = 29,
    /* Plug-in answer to an export that failed or was cancelled. */
    exResult_ExportFailed = 99,
    /* Plug-in answer to a selector it does not handle. */
    exResult_Unsupported = -100
};

/* Host answers of its suites (negative as 32-bit signed values). */
#define exResult_Fail ((prResult)-1)
/* A suite call got an argument it cannot use: an unknown parameter or
 * exporter id, a null pointer where a buffer is needed, a bad record. */
#define exResult_InvalidArgument ((prResult)-2)
/* The basic suite does not offer that suite name at that version. */
#define exResult_SuiteUnavailable ((prResult)-3)
/* A buffer was too small; the call reports the size it needs. */
#define exResult_BufferTooSmall ((prResult)-4)
/* Progress update answer: the user paused the export. The plug-in waits with
 * the progress suite's WaitForResume before going on. */
#define exResult_ExportPaused ((prResult)0x8003000F)

/* ---- Selectors of the entry point ---------------------------------------- */

enum {
    exSelStartup = 0,
    exSelShutdown = 1,
    exSelBeginInstance = 2,
    exSelGenerateDefaultParams = 3,
    exSelPostProcessParams = 4,
    exSelValidateParamChanged = 5,
    exSelGetParamSummary = 6,
    exSelParamButton = 7,
    exSelEndInstance = 8,
    exSelExport = 9,
    exSelQueryExportFileExtension = 10,
    exSelQueryOutputFileList = 11,
    exSelQueryStillSequence = 12,
    exSelQueryOutputSettings = 13,
    exSelValidateOutputSettings = 14
};

#ifdef __cplusplus
}
#endif

#endif
