// The engine's decoders over media the plug-in exported (through the stand-in
// editor), checked against the reference tools: every picture equals
// `vpxdec --i420` byte for byte, the sound equals `opusdec --float`.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AudioDecoders.h"
#include "VPXDecoder.h"
#include "../support/ToolRunner.h"

namespace {

namespace fs = std::filesystem;
using namespace pndw_videoplayer;
using namespace testtools;

const std::string kPlugin = GLARVEX_BINARY_DIR "/ScreenSaverMac.bundle/Contents/MacOS/ScreenSaverMac";
const std::string kExporthost = GLARVEX_BINARY_DIR "/tools/exporthost/exporthost";

class ExportedMedia : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "decode_tools_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Exports the sample sequence to the macOS package (a .zip) and takes
    // the video and audio files out of it.
    void Export(const std::string& sample) {
        // An archive of an earlier export would get the replace prompt.
        fs::remove(dir / "Clip.zip");
        Tool("env DISPLAY= WAYLAND_DISPLAY= " + Quote(kExporthost) + " export --plugin " + Quote(kPlugin) + " --output " + Quote((dir / "Clip.screensaver").string()) +
             " --sample " + Quote(sample) + " </dev/null");
        const std::string zip = Quote((dir / "Clip.zip").string());
        Tool("unzip -p " + zip + " Clip/.secretData/Clip/videoFile > " + Quote(Video()));
        Tool("unzip -p " + zip + " Clip/.secretData/Clip/audioFile > " + Quote(Audio()));
        ASSERT_GT(fs::file_size(Video()), 32u);
        ASSERT_GT(fs::file_size(Audio()), 0u);
    }
    std::string Video() const { return (dir / "v.ivf").string(); }
    std::string Audio() const { return (dir / "a.opus").string(); }
    fs::path dir;
};

// The pictures of one pass through the file as vpxdec --i420 writes them:
// Y, U, V of each frame, rows without their stride padding.
std::string DecodeOnePass(const std::string& path, int& frames) {
    VPXDecoder decoder(path);
    std::vector<std::uint8_t> buffer;
    std::string out;
    frames = 0;
    for (;;) {
        const FrameHeader header = decoder.ReadFrameHeader();
        if (header.looped) break;
        decoder.ReadFrame(buffer, header.size);
        decoder.DecodeFrame(buffer, header.size);
        const Image image = decoder.GetImage();
        for (int plane = 0; plane < 3; ++plane) {
            const int w = plane == 0 ? image.width : (image.width + 1) / 2;
            const int h = plane == 0 ? image.height : (image.height + 1) / 2;
            for (int row = 0; row < h; ++row)
                out.append(reinterpret_cast<const char*>(image.planes[plane] + static_cast<std::ptrdiff_t>(row) * image.strides[plane]),
                           static_cast<std::size_t>(w));
        }
        ++frames;
    }
    return out;
}

TEST_F(ExportedMedia, VideoEqualsVpxdecByteForByte) {
    struct Case {
        const char* sample;
        double seconds;
    } cases[] = {{"320x180@25:3", 3.0}, {"202x114@30000/1001:2", 2.0}};
    for (const auto& [sample, seconds] : cases) {
        SCOPED_TRACE(sample);
        Export(sample);
        const std::string reference = (dir / "ref.yuv").string();
        Tool("vpxdec --i420 -o " + Quote(reference) + " " + Quote(Video()));
        int frames = 0;
        const std::string ours = DecodeOnePass(Video(), frames);
        const std::string theirs = ReadFile(reference);
        EXPECT_GT(frames, 10);
        EXPECT_EQ(ours.size(), theirs.size());
        EXPECT_TRUE(ours == theirs) << "decoded pictures differ from vpxdec's";

        // The header counts the frames written; the sample's still stretches
        // are written once each, so only a pass through the file gives its
        // length, which times the loops of a picture without sound.
        VPXDecoder decoder(Video());
        const std::int64_t frameNs = static_cast<std::int64_t>(FrameDurationNs(decoder.Header()));
        EXPECT_EQ(decoder.Header().frameCount, static_cast<std::uint64_t>(frames));
        EXPECT_EQ(decoder.GetDuration(), static_cast<std::int64_t>(frames) * frameNs);
        std::vector<std::uint8_t> buffer;
        for (FrameHeader header = decoder.ReadFrameHeader(); !header.looped; header = decoder.ReadFrameHeader())
            decoder.ReadFrame(buffer, header.size);
        // A still stretch at the very end (the sample holds still for six
        // frame times) is written as one frame: the file cannot say how
        // long it stays.
        EXPECT_GE(decoder.GetDuration(), static_cast<std::int64_t>(seconds * 1e9) - 6 * frameNs - 1);
        EXPECT_LE(decoder.GetDuration(), static_cast<std::int64_t>(seconds * 1e9) + frameNs);
    }
}

