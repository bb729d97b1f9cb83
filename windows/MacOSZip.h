#pragma once

// The macOS package of the Windows build: a copy of the prepared template zip
// (the installer app Hatchway.app and .secretData/Driftreel.saver at its
// root) to which the saver data folder is added, stored uncompressed:
//   .secretData/<name>/                 the saver data folder
//   .secretData/<name>/.isAScreenSaver/ its marker folder
//   .secretData/<name>/audioFile        the Ogg Opus audio (with audio)
//   .secretData/<name>/videoFile        the IVF video (with video)
// After unpacking, the data folder lies beside Driftreel.saver, where the
// installer app looks for it.

#include <cstdint>
#include <string>

namespace pndw {

// What went wrong and where, filled by the functions below.
struct ZipError {
    std::int32_t code = 0;         // 0..5, see ZipErrorToString
    std::int32_t systemError = 0;  // the error number of a failed file open (codes 3 and 4)
    std::int32_t stage = 0;        // 1 copy, 2 data folder, 3 marker folder, 4 audio, 5 video
};

// "No Error", "Could not read template", "could not add file to zip",
// "read error", "write error #1", "write error #2"; "" for any other code.
const char* ZipErrorToString(std::int32_t code);

// Copies the template to outputFolder + name + ".zip" and adds the saver data
// folder. Answers true when a step failed (error says which); the zip is left
// as far as it got. Throws std::runtime_error when a media file cannot be
// opened. outputFolder ends with its separator.
bool CreateMacOSZipFromTemplate(const std::string& templatePath, const std::string& outputFolder,
                                const std::string& screenSaverName, const std::string& audioPath,
                                const std::string& videoPath, bool includeAudio, bool includeVideo, ZipError& error);

// Copies the template in 512-byte blocks, replacing an existing output.
// Answers true on failure (code 3 template, code 4 output, with systemError).
bool CopyTemplateZip(const std::string& templatePath, const std::string& zipPath, ZipError& error);

// Adds an empty folder entry (name ending in "/"); true on failure (code 2).
bool AddFolderToZip(const std::string& zipPath, const std::string& entryName, ZipError& error);

// Adds the whole file as a stored entry; true on failure (code 1 read, code 2
// add). Throws "Could not modify macOSTemplate.zip file at path: " + source
// when the source cannot be opened.
bool AddFileToZip(const std::string& zipPath, const std::string& sourcePath, const std::string& entryName,
                  ZipError& error);

// The text the user sees for a failed zip, by stage.
std::string MacOSZipFailureText(const ZipError& error);

}  // namespace pndw
