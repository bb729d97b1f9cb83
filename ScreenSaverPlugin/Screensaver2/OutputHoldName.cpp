/*
 * Folds the case of UTF-8 names and derives hold file names from them. FoldedName walks the bytes
 * and decodes each well-formed multi-byte sequence with Decode. It maps the code point through
 * Folded and writes it back with Encode; ASCII and undecodable bytes are handled one byte at a
 * time. SameOutputName compares two folded names, and HoldFileNameOf hashes the folded name so
 * that names which fold alike share one file name.
 */
#include "OutputHoldName.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace pndw {
namespace {

// Code points first..last, every `stride`th, fold to themselves + delta.
struct CaseRun {
    char32_t first;
    char32_t last;
    int stride;
    // Signed: a negative delta moves the code point down. Folded adds it in 64-bit arithmetic.
    int delta;
};

// Made by scripts/case-table.py.
constexpr CaseRun kCaseRuns[] = {
// Unicode 14.0.0: 1455 code points in 206 runs.
    {0x00041, 0x0005A, 1, 32},
    {0x000B5, 0x000B5, 1, 775},
    {0x000C0, 0x000DE, 2, 32},
    {0x000C1, 0x000D5, 2, 32},
    {0x000D9, 0x000DD, 2, 32},
    {0x00100, 0x0012E, 2, 1},
    {0x00131, 0x00131, 1, -200},
    {0x00132, 0x00136, 2, 1},
    {0x00139, 0x00147, 2, 1},
    {0x0014A, 0x00176, 2, 1},
    {0x00178, 0x00178, 1, -121},
    {0x00179, 0x0017D, 2, 1},
    {0x0017F, 0x0017F, 1, -268},
    {0x00181, 0x00181, 1, 210},
    {0x00182, 0x00184, 2, 1},
    {0x00186, 0x00186, 1, 206},
    {0x00187, 0x00187, 1, 1},
    {0x00189, 0x0018A, 1, 205},
    {0x0018B, 0x0018B, 1, 1},
    {0x0018E, 0x0018E, 1, 79},
    {0x0018F, 0x0018F, 1, 202},
    {0x00190, 0x00190, 1, 203},
    {0x00191, 0x00191, 1, 1},
    {0x00193, 0x00193, 1, 205},
    {0x00194, 0x00194, 1, 207},
    {0x00196, 0x00196, 1, 211},
    {0x00197, 0x00197, 1, 209},
    {0x00198, 0x00198, 1, 1},
    {0x0019C, 0x0019C, 1, 211},
    {0x0019D, 0x0019D, 1, 213},
    {0x0019F, 0x0019F, 1, 214},
    {0x001A0, 0x001A4, 2, 1},
    {0x001A6, 0x001A6, 1, 218},
    {0x001A7, 0x001A7, 1, 1},
    {0x001A9, 0x001A9, 1, 218},
    {0x001AC, 0x001AC, 1, 1},
    {0x001AE, 0x001AE, 1, 218},
    {0x001AF, 0x001AF, 1, 1},
    {0x001B1, 0x001B2, 1, 217},
    {0x001B3, 0x001B5, 2, 1},
    {0x001B7, 0x001B7, 1, 219},
    {0x001B8, 0x001B8, 1, 1},
    {0x001BC, 0x001BC, 1, 1},
    {0x001C4, 0x001C4, 1, 2},
    {0x001C5, 0x001C5, 1, 1},
    {0x001C7, 0x001C7, 1, 2},
    {0x001C8, 0x001C8, 1, 1},
    {0x001CA, 0x001CA, 1, 2},
    {0x001CB, 0x001DB, 2, 1},
    {0x001DE, 0x001EE, 2, 1},
    {0x001F1, 0x001F1, 1, 2},
    {0x001F2, 0x001F4, 2, 1},
    {0x001F6, 0x001F6, 1, -97},
    {0x001F7, 0x001F7, 1, -56},
    {0x001F8, 0x0021E, 2, 1},
    {0x00220, 0x00220, 1, -130},
    {0x00222, 0x00232, 2, 1},
    {0x0023A, 0x0023A, 1, 10795},
    {0x0023B, 0x0023B, 1, 1},
    {0x0023D, 0x0023D, 1, -163},
    {0x0023E, 0x0023E, 1, 10792},
    {0x00241, 0x00241, 1, 1},
    {0x00243, 0x00243, 1, -195},
    {0x00244, 0x00244, 1, 69},
    {0x00245, 0x00245, 1, 71},
    {0x00246, 0x0024E, 2, 1},
    {0x00345, 0x00345, 1, 116},
    {0x00370, 0x00372, 2, 1},
    {0x00376, 0x00376, 1, 1},
    {0x0037F, 0x0037F, 1, 116},
    {0x00386, 0x00386, 1, 38},
    {0x00388, 0x0038A, 1, 37},
    {0x0038C, 0x0038C, 1, 64},
    {0x0038E, 0x0038F, 1, 63},
    {0x00391, 0x003AB, 2, 32},
    {0x00392, 0x003A0, 2, 32},
    {0x003A4, 0x003AA, 2, 32},
    {0x003C2, 0x003C2, 1, 1},
    {0x003CF, 0x003CF, 1, 8},
    {0x003D0, 0x003D0, 1, -30},
    {0x003D1, 0x003D1, 1, -25},
    {0x003D5, 0x003D5, 1, -15},
    {0x003D6, 0x003D6, 1, -22},
    {0x003D8, 0x003EE, 2, 1},
    {0x003F0, 0x003F0, 1, -54},
    {0x003F1, 0x003F1, 1, -48},
    {0x003F4, 0x003F4, 1, -60},
    {0x003F5, 0x003F5, 1, -64},
    {0x003F7, 0x003F7, 1, 1},
    {0x003F9, 0x003F9, 1, -7},
    {0x003FA, 0x003FA, 1, 1},
    {0x003FD, 0x003FF, 1, -130},
    {0x00400, 0x0040F, 1, 80},
    {0x00410, 0x0042F, 1, 32},
    {0x00460, 0x00480, 2, 1},
    {0x0048A, 0x004BE, 2, 1},
    {0x004C0, 0x004C0, 1, 15},
    {0x004C1, 0x004CD, 2, 1},
    {0x004D0, 0x0052E, 2, 1},
    {0x00531, 0x00556, 1, 48},
    {0x010A0, 0x010C5, 1, 7264},
    {0x010C7, 0x010C7, 1, 7264},
    {0x010CD, 0x010CD, 1, 7264},
    {0x013A0, 0x013EF, 1, 38864},
    {0x013F0, 0x013F5, 1, 8},
    {0x01C80, 0x01C80, 1, -6222},
    {0x01C81, 0x01C81, 1, -6221},
    {0x01C82, 0x01C82, 1, -6212},
    {0x01C83, 0x01C84, 1, -6210},
    {0x01C85, 0x01C85, 1, -6211},
    {0x01C86, 0x01C86, 1, -6204},
    {0x01C87, 0x01C87, 1, -6180},
    {0x01C88, 0x01C88, 1, 35267},
    {0x01C90, 0x01CBA, 1, -3008},
    {0x01CBD, 0x01CBF, 1, -3008},
    {0x01E00, 0x01E94, 2, 1},
    {0x01E9B, 0x01E9B, 1, -58},
    {0x01E9E, 0x01E9E, 1, -7615},
    {0x01EA0, 0x01EFE, 2, 1},
    {0x01F08, 0x01F0F, 1, -8},
    {0x01F18, 0x01F1D, 1, -8},
    {0x01F28, 0x01F2F, 1, -8},
    {0x01F38, 0x01F3F, 1, -8},
    {0x01F48, 0x01F4D, 1, -8},
    {0x01F59, 0x01F5F, 2, -8},
    {0x01F68, 0x01F6F, 1, -8},
    {0x01F88, 0x01F8F, 1, -8},
    {0x01F98, 0x01F9F, 1, -8},
    {0x01FA8, 0x01FAF, 1, -8},
    {0x01FB8, 0x01FB9, 1, -8},
    {0x01FBA, 0x01FBB, 1, -74},
    {0x01FBC, 0x01FBC, 1, -9},
    {0x01FBE, 0x01FBE, 1, -7173},
    {0x01FC8, 0x01FCB, 1, -86},
    {0x01FCC, 0x01FCC, 1, -9},
    {0x01FD8, 0x01FD9, 1, -8},
    {0x01FDA, 0x01FDB, 1, -100},
    {0x01FE8, 0x01FE9, 1, -8},
    {0x01FEA, 0x01FEB, 1, -112},
    {0x01FEC, 0x01FEC, 1, -7},
    {0x01FF8, 0x01FF9, 1, -128},
    {0x01FFA, 0x01FFB, 1, -126},
    {0x01FFC, 0x01FFC, 1, -9},
    {0x02126, 0x02126, 1, -7517},
    {0x0212A, 0x0212A, 1, -8383},
    {0x0212B, 0x0212B, 1, -8262},
    {0x02132, 0x02132, 1, 28},
    {0x02160, 0x0216F, 1, 16},
    {0x02183, 0x02183, 1, 1},
    {0x024B6, 0x024CF, 1, 26},
    {0x02C00, 0x02C2F, 1, 48},
    {0x02C60, 0x02C60, 1, 1},
    {0x02C62, 0x02C62, 1, -10743},
    {0x02C63, 0x02C63, 1, -3814},
    {0x02C64, 0x02C64, 1, -10727},
    {0x02C67, 0x02C6B, 2, 1},
    {0x02C6D, 0x02C6D, 1, -10780},
    {0x02C6E, 0x02C6E, 1, -10749},
    {0x02C6F, 0x02C6F, 1, -10783},
    {0x02C70, 0x02C70, 1, -10782},
    {0x02C72, 0x02C72, 1, 1},
    {0x02C75, 0x02C75, 1, 1},
    {0x02C7E, 0x02C7F, 1, -10815},
    {0x02C80, 0x02CE2, 2, 1},
    {0x02CEB, 0x02CED, 2, 1},
    {0x02CF2, 0x02CF2, 1, 1},
    {0x0A640, 0x0A66C, 2, 1},
    {0x0A680, 0x0A69A, 2, 1},
    {0x0A722, 0x0A72E, 2, 1},
    {0x0A732, 0x0A76E, 2, 1},
    {0x0A779, 0x0A77B, 2, 1},
    {0x0A77D, 0x0A77D, 1, -35332},
    {0x0A77E, 0x0A786, 2, 1},
    {0x0A78B, 0x0A78B, 1, 1},
    {0x0A78D, 0x0A78D, 1, -42280},
    {0x0A790, 0x0A792, 2, 1},
    {0x0A796, 0x0A7A8, 2, 1},
    {0x0A7AA, 0x0A7AA, 1, -42308},
    {0x0A7AB, 0x0A7AB, 1, -42319},
    {0x0A7AC, 0x0A7AC, 1, -42315},
    {0x0A7AD, 0x0A7AD, 1, -42305},
    {0x0A7AE, 0x0A7AE, 1, -42308},
    {0x0A7B0, 0x0A7B0, 1, -42258},
    {0x0A7B1, 0x0A7B1, 1, -42282},
    {0x0A7B2, 0x0A7B2, 1, -42261},
    {0x0A7B3, 0x0A7B3, 1, 928},
    {0x0A7B4, 0x0A7C2, 2, 1},
    {0x0A7C4, 0x0A7C4, 1, -48},
    {0x0A7C5, 0x0A7C5, 1, -42307},
    {0x0A7C6, 0x0A7C6, 1, -35384},
    {0x0A7C7, 0x0A7C9, 2, 1},
    {0x0A7D0, 0x0A7D0, 1, 1},
    {0x0A7D6, 0x0A7D8, 2, 1},
    {0x0A7F5, 0x0A7F5, 1, 1},
    {0x0FF21, 0x0FF3A, 1, 32},
    {0x10400, 0x10427, 1, 40},
    {0x104B0, 0x104D3, 1, 40},
    {0x10570, 0x10594, 2, 39},
    {0x10571, 0x10579, 2, 39},
    {0x1057D, 0x10589, 2, 39},
    {0x1058D, 0x10591, 2, 39},
    {0x10595, 0x10595, 1, 39},
    {0x10C80, 0x10CB2, 1, 64},
    {0x118A0, 0x118BF, 1, 32},
    {0x16E40, 0x16E5F, 1, 32},
    {0x1E900, 0x1E921, 1, 34},
};

// ASCII gets a direct A to Z shift. Any other code point is looked up by a linear scan over
// kCaseRuns, where the first run that matches wins; a code point in no run comes back unchanged.
char32_t Folded(char32_t code) {
    if (code < 0x80) {
        return code >= U'A' && code <= U'Z' ? code + 32 : code;
    }
    for (const CaseRun& run : kCaseRuns) {
        // code >= run.first is tested first, so the unsigned subtraction cannot wrap. With run
        // {0x100, 0x12E, 2, 1}, 0x104 is 4 past first and 4 % 2 is 0, so it becomes 0x105. 0x105
        // is 5 past first, which is odd, so the scan moves on to later runs.
        if (code >= run.first && code <= run.last && (code - run.first) % static_cast<char32_t>(run.stride) == 0) {
            // The sum is taken as a signed 64-bit value, so a negative delta subtracts instead of
            // wrapping through unsigned arithmetic.
            return static_cast<char32_t>(static_cast<std::int64_t>(code) + run.delta);
        }
    }
    return code;
}

// The code point that starts with the byte at `at` (0x80 or above) in
// well-formed UTF-8 (shortest form, no surrogate), and its length; length 0
// for anything else.
char32_t Decode(const std::string& text, std::size_t at, std::size_t& length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    length = 0;
    std::size_t count = 0;
    char32_t code = 0;
    char32_t least = 0;
    // The lead byte fixes the sequence length and the smallest value that length may carry. C0,
    // C1, F5 to FF and the continuation bytes 80 to BF are all rejected as leads.
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the string is rejected rather than read past the end.
    if (at + count > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < count; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, length 2.
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms (E0 80 80 decodes to 0, below 0x800), values beyond 0x10FFFF (F4 90 80 80 and
    // up) and surrogates all give length 0.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    length = count;
    return code;
}

// The inverse of Decode, choosing 1 to 4 bytes by the size of the value: 0xE9 is below 0x800 and
// becomes C3 A9. The value must not exceed 0x10FFFF.
void Encode(char32_t code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

std::string FoldedName(const std::string& name) {
    std::string folded;
    // reserve is only a hint: a folded code point may need a different number of bytes than the
    // one it replaces.
    folded.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const auto byte = static_cast<unsigned char>(name[at]);
        std::size_t length = 0;
        // ASCII bytes skip Decode. For them length stays 0, and the test below tells them apart by
        // the byte value.
        const char32_t code = byte < 0x80 ? byte : Decode(name, at, length);
        // An undecodable byte is copied as it is and the walk advances by one, so the next byte is
        // tried as a lead of its own. A lone 0xFF passes through unchanged.
        if (byte < 0x80 || length == 0) {
            folded += static_cast<char>(byte < 0x80 ? Folded(byte) : byte);
            ++at;
            continue;
        }
        // "Clip" folds byte by byte to "clip". C3 89 decodes to 0xC9, which is an odd offset in
        // the run starting at 0xC0 but an even offset in the run starting at 0xC1. It becomes 0xE9
        // and is written back as C3 A9.
        Encode(Folded(code), folded);
        at += length;
    }
    return folded;
}

// Compares folded forms, so "Clip" and "CLIP" are equal, while bytes that are not UTF-8 must match
// exactly.
bool SameOutputName(const std::string& a, const std::string& b) { return FoldedName(a) == FoldedName(b); }

std::string HoldFileNameOf(const std::string& prefix, const std::string& screenSaverName) {
    // FNV-1a, 64 bits: names that differ share a file only by a hash
    // collision, which makes them wait for each other and nothing worse.
    std::uint64_t hash = 14695981039346656037ull;
    // Hashes the folded bytes, so names that differ only in case give one file name.
    // 14695981039346656037 and 1099511628211 are the standard 64-bit FNV offset basis and prime.
    for (const char c : FoldedName(screenSaverName)) {
        // XOR, then multiply, for each byte, in the order FNV-1a takes; the multiply wraps modulo
        // 2^64.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    // Sixteen hex digits plus the terminating NUL.
    char digits[17];
    // "%016" PRIx64 gives lowercase hex padded with zeros to exactly sixteen digits, so every
    // result has the same length after the prefix.
    std::snprintf(digits, sizeof digits, "%016" PRIx64, hash);
    return prefix + digits;
}

} // namespace pndw
