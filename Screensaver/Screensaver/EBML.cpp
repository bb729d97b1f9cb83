#include "EBML.h"

namespace pndw_videoplayer {

void EBML::Write(std::ostream& stream, std::uint64_t id, const Bytes& data) {
    const Bytes codedId = VectorizeAndCodeInteger(id);
    const Bytes codedSize = VectorizeAndCodeInteger(data.size());
    stream.write(reinterpret_cast<const char*>(codedId.data()), static_cast<std::streamsize>(codedId.size()));
    stream.write(reinterpret_cast<const char*>(codedSize.data()), static_cast<std::streamsize>(codedSize.size()));
    stream.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

EBML::Bytes EBML::VectorizeAndCodeInteger(std::uint64_t value) {
    const std::uint32_t byteCount = GetNumberOfBytesInInteger(value);
    return VectorizeInteger(CodeInteger(value, byteCount), byteCount);
}

std::uint32_t EBML::GetNumberOfBytesInInteger(std::uint64_t value) {
    // RFC 8794 4.4: a VINT of length n carries 7n value bits; the all-ones
    // value is reserved, so the largest value is 2^(7n) - 2.
    for (std::uint32_t n = 1; n <= 8; ++n) {
        if (value <= (std::uint64_t{1} << (7 * n)) - 2) {
            return n;
        }
    }
    return 0;
}

std::uint64_t EBML::CodeInteger(std::uint64_t value, std::uint32_t byteCount) {
    if (byteCount == 0 || byteCount > 8) {
        return value;
    }
    // RFC 8794 4.1: VINT_MARKER, the bit just above the 7n data bits.
    return value | (std::uint64_t{1} << (7 * byteCount));
}

EBML::Bytes EBML::VectorizeInteger(std::uint64_t value, std::uint32_t byteCount) {
    Bytes bytes(byteCount);
    for (std::uint32_t i = 0; i < byteCount; ++i) {
        const std::uint32_t shift = 8 * (byteCount - 1 - i);
        bytes[i] = shift < 64 ? static_cast<std::uint8_t>(value >> shift) : 0;
    }
    return bytes;
}

EBML::Bytes EBML::VectorizeInteger(std::uint64_t value) {
    return VectorizeInteger(value, GetNumberOfBytesInInteger(value));
}

} // namespace pndw_videoplayer
