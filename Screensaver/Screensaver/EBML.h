#pragma once

// Writer and reader of the element coding shared by the settings file and the
// raw .scr footer. An element is its id as a variable-length number, the size of its
// data as a variable-length number, then the data. The variable-length
// numbers follow EBML (RFC 8794, section 4: VINT): the position of the first
// set bit of the first byte gives the length, the remaining bits hold the
// value. Lengths 1 to 8 are used; the all-ones value of each length, which
// RFC 8794 reserves, is never produced (class n holds 0 to 2^(7n) - 2).

#include <concepts>
#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

namespace pndw_videoplayer {

class EBML {
public:
    using Bytes = std::vector<std::uint8_t>;

    // Boolean element: one data byte, 0x01 or 0x00. Takes exactly a bool, so
    // neither a number nor a string literal can land here by conversion.
    template <typename Id, std::same_as<bool> Bool>
        requires std::is_enum_v<Id>
    static void Write(std::ostream& stream, Id id, Bool value) {
        Write(stream, static_cast<std::uint64_t>(id), Bytes{static_cast<std::uint8_t>(value ? 1 : 0)});
    }

    // Text element: the string's bytes and one 0x00 byte.
    template <typename Id>
        requires std::is_enum_v<Id>
    static void Write(std::ostream& stream, Id id, const std::string& value) {
        Bytes data(value.begin(), value.end());
        data.push_back(0);
        Write(stream, static_cast<std::uint64_t>(id), data);
    }

    // Number element: the value in as many bytes as its length class, most
    // significant first, without the marker bit. A value above the eight-byte
    // bound has no data bytes (size 0).
    template <typename Id>
        requires std::is_enum_v<Id>
    static void Write(std::ostream& stream, Id id, std::uint64_t value) {
        Write(stream, static_cast<std::uint64_t>(id), VectorizeInteger(value));
    }

    // Untyped element: coded id, coded data size, data; one stream write each.
    static void Write(std::ostream& stream, std::uint64_t id, const Bytes& data);

    // The bytes of the variable-length number of `value`; none when the value
    // is above the eight-byte bound (2^56 - 2).
    static Bytes VectorizeAndCodeInteger(std::uint64_t value);

    // Length class of `value`: the smallest n from 1 to 8 with
    // value <= 2^(7n) - 2, or 0 when there is none.
    static std::uint32_t GetNumberOfBytesInInteger(std::uint64_t value);

    // `value` with the marker bit 2^(7n) of length class n set; n of 0 or
    // above 8 gives the value unchanged.
    static std::uint64_t CodeInteger(std::uint64_t value, std::uint32_t byteCount);

    // The low `byteCount` bytes of `value`, most significant first; higher
    // bits are dropped.
    static Bytes VectorizeInteger(std::uint64_t value, std::uint32_t byteCount);
    // The same with the value's own length class as the count.
    static Bytes VectorizeInteger(std::uint64_t value);

    // One element as read: its id and its data bytes.
    struct Element {
        std::uint64_t id = 0;
        Bytes data;
    };

    // The next element of the stream, or none at the end of the stream (or
    // at a size that is no valid variable-length number). An element that
    // the stream ends inside is given with its missing bytes as 0. Memory is
    // bounded by the bytes the stream really holds: a size claiming more than
    // is there never becomes an allocation of that size.
    static std::optional<Element> ReadElement(std::istream& stream);

    // ReadElement in two steps, for a reader that judges an element by its
    // size before it takes its data in: the id and the data size as the file
    // states it (none where ReadElement gives none), then the data.
    struct ElementHeader {
        std::uint64_t id = 0;
        std::uint64_t size = 0;
    };
    static std::optional<ElementHeader> ReadElementHeader(std::istream& stream);
    static Bytes ReadElementData(std::istream& stream, std::uint64_t size);

    // The next id of the stream, or none at its end. Lengths of one to four
    // bytes from the first byte, as ids are coded; a first byte below 0x10
    // is taken as three bytes.
    static std::optional<std::uint64_t> ReadId(std::istream& stream);

    // `bytes` (1 to 8 of them) as an unsigned big-endian value with the
    // length marker bit of its length removed (RFC 8794 4.1, VINT_MARKER).
    static std::uint64_t DecodeInteger(const std::uint8_t* bytes, std::uint32_t byteCount);

    // `bytes` as an unsigned big-endian value in 64-bit arithmetic, no marker;
    // of more than eight bytes only the last eight count.
    static std::uint64_t DevectorizeInteger(const Bytes& bytes);
};

} // namespace pndw_videoplayer
