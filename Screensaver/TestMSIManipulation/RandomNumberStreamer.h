#pragma once

#include <cstdint>
#include <ostream>

namespace pndw_msiManipulation {

// A run of random digits that is produced by writing the object to a stream.
// Each digit is drawn uniformly, either from 0 to 15 or from 8 to 11 (the
// range of a version-4 GUID's variant digit), and written with the stream's
// own integer formatting: with std::hex and std::uppercase set, every number
// is one hex digit. Every write seeds a fresh std::mt19937 from
// std::random_device, so two writes of the same object give different digits.
class RandomNumberStreamer {
public:
    // `count` digits from 0 to 15.
    static RandomNumberStreamer Generate0FNumbers(std::uint32_t count);
    // `count` digits from 8 to 11.
    static RandomNumberStreamer Generate8bNumbers(std::uint32_t count);

    friend std::ostream& operator<<(std::ostream& stream, const RandomNumberStreamer& numbers);

private:
    RandomNumberStreamer(bool fullRange, std::uint32_t count);

    bool fullRange; // true: 0 to 15; false: 8 to 11
    std::uint32_t count;
};

} // namespace pndw_msiManipulation
