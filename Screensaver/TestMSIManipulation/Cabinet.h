#pragma once

// The one-file, one-folder, uncompressed Microsoft Cabinet in which every file
// enters an installer database. The layout is the MS-CAB format
// ([MS-CAB] Cabinet File Format): CFHEADER, one CFFOLDER, one CFFILE, then the
// CFDATA blocks, all numbers little-endian, no reserve area, no checksums.
//
// MSIDatabase offers ConvertFileToCab as its own static; these free functions
// are the writer it forwards to, kept apart so that the cabinet layout can be
// built and tested without a database library.

#include <array>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace pndw_msiManipulation {

// Bytes of the file carried by one CFDATA block (the last block holds the rest).
inline constexpr std::uint32_t CabBlockSize = 32768;
// One folder counts its data blocks in 16 bits.
inline constexpr std::uint32_t MaxCabBlocks = 65535;
// So one folder of this writer carries at most this many bytes (just under 2 GiB).
inline constexpr std::uint64_t MaxCabFileSize = std::uint64_t{MaxCabBlocks} * CabBlockSize;

// Host value to little-endian byte order (the identity on little-endian hosts).
std::uint16_t ToLEU2(std::uint16_t value);
std::uint32_t ToLEU4(std::uint32_t value);

// Field types of the cabinet records: each holds its value already in
// little-endian byte order, and writing it puts those bytes out in memory order.
struct u1 {
    std::uint8_t value;
    explicit u1(std::uint8_t v = 0) : value(v) {}
};
struct u2 {
    std::uint16_t value; // little-endian
    explicit u2(std::uint16_t v = 0) : value(ToLEU2(v)) {}
};
struct u4 {
    std::uint32_t value; // little-endian
    explicit u4(std::uint32_t v = 0) : value(ToLEU4(v)) {}
};
std::ostream& operator<<(std::ostream& stream, const u1& field);
std::ostream& operator<<(std::ostream& stream, const u2& field);
std::ostream& operator<<(std::ostream& stream, const u4& field);

// CFHEADER (36 bytes here: no optional fields): the cabinet's signature and
// size, one folder, one file.
struct CFHEADER {
    std::array<u1, 4> signature{u1('M'), u1('S'), u1('C'), u1('F')};
    u4 reserved1{0};
    u4 cbCabinet;     // size of the whole cabinet file in bytes
    u4 reserved2{0};
    u4 coffFiles{44}; // first CFFILE: right after this header and the folder
    u4 reserved3{0};
    u1 versionMinor{3};
    u1 versionMajor{1};
    u2 cFolders{1};
    u2 cFiles{1};
    u2 flags{0};
    u2 setID{0};
    u2 iCabinet{0};

    explicit CFHEADER(std::uint32_t cabinetSize) : cbCabinet(cabinetSize) {}
};
std::ostream& operator<<(std::ostream& stream, const CFHEADER& header);

// CFFOLDER (8 bytes): where the data blocks start, how many, no compression.
struct CFFOLDER {
    u4 coffCabStart;
    u2 cCFData;
    u2 typeCompress{0};

    CFFOLDER(std::uint16_t blockCount, std::uint32_t dataOffset)
        : coffCabStart(dataOffset), cCFData(blockCount) {}
};
std::ostream& operator<<(std::ostream& stream, const CFFOLDER& folder);

// CFFILE (16 bytes, then the name and its terminating 0 byte).
struct CFFILE {
    u4 cbFile;
    u4 uoffFolderStart{0};
    u2 iFolder{0};
    // 1 January 1980, 00:00:00, the earliest MS-DOS date: a date of 0 is no
    // valid date, and Windows Installer refuses to extract a file whose date
    // it cannot convert (error 1603 at the first file).
    u2 date{0x0021};
    u2 time{0};
    u2 attribs{0x20}; // archive
    std::string szName;

    CFFILE(std::uint32_t fileSize, std::string name) : cbFile(fileSize), szName(std::move(name)) {}
};
std::ostream& operator<<(std::ostream& stream, const CFFILE& file);

// CFDATA (8 bytes, followed by the block's bytes): no checksum, stored data
// so the compressed and uncompressed sizes are the same.
struct CFDATA {
    u4 csum{0};
    u2 cbData;
    u2 cbUncomp;

    explicit CFDATA(std::uint16_t size) : cbData(size), cbUncomp(size) {}
};
std::ostream& operator<<(std::ostream& stream, const CFDATA& data);

// Size of the stream in bytes; leaves it positioned at its start.
std::uint64_t getFileLength(std::istream& input);

// Data blocks needed for `size` bytes: size / 32768, rounded up.
std::uint64_t getNumberOfCDATA(std::uint64_t size);

// Throws std::runtime_error naming `what` when `size` bytes do not fit in
// one cabinet folder (more than 65535 blocks; anything of 4 GiB or more).
void CheckFitsOneCabinetFolder(std::uint64_t size, const std::string& what);

// CFHEADER, CFFOLDER and CFFILE of a cabinet carrying `size` bytes in
// `blockCount` blocks under `name`.
void WriteCabHeader(std::ostream& output, std::uint32_t size, std::uint16_t blockCount, const std::string& name);

// Writes the whole cabinet of `input` (read from its start to its end) under
// `name` to `output`, copying 32768 bytes at a time; returns the source size.
// A source that does not fit one folder throws before anything is written.
std::uint32_t ConvertFileToCab(std::istream& input, std::ostream& output, const std::string& name);

// The same from the file at `sourcePath` into a cabinet file at `cabPath`
// (created or truncated). Throws "Can't open file: " + the path that does not
// open; a source too large for a cabinet throws before the cabinet is created.
std::uint32_t ConvertFileToCab(const std::string& sourcePath, const std::string& cabPath, const std::string& name);

// Deletes the file at its path when it goes out of scope, whether the scope
// ends normally or by an exception: the temporary cabinet of one database edit.
class DummyCabDeleter {
public:
    explicit DummyCabDeleter(std::string path) : path(std::move(path)) {}
    ~DummyCabDeleter();
    DummyCabDeleter(const DummyCabDeleter&) = delete;
    DummyCabDeleter& operator=(const DummyCabDeleter&) = delete;

private:
    std::string path;
};

} // namespace pndw_msiManipulation
