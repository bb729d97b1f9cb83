/*
 * Writes IVF video files in three calls: vpx_video_writer_open creates the file with a header
 * whose frame count is 0, vpx_video_writer_write_frame appends a 12-byte record header plus data
 * and counts the frame only when both were written, and vpx_video_writer_close flushes, rewinds
 * and rewrites the header with that count before closing. The header comes from the writer's
 * VpxVideoInfo, packed into a libvpx configuration so one routine serves both header writes.
 */
#include "VpxVideoWriter.h"

#include "Utf8File.h"

#include <cerrno>
#include <new>

namespace pndw {
namespace {

// Only the low 16 bits are stored, low byte first: a width of 1920 (0x780) becomes 0x80, 0x07.
void PutLE16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Turns the video info into the configuration fields the header is made of.
bool write_header(FILE* file, const VpxVideoInfo& info, int frame_count) {
  // ivf_write_file_header reads only width, height and time base; the other fields stay zero.
  vpx_codec_enc_cfg_t cfg{};
  cfg.g_w = static_cast<unsigned int>(info.frame_width);
  cfg.g_h = static_cast<unsigned int>(info.frame_height);
  cfg.g_timebase.num = info.time_base_numerator;
  cfg.g_timebase.den = info.time_base_denominator;
  return ivf_write_file_header(file, &cfg, info.codec_fourcc, frame_count);
}

}  // namespace

bool ivf_write_file_header(FILE* outfile, const vpx_codec_enc_cfg_t* cfg, uint32_t fourcc,
                           int frame_count) {
  uint8_t header[32] = {'D', 'K', 'I', 'F'};
  PutLE16(header + 4, 0);
  PutLE16(header + 6, 32);
  PutLE32(header + 8, fourcc);
  PutLE16(header + 12, cfg->g_w);
  PutLE16(header + 14, cfg->g_h);
  PutLE32(header + 16, static_cast<uint32_t>(cfg->g_timebase.den));
  PutLE32(header + 20, static_cast<uint32_t>(cfg->g_timebase.num));
  PutLE32(header + 24, static_cast<uint32_t>(frame_count));
  PutLE32(header + 28, 0);
  return fwrite(header, 1, sizeof header, outfile) == sizeof header;
}

bool ivf_write_frame_header(FILE* outfile, int64_t pts, size_t frame_size) {
  uint8_t header[12];
  // The cast keeps the bit pattern, so pts 5 gives words 5 and 0, and a negative pts keeps its
  // two's-complement high word.
  const auto stamp = static_cast<uint64_t>(pts);
  PutLE32(header, static_cast<uint32_t>(frame_size));
  PutLE32(header + 4, static_cast<uint32_t>(stamp & 0xFFFFFFFFu));
  PutLE32(header + 8, static_cast<uint32_t>(stamp >> 32));
  return fwrite(header, 1, sizeof header, outfile) == sizeof header;
}

VpxVideoWriter* vpx_video_writer_open(const char* path, int container, const VpxVideoInfo* info) {
  if (container != kContainerIVF || info == nullptr) return nullptr;
  auto* writer = new (std::nothrow) VpxVideoWriter{*info, nullptr, 0};
  if (writer == nullptr) return nullptr;
  writer->file = pndw::OpenUtf8File(path, "wb");
  if (writer->file == nullptr) {
    delete writer;
    return nullptr;
  }
  // This header puts the first frame record at offset 32; close overwrites it in place.
  if (!write_header(writer->file, writer->info, 0)) {
    fclose(writer->file);
    delete writer;
    return nullptr;
  }
  return writer;
}

int vpx_video_writer_write_frame(VpxVideoWriter* writer, const uint8_t* buffer, size_t size,
                                 int64_t pts) {
  if (!ivf_write_frame_header(writer->file, pts, size)) return 0;
  if (fwrite(buffer, 1, size, writer->file) != size) return 0;
  ++writer->frame_count;
  return 1;
}

int vpx_video_writer_close(VpxVideoWriter* writer) {
  if (writer == nullptr) return 1;
  // Buffered bytes that a full disk refuses show up at the first flush, the
  // seek back; the header rewrite and the close are checked as well.
  bool ok = fflush(writer->file) == 0;
  // errno is taken right after the failing step because later calls may change it; it is restored
  // before returning, so the caller sees the first failure's cause.
  int error = ok ? 0 : errno;
  if (ok && fseek(writer->file, 0, SEEK_SET) != 0) {
    ok = false;
    error = errno;
  }
  if (ok && !write_header(writer->file, writer->info, static_cast<int>(writer->frame_count))) {
    ok = false;
    error = errno;
  }
  // fclose runs even after an earlier failure, so the handle is always released; its own error
  // counts only when nothing failed before.
  if (fclose(writer->file) != 0 && ok) {
    ok = false;
    error = errno;
  }
  delete writer;
  errno = error;
  return ok ? 1 : 0;
}

}  // namespace pndw
