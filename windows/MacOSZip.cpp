/*
 * Builds the macOS package zip by copying a template archive byte for byte, then reopening it with
 * libzip once for each added folder or file; each entry is stored uncompressed with Unix modes.
 * CreateMacOSZipFromTemplate runs the steps in a fixed order: copy, data folder, marker folder,
 * optional audio, optional video. It stops at the first step that answers true. That step's helper
 * has already filled code (and systemError) in the shared ZipError, and CreateMacOSZipFromTemplate
 * then adds the stage. MacOSZipFailureText turns that record into the user's message.
 */
#include "MacOSZip.h"

#include "WideText.h"

#include <zip.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace pndw {
namespace {

// Deleter for File; unique_ptr calls it only for a non-null handle, so a failed open closes
// nothing.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens a file by its UTF-8 path; answers the system's error number.
errno_t OpenFile(File& file, const std::string& path, const wchar_t* mode) {
    std::FILE* opened = nullptr;
    // _wfopen_s takes a wide path, so the UTF-8 path is widened first; a nonzero result is the
    // errno value that callers store in systemError.
    const errno_t result = _wfopen_s(&opened, ToWide(path).c_str(), mode);
    file.reset(opened);
    return result;
}

// The archive is opened, changed and closed again for every entry: each add
// rewrites the central directory, as an in-place add does.
struct ArchiveDiscarder {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDiscarder>;

// The entries' modes as the macOS build's zip tool gives them (Unix modes in
// the upper 16 bits, the MS-DOS folder bit below): rwxr-xr-x folders and
// rw-r--r-- files, so the unpacked package is not writable by everyone.
constexpr zip_uint32_t kFolderAttributes = (040755u << 16) | 0x10u;
constexpr zip_uint32_t kFileAttributes = 0100644u << 16;

// Adds one entry (a folder when data is empty and the name ends with "/"),
// stored. False when the library refused any step.
bool AddEntry(const std::string& zipPath, const std::string& entryName, const std::vector<char>& data) {
    int openError = 0;
    // Flags 0 open an existing archive without creating one, so the template copy must already be
    // at zipPath.
    Archive archive(zip_open(zipPath.c_str(), 0, &openError));
    if (!archive) {
        return false;
    }
    zip_int64_t index = -1;
    // An empty name never counts as a folder.
    const bool folder = !entryName.empty() && entryName.back() == '/';
    if (folder) {
        index = zip_dir_add(archive.get(), entryName.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
        // With freep 0 the library does not free the caller's vector, which must outlive
        // zip_close.
        zip_source_t* source = zip_source_buffer(archive.get(), data.data(), data.size(), 0);
        if (source == nullptr) {
            return false;
        }
        index = zip_file_add(archive.get(), entryName.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A source that zip_file_add refused is still ours to free; after a successful add the
            // archive owns it.
            zip_source_free(source);
        }
    }
    // The checks short-circuit, so attributes are set only after compression succeeded; any
    // failure returns while the discarder drops the unsaved changes.
    if (index < 0 || zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0 ||
        zip_file_set_external_attributes(archive.get(), static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         folder ? kFolderAttributes : kFileAttributes) != 0) {
        return false;
    }
    // zip_close writes the archive (the buffer must live until then) and
    // frees it; only a failed close leaves it to the discarder.
    if (zip_close(archive.get()) != 0) {
        return false;
    }
    // zip_close already freed the archive; releasing keeps the discarder from touching it again.
    archive.release();
    return true;
}

}  // namespace

// Codes 3 and 4 come from CopyTemplateZip's failed opens, 1 and 2 from AddFileToZip and
// AddFolderToZip.
const char* ZipErrorToString(std::int32_t code) {
    switch (code) {
        case 0: return "No Error";
        case 1: return "Could not read template";
        case 2: return "could not add file to zip";
        case 3: return "read error";
        case 4: return "write error #1";
        case 5: return "write error #2";
        default: return "";
    }
}

bool CopyTemplateZip(const std::string& templatePath, const std::string& zipPath, ZipError& error) {
    File input;
    if (const errno_t result = OpenFile(input, templatePath, L"rb"); result != 0) {
        error.code = 3;
        error.systemError = result;
        return true;
    }
    File output;
    // "wb" truncates an existing output, so a rerun replaces the earlier zip.
    if (const errno_t result = OpenFile(output, zipPath, L"wb"); result != 0) {
        error.code = 4;
        error.systemError = result;
        return true;
    }
    std::array<char, 512> block{};
    for (;;) {
        const std::size_t read = std::fread(block.data(), 1, block.size(), input.get());
        // A read of 0 ends the copy, whether at end of file or on a read error.
        if (read == 0) {
            break;
        }
        std::fwrite(block.data(), 1, read, output.get());
    }
    // False means success; the File deleters close both files on return.
    return false;
}

bool AddFolderToZip(const std::string& zipPath, const std::string& entryName, ZipError& error) {
    // An empty vector makes a folder entry only because the name ends in "/"; otherwise it would
    // add an empty file.
    if (!AddEntry(zipPath, entryName, {})) {
        error.code = 2;
        return true;
    }
    return false;
}

bool AddFileToZip(const std::string& zipPath, const std::string& sourcePath, const std::string& entryName,
                  ZipError& error) {
    std::ifstream source(std::filesystem::path(ToWide(sourcePath)), std::ios::in | std::ios::binary);
    if (!source.is_open()) {
        // Thrown, not recorded in error; CreateMacOSZipFromTemplate lets it through to its caller.
        throw std::runtime_error("Could not modify macOSTemplate.zip file at path: " + sourcePath);
    }
    source.seekg(0, std::ios::end);
    const std::streamoff size = source.tellg();
    source.seekg(0, std::ios::beg);
    // The size comes from the end position; a failed tellg (-1) yields an empty vector, while a
    // 1,000-byte file yields 1,000 bytes read in one call.
    std::vector<char> data(size > 0 ? static_cast<std::size_t>(size) : 0);
    source.read(data.data(), static_cast<std::streamsize>(data.size()));
    // Only bad() counts as a read failure; eof or fail alone still adds the entry.
    if (source.bad()) {
        error.code = 1;
        return true;
    }
    if (!AddEntry(zipPath, entryName, data)) {
        error.code = 2;
        return true;
    }
    return false;
}

bool CreateMacOSZipFromTemplate(const std::string& templatePath, const std::string& outputFolder,
                                const std::string& screenSaverName, const std::string& audioPath,
                                const std::string& videoPath, bool includeAudio, bool includeVideo, ZipError& error) {
    // outputFolder must end with its separator: "C:\out\" and "Dream" give "C:\out\Dream.zip".
    const std::string zipPath = outputFolder + screenSaverName + ".zip";
    if (CopyTemplateZip(templatePath, zipPath, error)) {
        error.stage = 1;
        return true;
    }
    const std::string folder = ".secretData/" + screenSaverName + "/";
    if (AddFolderToZip(zipPath, folder, error)) {
        error.stage = 2;
        return true;
    }
    if (AddFolderToZip(zipPath, folder + ".isAScreenSaver/", error)) {
        error.stage = 3;
        return true;
    }
    // With includeAudio false the add is skipped entirely and stage stays unset.
    if (includeAudio && AddFileToZip(zipPath, audioPath, folder + "audioFile", error)) {
        error.stage = 4;
        return true;
    }
    if (includeVideo && AddFileToZip(zipPath, videoPath, folder + "videoFile", error)) {
        error.stage = 5;
        return true;
    }
    return false;
}

std::string MacOSZipFailureText(const ZipError& error) {
    const std::string codeText = ZipErrorToString(error.code);
    const std::string addFailed = "Error exporting macOS Screensaver. Couldn't add to the .zip file. Error #";
    // Stages 2 to 5 show as #1 to #4: an audio add failing with code 2 gives "...Error #3 could
    // not add file to zip".
    switch (error.stage) {
        case 1: {
            std::array<char, 512> systemText{};
            // Writes the system's text for systemError into the 512-char buffer.
            strerror_s(systemText.data(), systemText.size(), error.systemError);
            return "Error copying the macOS template.\n Error #:" + std::to_string(error.systemError) + "\n" +
                   systemText.data() + "\n" + codeText;
        }
        case 2: return addFailed + "1 " + codeText;
        case 3: return addFailed + "2 " + codeText;
        case 4: return addFailed + "3 " + codeText;
        case 5: return addFailed + "4 " + codeText;
        default: return "Unknown error exporting macOS Screensaver." + codeText;
    }
}

}  // namespace pndw
