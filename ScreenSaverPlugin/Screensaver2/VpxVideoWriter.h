#pragma once
// The writer of the IVF video file that carries one screen saver's VP8 video.
//
// Layout (all numbers little-endian), as the engine's reader expects it:
//   file header, 32 bytes:
//     0 "DKIF" | 4 version 0 (u16) | 6 header size 32 (u16) | 8 fourcc "VP80"
//     12 width (u16) | 14 height (u16)
//     16 time base denominator (u32) | 20 time base numerator (u32)
//     24 frame count (u32) | 28 zero (u32)
//   then per frame: size (u32), timestamp (u64, low word first), data.
//
// The two rate fields are in the reverse of the usual IVF order: the video
// info holds the frame rate itself as the time base (30000/1001), so offset 16
// holds 1001 and offset 20 holds 30000, and offset16/offset20 is the duration
// of one frame in seconds. The engine relies on exactly this order.

#include <cstdint>
#include <cstdio>

#include <vpx/vpx_encoder.h>

namespace pndw {

// Container kinds the writer knows; only IVF is supported.
enum VpxVideoContainer { kContainerIVF = 0 };

// The writer's description of the stream.
struct VpxVideoInfo {
  uint32_t codec_fourcc;  // "VP80" as the file stores it (first byte lowest)
  int frame_width;
  int frame_height;
  // Time base as the encoder is configured: the frame-rate numerator and
  // denominator (for 29.97 fps: 30000 and 1001).
  int time_base_numerator;
  int time_base_denominator;
};

// One open IVF file. Owns `file` until vpx_video_writer_close.
struct VpxVideoWriter {
  VpxVideoInfo info;
  FILE* file;
  uint32_t frame_count;  // frame records whose data was written in full
};

// Builds the four-character code as stored in the file: a in the lowest byte.
constexpr uint32_t MakeFourcc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<unsigned char>(a)) |
         static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(c)) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(d)) << 24;
}
inline constexpr uint32_t kVP8Fourcc = MakeFourcc('V', 'P', '8', '0');

// Opens (creates or truncates) the file at `path` and writes a header with a
// frame count of 0. Returns nullptr for a container other than IVF, when the
// file cannot be opened or the writer cannot be allocated.
VpxVideoWriter* vpx_video_writer_open(const char* path, int container, const VpxVideoInfo* info);

// Writes one frame record. Returns 1 when the record header and the data were
// written in full (the frame is then counted), else 0 with errno from the
// failed write. A failed frame can leave part of its record in the file.
int vpx_video_writer_write_frame(VpxVideoWriter* writer, const uint8_t* buffer, size_t size,
                                 int64_t pts);

// Rewrites the header with the final frame count, closes the file and frees
// the writer. Returns 1 when the rewind, the header and the close all
// succeeded (every byte reached the file), else 0 with errno from the failed
// step; the writer is freed either way. Does nothing for nullptr (returns 1).
int vpx_video_writer_close(VpxVideoWriter* writer);

// Writes the 32-byte file header at the current position from the
// configuration's width, height and time base (offset 16 = time base
// denominator, offset 20 = time base numerator). False when not all of it
// was written.
bool ivf_write_file_header(FILE* outfile, const vpx_codec_enc_cfg_t* cfg, uint32_t fourcc,
                           int frame_count);

// Writes a 12-byte frame record header: size, then the 64-bit timestamp as its
// low and then its high 32 bits. False when not all of it was written.
bool ivf_write_frame_header(FILE* outfile, int64_t pts, size_t frame_size);

}  // namespace pndw
