#pragma once
// VP8 video encoder of an export: takes the host's rendered frames from its
// multi-pass render loop, encodes them with libvpx and writes the IVF video
// file (see VpxVideoWriter.h).
//
// Use: construct, call at most WithVBRPass and then one mode builder,
// Initialize, RenderVideo once, destroy (which completes the file header).
// Everything runs on the host's export thread; the host calls the frame
// callback from inside DoMultiPassExportLoop, one frame at a time.
//
// Frames are stamped in whole frame units, so libvpx gets the time base of
// one frame (1001/30000 at 29.97 fps): its rate control reads the frame rate
// from it. The IVF header keeps its own record of the rate (the frame rate
// itself, 30000/1001, in the order the engine reads).

#include <cstdint>
#include <string>
#include <vector>

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include "VpxVideoWriter.h"
#include "exporter_sdk/ExporterSDK.h"

namespace pndw {

class VPXEncoder {
 public:
  // Throws std::runtime_error when libvpx has no default configuration or
  // the output file cannot be opened. passes > 1 asks for two passes (only
  // variable bitrate honours it). deadline is in microseconds (1000000 is
  // libvpx's good-quality deadline).
  VPXEncoder(int width, int height, int64_t frameRateNumerator, int64_t frameRateDenominator,
             unsigned int bitrateKbps, unsigned int passes, const PrSDKPPix2Suite* ppix2Suite,
             const PrSDKExportProgressSuite* progressSuite, int exporterId, uint64_t deadline,
             const std::string& outputPath, bool allKeyFrames);
  ~VPXEncoder();
  VPXEncoder(const VPXEncoder&) = delete;
  VPXEncoder& operator=(const VPXEncoder&) = delete;

  // Rate-control builders.
  VPXEncoder& WithVBRPass();
  VPXEncoder& WithVariableBitRate();
  VPXEncoder& WithConstantQuality(int quality);
  VPXEncoder& WithConstantBitRate();
  VPXEncoder& WithConstrainedQuality(int quality);

  // Opens the codec with the configuration. Throws std::runtime_error with
  // the configuration dump when libvpx refuses it.
  void Initialize();

  // Runs the host's render loop over [startTime, endTime) ticks and flushes
  // the encoder into the file. A loop the user cancels throws
  // UserCancelException; one that fails (in the host, or here: a frame the
  // host gives no pixels for, one libvpx refuses, one the file does not
  // take) throws std::runtime_error naming the cause. The frames written so
  // far stay in the file; the export road removes it.
  void RenderVideo(const PrSDKExporterUtilitySuite* utilitySuite, PrTime startTime, PrTime endTime,
                   float preRenderProgress);

  // Completes the file (header with the frame count) and closes it; a file
  // that did not take every byte throws std::runtime_error naming it. The
  // destructor closes quietly when this was not called.
  void Finish();

  // One rendered frame from the host: answers exResult_Success or
  // exResult_ExportFailed (the host then ends its loop).
  prResult _RenderFrame(uint32_t passIndex, uint32_t frameNumber, uint32_t repeatCount,
                        PPixHand renderedFrame);

  // For inspection: the configuration as it is, and the quantizer (0..63)
  // libvpx used for the last frame it encoded.
  const vpx_codec_enc_cfg_t& Configuration() const { return config_; }
  int LastQuantizer();

 private:
  static prResult FrameCallback(uint32_t passIndex, uint32_t frameNumber, uint32_t repeatCount,
                                PPixHand renderedFrame, void* callbackData);

  void ConstrainedOrConstantQuality(int quality);
  void WithVBRSecondePass();
  // Points the image's planes at the frame's buffers; no pixels are copied.
  // False when the host cannot give the planes.
  bool RenderedFrameToVPXFrame(PPixHand renderedFrame);
  vpx_enc_frame_flags_t encodingFlags() const;
  // Encodes no image (end of stream / end of pass) at the given timestamp.
  bool Flush();
  void SetCaption(const wchar_t* caption);
  // Writes one packet's frame; false (with the cause kept) when the file
  // does not take it.
  bool WriteFrame(const vpx_codec_cx_pkt_t& packet);
  std::string WriteFailure() const;

  vpx_codec_ctx_t codec_{};
  vpx_codec_enc_cfg_t config_{};
  vpx_codec_iface_t* encoderInterface_ = nullptr;
  VpxVideoInfo info_{};
  bool initialised_ = false;
  bool twoPass_ = false;
  std::vector<uint8_t> firstPassStats_;
  int width_ = 0;
  int height_ = 0;
  int64_t frameRateNumerator_ = 0;
  int64_t frameRateDenominator_ = 0;
  uint32_t bitrateKbps_ = 0;
  bool allKeyFrames_ = false;
  // Describes the current host frame: its planes always point into the
  // host's buffers (no buffer of our own stands behind it).
  vpx_image_t image_{};
  vpx_image_t* rawFrame_ = nullptr;
  const PrSDKPPix2Suite* ppix2Suite_ = nullptr;
  uint64_t deadline_ = 0;
  VpxVideoWriter* writer_ = nullptr;
  std::string outputPath_;
  // Why this encoder ended the host's loop, when it did.
  std::string failure_;
  // Timestamp of the last frame handed to the encoder, and the one the next
  // frame of this pass gets (the sum of the repeat counts so far).
  uint32_t timestamp_ = 0;
  uint32_t nextTimestamp_ = 0;
  const PrSDKExportProgressSuite* progressSuite_ = nullptr;
  uint32_t exporterId_ = 0;
  uint32_t framesInPass_ = 0;
  uint32_t currentPass_ = 0;
};

}  // namespace pndw
