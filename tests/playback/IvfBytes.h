#pragma once
// IVF files byte by byte, for tests that hand the reader exactly the bytes a
// damaged or hostile file would hold: little-endian numbers, the 32-byte file
// header and the 12-byte frame record (the layout libvpx's ivfenc writes).

#include <cstdint>
#include <string>

namespace ivfbytes {

inline std::string Le16(unsigned v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }
inline std::string Le32(std::uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
inline std::string Le64(std::uint64_t v) {
    return Le32(static_cast<std::uint32_t>(v)) + Le32(static_cast<std::uint32_t>(v >> 32));
}

inline std::string Header(const std::string& signature = "DKIF", unsigned version = 0, const std::string& fourcc = "VP80",
                          unsigned width = 64, unsigned height = 48, std::uint32_t denominator = 1,
                          std::uint32_t numerator = 25, std::uint64_t frames = 3) {
    return signature + Le16(version) + Le16(32) + fourcc + Le16(width) + Le16(height) + Le32(denominator) +
           Le32(numerator) + Le64(frames);
}

inline std::string FrameRecord(std::uint32_t size, std::uint64_t timestamp, const std::string& data) {
    return Le32(size) + Le64(timestamp) + data;
}

}  // namespace ivfbytes
