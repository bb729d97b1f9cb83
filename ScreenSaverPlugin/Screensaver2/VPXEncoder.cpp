/*
 * Encodes one export's video to VP8 and writes it to an IVF file. The constructor takes libvpx's
 * default one-pass configuration and opens the writer. The With* calls change rate control, then
 * Initialize opens the codec, and RenderVideo runs the host's export loop, whose callback encodes
 * each rendered frame and writes its packets. In two-pass mode the first pass collects statistics,
 * and the codec is reopened in last-pass mode at the first frame of the second pass. Errors raised
 * inside the callback are stored in failure_ and thrown by RenderVideo after the loop. Finish
 * closes the writer.
 */
#include "VPXEncoder.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "SDK_Exporter.h"
#include "UserCancelException.h"

namespace pndw {
namespace {

// Appended to errors the user cannot act on.
constexpr char kInternal[] = "\n\tThis is an internal error, contact support";

// Force a key frame and reference neither the last, the golden nor the
// alternate reference frame: every frame stands alone.
constexpr vpx_enc_frame_flags_t kAllKeyFrameFlags =
    VPX_EFLAG_FORCE_KF | VP8_EFLAG_NO_REF_LAST | VP8_EFLAG_NO_REF_GF | VP8_EFLAG_NO_REF_ARF;
// Pins the combined mask, so the build fails if the library's flag values change.
static_assert(kAllKeyFrameFlags == 0x230001);

std::string Signed(long long v) { return std::to_string(v); }
std::string Unsigned(unsigned long long v) { return std::to_string(v); }

// Listed in the message when Initialize fails. Each label is followed directly by its value.
std::string ConfigurationDump(const vpx_codec_enc_cfg_t& c) {
  std::string s;
  s += "\n\tBit Depth" + Signed(c.g_bit_depth);
  s += "\n\tError Resilient" + Unsigned(c.g_error_resilient);
  s += "\n\tHeight" + Unsigned(c.g_h);
  s += "\n\tInput Bit Depth" + Unsigned(c.g_input_bit_depth);
  s += "\n\tLag in Frames" + Unsigned(c.g_lag_in_frames);
  s += "\n\tPass" + Signed(c.g_pass);
  s += "\n\tProfile" + Unsigned(c.g_profile);
  s += "\n\tThreads" + Unsigned(c.g_threads);
  s += "\n\tTimebase Numerator" + Signed(c.g_timebase.num);
  s += "\n\tTimebase Denominator" + Signed(c.g_timebase.den);
  s += "\n\tUsage" + Unsigned(c.g_usage);
  s += "\n\tWidth" + Unsigned(c.g_w);
  s += "\n\tMax Keyframe Interval" + Unsigned(c.kf_max_dist);
  s += "\n\tMin Keyframe Interval" + Unsigned(c.kf_min_dist);
  s += "\n\tKeyframe Mode" + Signed(c.kf_mode);
  s += "\n\tRC 2 pass vbr bias pct" + Unsigned(c.rc_2pass_vbr_bias_pct);
  s += "\n\trc_2pass_vbr_maxsection_pct" + Unsigned(c.rc_2pass_vbr_maxsection_pct);
  s += "\n\trc_2pass_vbr_minsection_pct" + Unsigned(c.rc_2pass_vbr_minsection_pct);
  s += "\n\trc_buf_initial_sz" + Unsigned(c.rc_buf_initial_sz);
  s += "\n\trc_buf_optimal_sz" + Unsigned(c.rc_buf_optimal_sz);
  s += "\n\trc_buf_sz" + Unsigned(c.rc_buf_sz);
  s += "\n\trc_dropframe_thresh" + Unsigned(c.rc_dropframe_thresh);
  s += "\n\trc_end_usage" + Signed(c.rc_end_usage);
  s += "\n\trc_max_quantizer" + Unsigned(c.rc_max_quantizer);
  s += "\n\trc_min_quantizer" + Unsigned(c.rc_min_quantizer);
  s += "\n\trc_overshoot_pct" + Unsigned(c.rc_overshoot_pct);
  s += "\n\trc_resize_allowed" + Unsigned(c.rc_resize_allowed);
  s += "\n\trc_resize_down_thresh" + Unsigned(c.rc_resize_down_thresh);
  s += "\n\trc_resize_up_thresh" + Unsigned(c.rc_resize_up_thresh);
  s += "\n\trc_scaled_height" + Unsigned(c.rc_scaled_height);
  s += "\n\trc_scaled_width" + Unsigned(c.rc_scaled_width);
  s += "\n\trc_target_bitrate" + Unsigned(c.rc_target_bitrate);
  s += "\n\trc_undershoot_pct" + Unsigned(c.rc_undershoot_pct);
  s += "\n\tss_number_layers" + Unsigned(c.ss_number_layers);
  s += "\n\tts_number_layers" + Unsigned(c.ts_number_layers);
  s += "\n\tts_periodicity" + Unsigned(c.ts_periodicity);
  return s;
}

}  // namespace

// passes > 1 alone makes RenderVideo run two loops. Only WithVBRPass puts the configuration into
// first-pass mode.
VPXEncoder::VPXEncoder(int width, int height, int64_t frameRateNumerator,
                       int64_t frameRateDenominator, unsigned int bitrateKbps, unsigned int passes,
                       const PrSDKPPix2Suite* ppix2Suite,
                       const PrSDKExportProgressSuite* progressSuite, int exporterId,
                       uint64_t deadline, const std::string& outputPath, bool allKeyFrames)
    : twoPass_(passes > 1),
      width_(width),
      height_(height),
      frameRateNumerator_(frameRateNumerator),
      frameRateDenominator_(frameRateDenominator),
      bitrateKbps_(bitrateKbps),
      allKeyFrames_(allKeyFrames),
      ppix2Suite_(ppix2Suite),
      deadline_(deadline),
      outputPath_(outputPath),
      progressSuite_(progressSuite),
      exporterId_(static_cast<uint32_t>(exporterId)) {
  encoderInterface_ = vpx_codec_vp8_cx();
  const vpx_codec_err_t status = vpx_codec_enc_config_default(encoderInterface_, &config_, 0);
  if (status != VPX_CODEC_OK) {
    throw std::runtime_error(std::string("Couldn't get the default vpx codec configuration") +
                             kInternal + "\n\tError Code: " + std::to_string(status));
  }

  info_.codec_fourcc = kVP8Fourcc;
  info_.frame_width = width_;
  info_.frame_height = height_;
  // The IVF header gets the frame rate numerator first, the reverse of the codec time base below.
  info_.time_base_numerator = static_cast<int>(frameRateNumerator_);
  info_.time_base_denominator = static_cast<int>(frameRateDenominator_);

  config_.g_w = static_cast<unsigned int>(width_);
  config_.g_h = static_cast<unsigned int>(height_);
  // One frame (denominator / numerator seconds): timestamps count frames.
  config_.g_timebase.num = static_cast<int>(frameRateDenominator_);
  config_.g_timebase.den = static_cast<int>(frameRateNumerator_);
  config_.rc_target_bitrate = bitrateKbps_;
  config_.g_threads = 1;
  config_.g_pass = VPX_RC_ONE_PASS;

  // The descriptor of an I420 frame of width x height, as vpx_img_wrap would
  // lay it out, but with no buffer behind it: RenderedFrameToVPXFrame points
  // the planes at each host frame before it is encoded.
  image_.fmt = VPX_IMG_FMT_I420;
  // bps 12 is the I420 average: 8 luma bits plus two chroma planes at a quarter size, 2 × 8 / 4 =
  // 4 bits.
  image_.w = image_.d_w = static_cast<unsigned int>(width_);
  image_.h = image_.d_h = static_cast<unsigned int>(height_);
  image_.x_chroma_shift = 1;
  image_.y_chroma_shift = 1;
  image_.bps = 12;
  image_.bit_depth = 8;
  // Encoding passes rawFrame_, so every encode sees this one descriptor with whichever planes were
  // set last.
  rawFrame_ = &image_;

  // The writer is opened here, so an output that cannot be created fails before any rendering.
  writer_ = vpx_video_writer_open(outputPath.c_str(), kContainerIVF, &info_);
  if (writer_ == nullptr) {
    throw std::runtime_error(
        "Couldn't create the VPX Video Writer"
        "\n\t Try checking that the file below is not open in another program."
        "\n\tFile: " + outputPath + "\n\tYou could also try renaming your output file");
  }
}

VPXEncoder::~VPXEncoder() {
  // The codec is destroyed only while an Initialize left it open.
  if (initialised_) vpx_codec_destroy(&codec_);
  vpx_video_writer_close(writer_);
}

void VPXEncoder::Finish() {
  // writer_ is cleared before the close, so the destructor does not close this writer again, even
  // when the close fails and throws.
  VpxVideoWriter* writer = writer_;
  writer_ = nullptr;
  // Cleared so that WriteFailure can tell an errno set by this close from a stale one.
  errno = 0;
  if (vpx_video_writer_close(writer) == 0) throw std::runtime_error(WriteFailure());
}

std::string VPXEncoder::WriteFailure() const {
  // EIO stands in when the failed call set no errno.
  return "Couldn't write the video file " + outputPath_ + "\n\t" + std::strerror(errno != 0 ? errno : EIO) +
         "\n\tCheck that the disk has free space and retry the export.";
}

bool VPXEncoder::WriteFrame(const vpx_codec_cx_pkt_t& packet) {
  errno = 0;
  // A true result means the packet was written. A failure is kept in failure_ for RenderVideo.
  if (vpx_video_writer_write_frame(writer_, static_cast<const uint8_t*>(packet.data.frame.buf),
                                   packet.data.frame.sz, packet.data.frame.pts)) {
    return true;
  }
  failure_ = WriteFailure();
  return false;
}

// Chainable, like the other With* calls.
VPXEncoder& VPXEncoder::WithVBRPass() {
  config_.g_pass = VPX_RC_FIRST_PASS;
  twoPass_ = true;
  return *this;
}

VPXEncoder& VPXEncoder::WithVariableBitRate() {
  config_.rc_end_usage = VPX_VBR;
  return *this;
}

// Forces one pass, undoing an earlier WithVBRPass.
VPXEncoder& VPXEncoder::WithConstantBitRate() {
  config_.rc_end_usage = VPX_CBR;
  config_.g_pass = VPX_RC_ONE_PASS;
  twoPass_ = false;
  return *this;
}

VPXEncoder& VPXEncoder::WithConstantQuality(int quality) {
  config_.rc_end_usage = VPX_Q;
  ConstrainedOrConstantQuality(quality);
  return *this;
}

VPXEncoder& VPXEncoder::WithConstrainedQuality(int quality) {
  config_.rc_end_usage = VPX_CQ;
  ConstrainedOrConstantQuality(quality);
  return *this;
}

// Quality 0..100 narrows the quantizer range from the top: the maximum
// quantizer moves from the default maximum (q 0) down to one above the
// minimum (q 100). Single precision, rounded by +0.5 and truncation.
void VPXEncoder::ConstrainedOrConstantQuality(int quality) {
  config_.g_pass = VPX_RC_ONE_PASS;
  twoPass_ = false;
  const unsigned int lo = config_.rc_min_quantizer + 1;
  const float span = static_cast<float>(config_.rc_max_quantizer) - static_cast<float>(lo);
  const float max = static_cast<float>(lo) +
                    static_cast<float>(100 - quality) / 100.0f * span + 0.5f;
  config_.rc_max_quantizer = static_cast<unsigned int>(max);
}

// buf points into firstPassStats_, so the vector must not grow or be freed while the codec reads
// the statistics.
void VPXEncoder::WithVBRSecondePass() {
  config_.g_pass = VPX_RC_LAST_PASS;
  config_.rc_twopass_stats_in.buf = firstPassStats_.data();
  config_.rc_twopass_stats_in.sz = firstPassStats_.size();
}

void VPXEncoder::Initialize() {
  const vpx_codec_err_t status = vpx_codec_enc_init(&codec_, encoderInterface_, &config_, 0);
  if (status != VPX_CODEC_OK) {
    throw std::runtime_error(std::string("Could'nt initialize the VP8 encoder") + kInternal +
                             "\n\tError Code: " + std::to_string(status) +
                             ConfigurationDump(config_));
  }
  initialised_ = true;
  if (config_.rc_end_usage == VPX_CQ || config_.rc_end_usage == VPX_Q) {
    // The CQ level is the middle of the quantizer range; for example, min 4 and max 31 give (4 +
    // 31) / 2 = 17 by integer division.
    const int level = static_cast<int>((config_.rc_min_quantizer + config_.rc_max_quantizer) / 2);
    vpx_codec_control(&codec_, VP8E_SET_CQ_LEVEL, level);
  }
  vpx_codec_control(&codec_, VP8E_SET_CPUUSED, 16);
}

// With allKeyFrames every frame is a key frame that references no earlier frame; otherwise the
// codec chooses.
vpx_enc_frame_flags_t VPXEncoder::encodingFlags() const {
  return allKeyFrames_ ? kAllKeyFrameFlags : 0;
}

void VPXEncoder::SetCaption(const wchar_t* caption) {
  progressSuite_->SetProgressString(exporterId_, ToPrUTF16(caption).data());
}

void VPXEncoder::RenderVideo(const PrSDKExporterUtilitySuite* utilitySuite, PrTime startTime,
                             PrTime endTime, float preRenderProgress) {
  ExportLoopRenderParams params{};
  params.recordSize = sizeof(ExportLoopRenderParams);
  params.version = ExportLoopRenderParamsVersion;
  // The 8-bit planar 4:2:0 format matches the I420 descriptor the constructor set up.
  params.pixelFormat = PrPixelFormat_YUV420Planar8u_601;
  params.startTime = startTime;
  params.endTime = endTime;
  params.reservedProgressPreRender = preRenderProgress;
  params.reservedProgressPostRender = 0.0f;

  // Reset so that pass tracking in _RenderFrame starts at pass 0, frame 0, timestamp 0.
  framesInPass_ = 0;
  currentPass_ = 0;
  nextTimestamp_ = 0;
  failure_.clear();
  SetCaption(twoPass_ ? L"Rendering Video: Pass (1/2)" : L"Rendering Video");

  // The encoder itself is the callback data that FrameCallback casts back.
  const prResult loop = utilitySuite->DoMultiPassExportLoop(exporterId_, &params, twoPass_ ? 2 : 1,
                                                            &VPXEncoder::FrameCallback, this);
  // A video cut short must not be packaged under full-length audio: the
  // export ends here, as it does on the audio side.
  if (!failure_.empty()) throw std::runtime_error(failure_);
  // Checked after failure_, so a stored error message wins over a cancel or a bare error code.
  if (loop == exResult_Cancel) throw UserCancelException("user cancel in VPX Encoder");
  if (loop != exResult_Success) {
    throw std::runtime_error(std::string("Error rendering the video.") + kInternal +
                             "\n\tError Code: " + std::to_string(loop));
  }

  // A null frame drains the codec, and the packets still held are written by the loop below.
  if (!Flush()) {
    throw std::runtime_error(std::string("Couldn't finish encoding the video.") + kInternal);
  }
  vpx_codec_iter_t iter = nullptr;
  while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&codec_, &iter)) {
    // Only frame packets are written; statistics are not needed after the last pass.
    if (packet->kind == VPX_CODEC_CX_FRAME_PKT && !WriteFrame(*packet)) throw std::runtime_error(failure_);
  }
}

