#pragma once

// The file version a Windows program or library declares, found the way one
// finds it with a hex viewer, without walking the PE headers: the UTF-16 key
// "VS_VERSION_INFO" followed, at the next 32-bit boundary, by the fixed file
// information whose signature is 0xFEEF04BD; its third and fourth 32-bit
// words (little-endian) are the version's high and low halves. Header-only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace testtools {

// "major.minor.build.revision", or "" when the bytes hold no version.
inline std::string FileVersionResource(const std::string& bytes) {
    std::string key;
    for (const char c : std::string("VS_VERSION_INFO")) {
        key += c;
        key += '\0';
    }
    key += std::string(2, '\0');
    const auto word = [&bytes](std::size_t at) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    for (std::size_t at = bytes.find(key); at != std::string::npos; at = bytes.find(key, at + 1)) {
        // The value follows the key, padded to a 32-bit boundary of the
        // resource: up to three bytes on.
        std::size_t fixed = at + key.size();
        while (fixed + 16 <= bytes.size() && fixed < at + key.size() + 4 && word(fixed) != 0xFEEF04BDu) ++fixed;
        if (fixed + 16 > bytes.size() || word(fixed) != 0xFEEF04BDu) continue;
        const std::uint32_t high = word(fixed + 8), low = word(fixed + 12);
        return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." + std::to_string(low >> 16) +
               "." + std::to_string(low & 0xFFFF);
    }
    return "";
}

// The four numbers of "a.b.c.d", for comparing versions.
inline std::array<unsigned long, 4> VersionNumbers(const std::string& version) {
    std::array<unsigned long, 4> numbers{};
    std::size_t at = 0;
    for (unsigned long& number : numbers) {
        const std::size_t dot = version.find('.', at);
        number = std::stoul(version.substr(at, dot - at));
        if (dot == std::string::npos) break;
        at = dot + 1;
    }
    return numbers;
}

}  // namespace testtools
