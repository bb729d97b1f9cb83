#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "CabFixture.h"
#include "Cabinet.h"

namespace {

using namespace cabtest;
using namespace pndw_msiManipulation;

class Cabinet : public TempDir {};

TEST_F(Cabinet, SettingsFileCabinetIsByteExact) {
    const fs::path source = MakeSource("settings.json", 41);
    const fs::path cab = dir / "settings.cab";
    EXPECT_EQ(ConvertFileToCab(source.string(), cab.string(), "settingsFile"), 41u);

    Bytes expected{
        'M', 'S', 'C', 'F', 0, 0, 0, 0,     // signature, reserved
        122, 0, 0, 0, 0, 0, 0, 0,           // cabinet size, reserved
        44, 0, 0, 0, 0, 0, 0, 0,            // first file entry, reserved
        3, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, // version 1.3, 1 folder, 1 file, flags, set id, index
        73, 0, 0, 0, 1, 0, 0, 0,            // folder: data at 73, 1 block, no compression
        41, 0, 0, 0, 0, 0, 0, 0,            // file: size, offset in folder
        0, 0, 0x21, 0, 0, 0, 0x20, 0,       // folder index, date 1980-01-01, time 0, archive
        's', 'e', 't', 't', 'i', 'n', 'g', 's', 'F', 'i', 'l', 'e', 0,
        0, 0, 0, 0, 41, 0, 41, 0, // block: no checksum, 41 stored bytes
    };
    ASSERT_EQ(expected.size(), 81u);
    const Bytes content = ReadAll(source);
    expected.insert(expected.end(), content.begin(), content.end());
    EXPECT_EQ(ReadAll(cab), expected);
}

// Golden bytes of the three sizes around a block boundary: every header field
// written out by hand from the MS-CAB layout, then the block headers and data.
TEST_F(Cabinet, BlockBoundaryCabinetsAreByteExact) {
    struct Case {
        std::uint32_t size;
        const char* name;
        Bytes header; // offsets 0 to 60 + name length
        std::vector<std::uint16_t> blocks;
    };
    const Case cases[] = {
        {0, "audioFile",
         {'M', 'S', 'C', 'F', 0, 0, 0, 0,     //
          70, 0, 0, 0, 0, 0, 0, 0,            // cabinet size 61 + 9
          44, 0, 0, 0, 0, 0, 0, 0,            //
          3, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, //
          70, 0, 0, 0, 0, 0, 0, 0,            // data at 70, no block
          0, 0, 0, 0, 0, 0, 0, 0,             // size 0
          0, 0, 0x21, 0, 0, 0, 0x20, 0,       //
          'a', 'u', 'd', 'i', 'o', 'F', 'i', 'l', 'e', 0},
         {}},
        {32768, "videoFile",
         {'M', 'S', 'C', 'F', 0, 0, 0, 0,     //
          0x4E, 0x80, 0, 0, 0, 0, 0, 0,       // 70 + 32768 + 8 = 32846
          44, 0, 0, 0, 0, 0, 0, 0,            //
          3, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, //
          70, 0, 0, 0, 1, 0, 0, 0,            // one block
          0x00, 0x80, 0, 0, 0, 0, 0, 0,       // size 32768
          0, 0, 0x21, 0, 0, 0, 0x20, 0,       //
          'v', 'i', 'd', 'e', 'o', 'F', 'i', 'l', 'e', 0},
         {32768}},
        {32769, "videoFile",
         {'M', 'S', 'C', 'F', 0, 0, 0, 0,     //
          0x57, 0x80, 0, 0, 0, 0, 0, 0,       // 70 + 32769 + 16 = 32855
          44, 0, 0, 0, 0, 0, 0, 0,            //
          3, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, //
          70, 0, 0, 0, 2, 0, 0, 0,            // two blocks
          0x01, 0x80, 0, 0, 0, 0, 0, 0,       // size 32769
          0, 0, 0x21, 0, 0, 0, 0x20, 0,       //
          'v', 'i', 'd', 'e', 'o', 'F', 'i', 'l', 'e', 0},
         {32768, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const fs::path source = MakeSource("source.bin", c.size);
        const fs::path cab = dir / "out.cab";
        EXPECT_EQ(ConvertFileToCab(source.string(), cab.string(), c.name), c.size);

        const Bytes content = ReadAll(source);
        Bytes expected = c.header;
        std::size_t from = 0;
        for (std::uint16_t block : c.blocks) {
            const Bytes blockHeader{0, 0, 0, 0, static_cast<std::uint8_t>(block & 0xFF),
                                    static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block & 0xFF),
                                    static_cast<std::uint8_t>(block >> 8)};
            expected.insert(expected.end(), blockHeader.begin(), blockHeader.end());
            expected.insert(expected.end(), content.begin() + from, content.begin() + from + block);
            from += block;
        }
        EXPECT_EQ(ReadAll(cab), expected);
    }
}

struct LayoutCase {
    std::uint64_t sourceSize;
    std::string name;
    std::uint32_t cabinetSize;
    std::vector<std::uint16_t> blockSizes;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.sourceSize << "_bytes_as_" << c.name;
}

class CabinetLayout : public TempDir, public testing::WithParamInterface<LayoutCase> {};

TEST_P(CabinetLayout, BlocksCarryTheWholeSourceInOrder) {
    const LayoutCase& c = GetParam();
    const fs::path source = MakeSource("source.bin", c.sourceSize);
    const fs::path cab = dir / "out.cab";
    EXPECT_EQ(ConvertFileToCab(source.string(), cab.string(), c.name), c.sourceSize);

    const Bytes bytes = ReadAll(cab);
    ASSERT_EQ(bytes.size(), c.cabinetSize);
    const std::uint32_t dataOffset = 61 + static_cast<std::uint32_t>(c.name.size());
    EXPECT_EQ(U32At(bytes, 8), c.cabinetSize);
    EXPECT_EQ(U32At(bytes, 16), 44u);
    EXPECT_EQ(U32At(bytes, 36), dataOffset);
    EXPECT_EQ(U16At(bytes, 40), c.blockSizes.size());
    EXPECT_EQ(U16At(bytes, 42), 0u);
    EXPECT_EQ(U32At(bytes, 44), c.sourceSize);
    EXPECT_EQ(std::string(bytes.begin() + 60, bytes.begin() + 60 + c.name.size()), c.name);
    EXPECT_EQ(bytes.at(60 + c.name.size()), 0);

    // Walk the blocks and put the file back together.
    const Bytes content = ReadAll(source);
    Bytes carried;
    std::size_t at = dataOffset;
    for (std::uint16_t blockSize : c.blockSizes) {
        SCOPED_TRACE(at);
        EXPECT_EQ(U32At(bytes, at), 0u);
        EXPECT_EQ(U16At(bytes, at + 4), blockSize);
        EXPECT_EQ(U16At(bytes, at + 6), blockSize);
        carried.insert(carried.end(), bytes.begin() + at + 8, bytes.begin() + at + 8 + blockSize);
        at += 8 + blockSize;
    }
    EXPECT_EQ(at, bytes.size());
    EXPECT_EQ(carried, content);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CabinetLayout,
    testing::Values(LayoutCase{0, "audioFile", 70, {}},                          //
                    LayoutCase{1, "a", 71, {1}},                                 //
                    LayoutCase{32767, "videoFile", 70 + 32767 + 8, {32767}},     //
                    LayoutCase{32768, "videoFile", 70 + 32768 + 8, {32768}},     //
                    LayoutCase{32769, "videoFile", 70 + 32769 + 16, {32768, 1}}, //
                    LayoutCase{65536, "SDL64Bitdll", 72 + 65536 + 16, {32768, 32768}},
                    LayoutCase{100000, "screenSaverFile64", 78 + 100000 + 32, {32768, 32768, 32768, 1696}}));

TEST_F(Cabinet, StreamFormWritesTheSameCabinetAsThePathForm) {
    const fs::path source = MakeSource("source.bin", 40000);
    const fs::path cab = dir / "out.cab";
    ConvertFileToCab(source.string(), cab.string(), "videoFile");

    std::ifstream input(source, std::ios::binary);
    std::ostringstream output;
    EXPECT_EQ(ConvertFileToCab(input, output, "videoFile"), 40000u);
    const std::string written = output.str();
    EXPECT_EQ(Bytes(written.begin(), written.end()), ReadAll(cab));
}

TEST_F(Cabinet, StreamFormReadsFromTheStartWhateverThePosition) {
    std::istringstream input("abcdef");
    input.seekg(4);
    std::ostringstream output;
    EXPECT_EQ(ConvertFileToCab(input, output, "n"), 6u);
    EXPECT_EQ(output.str().substr(62 + 8), "abcdef");
}

TEST_F(Cabinet, FilesThatDoNotOpenAreNamed) {
    const fs::path source = MakeSource("source.bin", 10);
    const std::string missing = (dir / "nothing.bin").string();
    const std::string cabInMissingFolder = (dir / "no" / "out.cab").string();

    try {
        ConvertFileToCab(missing, (dir / "out.cab").string(), "n");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), ("Can't open file: " + missing).c_str());
    }
    EXPECT_FALSE(fs::exists(dir / "out.cab"));

