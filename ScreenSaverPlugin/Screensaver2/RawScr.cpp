/*
 * Finishes the raw .scr files once the media are rendered. AppendScrTails measures the exported
 * media and builds one footer for both files. It then appends audio, video, marker and footer to
 * the 64-bit file and next to the 32-bit file. PlaceScrFile moves a completed file into place.
 * Failures are never thrown: each becomes a line appended to an error file, and the affected file
 * is left short.
 */
#include "RawScr.h"

#include "EBML.h"
#include "Utf8Path.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace pndw_videoplayer {

// Built once on first use and shared by every footer write.
const std::array<std::uint8_t, ScrFooter::MarkerSize>& ScrFooter::Marker() {
    static const std::array<std::uint8_t, MarkerSize> marker{0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF,
                                                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    return marker;
}

std::vector<std::uint8_t> ScrFooter::BuildFooter(std::uint64_t videoSize, std::uint64_t audioSize, bool hasVideo,
                                                 bool hasAudio, std::uint64_t fitMode) {
    // Worked example: videoSize 1000 and audioSize 500 give AudioOffsetFromEnd 500 + 1000 + 1036 =
    // 2536 and VideoOffsetFromEnd 1000 + 1036 = 2036, so a reader counts each medium's start back
    // from the end of the file.
    std::ostringstream elements(std::ios::binary);
    // Readers depend on this order, not only on the ids.
    EBML::Write(elements, ScrFooterIds::VideoSize, videoSize);
    EBML::Write(elements, ScrFooterIds::AudioSize, audioSize);
    EBML::Write(elements, ScrFooterIds::AudioOffsetFromEnd, audioSize + videoSize + TailSize);
    EBML::Write(elements, ScrFooterIds::VideoOffsetFromEnd, videoSize + TailSize);
    EBML::Write(elements, ScrFooterIds::HasVideo, hasVideo);
    EBML::Write(elements, ScrFooterIds::HasAudio, hasAudio);
    EBML::Write(elements, ScrFooterIds::FitMode, fitMode);
    EBML::Write(elements, ScrFooterIds::FooterPresent, true);

    const std::string bytes = elements.str();
    std::vector<std::uint8_t> footer(bytes.begin(), bytes.end());
    // Pads with zeros, or cuts, to exactly FooterSize bytes, so marker plus footer always take
    // TailSize bytes, as the offsets above assume.
    footer.resize(FooterSize, 0x00);
    return footer;
}

}  // namespace pndw_videoplayer

