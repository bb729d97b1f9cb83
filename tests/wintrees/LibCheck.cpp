// Links every cross-built library and sends a little data through each: one
// line "<name> ok" or "<name> FAILED: <why>" per library, exit status 0 only
// when all of them work. Also throws across a thread, which needs the C++
// runtime linked in whole (libgcc, libstdc++, winpthread).

#include <SDL.h>
#include <ogg/ogg.h>
#include <opus.h>
#include <opusfile.h>
#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>
#include <zip.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Check = std::function<std::string()>;  // empty: works; else why not

// Both the throw and the catch happen on the new thread. `caught` is read only after join, so it
// holds "thrown" only if unwinding worked there.
std::string CheckRuntime() {
    std::string caught;
    std::thread worker([&caught] {
        try {
            throw std::runtime_error("thrown");
        } catch (const std::exception& e) {
            caught = e.what();
        }
    });
    worker.join();
    return caught == "thrown" ? "" : "exception not caught in a thread";
}

// Checks the major version of the library actually linked, then runs an SDL thread that writes 42
// and returns 7. Both values must come back through SDL_WaitThread.
std::string CheckSdl2() {
    SDL_version linked;
    SDL_GetVersion(&linked);
    if (linked.major != 2) return "SDL version " + std::to_string(linked.major);
    if (SDL_Init(SDL_INIT_TIMER) != 0) return std::string("SDL_Init: ") + SDL_GetError();
    int value = 0;
    SDL_Thread* thread = SDL_CreateThread(
        [](void* data) -> int {
            *static_cast<int*>(data) = 42;
            return 7;
        },
        "libcheck", &value);
    int status = 0;
    SDL_WaitThread(thread, &status);
    SDL_Quit();
    return value == 42 && status == 7 ? "" : "SDL thread did not run";
}

// Encodes one flat 64x48 frame with VP8, decodes it again, and checks the frame's size and its
// centre luma.
std::string CheckVp8() {
    const unsigned w = 64, h = 48;
    vpx_codec_enc_cfg_t cfg;
    if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0) != VPX_CODEC_OK) return "encoder config";
    cfg.g_w = w;
    cfg.g_h = h;
    vpx_codec_ctx_t enc;
    if (vpx_codec_enc_init(&enc, vpx_codec_vp8_cx(), &cfg, 0) != VPX_CODEC_OK) return "encoder init";
    vpx_image_t img;
    // Alignment 1, but rows are still filled through the stride the allocator chose.
    vpx_img_alloc(&img, VPX_IMG_FMT_I420, w, h, 1);
    for (unsigned y = 0; y < h; ++y) std::memset(img.planes[0] + y * img.stride[0], 200, w);
    // The chroma planes are half size, and 128 is neutral chroma, so the frame is a flat grey of
    // luma 200.
    for (unsigned y = 0; y < h / 2; ++y) {
        std::memset(img.planes[1] + y * img.stride[1], 128, w / 2);
        std::memset(img.planes[2] + y * img.stride[2], 128, w / 2);
    }
    std::vector<unsigned char> frame;
    // A forced keyframe makes the single frame decodable on its own.
    if (vpx_codec_encode(&enc, &img, 0, 1, VPX_EFLAG_FORCE_KF, VPX_DL_GOOD_QUALITY) != VPX_CODEC_OK) return "encode";
    vpx_codec_iter_t it = nullptr;
    // Packets of other kinds are skipped. If more than one frame packet came, only the last would
    // be kept.
    while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&enc, &it)) {
        if (pkt->kind == VPX_CODEC_CX_FRAME_PKT) {
            const auto* bytes = static_cast<const unsigned char*>(pkt->data.frame.buf);
            frame.assign(bytes, bytes + pkt->data.frame.sz);
        }
    }
    vpx_img_free(&img);
    // The encoder is freed before decoding, because `frame` holds its own copy of the bytes.
    vpx_codec_destroy(&enc);
    if (frame.empty()) return "no frame encoded";

    vpx_codec_ctx_t dec;
    if (vpx_codec_dec_init(&dec, vpx_codec_vp8_dx(), nullptr, 0) != VPX_CODEC_OK) return "decoder init";
    if (vpx_codec_decode(&dec, frame.data(), static_cast<unsigned>(frame.size()), nullptr, 0) != VPX_CODEC_OK) {
        return "decode";
    }
    it = nullptr;
    const vpx_image_t* out = vpx_codec_get_frame(&dec, &it);
    std::string why;
    if (out == nullptr || out->d_w != w || out->d_h != h) {
        why = "decoded frame has the wrong size";
    } else {
        // The sample at row 24, column 32, the middle of the frame.
        const int luma = out->planes[0][(h / 2) * out->stride[0] + w / 2];
        // A tolerance of 4 allows for lossy coding.
        if (std::abs(luma - 200) > 4) why = "decoded luma " + std::to_string(luma);
    }
    vpx_codec_destroy(&dec);
    return why;
}