    try {
        ConvertFileToCab(source.string(), cabInMissingFolder, "n");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), ("Can't open file: " + cabInMissingFolder).c_str());
    }
}

// A full disk must not leave a cabinet that claims bytes it lacks.
TEST_F(Cabinet, FailedWriteThrowsInsteadOfLeavingAShortCabinet) {
    // Takes the header and the first block, then refuses every byte, as a
    // disk that fills up part-way does.
    class FillingBuf : public std::streambuf {
    protected:
        int_type overflow(int_type ch) override {
            if (written >= 40000) {
                return traits_type::eof();
            }
            ++written;
            return traits_type::not_eof(ch);
        }
        std::size_t written = 0;
    };
    std::istringstream input(std::string(100000, 'v'));
    FillingBuf buf;
    std::ostream output(&buf);
    try {
        ConvertFileToCab(input, output, "videoFile");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Couldn't write the cabinet of videoFile");
    }
}

// A source that ends before its measured size (it shrank, or a read failed).
TEST_F(Cabinet, ShortReadThrowsInsteadOfPaddingTheCabinet) {
    class ShrinkingBuf : public std::stringbuf {
    public:
        using std::stringbuf::stringbuf;
    protected:
        // Reports 40000 bytes at the end but holds only 10.
        pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
            if (dir == std::ios_base::end) {
                atEnd = true;
                return pos_type(40000);
            }
            if (dir == std::ios_base::cur && atEnd) {
                return pos_type(40000);
            }
            atEnd = false;
            return std::stringbuf::seekoff(off, dir, which);
        }
        bool atEnd = false;
    };
    ShrinkingBuf buf(std::string(10, 'x'));
    std::istream input(&buf);
    std::ostringstream output;
    try {
        ConvertFileToCab(input, output, "audioFile");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Couldn't read the whole file into its cabinet: audioFile");
    }
}