namespace pndw {

namespace {

using pndw_videoplayer::ScrFooter;

// Size of a medium as the footer records it: 0 for a medium that was not
// exported or whose file cannot be read (the presence flags tell the reader
// which media are there).
std::uint64_t MediaSize(const std::string& path, bool exported) {
    if (!exported) {
        return 0;
    }
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // The error_code overload does not throw; an unreadable file counts as 0.
    return error ? 0 : static_cast<std::uint64_t>(size);
}

void AppendError(const std::string& errorPath, const char* line) {
    // The file is opened in append mode for each line, so the lines of both builds and of every
    // call pile up in one file, which is created if absent.
    std::ofstream errorFile(errorPath, std::ios::app);
    errorFile << line;
}

// Appends the whole file at `path` to `target` in fixed-size blocks, so memory
// use does not depend on the media size. False when the file does not open.
bool AppendFile(std::ofstream& target, const std::string& path) {
    std::ifstream source(path, std::ios::binary);
    if (!source.is_open()) {
        return false;
    }
    // A 64 KiB buffer, reused for every block.
    std::vector<char> block(1 << 16);
    // The loop stops at the end of the source or once the target has failed. A failed write still
    // returns true and is caught by the fail check after close in CompleteScr.
    while (source && target) {
        source.read(block.data(), static_cast<std::streamsize>(block.size()));
        const std::streamsize got = source.gcount();
        // After a last full block, the next read gets nothing, and the loop ends here.
        if (got <= 0) {
            break;
        }
        target.write(block.data(), got);
    }
    return true;
}

// The error lines for one build; kMessages64 and kMessages32 differ only in the build they name.
struct TailMessages {
    const char* openScr;
    const char* openAudio;
    const char* openVideo;
    const char* save;
};

constexpr TailMessages kMessages64{"Could not open _64_bit file for writing\n",
                                   "Could not open audio file for 64 bit scr\n",
                                   "Could not open video file for 64 bit scr\n", "Could not save 64 bit scr file\n"};
constexpr TailMessages kMessages32{"Could not open _32_bit file for writing\n",
                                   "Could not open audio file for 32 bit scr\n",
                                   "Could not open video file for 32 bit scr\n", "Could not save 32 bit scr file\n"};

// Holds references only, so it is valid only inside the AppendScrTails call that builds it from
// its own arguments and footer.
struct TailSource {
    const std::string& videoPath;
    const std::string& audioPath;
    bool exportVideo;
    bool exportAudio;
    const std::vector<std::uint8_t>& footer;
    const std::string& errorPath;
};

// A .scr file that does not open still runs every step (each writes nothing),
// so it ends with the open line and the save line in the error file.
void CompleteScr(std::ofstream& scr, const TailSource& tail, const TailMessages& messages) {
    // Audio goes before video, which matches the footer: the audio offset from the end is the
    // larger one.
    if (tail.exportAudio && !AppendFile(scr, tail.audioPath)) {
        AppendError(tail.errorPath, messages.openAudio);
    }
    if (tail.exportVideo && !AppendFile(scr, tail.videoPath)) {
        AppendError(tail.errorPath, messages.openVideo);
    }
    const auto& marker = ScrFooter::Marker();
    scr.write(reinterpret_cast<const char*>(marker.data()), static_cast<std::streamsize>(marker.size()));
    scr.write(reinterpret_cast<const char*>(tail.footer.data()), static_cast<std::streamsize>(tail.footer.size()));
    scr.close();
    // failbit is sticky, so a write that failed earlier shows here as well as a failed flush on
    // close.
    if (scr.fail()) {
        AppendError(tail.errorPath, messages.save);
    }
}

}  // namespace

void AppendScrTails(const std::string& scr64Path, const std::string& scr32Path, const std::string& videoPath,
                    const std::string& audioPath, bool exportVideo, bool exportAudio, int fitMode) {
    // By default the error file sits beside the video file.
    AppendScrTails(scr64Path, scr32Path, videoPath, audioPath, exportVideo, exportAudio, fitMode,
                   videoPath + ".error.txt");
}

void AppendScrTails(const std::string& scr64Path, const std::string& scr32Path, const std::string& videoPath,
                    const std::string& audioPath, bool exportVideo, bool exportAudio, int fitMode,
                    const std::string& errorPath) {
    // Sizes are read from disk before anything is appended, so the footer describes exactly the
    // bytes that are then copied.
    const std::uint64_t videoSize = MediaSize(videoPath, exportVideo);
    const std::uint64_t audioSize = MediaSize(audioPath, exportAudio);
    const std::vector<std::uint8_t> footer = ScrFooter::BuildFooter(
        videoSize, audioSize, exportVideo, exportAudio, static_cast<std::uint64_t>(fitMode));
    const TailSource tail{videoPath, audioPath, exportVideo, exportAudio, footer, errorPath};

    // Append mode puts the tail after the engine build the file already holds.
    std::ofstream scr64(scr64Path, std::ios::binary | std::ios::app);
    if (!scr64.is_open()) {
        // No early return: a 64-bit file that fails to open does not stop the 32-bit one.
        AppendError(errorPath, kMessages64.openScr);
    }
    std::ofstream scr32(scr32Path, std::ios::binary | std::ios::app);
    if (!scr32.is_open()) {
        AppendError(errorPath, kMessages32.openScr);
    }
    // The 64-bit file is completed first, so its error lines come before the 32-bit ones.
    CompleteScr(scr64, tail, kMessages64);
    CompleteScr(scr32, tail, kMessages32);
}

void PlaceScrFile(const std::string& workPath, const std::string& scrPath, bool is64,
                  const std::string& errorPath) {
    std::error_code error;
    // The rename replaces an existing file at scrPath.
    std::filesystem::rename(pndw_videoplayer::PathFromUtf8(workPath), pndw_videoplayer::PathFromUtf8(scrPath),
                            error);
    if (error) {
        const TailMessages& messages = is64 ? kMessages64 : kMessages32;
        AppendError(errorPath, messages.openScr);
        AppendError(errorPath, messages.save);
        // The error code is reused, and a failed removal is not reported.
        std::filesystem::remove(pndw_videoplayer::PathFromUtf8(workPath), error);
    }
}

}  // namespace pndw
