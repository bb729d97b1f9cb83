#include "Export.h"

#include "ExportOutputs.h"
#include "ExportParamHandler.h"
#include "FrameRatePair.h"
#include "OggOpusEncoder.h"
#include "SDK_Exporter.h"
#include "VPXEncoder.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace pndw {

namespace {

// The host appends "." and the extension "screensaver" to every output name.
constexpr std::size_t kExtensionLength = 12;
// libvpx's encode deadline for one frame, in microseconds.
constexpr std::uint64_t kEncodeDeadline = 1000000;

// The road relies on these suites; a host that refused one cannot export.
void RequireSuite(const void* suite, const char* name) {
    if (suite == nullptr) {
        throw std::runtime_error(std::string("The host did not provide \"") + name + "\".\n\t" +
                                 "Try restarting the application.");
    }
}

void RequireSuites(const ExporterInstanceData& suites, const exDoExportRec& record) {
    RequireSuite(suites.exportParamSuite, kPrSDKExportParamSuite);
    RequireSuite(suites.timeSuite, kPrSDKTimeSuite);
    RequireSuite(suites.exportFileSuite, kPrSDKExportFileSuite);
    RequireSuite(suites.exportProgressSuite, kPrSDKExportProgressSuite);
    if (record.exportAudio) {
        RequireSuite(suites.sequenceAudioSuite, kPrSDKSequenceAudioSuite);
    }
    if (record.exportVideo) {
        RequireSuite(suites.ppix2Suite, kPrSDKPPix2Suite);
        RequireSuite(suites.exporterUtilitySuite, kPrSDKExporterUtilitySuite);
    }
}

// The output path without "." + "screensaver". A path too short to carry the
// extension cannot name the export's files.
std::string ExportBasePath(const std::string& outputPath) {
    if (outputPath.size() < kExtensionLength) {
        throw std::runtime_error("The output file path is not valid.\n\t"
                                 "Choose the output file again and retry the export.\n\t"
                                 "Path: " + outputPath);
    }
    return outputPath.substr(0, outputPath.size() - kExtensionLength);
}

// The fixed Opus bitrate in bits per second. The panel's slider offers 1 to
// 512 kb/s; a preset edited by hand can hold any 32-bit value, whose
// thousandfold does not fit libopus's request or which libopus would quietly
// ignore (0 and below) or clamp.
int OpusBitsPerSecond(const ExportParamHandler& params) {
    constexpr std::int32_t kMinKbps = 1;
    constexpr std::int32_t kMaxKbps = 512;
    if (params.opusBitrate < kMinKbps || params.opusBitrate > kMaxKbps) {
        throw std::runtime_error("Couldn't use the audio bitrate\n\t"
                                 "It must be between 1 and 512 kb/s.\n\t"
                                 "Try choosing the preset again or setting the audio bitrate again.\n\t"
                                 "Bitrate (kb/s): " + std::to_string(params.opusBitrate));
    }
    return params.opusBitrate * 1000;
}

void ApplyEncodingMode(VPXEncoder& video, const ExportParamHandler& params) {
    switch (params.vpxEncodingMode) {
        case 0: video.WithVariableBitRate(); return;
        case 1: video.WithConstantQuality(params.vpxQuality); return;
        case 2: video.WithConstantBitRate(); return;
        case 3: video.WithConstrainedQuality(params.vpxQuality); return;
    }
    throw std::runtime_error(std::string("Unrecognized Encoding Mode.\n\t") + "This should never happen.\n\t" +
                             "But if you are reading this, it clearly did happen.\n\t" +
                             "Contact support and we will fix this problem as soon as possible." +
                             "Mode: " + std::to_string(params.vpxEncodingMode));
}

}  // namespace