TEST_F(Cabinet, ExistingCabinetIsTruncated) {
    const fs::path cab = dir / "out.cab";
    ConvertFileToCab(MakeSource("big.bin", 50000).string(), cab.string(), "n");
    ConvertFileToCab(MakeSource("small.bin", 3).string(), cab.string(), "n");
    EXPECT_EQ(fs::file_size(cab), 62u + 3 + 8);
}

TEST(CabinetBlocks, CountIsSizeOverBlockRoundedUp) {
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {0, 0}, {1, 1}, {32768, 1}, {32769, 2}, {MaxCabFileSize, 65535}, {MaxCabFileSize + 1, 65536},
        {std::uint64_t{1} << 32, 131072},
    };
    for (const auto& [size, blocks] : cases) {
        EXPECT_EQ(getNumberOfCDATA(size), blocks) << size;
    }
}

TEST(CabinetBlocks, OneFolderHoldsAtMost65535Blocks) {
    EXPECT_EQ(MaxCabFileSize, 65535ull * 32768);
    EXPECT_NO_THROW(CheckFitsOneCabinetFolder(MaxCabFileSize, "x"));
    for (std::uint64_t size : {MaxCabFileSize + 1, std::uint64_t{1} << 32, (std::uint64_t{1} << 32) + 5}) {
        try {
            CheckFitsOneCabinetFolder(size, "/media/clip.video");
            FAIL() << size;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "File is too large to put into the installer: /media/clip.video\n\t"
                                             "Size: " + std::to_string(size) + " bytes\n\t"
                                             "Limit: 2147450880 bytes");
        }
    }
}

// Sparse sources: the size is real, the disk blocks are not.
TEST_F(Cabinet, OversizedSourceFailsBeforeAnyCabinetIsWritten) {
    for (std::uint64_t size : {MaxCabFileSize + 1, (std::uint64_t{1} << 32) + 41}) {
        SCOPED_TRACE(size);
        const fs::path source = dir / "huge.video";
        {
            std::ofstream(source, std::ios::binary).put('x');
        }
        fs::resize_file(source, size);
        const fs::path cab = dir / "huge.cab";
        try {
            ConvertFileToCab(source.string(), cab.string(), "videoFile");
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("File is too large to put into the installer: " +
                                                      source.string() + "\n\t",
                                                  0),
                      0u)
                << e.what();
        }
        EXPECT_FALSE(fs::exists(cab));

        std::ifstream input(source, std::ios::binary);
        std::ostringstream output;
        EXPECT_THROW(ConvertFileToCab(input, output, "videoFile"), std::runtime_error);
        EXPECT_TRUE(output.str().empty());
        fs::remove(source);
    }
}

TEST_F(Cabinet, DummyCabDeleterRemovesTheFileOnEveryExit) {
    const fs::path normal = MakeSource("normal.cab", 5);
    const fs::path thrown = MakeSource("thrown.cab", 5);
    {
        DummyCabDeleter deleter(normal.string());
        EXPECT_TRUE(fs::exists(normal));
    }
    EXPECT_FALSE(fs::exists(normal));

    try {
        DummyCabDeleter deleter(thrown.string());
        throw std::runtime_error("step failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(fs::exists(thrown));

    // Nothing there: nothing to do, and no failure.
    { DummyCabDeleter deleter((dir / "never.cab").string()); }
}

TEST(CabinetFields, NumbersAreWrittenLittleEndian) {
    std::ostringstream out;
    out << u1(0xAB) << u2(0x1234) << u4(0x89ABCDEF);
    EXPECT_EQ(out.str(), std::string("\xAB\x34\x12\xEF\xCD\xAB\x89", 7));
}

} // namespace
