/*
 * Test fixture that gives each test a fresh temporary folder, made by mkdtemp and removed in
 * TearDown. It also has helpers that write patterned source files, read files back, and decode
 * little-endian integers from byte buffers.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace cabtest {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A private temporary folder per test, removed afterwards.
class TempDir : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "cab_test_XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, so the string's own buffer then holds the created
        // folder's name.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // A file of `size` bytes whose content tells every position apart.
    fs::path MakeSource(const std::string& fileName, std::uint64_t size) const {
        const fs::path path = dir / fileName;
        std::ofstream out(path, std::ios::binary);
        for (std::uint64_t i = 0; i < size; ++i) {
            // Byte i is (7i + i/251) & 0xFF: i = 1 gives 7, and i = 251 gives (1757 + 1) & 0xFF =
            // 222.
            out.put(static_cast<char>((i * 7 + i / 251) & 0xFF));
        }
        return path;
    }

    static Bytes ReadAll(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path dir;
};

inline std::uint32_t U32At(const Bytes& b, std::size_t offset) {
    // Little-endian; at() throws std::out_of_range when the value runs past the end.
    return std::uint32_t{b.at(offset)} | std::uint32_t{b.at(offset + 1)} << 8 | std::uint32_t{b.at(offset + 2)} << 16 |
           std::uint32_t{b.at(offset + 3)} << 24;
}

inline std::uint16_t U16At(const Bytes& b, std::size_t offset) {
    return static_cast<std::uint16_t>(b.at(offset) | b.at(offset + 1) << 8);
}

} // namespace cabtest