bool VPXEncoder::Flush() {
  // The drain is stamped one step after the last frame, for example 100 after a frame at 99, with
  // duration 1.
  return vpx_codec_encode(&codec_, nullptr, static_cast<vpx_codec_pts_t>(timestamp_) + 1, 1,
                          encodingFlags(), deadline_) == VPX_CODEC_OK;
}

prResult VPXEncoder::FrameCallback(uint32_t passIndex, uint32_t frameNumber, uint32_t repeatCount,
                                   PPixHand renderedFrame, void* callbackData) {
  // The host's loop is C: nothing may be thrown through it.
  try {
    return static_cast<VPXEncoder*>(callbackData)
        ->_RenderFrame(passIndex, frameNumber, repeatCount, renderedFrame);
  } catch (const std::exception& error) {
    // Kept so that RenderVideo can throw the real message after the loop.
    static_cast<VPXEncoder*>(callbackData)->failure_ = error.what();
    return exResult_ExportFailed;
  } catch (...) {
    // failure_ stays empty here, so RenderVideo reports the loop's error code instead.
    return exResult_ExportFailed;
  }
}

prResult VPXEncoder::_RenderFrame(uint32_t passIndex, uint32_t /*frameNumber*/,
                                  uint32_t repeatCount, PPixHand renderedFrame) {
  // On the first callback of a new pass the frame count and timestamps start again from 0, because
  // the second pass encodes the same frames again.
  if (passIndex != currentPass_) {
    ++currentPass_;
    framesInPass_ = 0;
    nextTimestamp_ = 0;
  }

  // Runs once: twoPass_ is cleared below once the codec has been reopened.
  if (twoPass_ && framesInPass_ == 0 && passIndex == 1) {
    // End of the analysis pass: collect the last statistics and reopen the
    // codec in last-pass mode with all of them.
    if (!Flush()) {
      failure_ = std::string("Couldn't finish the first pass of the video.") + kInternal;
      return exResult_ExportFailed;
    }
    vpx_codec_iter_t iter = nullptr;
    while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&codec_, &iter)) {
      if (packet->kind == VPX_CODEC_STATS_PKT) {
        const auto* bytes = static_cast<const uint8_t*>(packet->data.twopass_stats.buf);
        firstPassStats_.insert(firstPassStats_.end(), bytes, bytes + packet->data.twopass_stats.sz);
      }
    }
    // initialised_ is cleared before Initialize, so that if it throws, the destructor does not
    // destroy the codec a second time.
    vpx_codec_destroy(&codec_);
    initialised_ = false;
    WithVBRSecondePass();
    Initialize();
    twoPass_ = false;
    SetCaption(L"Rendering Video: Pass (2/2)");
  }

  // Timestamps count frames, and a repeated frame advances them by its repeat count: repeats of 1,
  // 3 and 1 give timestamps 0, 1 and 4.
  timestamp_ = nextTimestamp_;
  // Points the shared descriptor at this host frame's planes before it is encoded.
  if (!RenderedFrameToVPXFrame(renderedFrame)) {
    failure_ = "Couldn't get the pixels of video frame " + std::to_string(framesInPass_) +
               " from the host." + kInternal;
    return exResult_ExportFailed;
  }
  const vpx_codec_err_t encoded =
      vpx_codec_encode(&codec_, rawFrame_, timestamp_, repeatCount, encodingFlags(), deadline_);
  if (encoded != VPX_CODEC_OK) {
    failure_ = std::string("Error trying to encode video.") + kInternal +
               "\n\tError Code: " + std::to_string(encoded);
    return exResult_ExportFailed;
  }

  vpx_codec_iter_t iter = nullptr;
  // Drained after every encode: statistics packets from the analysis pass are collected, and frame
  // packets are written.
  while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&codec_, &iter)) {
    if (packet->kind == VPX_CODEC_STATS_PKT) {
      const auto* bytes = static_cast<const uint8_t*>(packet->data.twopass_stats.buf);
      firstPassStats_.insert(firstPassStats_.end(), bytes, bytes + packet->data.twopass_stats.sz);
    } else if (packet->kind == VPX_CODEC_CX_FRAME_PKT) {
      // WriteFrame has already stored the message in failure_.
      if (!WriteFrame(*packet)) return exResult_ExportFailed;
    }
  }

  nextTimestamp_ += repeatCount;
  ++framesInPass_;
  return exResult_Success;
}

// Strides come from the host's row bytes, which may be wider than the frame.
bool VPXEncoder::RenderedFrameToVPXFrame(PPixHand renderedFrame) {
  char* planes[3] = {};
  uint32_t rowBytes[3] = {};
  const prResult result = ppix2Suite_->GetYUV420PlanarBuffers(
      renderedFrame, PrPPixBufferAccess_ReadOnly, &planes[0], &rowBytes[0], &planes[1],
      &rowBytes[1], &planes[2], &rowBytes[2]);
  if (result != exResult_Success) return false;
  for (int i = 0; i < 3; ++i) {
    rawFrame_->planes[i] = reinterpret_cast<unsigned char*>(planes[i]);
    rawFrame_->stride[i] = static_cast<int>(rowBytes[i]);
  }
  return true;
}

int VPXEncoder::LastQuantizer() {
  int quantizer = -1;
  // Gives -1 when no codec is open, and also when the control does not fill the value in.
  if (initialised_) vpx_codec_control(&codec_, VP8E_GET_LAST_QUANTIZER_64, &quantizer);
  return quantizer;
}

}  // namespace pndw
