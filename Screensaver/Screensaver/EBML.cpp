#include "EBML.h"

#include <algorithm>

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


namespace {

// Reads `count` bytes into `out` (which has room for them); bytes the stream
// does not hold read as 0. Gives how many were really there.
std::size_t ReadPadded(std::istream& stream, std::uint8_t* out, std::size_t count) {
    stream.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
    const std::size_t got = static_cast<std::size_t>(stream.gcount());
    std::fill(out + got, out + count, std::uint8_t{0});
    return got;
}

// Length of a variable-length number from its first byte: the position of the
// first set bit (RFC 8794 4.1, VINT_WIDTH + 1); 0 for a first byte of 0.
std::uint32_t VintLength(std::uint8_t first) {
    for (std::uint32_t length = 1; length <= 8; ++length) {
        if (first & (0x80u >> (length - 1))) {
            return length;
        }
    }
    return 0;
}

} // namespace

std::optional<std::uint64_t> EBML::ReadId(std::istream& stream) {
    const std::istream::int_type first = stream.get();
    if (first == std::istream::traits_type::eof()) {
        return std::nullopt;
    }
    const std::uint8_t byte = static_cast<std::uint8_t>(first);
    // Ids are at most four bytes long (RFC 8794 5, Element ID); a first byte
    // below 0x10 claims more and is read as three.
    std::uint32_t length = 3;
    if (byte >= 0x80) {
        length = 1;
    } else if (byte >= 0x40) {
        length = 2;
    } else if (byte >= 0x20) {
        length = 3;
    } else if (byte >= 0x10) {
        length = 4;
    }
    std::uint8_t bytes[4] = {byte, 0, 0, 0};
    ReadPadded(stream, bytes + 1, length - 1);
    return DecodeInteger(bytes, length);
}

std::optional<EBML::Element> EBML::ReadElement(std::istream& stream) {
    const std::optional<ElementHeader> header = ReadElementHeader(stream);
    if (!header) {
        return std::nullopt;
    }
    return Element{header->id, ReadElementData(stream, header->size)};
}

std::optional<EBML::ElementHeader> EBML::ReadElementHeader(std::istream& stream) {
    const std::optional<std::uint64_t> id = ReadId(stream);
    if (!id) {
        return std::nullopt;
    }

    std::uint8_t sizeBytes[8] = {};
    ReadPadded(stream, sizeBytes, 1);
    const std::uint32_t sizeLength = VintLength(sizeBytes[0]);
    if (sizeLength == 0) {
        return std::nullopt; // no valid size: reading ends here
    }
    ReadPadded(stream, sizeBytes + 1, sizeLength - 1);
    return ElementHeader{*id, DecodeInteger(sizeBytes, sizeLength)};
}

EBML::Bytes EBML::ReadElementData(std::istream& stream, std::uint64_t size) {
    // The data grows only by what the stream really gives, a chunk at a
    // time, so a size of up to 2^56 - 1 in a short file costs nothing.
    Bytes data;
    std::uint64_t remaining = size;
    constexpr std::uint64_t chunk = 64 * 1024;
    while (remaining > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min(remaining, chunk));
        const std::size_t old = data.size();
        data.resize(old + want);
        stream.read(reinterpret_cast<char*>(data.data() + old), static_cast<std::streamsize>(want));
        const std::size_t got = static_cast<std::size_t>(stream.gcount());
        data.resize(old + got);
        remaining -= got;
        if (got < want) {
            break;
        }
    }
    // The stream ended inside the element: its missing bytes read as 0. Eight
    // of them are enough for every reading to come out as with all of them
    // (a boolean looks at the first byte, a text stops at the first NUL, a
    // number keeps the last eight bytes).
    data.resize(data.size() + static_cast<std::size_t>(std::min<std::uint64_t>(remaining, 8)));
    return data;
}

std::uint64_t EBML::DecodeInteger(const std::uint8_t* bytes, std::uint32_t byteCount) {
    std::uint64_t value = 0;
    for (std::uint32_t i = 0; i < byteCount; ++i) {
        value = (value << 8) | bytes[i];
    }
    // RFC 8794 4.1: a length of n bytes carries 7n value bits below the marker.
    if (byteCount >= 1 && byteCount <= 8) {
        value &= (std::uint64_t{1} << (7 * byteCount)) - 1;
    }
    return value;
}

std::uint64_t EBML::DevectorizeInteger(const Bytes& bytes) {
    std::uint64_t value = 0;
    for (const std::uint8_t byte : bytes) {
        value = (value << 8) | byte;
    }
    return value;
}

} // namespace pndw_videoplayer