void RunExportRoad(const ExporterInstanceData& suites, exDoExportRec& record, ExportParamHandler& params,
                   ExportStages& stages) {
    RequireSuites(suites, record);
    const exExporterID exporterID = record.exporterPluginID;

    params = ExportParamHandler(suites.exportParamSuite, exporterID, 0);

    PrTime ticksPerSecond = 0;
    suites.timeSuite->GetTicksPerSecond(&ticksPerSecond);
    const auto [denominator, numerator] = GetFramerate(ticksPerSecond, params.frameRate);

    const std::string base = ExportBasePath(GetFilePath(suites.exportFileSuite, record));
    std::string videoPath = base + ".video";
    std::string audioPath = base + ".audio";

    // Refused before the output manager prepares any output (it may replace
    // an earlier package) and before the encoder opens its file.
    const int opusBitsPerSecond =
        record.exportAudio && !params.opusUseAutoBitRate ? OpusBitsPerSecond(params) : 0;

    // May rewrite both media paths (macOS output writes into the package).
    const OutputManagerOwner outputs = MakeOutputManager(params, &record, base, videoPath, audioPath);

    {
        // Declared audio first: on a failure the video encoder is destroyed
        // first, as on the normal road.
        std::unique_ptr<OggOpusEncoder> audio;
        std::unique_ptr<VPXEncoder> video;

        if (record.exportAudio) {
            audio = std::make_unique<OggOpusEncoder>(audioPath, static_cast<PrAudioChannelType>(params.channelType),
                                                     suites.sequenceAudioSuite,
                                                     suites.exportProgressSuite, exporterID, record.startTime,
                                                     record.endTime, ticksPerSecond, params.frameRate, numerator,
                                                     denominator);
            if (!params.opusUseAutoBitRate) {
                audio->WithOpusBitrate(opusBitsPerSecond);
            }
        }
        if (record.exportVideo) {
            video = std::make_unique<VPXEncoder>(params.width, params.height, numerator, denominator,
                                                 static_cast<unsigned>(params.vpxBitrate),
                                                 params.vpxSecondPass ? 2u : 1u, suites.ppix2Suite,
                                                 suites.exportProgressSuite, static_cast<int>(exporterID),
                                                 kEncodeDeadline, videoPath, params.vpxHighQuality);
            if (params.vpxSecondPass) {
                video->WithVBRPass();
            }
            ApplyEncodingMode(*video, params);
            video->Initialize();
        }

        // All audio before any video. A cancel or error of either render
        // ends the export where the build's runner lets it through (macOS);
        // where the runner shows it and goes on (Windows), the outputs are
        // told that the media are not whole.
        auto render = [&](ExportStage stage, const std::function<void()>& step) {
            bool whole = false;
            stages.Run(stage, [&] {
                step();
                whole = true;
            });
            if (!whole) {
                RenderFailed(*outputs);
            }
        };
        if (audio) {
            render(ExportStage::RenderAudio, [&] { audio->RenderAudio(1.0f); });
        }
        if (video) {
            render(ExportStage::RenderVideo, [&] {
                video->RenderVideo(suites.exporterUtilitySuite, record.startTime, record.endTime, 0.0f);
            });
        }

        // Completes the IVF file, then the Ogg file, each checked (a full disk
        // shows only here), then releases the host's audio renderer: both
        // media are whole before packaging.
        if (video) {
            video->Finish();
        }
        if (audio) {
            audio->Finish();
        }
        video.reset();
        audio.reset();
    }

    stages.Run(ExportStage::PostRender,
               [&] { PostRender(*outputs, static_cast<int>(exporterID), suites.exportProgressSuite); });
}

std::string GetFilePath(const PrSDKExportFileSuite* fileSuite, const exDoExportRec& record) {
    int32_t length = 0;
    fileSuite->GetPlatformPath(record.fileObject, &length, nullptr);
    if (length <= 0) {
        return {};
    }
    // One unit more than asked, zero-filled: the text is NUL-terminated
    // whatever the host writes.
    std::vector<PrUTF16Char> buffer(static_cast<std::size_t>(length) + 1, 0);
    fileSuite->GetPlatformPath(record.fileObject, &length, buffer.data());
    std::string path = FromPrUTF16(buffer.data());
    if (!path.empty() && path.back() == '\0') {
        path.pop_back();
    }
    return path;
}

}  // namespace pndw
