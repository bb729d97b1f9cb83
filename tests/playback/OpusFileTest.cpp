// The engine's Opus decoder over files made here page by page, so a test can
// claim what no encoder writes: a granule position far past any real length.

#include <gtest/gtest.h>

#include <ogg/ogg.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioDecoders.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using pndw_videoplayer::AudioLengthNs;
using pndw_videoplayer::MaxAudioFrames;
using Decoder = pndw_videoplayer::OpusDecoder;

void PutLe(std::vector<unsigned char>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Stereo, pre-skip 0, 48 kHz, channel mapping family 0; then an empty
// comment header; one 20 ms packet (a lone table-of-contents byte: CELT,
// full band, stereo, one frame; it decodes as a lost frame) ending at
// granule 960; and a last page with the same packet, whose granule position
// claims `lastGranule`.
std::string OggOpusFile(std::int64_t lastGranule) {
    std::vector<unsigned char> head{'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2};
    PutLe(head, 0, 2);
    PutLe(head, 48000, 4);
    PutLe(head, 0, 2);
    head.push_back(0);
    std::vector<unsigned char> tags{'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
    PutLe(tags, 0, 4);
    PutLe(tags, 0, 4);
    std::vector<unsigned char> audio{0xfc};

    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x5eed);
    std::string file;
    std::int64_t number = 0;
    auto put = [&](std::vector<unsigned char>& bytes, std::int64_t granule, bool bos, bool eos) {
        ogg_packet packet{};
        packet.packet = bytes.data();
        packet.bytes = static_cast<long>(bytes.size());
        packet.b_o_s = bos;
        packet.e_o_s = eos;
        packet.granulepos = granule;
        packet.packetno = number++;
        ogg_stream_packetin(&stream, &packet);
        ogg_page page;
        while (ogg_stream_flush(&stream, &page) != 0) {
            file.append(reinterpret_cast<const char*>(page.header), static_cast<std::size_t>(page.header_len));
            file.append(reinterpret_cast<const char*>(page.body), static_cast<std::size_t>(page.body_len));
        }
    };
    put(head, 0, true, false);
    put(tags, 0, false, false);
    put(audio, 960, false, false);
    put(audio, lastGranule, false, true);
    ogg_stream_clear(&stream);
    return file;
}

class OpusFile : public testing::Test {
protected:
    void TearDown() override { std::remove(path.c_str()); }

    const std::string& Write(const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path;
    }

    std::string path = testing::TempDir() + "opusfile-" + std::to_string(getpid()) + ".opus";
};

TEST_F(OpusFile, LengthComesFromTheLastGranulePosition) {
    struct Case {
        std::int64_t granule;
        std::int64_t length;
    } cases[] = {
        {2'880'000, 59'999'999'040}, // one minute
        {MaxAudioFrames, AudioLengthNs(MaxAudioFrames)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.granule);
        EXPECT_EQ(Decoder(Write(OggOpusFile(c.granule))).GetDuration(), c.length);
    }
}

// A length the clock cannot count is a broken timestamp: the decoder is not
// made, and the player that would own it gives way to silence.
TEST_F(OpusFile, LengthPastTheClockIsRefused) {
    for (const std::int64_t granule : {MaxAudioFrames + 1, std::int64_t{1} << 52, std::int64_t{1} << 62}) {
        SCOPED_TRACE(granule);
        try {
            Decoder decoder(Write(OggOpusFile(granule)));
            ADD_FAILURE() << "made, with the length " << decoder.GetDuration();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "OP_EBADTIMESTAMP error; now breaking");
        }
    }
}

// opusfile 0.12 itself keeps the tags of a chained link whose headers it
// read but whose first audio page it then failed to find, a few bytes per
// open that nobody can free. What it allocates while opening is left out of
// the leak check here; what decoding allocates, and so a decoder never
// freed, is still checked.
class OpeningLeaksAreTheLibrarys {
public:
#if defined(__SANITIZE_ADDRESS__)
    OpeningLeaksAreTheLibrarys() { __lsan_disable(); }
    ~OpeningLeaksAreTheLibrarys() { __lsan_enable(); }
#endif
};

std::unique_ptr<Decoder> Open(const std::string& path) {
    [[maybe_unused]] OpeningLeaksAreTheLibrarys scope;
    return std::make_unique<Decoder>(path);
}

// Inputs the audio reader's fuzzing once stopped on, kept as files: each is
// read as the player reads it, opened and then decoded for a while, and must
// either play or be refused with an error the player turns into silence; the
// sanitizers judge the rest.
TEST(OpusRegressions, InputsThatOnceFailedPlayOrAreRefused) {
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(GLARVEX_SOURCE_DIR "/tests/playback/opus_regressions")) {
        SCOPED_TRACE(entry.path().filename().string());
        ++inputs;
        try {
            const std::unique_ptr<Decoder> opened = Open(entry.path().string());
            Decoder& decoder = *opened;
            EXPECT_GE(decoder.GetDuration(), 0);
            std::vector<float> buffer(2048);
            for (int call = 0; call < 50; ++call) {
                const auto result = decoder.Decode(buffer.data(), buffer.size());
                EXPECT_GE(result.count, 1u);
                EXPECT_LE(result.count, buffer.size() / 2);
            }
        } catch (const std::runtime_error&) {
        }
    }
    EXPECT_GT(inputs, 0);
}

} // namespace
