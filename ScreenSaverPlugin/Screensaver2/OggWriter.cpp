/*
 * Writes an Ogg Opus file through libogg. The constructor opens the file, starts a stream with a
 * random serial number, adds the identification and comment header packets and flushes them to
 * disk. Each WriteSamples call adds one audio packet and flushes it at once. Close drains and
 * clears the stream, closes the file and reports any write failure. The packet counter runs across
 * header and audio packets alike, and streamLive_ records whether stream_ still needs
 * ogg_stream_clear; the constructor's failure path, the destructor and Close each check it.
 */
#include "OggWriter.h"

#include "Utf8File.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>

namespace pndw {
namespace {

constexpr char kInternal[] = "This is an internal error, contact support";

// The serial number of a new stream: uniform over 0..4096, from one generator
// seeded once from the system's random device.
int DrawSerialNumber() {
  static std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> draw(0, 4096);
  return draw(generator);
}

std::string PacketFailure(const char* what, const ogg_packet& p) {
  return std::string(what) + kInternal + "\n\tPacket " + (p.packet != nullptr ? "1" : "0") +
         "\n\tBytes: " + std::to_string(p.bytes) + "\n\tb_o_s: " + std::to_string(p.b_o_s) +
         "\n\tpacketno: " + std::to_string(p.packetno) + "\n\te_o_s: " + std::to_string(p.e_o_s) +
         "\n\tgranule positions: " + std::to_string(p.granulepos);
}

}  // namespace

// Little-endian, low byte first: 312 (0x0138) is stored as 0x38 then 0x01.
void OggWriter::set_le16(unsigned char* buffer, size_t offset, uint16_t value) {
  buffer[offset] = static_cast<unsigned char>(value);
  buffer[offset + 1] = static_cast<unsigned char>(value >> 8);
}

void OggWriter::set_le32(unsigned char* buffer, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) buffer[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

OggWriter::OggWriter(const std::string& path, const StreamInfo& info, uint32_t preSkip)
    : path_(path),
      file_(OpenUtf8File(path.c_str(), "wb")),
      channels_(info.channels) {
  if (file_ == nullptr) {
    throw std::runtime_error(
        "Couldn't open the output file: " + path +
        "\n\tPerhaps it is an invalid pathname, or the file exists and is already in use"
        "\n\tTry renaming your output file or closing all other programs");
  }
  // streamLive_ is set only after a successful init, so a failure here leaves no stream to clear.
  if (ogg_stream_init(&stream_, DrawSerialNumber()) != 0) {
    throw std::runtime_error(std::string("Error couldn't initiale the ogg stream") + kInternal);
  }
  streamLive_ = true;
  try {
    WriteOggHeaders(info, preSkip);
  } catch (...) {
    ogg_stream_clear(&stream_);
    throw;
  }
}

// Reached without Close, for instance after a failed export: the flush result is dropped and
// file_'s deleter closes the file. After Close, streamLive_ is false and file_ holds nothing.
OggWriter::~OggWriter() {
  if (streamLive_) {
    FlushPages();
    ogg_stream_clear(&stream_);
  }
}

void OggWriter::Close() {
  const bool flushed = !streamLive_ || FlushPages();
  if (streamLive_) {
    ogg_stream_clear(&stream_);
    streamLive_ = false;
  }
  errno = 0;
  // release() hands the handle to fclose, so the deleter does not close it a second time. The file
  // is closed even when the flush failed.
  const bool closed = std::fclose(file_.release()) == 0;
  if (!flushed || !closed) ThrowWriteFailure();
}

void OggWriter::ThrowWriteFailure() const {
  // EIO is reported when nothing set errno, for example a short write that left it at 0.
  const int error = errno != 0 ? errno : EIO;
  throw std::runtime_error("Couldn't write the audio file " + path_ + "\n\t" + std::strerror(error) +
                           "\n\tCheck that the disk has free space and retry the export.");
}

// The first 19 bytes are always the same fields: magic at 0, version 1 at 8, channel count at 9,
// pre-skip at 10, 48000 at 12, zero gain at 16 and the mapping family at 18. More than two
// channels switch to family 1 and append the stream counts and six mapping bytes, 27 bytes in all.
int OggWriter::CreateOGGIDHeader(unsigned char* out, const StreamInfo& info, uint32_t preSkip) {
  std::memcpy(out, "OpusHead", 8);
  out[8] = 1;
  out[9] = static_cast<unsigned char>(info.channels);
  set_le16(out, 10, static_cast<uint16_t>(preSkip));
  set_le32(out, 12, 48000);
  set_le16(out, 16, 0);
  if (info.channels <= 2) {
    out[18] = 0;
    return 19;
  }
  out[18] = 1;
  out[19] = static_cast<unsigned char>(info.streams);
  out[20] = static_cast<unsigned char>(info.coupledStreams);
  std::memcpy(out + 21, info.mapping.data(), 6);
  return 27;
}

// 8 magic bytes, a 4-byte vendor length, 8 vendor bytes and a 4-byte comment count of 0 make 24,
// which is kCommentHeaderSize.
void OggWriter::CreateOggCommentHeader(unsigned char* out) {
  std::memcpy(out, "OpusTags", 8);
  set_le32(out, 8, 8);
  std::memcpy(out + 12, "PNDWOgg!", 8);
  set_le32(out, 20, 0);
}

ogg_packet OggWriter::CreateOGGHeaderPacket(unsigned char* data, long bytes) {
  return CreateHeaderPacket(data, bytes, /*beginningOfStream=*/true);
}

ogg_packet OggWriter::CreateOggCommentPacket(unsigned char* data, long bytes) {
  return CreateHeaderPacket(data, bytes, /*beginningOfStream=*/false);
}

// Both header packets sit at granule position 0 and take the next packet number.
ogg_packet OggWriter::CreateHeaderPacket(unsigned char* data, long bytes, bool beginningOfStream) {
  ogg_packet p{};
  p.packet = data;
  p.bytes = bytes;
  p.b_o_s = beginningOfStream ? 1 : 0;
  p.e_o_s = 0;
  p.granulepos = 0;
  // The post-increment numbers the identification packet 0, the comment packet 1 and the first
  // audio packet 2.
  p.packetno = packetNumber_++;
  return p;
}

void OggWriter::WriteOggHeaders(const StreamInfo& info, uint32_t preSkip) {
  unsigned char id[kMaxIDHeaderSize];
  const int idBytes = CreateOGGIDHeader(id, info, preSkip);
  ogg_packet idPacket = CreateOGGHeaderPacket(id, idBytes);
  if (ogg_stream_packetin(&stream_, &idPacket) != 0) {
    throw std::runtime_error(
        PacketFailure("Error couldn't add identification packet to ogg stream", idPacket));
  }
  unsigned char comment[kCommentHeaderSize];
  CreateOggCommentHeader(comment);
  ogg_packet commentPacket = CreateOggCommentPacket(comment, kCommentHeaderSize);
  if (ogg_stream_packetin(&stream_, &commentPacket) != 0) {
    throw std::runtime_error(
        PacketFailure("Error couldn't add Comment packet to ogg stream", commentPacket));
  }
  // Flushed before any audio, so the header packets get pages of their own.
  if (!FlushPages()) ThrowWriteFailure();
}

void OggWriter::WriteSamples(const unsigned char* packet, long bytes, uint32_t samples, bool last) {
  // The count is cumulative: two packets of 960 samples get granule positions 960 and 1920.
  granulePosition_ += samples;
  ogg_packet p{};
  // libogg copies the body and never writes through this pointer.
  p.packet = const_cast<unsigned char*>(packet);
  p.bytes = bytes;
  p.b_o_s = 0;
  p.e_o_s = last ? 1 : 0;
  p.granulepos = static_cast<ogg_int64_t>(granulePosition_);
  p.packetno = packetNumber_++;
  ogg_stream_packetin(&stream_, &p);
  if (!FlushPages()) ThrowWriteFailure();
}

bool OggWriter::FlushPages() {
  ogg_page page;
  errno = 0;
  bool written = true;
  // Every pending page is pulled out even after a failed write, so libogg's buffer is emptied.
  // errno was cleared above, so a failure here is the one reported.
  while (ogg_stream_flush(&stream_, &page) != 0) {
    // After a write the file did not take, the rest is not tried.
    written = written &&
              std::fwrite(page.header, 1, static_cast<size_t>(page.header_len), file_.get()) ==
                  static_cast<size_t>(page.header_len) &&
              std::fwrite(page.body, 1, static_cast<size_t>(page.body_len), file_.get()) ==
                  static_cast<size_t>(page.body_len);
  }
  // ferror is sticky, so an error from any earlier write on this file also makes the result false.
  return written && std::ferror(file_.get()) == 0;
}

}  // namespace pndw
