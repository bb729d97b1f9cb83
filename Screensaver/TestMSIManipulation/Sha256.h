#pragma once

// SHA-256 (FIPS 180-4) of a byte sequence fed in pieces: what the read-back
// of a saved installer compares a stream by, so that a stream of the right
// size but other content is caught without keeping the content itself (a
// video can be large, and the cabinet file is gone by then).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace pndw_msiManipulation {

class Sha256 {
public:
    Sha256();
    void Update(const void* data, std::size_t size);
    // The digest as 64 lower-case hex digits. Ends the computation: no
    // Update may follow.
    std::string HexDigest();

private:
    void Block(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state;
    std::array<std::uint8_t, 64> pending{};
    std::size_t pendingSize = 0;
    std::uint64_t totalSize = 0;
};

} // namespace pndw_msiManipulation
