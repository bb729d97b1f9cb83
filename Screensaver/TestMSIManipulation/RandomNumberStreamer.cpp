/*
 * The makers only record a range and a count; each write through operator<< draws the digits
 * afresh, one integer each, formatted by the stream's current flags.
 */
#include "RandomNumberStreamer.h"

#include <random>

namespace pndw_msiManipulation {

RandomNumberStreamer::RandomNumberStreamer(bool fullRange, std::uint32_t count)
    : fullRange(fullRange), count(count) {}

RandomNumberStreamer RandomNumberStreamer::Generate0FNumbers(std::uint32_t count) {
    return RandomNumberStreamer(true, count);
}

RandomNumberStreamer RandomNumberStreamer::Generate8bNumbers(std::uint32_t count) {
    return RandomNumberStreamer(false, count);
}

std::ostream& operator<<(std::ostream& stream, const RandomNumberStreamer& numbers) {
    std::random_device seed;
    std::mt19937 generator(seed());
    // Both bounds are inclusive, and a count of 0 writes nothing.
    std::uniform_int_distribution<int> digit(numbers.fullRange ? 0 : 8, numbers.fullRange ? 15 : 11);
    for (std::uint32_t i = 0; i < numbers.count; ++i) {
        stream << digit(generator);
    }
    return stream;
}

} // namespace pndw_msiManipulation