// Passes of float stereo from the engine's decoder: a call that wraps
// begins the next pass with the sound from the file's start.
std::vector<std::vector<float>> DecodePasses(IAudioDecoder& decoder, std::size_t passes) {
    std::vector<std::vector<float>> all(1);
    std::vector<float> buffer(2048);
    while (all.size() <= passes) {
        const DecodeResult result = decoder.Decode(buffer.data(), buffer.size());
        if (result.looped) all.emplace_back();
        if (all.back().size() > 48000u * 2 * 600) break; // never wraps: stop after ten minutes of sound
        all.back().insert(all.back().end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(2 * result.count));
    }
    all.pop_back();
    return all;
}

TEST_F(ExportedMedia, AudioEqualsOpusdecFloat) {
    Export("320x180@25:3");
    const std::string reference = (dir / "ref.f32").string();
    Tool("opusdec --quiet --float --rate 48000 --force-stereo " + Quote(Audio()) + " " + Quote(reference));
    const std::string raw = ReadFile(reference);
    std::vector<float> theirs(raw.size() / sizeof(float));
    std::memcpy(theirs.data(), raw.data(), theirs.size() * sizeof(float));

    pndw_videoplayer::OpusDecoder decoder(Audio());
    const std::vector<std::vector<float>> passes = DecodePasses(decoder, 3);
    ASSERT_EQ(passes.size(), 3u);
    const std::vector<float>& ours = passes[0];
    ASSERT_EQ(ours.size(), theirs.size());
    double worst = 0.0;
    for (std::size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::fabs(static_cast<double>(ours[i]) - theirs[i]));
    EXPECT_LT(worst, 1e-5);
    EXPECT_EQ(decoder.GetDuration(), AudioLengthNs(static_cast<std::int64_t>(ours.size() / 2)));

    // Every later pass is the first one again.
    EXPECT_TRUE(passes[1] == ours);
    EXPECT_TRUE(passes[2] == ours);
}

TEST_F(ExportedMedia, OpusLengthOfSixtySeconds) {
    const std::string wav = (dir / "s.wav").string();
    const std::string opus = (dir / "s.opus").string();
    Tool("ffmpeg -nostdin -loglevel error -f lavfi -i sine=frequency=440:duration=60:sample_rate=48000 -ac 2 " + Quote(wav));
    Tool("opusenc --quiet " + Quote(wav) + " " + Quote(opus));
    EXPECT_EQ(pndw_videoplayer::OpusDecoder(opus).GetDuration(), 59'999'999'040);
}

TEST_F(ExportedMedia, OpusDecoderRefusesWhatItCannotPlay) {
    WriteFile(dir / "text.opus", "this is no Ogg Opus stream, just text of some length to read");
    struct Case {
        std::string path;
        const char* message;
    } cases[] = {
        {(dir / "missing.opus").string(), "Could not open .opus file"},
        {(dir / "text.opus").string(), "OP_ENOTFORMAT error; now breaking"},
    };
    for (const Case& c : cases) {
        try {
            pndw_videoplayer::OpusDecoder decoder(c.path);
            ADD_FAILURE() << "no exception for " << c.path;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

} // namespace
