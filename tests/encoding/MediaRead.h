// Readers the encoding tests use to look inside the files the encoders write:
// IVF records by hand (the layout is fixed byte for byte), Ogg pages through
// libogg's own page reader, and the WAV files a decoder makes of them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <ogg/ogg.h>

namespace encoding_test {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline uint32_t LE32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

struct IvfFile {
  uint16_t width = 0, height = 0;
  uint32_t offset16 = 0, offset20 = 0, headerCount = 0;
  struct Frame {
    uint64_t pts;
    Bytes data;
    // VP8: bit 0 of the first byte is 0 on a key frame.
    bool Key() const { return !data.empty() && (data[0] & 1) == 0; }
  };
  std::vector<Frame> frames;
  bool truncated = false;
};

inline IvfFile ReadIvf(const std::filesystem::path& path) {
  const Bytes b = ReadAll(path);
  IvfFile f;
  if (b.size() < 32) {
    f.truncated = true;
    return f;
  }
  f.width = static_cast<uint16_t>(b[12] | b[13] << 8);
  f.height = static_cast<uint16_t>(b[14] | b[15] << 8);
  f.offset16 = LE32(&b[16]);
  f.offset20 = LE32(&b[20]);
  f.headerCount = LE32(&b[24]);
  size_t at = 32;
  while (at < b.size()) {
    if (at + 12 > b.size()) {
      f.truncated = true;
      break;
    }
    const uint32_t size = LE32(&b[at]);
    const uint64_t pts = LE32(&b[at + 4]) | uint64_t{LE32(&b[at + 8])} << 32;
    at += 12;
    if (at + size > b.size()) {
      f.truncated = true;
      break;
    }
    f.frames.push_back({pts, Bytes(b.begin() + at, b.begin() + at + size)});
    at += size;
  }
  return f;
}

struct OggPage {
  bool bos, eos;
  int64_t granule;
  int serial;
  long sequence;
  std::vector<Bytes> packets;
};

inline std::vector<OggPage> ReadOggPages(const std::filesystem::path& path) {
  const Bytes data = ReadAll(path);
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(data.size()));
  std::copy(data.begin(), data.end(), buffer);
  ogg_sync_wrote(&sync, static_cast<long>(data.size()));
  std::vector<OggPage> pages;
  ogg_page page;
  ogg_stream_state stream;
  bool streamInit = false;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    if (!streamInit) {
      ogg_stream_init(&stream, ogg_page_serialno(&page));
      streamInit = true;
    }
    ogg_stream_pagein(&stream, &page);
    OggPage p{ogg_page_bos(&page) != 0, ogg_page_eos(&page) != 0, ogg_page_granulepos(&page),
              ogg_page_serialno(&page), ogg_page_pageno(&page), {}};
    ogg_packet packet;
    while (ogg_stream_packetout(&stream, &packet) == 1) {
      p.packets.emplace_back(packet.packet, packet.packet + packet.bytes);
    }
    pages.push_back(std::move(p));
  }
  if (streamInit) ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
  return pages;
}

// A WAV file of 16-bit samples as opusdec writes it (RIFF chunks, the
// format chunk plain or WAVE_FORMAT_EXTENSIBLE): its layout and its samples
// per channel, scaled to [-1, 1). `channels` is 0 when it is no such file.
struct WavFile {
  int channels = 0;
  uint32_t rate = 0;
  std::vector<std::vector<float>> samples;  // per channel
};

inline WavFile ReadWav(const std::filesystem::path& path) {
  const Bytes b = ReadAll(path);
  WavFile wav;
  if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
      std::string(b.begin() + 8, b.begin() + 12) != "WAVE") {
    return wav;
  }
  int channels = 0, bits = 0;
  for (size_t at = 12; at + 8 <= b.size();) {
    const std::string id(b.begin() + at, b.begin() + at + 4);
    const size_t size = std::min<size_t>(LE32(&b[at + 4]), b.size() - at - 8);
    const uint8_t* body = &b[at + 8];
    if (id == "fmt " && size >= 16) {
      channels = body[2] | body[3] << 8;
      wav.rate = LE32(body + 4);
      bits = body[14] | body[15] << 8;
    } else if (id == "data" && channels > 0 && bits == 16) {
      wav.samples.resize(channels);
      for (size_t i = 0; i + 2 * channels <= size; i += 2 * channels) {
        for (int ch = 0; ch < channels; ++ch) {
          const auto sample = static_cast<int16_t>(body[i + 2 * ch] | body[i + 2 * ch + 1] << 8);
          wav.samples[ch].push_back(static_cast<float>(sample) / 32768.0f);
        }
      }
      wav.channels = channels;
      return wav;
    }
    at += 8 + size + (size & 1);
  }
  return wav;
}

// A fresh folder per test, removed afterwards.
inline std::filesystem::path MakeTestDir(const std::string& prefix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "-" + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  auto dir = std::filesystem::temp_directory_path() /
             (prefix + "-" + std::to_string(getpid()) + "-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace encoding_test
