#pragma once
// Writes the Ogg Opus audio file of a screen saver (framing per RFC 7845, with
// the departures noted below). libogg builds the pages (headers, sequence
// numbers, checksums); this class decides what goes into them:
//   page 1: the identification header "OpusHead" alone (beginning of stream);
//   page 2: the comment header "OpusTags";
//   then one audio packet per page, the last one flagged end of stream.
// Granule positions count the samples per channel handed in, from 0, without
// adding the pre-skip: the engine's reader expects this.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <ogg/ogg.h>

#include "StreamInfo.h"

namespace pndw {

class OggWriter {
 public:
  // Opens (truncates) the file at `path`, draws the stream's serial number
  // and writes both header pages. Throws std::runtime_error on failure.
  OggWriter(const std::string& path, const StreamInfo& info, uint32_t preSkip);
  ~OggWriter();
  OggWriter(const OggWriter&) = delete;
  OggWriter& operator=(const OggWriter&) = delete;

  // Adds one encoded audio packet holding `samples` samples per channel and
  // writes its page. `last` marks the end of the stream. A write the file
  // does not take (a full disk) throws std::runtime_error naming the file
  // and the system's reason.
  void WriteSamples(const unsigned char* packet, long bytes, uint32_t samples, bool last);

  // Writes what is left, closes the file and checks that every byte reached
  // it; throws as WriteSamples does. The destructor closes quietly when this
  // was not called (an export that already failed).
  void Close();

  // Fills `out` (at least 27 bytes) with the identification header and
  // returns its length: 19 bytes, or 27 with more than two channels (mapping
  // family 1 with the stream counts and the six mapping bytes).
  static int CreateOGGIDHeader(unsigned char* out, const StreamInfo& info, uint32_t preSkip);
  // Fills the 24 bytes of the comment header: "OpusTags", vendor length 8,
  // vendor "PNDWOgg!", no user comments.
  static void CreateOggCommentHeader(unsigned char* out);

  static void set_le16(unsigned char* buffer, size_t offset, uint16_t value);
  static void set_le32(unsigned char* buffer, size_t offset, uint32_t value);

  static constexpr int kCommentHeaderSize = 24;
  static constexpr int kMaxIDHeaderSize = 27;

 private:
  void WriteOggHeaders(const StreamInfo& info, uint32_t preSkip);
  ogg_packet CreateOGGHeaderPacket(unsigned char* data, long bytes);
  ogg_packet CreateOggCommentPacket(unsigned char* data, long bytes);
  ogg_packet CreateHeaderPacket(unsigned char* data, long bytes, bool beginningOfStream);
  // Writes every page libogg is ready to hand out, forcing partial pages.
  // False when the file did not take them.
  bool FlushPages();
  [[noreturn]] void ThrowWriteFailure() const;

  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  std::string path_;
  // Opened close-on-exec (OpenUtf8File): held for the whole audio render, it
  // must not reach programs started meanwhile.
  std::unique_ptr<std::FILE, FileCloser> file_;
  uint32_t packetNumber_ = 0;
  ogg_stream_state stream_{};
  bool streamLive_ = false;
  uint32_t channels_ = 0;
  // 64-bit so a range beyond 2^32 samples (about 25 hours) does not wrap.
  uint64_t granulePosition_ = 0;
};

}  // namespace pndw
