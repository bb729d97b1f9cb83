/*
 * Converts text between the host's UTF-16 buffers, wide strings and UTF-8 std::string, and copies
 * C strings with truncation. Decoding of UTF-8 and UTF-16 is strict and throws std::range_error on
 * malformed input. Encoding wide strings instead replaces non-characters with U+FFFD. Fixed-size
 * host buffers are filled through CopyIntoBuffer, which cuts long text at exStringLength - 1 units
 * and always terminates it.
 */
#include "SDK_Exporter.h"

#include <stdexcept>

// The host string conversions live apart from the entry point so that code
// using them (encoders, packaging) does not pull the whole selector dispatch
// into its link.

namespace {

// Code points from U+10000 become a surrogate pair. For example, U+1F600 minus 0x10000 is 0xF600;
// its top ten bits give 0xD800 + 0x3D = 0xD83D and its low ten bits give 0xDC00 + 0x200 = 0xDE00.
// Both callers pass only code points up to 0x10FFFF.
void AppendUTF16(std::u16string& out, char32_t codePoint)
{
    if (codePoint >= 0x10000) {
        codePoint -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (codePoint >> 10));
        out += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
    } else {
        out += static_cast<char16_t>(codePoint);
    }
}

// Emits one to four bytes according to the range. For example, U+00E9 takes the two-byte form:
// 0xC0 | 0x03 = 0xC3, then 0x80 | 0x29 = 0xA9.
void AppendUTF8(std::string& out, char32_t codePoint)
{
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Copies units into a host buffer of exStringLength units with its NUL,
// cutting a text that does not fit before a split surrogate pair.
void CopyIntoBuffer(const std::u16string& units, PrUTF16Char* destination)
{
    size_t count = units.size();
    if (count > exStringLength - 1) {
        count = exStringLength - 1;
        // A high surrogate in the last kept slot would be left without its low half, so it is
        // dropped and the text ends one unit shorter.
        if (units[count - 1] >= 0xD800 && units[count - 1] <= 0xDBFF)
            --count;
    }
    units.copy(destination, count);
    destination[count] = 0;
}

} // namespace

// Copies at most size - 1 characters and always terminates when size is nonzero. A null source
// yields an empty string; a null destination or a zero size writes nothing.
void safeStrCpy(char* destination, size_t size, const char* source)
{
    if (!destination || size == 0)
        return;
    size_t count = 0;
    if (source)
        for (; count + 1 < size && source[count] != '\0'; ++count)
            destination[count] = source[count];
    destination[count] = '\0';
}

std::u16string WideToUTF16(std::wstring_view text)
{
    std::u16string out;
    out.reserve(text.size());
    // Where wide strings are UTF-16 already (Windows), the units pass as they
    // are: a surrogate pair is one character there.
    if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
        for (wchar_t c : text)
            out += static_cast<char16_t>(c);
        return out;
    }
    for (wchar_t c : text) {
        const auto codePoint = static_cast<char32_t>(c);
        // Not a character: keep it visible rather than producing invalid UTF-16.
        AppendUTF16(out, (codePoint > 0x10FFFF || IsSurrogate(codePoint)) ? U'\uFFFD' : codePoint);
    }
    return out;
}

std::u16string UTF8ToUTF16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    auto fail = [] { throw std::range_error("Invalid UTF-8 text"); };
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t codePoint = 0;
        if (lead < 0x80) {
            codePoint = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            codePoint = lead & 0x07;
        } else {
            fail();
        }
        // There must be `extra` bytes after the lead. For example, a lone 0xC3 at the end has i +
        // 1 == size and fails.
        if (i + static_cast<size_t>(extra) >= text.size())
            fail();
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                fail();
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // The smallest code point each sequence length may encode, so overlong forms fail. For
        // example, 0xC0 0x80 decodes to 0, which is below 0x80 for a two-byte sequence.
        static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (codePoint < kMinimum[extra] || codePoint > 0x10FFFF || IsSurrogate(codePoint))
            fail();
        AppendUTF16(out, codePoint);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

void copyConvertStringLiteralIntoUTF16(const wchar_t* literal, PrUTF16Char* destination)
{
    CopyIntoBuffer(WideToUTF16(literal ? literal : L""), destination);
}

PrUTF16Buffer ToPrUTF16(const wchar_t* literal)
{
    // Zero-initialized, so every unit after the copied text is zero too; a null literal yields an
    // empty string.
    PrUTF16Buffer buffer{};
    copyConvertStringLiteralIntoUTF16(literal, buffer.data());
    return buffer;
}

std::string FromPrUTF16(const PrUTF16Char* text)
{
    std::string out;
    if (!text)
        return out;
    for (size_t i = 0; text[i] != 0; ++i) {
        char32_t unit = text[i];
        // A high surrogate at the end reads the terminating zero as its partner, which fails the
        // range check, so the loop never reads past the terminator.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const char32_t low = text[i + 1];
            if (low < 0xDC00 || low > 0xDFFF)
                throw std::range_error("Invalid UTF-16 text: unpaired surrogate at unit " + std::to_string(i));
            // For example, 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the
            // low unit is then skipped.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            throw std::range_error("Invalid UTF-16 text: unpaired surrogate at unit " + std::to_string(i));
        }
        AppendUTF8(out, unit);
    }
    return out;
}
