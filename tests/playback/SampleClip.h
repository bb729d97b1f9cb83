#pragma once
// A short clip as the plug-in exports it: the stand-in editor exports the
// sample sequence into a folder (with no display, so no alert waits for an
// answer) and the package's video and audio files are taken out of its zip.
// Needs GLARVEX_BINARY_DIR (the build tree with the stand-in editor and the
// plug-in).

#include "../support/ToolRunner.h"

#include <filesystem>
#include <string>

namespace sampleclip {

// Exports `sample` (the editor's WxH@RATE:SECONDS) as Clip into `dir` and
// writes its video and audio files to `video` and `audio`.
inline void Export(const std::filesystem::path& dir, const std::string& sample, const std::filesystem::path& video,
                   const std::filesystem::path& audio) {
    using testtools::Quote;
    using testtools::Tool;
    const std::string plugin = GLARVEX_BINARY_DIR "/ScreenSaverMac.bundle/Contents/MacOS/ScreenSaverMac";
    const std::string exporthost = GLARVEX_BINARY_DIR "/tools/exporthost/exporthost";
    Tool("env DISPLAY= WAYLAND_DISPLAY= " + Quote(exporthost) + " export --plugin " + Quote(plugin) + " --output " +
         Quote((dir / "Clip.screensaver").string()) + " --sample " + Quote(sample) + " </dev/null");
    const std::string zip = Quote((dir / "Clip.zip").string());
    Tool("unzip -p " + zip + " Clip/.secretData/Clip/videoFile > " + Quote(video.string()));
    Tool("unzip -p " + zip + " Clip/.secretData/Clip/audioFile > " + Quote(audio.string()));
}

}  // namespace sampleclip
