#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "RandomNumberStreamer.h"

namespace {

using pndw_msiManipulation::RandomNumberStreamer;

std::string Hex(const RandomNumberStreamer& numbers) {
    std::ostringstream out;
    out << std::hex << std::uppercase << numbers;
    return out.str();
}

TEST(RandomNumberStreamer, DrawsCountDigitsFromItsRange) {
    struct Case {
        RandomNumberStreamer numbers;
        std::size_t count;
        std::string range;
    };
    const Case cases[] = {
        {RandomNumberStreamer::Generate0FNumbers(0), 0, ""},
        {RandomNumberStreamer::Generate0FNumbers(8), 8, "0123456789ABCDEF"},
        {RandomNumberStreamer::Generate0FNumbers(4096), 4096, "0123456789ABCDEF"},
        {RandomNumberStreamer::Generate8bNumbers(1), 1, "89AB"},
        {RandomNumberStreamer::Generate8bNumbers(1024), 1024, "89AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const std::string digits = Hex(c.numbers);
        ASSERT_EQ(digits.size(), c.count);
        EXPECT_EQ(digits.find_first_not_of(c.range), std::string::npos) << digits;
        // With this many draws every digit of the range turns up.
        if (c.count >= 1024) {
            EXPECT_EQ(std::set<char>(digits.begin(), digits.end()).size(), c.range.size());
        }
    }
}

TEST(RandomNumberStreamer, EveryWriteIsSeededAfresh) {
    const RandomNumberStreamer numbers = RandomNumberStreamer::Generate0FNumbers(32);
    EXPECT_NE(Hex(numbers), Hex(numbers));
}

TEST(RandomNumberStreamer, UsesTheStreamsIntegerFormatting) {
    // In decimal, the variant digits 10 and 11 take two characters.
    std::ostringstream out;
    out << RandomNumberStreamer::Generate8bNumbers(200);
    const std::string text = out.str();
    EXPECT_GT(text.size(), 200u);
    EXPECT_EQ(text.find_first_not_of("01891"), std::string::npos) << text;
}

} // namespace