// Twenty 20 ms Opus packets of a 440 Hz tone, as a complete Ogg Opus stream
// (312 samples of pre-skip).
std::string MakeOggOpus(std::string& why) {
    int err = 0;
    // Mono at 48 kHz, so 960 samples make one 20 ms packet.
    OpusEncoder* enc = opus_encoder_create(48000, 1, OPUS_APPLICATION_AUDIO, &err);
    if (err != OPUS_OK) {
        why = "opus_encoder_create";
        return {};
    }
    ogg_stream_state os;
    ogg_stream_init(&os, 1234);
    std::string stream;
    // With `all`, pages are forced out even when they are not full. Without it, only full pages
    // leave.
    auto flush = [&](bool all) {
        ogg_page page;
        while (all ? ogg_stream_flush(&os, &page) : ogg_stream_pageout(&os, &page)) {
            stream.append(reinterpret_cast<char*>(page.header), page.header_len);
            stream.append(reinterpret_cast<char*>(page.body), page.body_len);
        }
    };
    auto packet = [&](const unsigned char* data, long size, ogg_int64_t granule, long number, bool bos, bool eos) {
        ogg_packet p{};
        p.packet = const_cast<unsigned char*>(data);
        p.bytes = size;
        p.b_o_s = bos;
        p.e_o_s = eos;
        p.granulepos = granule;
        p.packetno = number;
        ogg_stream_packetin(&os, &p);
    };
    const unsigned char head[19] = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 1, 0x38, 1, 0x80, 0xbb, 0, 0, 0, 0, 0};
    // Each header packet is flushed at once so it ends its own page before any audio packet.
    packet(head, sizeof head, 0, 0, true, false);
    flush(true);
    const unsigned char tags[16] = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's', 0, 0, 0, 0, 0, 0, 0, 0};
    packet(tags, sizeof tags, 0, 1, false, false);
    flush(true);
    std::vector<float> pcm(960);
    unsigned char data[1500];
    const int packets = 20;
    for (int n = 0; n < packets; ++n) {
        // The sample index runs on across packets (n * 960 + i), so the tone continues without a
        // jump.
        for (int i = 0; i < 960; ++i) pcm[i] = 0.5f * std::sin(2 * 3.14159265f * 440 * (n * 960 + i) / 48000);
        const opus_int32 size = opus_encode_float(enc, pcm.data(), 960, data, sizeof data);
        if (size < 0) {
            why = "opus_encode_float";
            break;
        }
        // The granule is the sample count through the end of this packet: 960 for the first and
        // 19200 for the twentieth. Numbers start at 2 after the two headers, and the last packet
        // ends the stream.
        packet(data, size, (n + 1) * 960, n + 2, false, n == packets - 1);
        flush(false);
    }
    // Writes the last, partly filled page.
    flush(true);
    ogg_stream_clear(&os);
    opus_encoder_destroy(enc);
    return stream;
}

