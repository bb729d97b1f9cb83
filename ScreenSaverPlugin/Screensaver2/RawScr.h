#pragma once
// The raw .scr file: an engine build that carries its own media.
//
// Layout, first byte to last:
//   engine build (the "engine64SCR" / "engine32SCR" resource, unchanged)
//   audio        (the whole Ogg Opus file, only when the export has audio)
//   video        (the whole IVF file, only when the export has video)
//   marker       00 00 00 00 FF FF FF FF FF FF FF FF
//   footer       1024 bytes: eight elements in the settings-file element
//                coding (RFC 8794 style ids and sizes), then 0x00 padding
//
// The engine build finds its media by reading the footer at the end of its
// own file, so the footer types are shared with the engine (pndw_videoplayer).

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace pndw_videoplayer {

struct ScrFooter {
    struct FooterSetting {
        // Element ids of the footer. The enumerator order is the id order;
        // the write order is fixed by BuildFooter.
        enum class ScrFooterIds : std::uint64_t {
            AudioOffsetFromEnd = 193,  // audio size + video size + 1036
            AudioSize = 194,
            VideoOffsetFromEnd = 195,  // video size + 1036
            VideoSize = 196,
            FitMode = 197,             // 1 Stretch, 2 Fit, 3 Crop
            HasVideo = 198,
            HasAudio = 199,
            FooterPresent = 244,       // always true
        };
    };
    using ScrFooterIds = FooterSetting::ScrFooterIds;

    static constexpr std::size_t MarkerSize = 12;
    static constexpr std::size_t FooterSize = 1024;
    // Distance from the first byte after the media to the end of the file.
    static constexpr std::uint64_t TailSize = MarkerSize + FooterSize;

    static const std::array<std::uint8_t, MarkerSize>& Marker();

    // The 1024 footer bytes for the given media sizes (bytes; a medium that is
    // absent counts 0), presence flags and footer fit mode (1..3).
    static std::vector<std::uint8_t> BuildFooter(std::uint64_t videoSize, std::uint64_t audioSize,
                                                 bool hasVideo, bool hasAudio, std::uint64_t fitMode);
};

}  // namespace pndw_videoplayer

namespace pndw {

// The footer fit mode (SCR_Footer_Fit_Mode of the parameter snapshot) as the
// integer stored for players (1 Stretch, 2 Fit, 3 Crop): the enumerator's
// value, unchanged.
template <typename FooterFitMode>
    requires std::is_enum_v<FooterFitMode>
constexpr int FitModeToInt(FooterFitMode mode) {
    return static_cast<int>(mode);
}

// Completes both raw .scr files after rendering: appends audio (when
// exportAudio), video (when exportVideo), the marker and the footer to
// scr64Path, then the same tail to scr32Path. The files must already hold the
// engine builds (the output manager copies them at construction).
//
// A file failure never throws: every one is one line appended to videoPath + ".error.txt"
// ("Could not open _64_bit file for writing", "Could not open audio file for
// 64 bit scr", "Could not save 64 bit scr file", ... and the 32-bit ones); the
// affected file is left short. A medium that was not exported, or whose file
// cannot be read, counts as size 0 in the footer.
//
// Memory use does not depend on the media sizes: files are copied in blocks.
void AppendScrTails(const std::string& scr64Path, const std::string& scr32Path,
                    const std::string& videoPath, const std::string& audioPath,
                    bool exportVideo, bool exportAudio, int fitMode);
// Moves a raw .scr file completed at `workPath` to `scrPath`, over an earlier
// one. One that cannot be put there is reported as a .scr file that does not
// open: the open line and the save line of its build (64-bit when `is64`) go
// to the error file, and the completed file is deleted.
void PlaceScrFile(const std::string& workPath, const std::string& scrPath, bool is64,
                  const std::string& errorPath);
// The same, with the failures appended to `errorPath` (for media kept in a
// temporary folder, the error file still goes beside the outputs).
void AppendScrTails(const std::string& scr64Path, const std::string& scr32Path,
                    const std::string& videoPath, const std::string& audioPath,
                    bool exportVideo, bool exportAudio, int fitMode, const std::string& errorPath);

}  // namespace pndw
