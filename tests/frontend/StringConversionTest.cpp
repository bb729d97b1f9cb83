/*
 * Checks the string helpers from SDK_Exporter.h. Wide literals are copied into fixed host UTF-16
 * buffers, UTF-16 is converted to UTF-8, and UTF-8 is converted to UTF-16. The tests cover cutting
 * at the buffer size, surrogate pairs, and the range_error raised for malformed input.
 */
#include "SDK_Exporter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

TEST(StringConversion, LiteralIsWrittenWithItsNul)
{
    PrUTF16Char buffer[exStringLength];
    // Fills the buffer with '#' so any write past the terminator shows up.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    copyConvertStringLiteralIntoUTF16(L"Screen Saver", buffer);
    EXPECT_EQ(std::u16string(buffer), u"Screen Saver");
    // "Screen Saver" is 12 characters long, so the NUL lands at index 12 and index 13 keeps its
    // '#'.
    EXPECT_EQ(buffer[12], u'\0');
    EXPECT_EQ(buffer[13], u'#');  // nothing written past the NUL
}

TEST(StringConversion, CharactersOutsideTheBasicPlaneBecomeSurrogatePairs)
{
    const PrUTF16Buffer buffer = ToPrUTF16(L"a\U0001F600b\u00e9");
    EXPECT_EQ(std::u16string(buffer.data()), u"a\U0001F600b\u00e9");
    // U+1F600 minus 0x10000 is 0xF600; 0xD800 plus 0xF600>>10 (0x3D) gives 0xD83D, and 0xDC00 plus
    // the low ten bits (0x200) gives 0xDE00.
    EXPECT_EQ(buffer[1], 0xD83D);
    EXPECT_EQ(buffer[2], 0xDE00);
}

TEST(StringConversion, ALiteralLongerThanTheBufferIsCutAndTerminated)
{
    // The guard array sits right after the buffer, so any write beyond exStringLength units would
    // change its 'G's.
    struct Guarded {
        PrUTF16Char buffer[exStringLength];
        PrUTF16Char guard[8];
    } target;
    std::fill(std::begin(target.guard), std::end(target.guard), u'G');
    const std::wstring longText(400, L'x');
    copyConvertStringLiteralIntoUTF16(longText.c_str(), target.buffer);
    // The 400 characters are cut to exStringLength-1 units, leaving exactly one slot for the NUL.
    EXPECT_EQ(std::u16string(target.buffer).size(), exStringLength - 1u);
    EXPECT_TRUE(std::all_of(std::begin(target.guard), std::end(target.guard), [](char16_t c) { return c == u'G'; }));

    // The cut never leaves half a surrogate pair behind.
    std::wstring pairs(exStringLength - 2, L'y');
    // This gives exStringLength+2 units. The first pair would take the last two slots and leave no
    // room for the NUL, so both pairs are dropped whole and the text ends on a 'y'.
    pairs += L"\U0001F600\U0001F600";
    const PrUTF16Buffer cut = ToPrUTF16(pairs.c_str());
    const std::u16string kept(cut.data());
    EXPECT_EQ(kept.size(), exStringLength - 2u);
    EXPECT_EQ(kept.back(), u'y');
}

TEST(StringConversion, HostTextToUTF8)
{
    EXPECT_EQ(FromPrUTF16(u"/a/b/Clip.screensaver"), "/a/b/Clip.screensaver");
    EXPECT_EQ(FromPrUTF16(u"Zo\u00eb \u65e5\u672c \U0001F600"), "Zo\xc3\xab \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80");
    EXPECT_EQ(FromPrUTF16(u""), "");
    // A null pointer gives an empty result rather than failing.
    EXPECT_EQ(FromPrUTF16(nullptr), "");
}

TEST(StringConversion, UnpairedSurrogatesAreRefused)
{
    const char16_t loneHigh[] = {u'a', 0xD83D, u'b', 0};
    const char16_t loneLow[] = {0xDE00, 0};
    const char16_t highAtEnd[] = {u'a', 0xD83D, 0};
    for (const char16_t* text : {loneHigh, loneLow, highAtEnd}) {
        // std::range_error derives from std::runtime_error, which is why the catch below receives
        // it.
        EXPECT_THROW(FromPrUTF16(text), std::range_error);
        // The export catches it as a runtime_error and shows its text.
        try {
            FromPrUTF16(text);
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("UTF-16"), std::string::npos);
        }
    }
}

TEST(StringConversion, UTF8ToUTF16)
{
    EXPECT_EQ(UTF8ToUTF16("1920x1080"), u"1920x1080");
    EXPECT_EQ(UTF8ToUTF16("\xc3\xab\xe6\x97\xa5\xf0\x9f\x98\x80"), u"\u00eb\u65e5\U0001F600");
    // The bad inputs are truncated two- and three-byte sequences, a lone continuation byte, an
    // overlong form, an encoded surrogate and a lead byte beyond the four-byte forms.
    for (const char* bad : {"\xc3", "\xe6\x97", "\x80", "\xc0\xaf", "\xed\xa0\x80", "\xf8\x88\x80\x80\x80"})
        EXPECT_THROW(UTF8ToUTF16(bad), std::range_error) << bad;
}