std::string CheckOpusfile() {
    std::string why;
    const std::string stream = MakeOggOpus(why);
    if (!why.empty()) return why;
    int err = 0;
    OggOpusFile* file =
        op_open_memory(reinterpret_cast<const unsigned char*>(stream.data()), stream.size(), &err);
    if (file == nullptr) return "op_open_memory: " + std::to_string(err);
    long total = 0;
    // 5760 samples are 120 ms at 48 kHz, the longest Opus frame, so one read always fits.
    float pcm[5760];
    int got;
    while ((got = op_read_float(file, pcm, 5760, nullptr)) > 0) total += got;
    op_free(file);
    if (got < 0) return "op_read_float: " + std::to_string(got);
    // All samples but the 312 the header says to skip.
    return total == 20 * 960 - 312 ? "" : "decoded " + std::to_string(total) + " samples";
}

std::string CheckZlib() {
    // 10000 identical bytes compress to very little, so the packedSize < 200 check proves deflate
    // really compressed.
    const std::string text(10000, 'z');
    // Starts at the worst-case size. compress then sets it to the real length, which uncompress
    // needs.
    uLongf packedSize = compressBound(text.size());
    std::vector<Bytef> packed(packedSize);
    if (compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(text.data()), text.size()) != Z_OK) {
        return "compress";
    }
    std::string back(text.size(), '\0');
    uLongf backSize = back.size();
    if (uncompress(reinterpret_cast<Bytef*>(back.data()), &backSize, packed.data(), packedSize) != Z_OK) {
        return "uncompress";
    }
    return back == text && packedSize < 200 ? "" : "round trip differs";
}

// Writes a deflated archive into a memory buffer, reopens it from the same source, and reads the
// entry back.
std::string CheckLibzip() {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    // Adds a reference so zip_close leaves the buffer alive with the archive bytes it wrote.
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (archive == nullptr) return "zip_open_from_source";
    const std::string text(5000, 'a');
    // Refers to `text` without copying or freeing it. `text` outlives zip_close, which reads it.
    zip_source_t* entry = zip_source_buffer(archive, text.data(), text.size(), 0);
    const zip_int64_t index = zip_file_add(archive, "a.txt", entry, ZIP_FL_ENC_UTF_8);
    // Deflate at level 9 is requested, and the reopened archive must report that method.
    if (index < 0 || zip_set_file_compression(archive, index, ZIP_CM_DEFLATE, 9) != 0) return "zip_file_add";
    if (zip_close(archive) != 0) return "zip_close";

    archive = zip_open_from_source(buffer, ZIP_RDONLY, &error);
    if (archive == nullptr) return "reopen";
    zip_stat_t st;
    std::string why;
    if (zip_stat(archive, "a.txt", 0, &st) != 0 || st.size != text.size() || st.comp_method != ZIP_CM_DEFLATE) {
        why = "entry not stored deflated";
    } else {
        zip_file_t* file = zip_fopen(archive, "a.txt", 0);
        std::string back(text.size(), '\0');
        if (file == nullptr || zip_fread(file, back.data(), back.size()) != static_cast<zip_int64_t>(back.size()) ||
            back != text) {
            why = "entry reads back differently";
        }
        if (file) zip_fclose(file);
    }
    zip_discard(archive);
    // Drops the reference taken by zip_source_keep.
    zip_source_free(buffer);
    return why;
}

}  // namespace

int main(int, char*[]) {
    const struct {
        const char* name;
        Check check;
    } checks[] = {
        {"runtime", CheckRuntime}, {"sdl2", CheckSdl2},   {"vpx", CheckVp8},
        {"opusfile", CheckOpusfile}, {"zlib", CheckZlib}, {"libzip", CheckLibzip},
    };
    int failed = 0;
    // Every check runs even after one fails, so each library gets its own line.
    for (const auto& c : checks) {
        const std::string why = c.check();
        if (why.empty()) {
            std::printf("%s ok\n", c.name);
        } else {
            std::printf("%s FAILED: %s\n", c.name, why.c_str());
            ++failed;
        }
    }
    // Flushed so every line is out before the status is returned.
    std::fflush(stdout);
    return failed ? 1 : 0;
}
