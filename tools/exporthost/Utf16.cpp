/*
 * Converts texts between UTF-8 and the NUL-terminated UTF-16 of the plug-in interface. ToUtf8
 * measures the text with BoundedLength, then FromUnits joins surrogate pairs and hands each code
 * point to AppendUtf8. ToUtf16 decodes UTF-8 by its lead byte and writes surrogate pairs above
 * U+FFFF. Malformed input on either side becomes U+FFFD and does not fail. CopyToBuffer writes
 * into a caller-owned buffer and refuses any text that does not fit with its NUL.
 */
#include "exporthost/Utf16.h"

#include <cstring>

namespace exporthost {

namespace {

// Picks 1 to 4 bytes by range. For example, U+00E9 is below 0x800, so it becomes 0xC0|0x03 and
// 0x80|0x29, which is C3 A9. The callers in this file pass only values up to 0x10FFFF.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string FromUnits(const char16_t* text, size_t length)
{
    std::string out;
    // This is a lower bound only: every unit yields at least one byte.
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        char32_t unit = text[i];
        // A high surrogate followed by a low one forms one code point. For example, D83D DE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            char32_t low = text[++i];
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (unit >= 0xD800 && unit < 0xE000) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

}  // namespace

size_t BoundedLength(const PrUTF16Char* text, size_t maxUnits)
{
    size_t n = 0;
    // Stops at maxUnits even without a NUL, so the text need not be terminated inside the buffer.
    while (n < maxUnits && text[n] != 0)
        ++n;
    return n;
}

std::string ToUtf8(const PrUTF16Char* text, size_t maxUnits)
{
    // A null pointer yields an empty string, not an error.
    if (text == nullptr)
        return {};
    return FromUnits(text, BoundedLength(text, maxUnits));
}

std::string ToUtf8(const std::u16string& text) { return FromUnits(text.data(), text.size()); }

std::u16string ToUtf16(const std::string& text)
{
    std::u16string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        char32_t cp = 0xFFFD;
        size_t extra = 0;
        // A stray continuation byte (10xxxxxx) or a byte of 0xF8 and above matches no branch. It
        // keeps extra 0 and cp 0xFFFD, so ok becomes false below.
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        }
        bool ok = (c < 0x80) || extra > 0;
        for (size_t k = 1; ok && k <= extra; ++k) {
            if (i + k >= n || (s[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // On any bad sequence only the lead byte is consumed, so the next byte is decoded afresh.
        // Surrogate code points and values above U+10FFFF also become U+FFFD.
        if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
            out += u'\uFFFD';
            i += 1;
            continue;
        }
        i += extra + 1;
        // For example, U+1F600 minus 0x10000 is 0xF600. That splits into D800 + 0x3D = D83D and
        // DC00 + 0x200 = DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

bool CopyToBuffer(const std::u16string& text, PrUTF16Char* buffer, size_t units)
{
    if (buffer == nullptr || units == 0)
        return false;
    // The NUL needs its own unit, so a 5-unit text needs units of at least 6.
    if (text.size() + 1 > units) {
        // Leaves an empty string, so a caller that reads the buffer after a false sees no partial
        // text.
        buffer[0] = 0;
        return false;
    }
    std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
    buffer[text.size()] = 0;
    return true;
}

}  // namespace exporthost
