// libFuzzer target for the engine's settings reader: the element reader over
// a stream, and Settings::LoadFile over the same bytes as a file. Beyond the
// sanitizers' checks, the reader must keep its promises: no element carries
// more than the input's bytes and eight zeros, a loaded record has exactly one
// video entry, and no text is longer than the input.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "EBML.h"
#include "ScratchFile.h"
#include "Settings.h"

using pndw_videoplayer::EBML;
using pndw_videoplayer::Settings;

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    std::istringstream stream(bytes);
    std::size_t elements = 0;
    while (const auto element = EBML::ReadElement(stream)) {
        Check(element->data.size() <= size + 8, "element larger than its input");
        Check(++elements <= size, "more elements than bytes");
    }

    ScratchFile& scratch = ScratchFile::Get();
    scratch.Write(data, size);
    Settings settings;
    settings.pathsFromRegistry = size % 2;
    Check(settings.LoadFile(scratch.Path()), "an existing file did not open");
    Check(settings.videoSettings.size() == 1, "not one video entry");
    Check(settings.audioSettings.audioFilePath.size() <= size, "audio path longer than the file");
    Check(settings.videoSettings[0].videoFilePath.size() <= size, "video path longer than the file");

    // What was read is written again without trouble.
    Check(settings.SaveFile(scratch.Path()), "save failed");
    return 0;
}
