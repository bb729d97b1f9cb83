#pragma once

// The plug-in's host entry and what every selector handler shares: the
// per-instance block of host suites and the string conversions at the host
// boundary (UTF-8 inside, UTF-16 towards the host).

#include "exporter_sdk/ExporterSDK.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// The private block of one exporter instance. Allocated zero-filled through
// the host's memory manager at begin instance and kept in the instance
// record's privateData; every later record of the instance hands it back. The
// suites in it are acquired once at begin instance and released once at end
// instance. A suite the host refused stays null; the panel handlers test for
// the suites they use, the export relies on the ones it uses being there.
// Field order is part of the contract with code that reads the block.
struct ExporterInstanceData {
    exBasicSuite* basicSuite;
    const PrSDKExportParamSuite* exportParamSuite;
    const PrSDKExportProgressSuite* exportProgressSuite;
    const PrSDKExportInfoSuite* exportInfoSuite;
    const PrSDKExportFileSuite* exportFileSuite;
    const PrSDKErrorSuite* errorSuite;
    const PrSDKClipRenderSuite* clipRenderSuite;
    const PrSDKMarkerSuite* markerSuite;
    const PrSDKPPixSuite* ppixSuite;
    const PrSDKTimeSuite* timeSuite;
    const PrSDKMemoryManagerSuite* memorySuite;
    const PrSDKSequenceAudioSuite* sequenceAudioSuite;
    const PrSDKSequenceRenderSuite* sequenceRenderSuite;
    const PrSDKWindowSuite* windowSuite;
    const PrSDKExporterUtilitySuite* exporterUtilitySuite;
    const PrSDKPPix2Suite* ppix2Suite;
};

// The one exported entry. param1 is the selector's record, param2 unused.
// Answers -100 for selectors the plug-in does not handle.
exSDKEntry prResult xSDKExport(int32_t selector, exportStdParms* stdParms, void* param1, void* param2);

// A host text buffer: exStringLength UTF-16 units, NUL-terminated.
using PrUTF16Buffer = std::array<PrUTF16Char, exStringLength>;

// Converts a wide literal (UTF-32 here) to UTF-16 into destination, which
// holds exStringLength units, and NUL-terminates it. A text longer than the
// buffer is cut at exStringLength - 1 units (never inside a surrogate pair).
void copyConvertStringLiteralIntoUTF16(const wchar_t* literal, PrUTF16Char* destination);

// A wide literal as a host text buffer (progress captions and the like).
PrUTF16Buffer ToPrUTF16(const wchar_t* literal);

// A NUL-terminated host text as UTF-8. Throws std::range_error (a
// std::runtime_error) when the text holds an unpaired surrogate.
std::string FromPrUTF16(const PrUTF16Char* text);

// Copies an identifier into a record's fixed field of `size` bytes: at most
// size - 1 characters, always NUL-terminated (nothing is written when size is
// 0). A longer identifier is cut.
void safeStrCpy(char* destination, size_t size, const char* source);

// UTF-8 / wide text to UTF-16 units, without a NUL. Invalid UTF-8 throws
// std::range_error.
std::u16string UTF8ToUTF16(std::string_view text);
std::u16string WideToUTF16(std::wstring_view text);

// The same names for code inside the plug-in's namespace.
namespace pndw {
using ::ExporterInstanceData;
using ::PrUTF16Buffer;
using ::copyConvertStringLiteralIntoUTF16;
using ::ToPrUTF16;
using ::FromPrUTF16;
using ::safeStrCpy;
using ::UTF8ToUTF16;
using ::WideToUTF16;
} // namespace pndw
