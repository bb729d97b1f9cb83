/*
 * Tests the EBML coder used for settings and the raw .scr footer. Each number gets a length class,
 * the byte count it needs. That class drives two codings: the variable-length form used for ids
 * and sizes, and the plain big-endian data of a number element. Every Write overload emits the id,
 * then the coded data size, then the data. The tests cover numbers, booleans, raw bytes and
 * zero-terminated text, and check which overload a given argument type selects.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "EBML.h"
#include "SettingsIds.h"

namespace {

using pndw_videoplayer::EBML;
using pndw_videoplayer::SettingsIds;
using Bytes = std::vector<std::uint8_t>;

// Turns the ostringstream output into bytes so it can be compared with the expected vectors.
Bytes BytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// An id enumeration other than SettingsIds, as the raw .scr footer has.
enum class OtherIds : std::uint64_t { Present = 244 };

// One boundary value seen three ways. For example 127 has class 2, so it is coded as 0x40 0x7F
// (the marker bit 0x4000 ORed in) and its number data is 0x00 0x7F.
struct NumberCase {
    std::uint64_t value;
    std::uint32_t lengthClass;
    Bytes coded;      // variable-length number (ids and sizes)
    Bytes numberData; // data bytes of a number element
};

// gtest finds this by argument-dependent lookup and prints the value in failure messages instead
// of a raw byte dump.
void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << "value_" << c.value;
}

class LengthClassTable : public testing::TestWithParam<NumberCase> {};

TEST_P(LengthClassTable, CodesIdsSizesAndNumberData) {
    const NumberCase& c = GetParam();
    EXPECT_EQ(EBML::GetNumberOfBytesInInteger(c.value), c.lengthClass);
    EXPECT_EQ(EBML::VectorizeAndCodeInteger(c.value), c.coded);
    EXPECT_EQ(EBML::VectorizeInteger(c.value), c.numberData);

    // As a number element: id, data size (the data's length class), data.
    std::ostringstream out;
    // The AudioBufferSamples id codes to 0x40 0xA6, as the expected bytes below show.
    EBML::Write(out, SettingsIds::AudioBufferSamples, c.value);
    Bytes expected{0x40, 0xA6};
    // The data is never longer than eight bytes, so its size always fits one coded byte. Class 0
    // gives 0x80.
    expected.push_back(static_cast<std::uint8_t>(0x80 | c.numberData.size()));
    expected.insert(expected.end(), c.numberData.begin(), c.numberData.end());
    EXPECT_EQ(BytesOf(out.str()), expected);
}

constexpr std::uint64_t Pow2(unsigned n) {
    return std::uint64_t{1} << n;
}

// Class n holds values up to 2^(7n) - 2, so each pair here straddles a boundary: 126 and 127,
// 16382 and 16383, and so on.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, LengthClassTable,
    testing::Values(
        NumberCase{0, 1, {0x80}, {0x00}},
        NumberCase{126, 1, {0xFE}, {0x7E}},
        NumberCase{127, 2, {0x40, 0x7F}, {0x00, 0x7F}},
        NumberCase{163, 2, {0x40, 0xA3}, {0x00, 0xA3}},
        NumberCase{2048, 2, {0x48, 0x00}, {0x08, 0x00}},
        NumberCase{16382, 2, {0x7F, 0xFE}, {0x3F, 0xFE}},
        NumberCase{16383, 3, {0x20, 0x3F, 0xFF}, {0x00, 0x3F, 0xFF}},
        NumberCase{Pow2(21) - 2, 3, {0x3F, 0xFF, 0xFE}, {0x1F, 0xFF, 0xFE}},
        NumberCase{Pow2(21) - 1, 4, {0x10, 0x1F, 0xFF, 0xFF}, {0x00, 0x1F, 0xFF, 0xFF}},
        NumberCase{Pow2(28) - 1, 5, {0x08, 0x0F, 0xFF, 0xFF, 0xFF}, {0x00, 0x0F, 0xFF, 0xFF, 0xFF}},
        NumberCase{Pow2(35) - 1, 6, {0x04, 0x07, 0xFF, 0xFF, 0xFF, 0xFF}, {0x00, 0x07, 0xFF, 0xFF, 0xFF, 0xFF}},
        NumberCase{Pow2(42) - 1, 7, {0x02, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                   {0x00, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        NumberCase{Pow2(49) - 1, 8, {0x01, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                   {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        NumberCase{Pow2(56) - 2, 8, {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE},
                   {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
        // Above the eight-byte bound: nothing at all, and a number element
        // of size 0.
        NumberCase{Pow2(56) - 1, 0, {}, {}},
        NumberCase{UINT64_MAX, 0, {}, {}}));

// Class n ORs in the marker bit 1 << (7n): class 1 turns 5 into 0x85 and class 8 turns it into
// 2^56 | 5.
TEST(EBML, CodeIntegerLeavesClassZeroAndAboveEightUnchanged) {
    EXPECT_EQ(EBML::CodeInteger(5, 0), 5u);
    EXPECT_EQ(EBML::CodeInteger(5, 9), 5u);
    EXPECT_EQ(EBML::CodeInteger(5, 1), 0x85u);
    EXPECT_EQ(EBML::CodeInteger(5, 8), Pow2(56) | 5u);
}

// Keeps the low `count` bytes, most significant first: 0x123456 with a count of 2 gives 0x34 0x56.
TEST(EBML, VectorizeIntegerDropsBitsBeyondTheCount) {
    EXPECT_EQ(EBML::VectorizeInteger(0x123456, 2), (Bytes{0x34, 0x56}));
    EXPECT_EQ(EBML::VectorizeInteger(0x0102030405060708, 8),
              (Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}));
    EXPECT_EQ(EBML::VectorizeInteger(0xFF, 0), Bytes{});
}

// A plain integer id codes like an enum id: 244 becomes 0x40 0xF4, and the empty data gives a size
// byte of 0x80.
TEST(EBML, UntypedWriteCodesIdAndSize) {
    std::ostringstream out;
    EBML::Write(out, 244, Bytes{});
    EBML::Write(out, 193, Bytes{0xAB, 0xCD});
    EXPECT_EQ(BytesOf(out.str()), (Bytes{0x40, 0xF4, 0x80, 0x40, 0xC1, 0x82, 0xAB, 0xCD}));
}

// The data is the text plus a zero byte, so the coded size is its length + 1. The empty string
// gives 0x81, and 200 characters give 201, coded as 0x40 0xC9.
TEST(EBML, TextElementsEndWithAZeroByte) {
    struct Case {
        std::string text;
        Bytes header; // id and coded size
    };
    const Case cases[] = {
        {"", {0x40, 0xA5, 0x81}},
        {"C:\\x", {0x40, 0xA5, 0x85}},
        {std::string(125, 'a'), {0x40, 0xA5, 0xFE}},
        // 126 + 1 = 127 bytes of data: the size needs two bytes.
        {std::string(126, 'a'), {0x40, 0xA5, 0x40, 0x7F}},
        {std::string(200, 'p'), {0x40, 0xA5, 0x40, 0xC9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        std::ostringstream out;
        EBML::Write(out, SettingsIds::AudioFilePath, c.text);
        Bytes expected = c.header;
        expected.insert(expected.end(), c.text.begin(), c.text.end());
        expected.push_back(0x00);
        EXPECT_EQ(BytesOf(out.str()), expected);
    }
}

// A boolean writes one data byte, 1 or 0. The literal "ab" becomes three bytes of text, including
// the terminator.
TEST(EBML, OverloadsPickTheCodingByArgumentType) {
    std::ostringstream out;
    EBML::Write(out, OtherIds::Present, true);
    EBML::Write(out, OtherIds::Present, false);
    // An int is a number, not a boolean: 2 stays 2.
    EBML::Write(out, OtherIds::Present, 2);
    // A string literal is text, not a boolean.
    EBML::Write(out, OtherIds::Present, "ab");
    EXPECT_EQ(BytesOf(out.str()), (Bytes{0x40, 0xF4, 0x81, 0x01,   //
                                         0x40, 0xF4, 0x81, 0x00,   //
                                         0x40, 0xF4, 0x81, 0x02,   //
                                         0x40, 0xF4, 0x83, 'a', 'b', 0x00}));
}

} // namespace
