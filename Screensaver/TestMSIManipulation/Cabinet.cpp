/*
 * Writes one source file as a single-folder MS-CAB cabinet: a CFHEADER, one CFFOLDER and one
 * CFFILE, then, for each block of the source, a CFDATA header followed by that block's raw bytes.
 * The path overload opens both files, refuses an oversized source before the cabinet file exists,
 * and deletes the partial cabinet whenever the stream overload throws. The stream overload
 * measures the input, writes the three headers, then copies the source one block at a time. The
 * u1, u2 and u4 inserters write each field's bytes as they lie in memory. DummyCabDeleter removes
 * its file when it goes.
 */
#include "Cabinet.h"

#include "Utf8Path.h"

#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace pndw_msiManipulation {

std::uint16_t ToLEU2(std::uint16_t value) {
    if constexpr (std::endian::native == std::endian::big) {
        // Swaps the two bytes only on a big-endian host, so 0x1234 becomes 0x3412 there; on a
        // little-endian host the value comes back unchanged.
        return static_cast<std::uint16_t>((value >> 8) | (value << 8));
    }
    return value;
}

std::uint32_t ToLEU4(std::uint32_t value) {
    if constexpr (std::endian::native == std::endian::big) {
        return ((value & 0x000000FFu) << 24) | ((value & 0x0000FF00u) << 8) | ((value & 0x00FF0000u) >> 8) |
               ((value & 0xFF000000u) >> 24);
    }
    return value;
}

std::ostream& operator<<(std::ostream& stream, const u1& field) {
    return stream.write(reinterpret_cast<const char*>(&field.value), sizeof field.value);
}

std::ostream& operator<<(std::ostream& stream, const u2& field) {
    return stream.write(reinterpret_cast<const char*>(&field.value), sizeof field.value);
}

std::ostream& operator<<(std::ostream& stream, const u4& field) {
    return stream.write(reinterpret_cast<const char*>(&field.value), sizeof field.value);
}

// MS-CAB CFHEADER: offsets 0-35.
std::ostream& operator<<(std::ostream& stream, const CFHEADER& header) {
    for (const u1& byte : header.signature) {
        stream << byte;
    }
    return stream << header.reserved1 << header.cbCabinet << header.reserved2 << header.coffFiles
                  << header.reserved3 << header.versionMinor << header.versionMajor << header.cFolders
                  << header.cFiles << header.flags << header.setID << header.iCabinet;
}

// MS-CAB CFFOLDER: offsets 36-43.
std::ostream& operator<<(std::ostream& stream, const CFFOLDER& folder) {
    return stream << folder.coffCabStart << folder.cCFData << folder.typeCompress;
}

// MS-CAB CFFILE: offsets 44-59, then szName with its 0 byte from offset 60.
std::ostream& operator<<(std::ostream& stream, const CFFILE& file) {
    stream << file.cbFile << file.uoffFolderStart << file.iFolder << file.date << file.time << file.attribs;
    stream.write(file.szName.data(), static_cast<std::streamsize>(file.szName.size()));
    return stream.put('\0');
}

// MS-CAB CFDATA: 8 bytes in front of each block's data.
std::ostream& operator<<(std::ostream& stream, const CFDATA& data) {
    return stream << data.csum << data.cbData << data.cbUncomp;
}

// Leaves the read position back at the start so that copying can begin there; an empty stream, or
// a tellg that fails with -1, gives 0.
std::uint64_t getFileLength(std::istream& input) {
    input.seekg(0, std::ios::end);
    const std::streamoff end = input.tellg();
    input.seekg(0, std::ios::beg);
    return end > 0 ? static_cast<std::uint64_t>(end) : 0;
}

// Rounds up to whole blocks: a size of two blocks plus one byte gives 3, an exact multiple adds no
// extra block, and 0 gives no block at all.
std::uint64_t getNumberOfCDATA(std::uint64_t size) {
    return size / CabBlockSize + (size % CabBlockSize != 0 ? 1 : 0);
}

