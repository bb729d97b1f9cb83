// Reads the file version of Windows programs and libraries from their version
// resource, for the template build: the installer databases give a library
// the version of the very file the build packs, never one typed in by hand.
//
//   file_version <output> <File key>=<PE file>...
//
// writes one line "<File key>\t<major>.<minor>.<build>.<revision>" per file,
// in the order given; the output is rewritten only when its content changes,
// so an unchanged library rebuilds nothing after it. A file that is not a PE
// image or has no version resource is an error (exit status 1).
//
// Layout read (the PE/COFF format as Microsoft documents it): the DOS header's e_lfanew,
// the COFF file header, the optional header's resource data directory, the
// section table (to turn relative addresses into file offsets), the resource
// directory tree type -> name -> language, and in the RT_VERSION data the
// VS_VERSIONINFO block whose value is the VS_FIXEDFILEINFO structure.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

class Image {
public:
    explicit Image(const std::string& path) : path_(path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            throw std::runtime_error(path + ": cannot be read");
        }
        bytes_.assign(std::istreambuf_iterator<char>(in), {});
    }

    std::uint32_t U16(std::uint64_t offset) const { return Byte(offset) | Byte(offset + 1) << 8; }
    std::uint32_t U32(std::uint64_t offset) const { return U16(offset) | U16(offset + 2) << 16; }

    [[noreturn]] void Fail(const std::string& what) const { throw std::runtime_error(path_ + ": " + what); }

private:
    std::uint32_t Byte(std::uint64_t offset) const {
        if (offset >= bytes_.size()) {
            Fail("not a PE image (ends early)");
        }
        return static_cast<unsigned char>(bytes_[offset]);
    }

    std::string path_;
    std::vector<char> bytes_;
};

constexpr std::uint32_t kVersionResourceType = 16;      // RT_VERSION
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
constexpr std::uint32_t kSubdirectoryBit = 0x80000000u;

std::string FileVersion(const Image& image) {
    if (image.U16(0) != 0x5A4D) {  // "MZ"
        image.Fail("not a PE image (no MZ header)");
    }
    const std::uint64_t pe = image.U32(0x3C);
    if (image.U32(pe) != 0x00004550) {  // "PE\0\0"
        image.Fail("not a PE image (no PE signature)");
    }
    const std::uint64_t coff = pe + 4;
    const std::uint32_t sectionCount = image.U16(coff + 2);
    const std::uint32_t optionalSize = image.U16(coff + 16);
    const std::uint64_t optional = coff + 20;
    const std::uint32_t magic = image.U16(optional);
    std::uint64_t directories = 0;
    std::uint64_t directoryCount = 0;
    if (magic == 0x10B) {  // PE32
        directoryCount = image.U32(optional + 92);
        directories = optional + 96;
    } else if (magic == 0x20B) {  // PE32+
        directoryCount = image.U32(optional + 108);
        directories = optional + 112;
    } else {
        image.Fail("unknown optional header");
    }
    if (directoryCount <= 2) {
        image.Fail("no version resource (no resource directory)");
    }
    const std::uint32_t resourceRva = image.U32(directories + 2 * 8);
    if (resourceRva == 0) {
        image.Fail("no version resource (no resource directory)");
    }

    const std::uint64_t sections = optional + optionalSize;
    const auto fileOffset = [&](std::uint32_t rva) -> std::uint64_t {
        for (std::uint32_t i = 0; i < sectionCount; ++i) {
            const std::uint64_t section = sections + 40ull * i;
            const std::uint32_t virtualSize = image.U32(section + 8);
            const std::uint32_t virtualAddress = image.U32(section + 12);
            const std::uint32_t rawSize = image.U32(section + 16);
            const std::uint32_t rawOffset = image.U32(section + 20);
            const std::uint32_t extent = virtualSize > rawSize ? virtualSize : rawSize;
            if (rva >= virtualAddress && rva - virtualAddress < extent) {
                return std::uint64_t{rawOffset} + (rva - virtualAddress);
            }
        }
        image.Fail("address outside every section");
    };
    const std::uint64_t root = fileOffset(resourceRva);

    // One level of the resource tree: the entry with `id`, or the first
    // entry when `id` is 0; answers its target (relative to the root).
    const auto entry = [&](std::uint64_t directory, std::uint32_t id) -> std::uint32_t {
        const std::uint32_t named = image.U16(directory + 12);
        const std::uint32_t numbered = image.U16(directory + 14);
        for (std::uint32_t i = 0; i < named + numbered; ++i) {
            const std::uint64_t at = directory + 16 + 8ull * i;
            if (id == 0 || (i >= named && image.U32(at) == id)) {
                return image.U32(at + 4);
            }
        }
        image.Fail("no version resource");
    };
    const std::uint32_t type = entry(root, kVersionResourceType);
    if ((type & kSubdirectoryBit) == 0) {
        image.Fail("malformed resource directory");
    }
    const std::uint32_t name = entry(root + (type & ~kSubdirectoryBit), 0);
    if ((name & kSubdirectoryBit) == 0) {
        image.Fail("malformed resource directory");
    }
    const std::uint32_t language = entry(root + (name & ~kSubdirectoryBit), 0);
    if ((language & kSubdirectoryBit) != 0) {
        image.Fail("malformed resource directory");
    }
    const std::uint64_t dataEntry = root + language;
    const std::uint64_t data = fileOffset(image.U32(dataEntry));

    // VS_VERSIONINFO: wLength, wValueLength, wType, the key
    // "VS_VERSION_INFO" in UTF-16 with its terminator, padding to 32 bits,
    // then the value.
    const char* key = "VS_VERSION_INFO";
    for (std::uint64_t i = 0; i <= 15; ++i) {
        if (image.U16(data + 6 + 2 * i) != static_cast<unsigned char>(key[i])) {
            image.Fail("version resource without VS_VERSION_INFO");
        }
    }
    const std::uint64_t fixed = (data + 6 + 32 + 3) & ~std::uint64_t{3};
    if (image.U16(data + 2) < 52 || image.U32(fixed) != kFixedFileInfoSignature) {
        image.Fail("version resource without fixed file information");
    }
    const std::uint32_t high = image.U32(fixed + 8);
    const std::uint32_t low = image.U32(fixed + 12);
    return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." + std::to_string(low >> 16) + "." +
           std::to_string(low & 0xFFFF);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <output> <File key>=<PE file>...\n", argv[0]);
        return 2;
    }
    try {
        std::string lines;
        for (int i = 2; i < argc; ++i) {
            const std::string argument = argv[i];
            const std::size_t equals = argument.find('=');
            if (equals == std::string::npos || equals == 0) {
                throw std::runtime_error(argument + ": expected <File key>=<PE file>");
            }
            lines += argument.substr(0, equals) + "\t" + FileVersion(Image(argument.substr(equals + 1))) + "\n";
        }
        std::ifstream existing(argv[1], std::ios::binary);
        if (existing && std::string(std::istreambuf_iterator<char>(existing), {}) == lines) {
            return 0;
        }
        existing.close();
        const std::string temporary = std::string(argv[1]) + ".tmp";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << lines;
            if (!out.flush()) {
                throw std::runtime_error(temporary + ": cannot be written");
            }
        }
        if (std::rename(temporary.c_str(), argv[1]) != 0) {
            throw std::runtime_error(std::string(argv[1]) + ": cannot be written");
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "file_version: %s\n", error.what());
        return 1;
    }
    return 0;
}