void CheckFitsOneCabinetFolder(std::uint64_t size, const std::string& what) {
    if (size > MaxCabFileSize) {
        throw std::runtime_error("File is too large to put into the installer: " + what + "\n\t" +
                                 "Size: " + std::to_string(size) + " bytes\n\t" +
                                 "Limit: " + std::to_string(MaxCabFileSize) + " bytes");
    }
}

void WriteCabHeader(std::ostream& output, std::uint32_t size, std::uint16_t blockCount, const std::string& name) {
    // 36 (CFHEADER) + 8 (CFFOLDER) + 16 (CFFILE) + name + its 0 byte.
    const std::uint32_t dataOffset = 61 + static_cast<std::uint32_t>(name.size());
    // Each block adds its 8-byte CFDATA header. For a name "a.mp4" the data starts at 66, and a
    // 100-byte source in one block makes a cabinet of 66 + 100 + 8 = 174 bytes.
    const std::uint32_t cabinetSize = dataOffset + size + 8 * std::uint32_t{blockCount};
    output << CFHEADER(cabinetSize) << CFFOLDER(blockCount, dataOffset) << CFFILE(size, name);
}

std::uint32_t ConvertFileToCab(std::istream& input, std::ostream& output, const std::string& name) {
    const std::uint64_t length = getFileLength(input);
    CheckFitsOneCabinetFolder(length, name);
    const auto size = static_cast<std::uint32_t>(length);
    const auto blockCount = static_cast<std::uint16_t>(getNumberOfCDATA(size));

    WriteCabHeader(output, size, blockCount, name);

    // One block in memory at a time, whatever the size of the source.
    std::vector<char> block(CabBlockSize);
    for (std::uint32_t i = 0; i < blockCount; ++i) {
        const bool last = i + 1 == blockCount;
        // Every block but the last is full; the last takes what remains. With a size of one block
        // plus 10 bytes, the second block holds 10.
        const std::uint32_t blockBytes = last ? size - i * CabBlockSize : CabBlockSize;
        output << CFDATA(static_cast<std::uint16_t>(blockBytes));
        input.read(block.data(), blockBytes);
        // A short read or a failed write (a full disk) would leave a cabinet
        // whose header promises bytes it does not hold: the installer would
        // be built and only fail on the user's machine.
        if (input.gcount() != static_cast<std::streamsize>(blockBytes)) {
            throw std::runtime_error("Couldn't read the whole file into its cabinet: " + name);
        }
        output.write(block.data(), blockBytes);
        if (!output) {
            // A failed write ends the copy; the stream check after flush then throws, so the
            // caller never gets a size for an incomplete cabinet.
            break;
        }
    }
    output.flush();
    if (!output) {
        throw std::runtime_error("Couldn't write the cabinet of " + name);
    }
    return size;
}

std::uint32_t ConvertFileToCab(const std::string& sourcePath, const std::string& cabPath, const std::string& name) {
    std::ifstream input(pndw_videoplayer::PathFromUtf8(sourcePath), std::ios::in | std::ios::binary);
    if (!input.is_open()) {
        throw std::runtime_error("Can't open file: " + sourcePath);
    }
    // Refuse an oversized source before the cabinet file is created, so no
    // truncated or corrupt cabinet is left behind.
    CheckFitsOneCabinetFolder(getFileLength(input), sourcePath);
    std::ofstream output(pndw_videoplayer::PathFromUtf8(cabPath), std::ios::out | std::ios::binary | std::ios::trunc);
    if (!output.is_open()) {
        throw std::runtime_error("Can't open file: " + cabPath);
    }
    try {
        return ConvertFileToCab(input, output, name);
    } catch (...) {
        // The stream is closed before the removal because an open file cannot be deleted on
        // Windows.
        output.close();
        std::error_code ignored;
        // The removal's own error is dropped so that the original exception is the one rethrown.
        std::filesystem::remove(pndw_videoplayer::PathFromUtf8(cabPath), ignored);
        throw;
    }
}

DummyCabDeleter::~DummyCabDeleter() {
    // Errors are ignored here because a destructor that throws during unwinding ends the program.
    std::error_code ignored;
    std::filesystem::remove(pndw_videoplayer::PathFromUtf8(path), ignored);
}

} // namespace pndw_msiManipulation
