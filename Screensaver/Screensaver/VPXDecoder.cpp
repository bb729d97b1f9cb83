#include "VPXDecoder.h"

#include <vpx/vp8dx.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace pndw_videoplayer {

namespace {

std::uint32_t Le16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8; }
std::uint32_t Le32(const std::uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }
std::uint64_t Le64(const std::uint8_t* p) { return static_cast<std::uint64_t>(Le32(p)) | static_cast<std::uint64_t>(Le32(p + 4)) << 32; }

std::string StreamStateTexts(const std::istream& stream) {
    std::string texts;
    if (stream.bad()) texts += " Bad bit is set ";
    if (stream.fail()) texts += " Fail bit is set ";
    if (stream.eof()) texts += " end of file bit is set ";
    return texts;
}

// A compressed frame is read in pieces of at most this size, so a header that
// claims far more data than the file holds costs no more memory than the data.
constexpr std::size_t ReadPiece = 1 << 20;

} // namespace

// A key frame's first partition names a prediction mode for every
// macroblock, with fixed probabilities (RFC 6386, 11.2 and 11.4): at least
// log2(256/145) bits for the luma mode and log2(256/142) for the chroma
// mode, 1.67 bits together; its size is in the frame tag's upper 19 bits
// (9.1). A first partition of less than one bit per macroblock cannot hold
// them:
// libvpx would find such a frame corrupt only after allocating for and
// decoding the whole picture it claims, seconds for the largest one.
bool KeyFrameHoldsItsPicture(const std::uint8_t* data, std::uint32_t frameSize, std::uint32_t width, std::uint32_t height) {
    constexpr std::uint32_t KeyFrameHeaderBytes = 10;
    if (frameSize < KeyFrameHeaderBytes) return false;
    const std::uint32_t firstPartitionBytes = (Le16(data) | static_cast<std::uint32_t>(data[2]) << 16) >> 5;
    const std::uint64_t macroblocks = static_cast<std::uint64_t>((width + 15) / 16) * ((height + 15) / 16);
    return firstPartitionBytes <= frameSize - KeyFrameHeaderBytes && std::uint64_t{firstPartitionBytes} * 8 >= macroblocks;
}

std::ifstream OpenBinaryUtf8(const std::string& pathUtf8) {
    const std::filesystem::path path(std::u8string(pathUtf8.begin(), pathUtf8.end()));
    return std::ifstream(path, std::ios::binary);
}

IvfHeader FallbackIvfHeader() {
    IvfHeader header;
    header.fourcc = FourCC('V', 'P', '8', '0');
    header.width = 640;
    header.height = 480;
    header.frameRateDenominator = 1;
    header.frameRateNumerator = 30;
    header.frameCount = 1'000'000'000;
    return header;
}

IvfHeader ReadIvfHeader(std::istream& stream) {
    std::uint8_t bytes[32] = {};
    stream.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    if (bytes[0] != 'D' || bytes[1] != 'K' || bytes[2] != 'I' || bytes[3] != 'F') throw std::runtime_error("wrong ivf signature");
    if (bytes[4] != 0 || bytes[5] != 0) throw std::runtime_error("wrong IVF version");
    IvfHeader header;
    header.fourcc = Le32(bytes + 8);
    header.width = Le16(bytes + 12);
    header.height = Le16(bytes + 14);
    header.frameRateDenominator = Le32(bytes + 16);
    header.frameRateNumerator = Le32(bytes + 20);
    header.frameCount = Le64(bytes + 24);
    return header;
}

void CheckPictureSize(std::uint32_t width, std::uint32_t height) {
    if (!IsPlayablePictureSize(width, height)) throw std::runtime_error("unplayable picture size");
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> FirstKeyFrameSize(std::istream& stream) {
    // A VP8 key frame names its size in its first 10 bytes (RFC 6386, 9.1):
    // only those are read of each frame, the rest is skipped.
    constexpr std::uint32_t KeyFrameHeaderBytes = 10;
    for (int frame = 0; frame < KeyFrameSearchFrames; ++frame) {
        std::uint8_t record[12] = {};
        stream.read(reinterpret_cast<char*>(record), sizeof record);
        if (stream.gcount() != static_cast<std::streamsize>(sizeof record)) break;
        const std::uint32_t size = Le32(record);
        // The decode thread refuses such a header and reads the next one
        // right after it; so does the search.
        if (size > MaxFrameSize) continue;
        std::uint8_t data[KeyFrameHeaderBytes] = {};
        const std::uint32_t wanted = std::min(size, KeyFrameHeaderBytes);
        stream.read(reinterpret_cast<char*>(data), wanted);
        if (stream.gcount() != static_cast<std::streamsize>(wanted)) break;
        vpx_codec_stream_info_t info{};
        info.sz = sizeof info;
        // A key frame of a picture size the engine plays but too short for
        // it is refused by the decoder too (DecodeFrame): the picture can
        // only start at a later one. One beyond those sizes is the file's
        // picture, which makes the file unplayable.
        if (vpx_codec_peek_stream_info(vpx_codec_vp8_dx(), data, wanted, &info) == VPX_CODEC_OK && info.is_kf != 0 &&
            (!IsPlayablePictureSize(info.w, info.h) || KeyFrameHoldsItsPicture(data, size, info.w, info.h)))
            return std::make_pair(static_cast<std::uint32_t>(info.w), static_cast<std::uint32_t>(info.h));
        stream.seekg(static_cast<std::streamoff>(size - wanted), std::ios::cur);
    }
    return std::nullopt;
}

IvfHeader ProbeIvfPicture(std::istream& stream) {
    IvfHeader header = ReadIvfHeader(stream);
    const auto keyFrame = FirstKeyFrameSize(stream);
    // No frame the decoder could start from: nothing would ever be shown.
    if (!keyFrame) throw std::runtime_error("no key frame");
    CheckPictureSize(keyFrame->first, keyFrame->second);
    header.width = keyFrame->first;
    header.height = keyFrame->second;
    return header;
}

std::uint64_t FrameDurationNs(const IvfHeader& header) {
    const double seconds = static_cast<double>(static_cast<std::int32_t>(header.frameRateDenominator)) /
                           static_cast<double>(static_cast<std::int32_t>(header.frameRateNumerator));
    const double ns = seconds * 1'000'000'000.0;
    // A rate of 0, or a negative one, gives no usable duration; converting
    // such a quotient would be undefined, so the frames then carry none.
    if (!std::isfinite(ns) || ns < 0.0 || ns >= 9.2e18) return 0;
    return static_cast<std::uint64_t>(ns);
}

std::pair<bool, std::array<std::uint8_t, 12>> ReadIvfFrameHeader(std::istream& stream) {
    std::array<std::uint8_t, 12> bytes{};
    stream.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
    if (!stream.fail() && !stream.bad()) return {false, bytes};
    if (stream.eof()) {
        stream.clear();
        stream.seekg(32);
        bytes.fill(0);
        stream.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
        if (stream.fail() || stream.bad()) throw std::runtime_error("Could not loop" + StreamStateTexts(stream));
        return {true, bytes};
    }
    throw std::runtime_error("Could not read ivf header" + StreamStateTexts(stream));
}

VPXDecoder::VPXDecoder(const std::string& pathUtf8) : file(OpenBinaryUtf8(pathUtf8)) {
    if (!file.is_open()) throw std::runtime_error("could not open video file");
    header = ReadIvfHeader(file);
    // The header's picture size is only a claim; the frames are decoded at
    // their key frames' size, and the first key frame's is the picture's.
    const auto keyFrame = FirstKeyFrameSize(file);
    pictureWidth = keyFrame ? keyFrame->first : header.width;
    pictureHeight = keyFrame ? keyFrame->second : header.height;
    CheckPictureSize(pictureWidth, pictureHeight);
    file.clear();
    file.seekg(32);
    frameDuration = FrameDurationNs(header);
    fileDuration.store(static_cast<std::int64_t>(header.frameCount * frameDuration));

    vpx_codec_iface_t* codecInterface = nullptr;
    if (header.fourcc == FourCC('V', 'P', '8', '0')) {
        codecInterface = vpx_codec_vp8_dx();
    } else if (header.fourcc == FourCC('V', 'P', '9', '0')) {
        throw std::runtime_error("vp9 not implemented");
    } else {
        throw std::runtime_error("unknown video codec");
    }
    // The ABI version is the one of the libvpx these sources are built
    // against: libvpx refuses any other.
    if (vpx_codec_dec_init_ver(&codec, codecInterface, nullptr, 0, VPX_DECODER_ABI_VERSION) != VPX_CODEC_OK)
        throw std::runtime_error(std::string("Failed to initialize decoder: ") + vpx_codec_error(&codec));
    codecReady = true;
}

VPXDecoder::~VPXDecoder() {
    if (codecReady) vpx_codec_destroy(&codec);
}

FrameHeader VPXDecoder::ReadFrameHeader() {
    const auto [looped, bytes] = ReadIvfFrameHeader(file);
    FrameHeader frame;
    frame.looped = looped;
    frame.size = Le32(bytes.data());
    const std::uint64_t timestamp = Le64(bytes.data() + 4);
    if (frame.size > MaxFrameSize) throw std::runtime_error("invalid frame size");
    frame.duration = static_cast<std::int64_t>(frameDuration);
    frame.presentationTime = static_cast<std::int64_t>(frameDuration * timestamp);
    // A still picture is written once and stays on screen until the next
    // frame's time: that span is its duration, which the sound is kept in
    // step with. The next frame's header is read ahead for it; the last
    // frame of the file keeps one frame time.
    const std::streampos data = file.tellg();
    file.seekg(static_cast<std::streamoff>(frame.size), std::ios::cur);
    std::uint8_t next[12] = {};
    file.read(reinterpret_cast<char*>(next), sizeof next);
    if (file.gcount() == static_cast<std::streamsize>(sizeof next)) {
        const std::uint64_t nextTimestamp = Le64(next + 4);
        const std::uint64_t frames = nextTimestamp - timestamp;
        if (nextTimestamp > timestamp && frameDuration != 0 && frames <= static_cast<std::uint64_t>(INT64_MAX) / frameDuration)
            frame.duration = static_cast<std::int64_t>(frames * frameDuration);
    }
    file.clear();
    file.seekg(data);
    // A picture that stays still for several frame times is written once,
    // so the header's frame count can fall short of the frame times the file
    // covers. Once a whole pass has been read, the end of its last frame is
    // the file's length (the loop length of a picture without sound).
    if (looped) {
        if (passEnd > 0) fileDuration.store(passEnd);
        passEnd = 0;
    }
    // A damaged timestamp can put a frame at the far end of the range: its
    // end is then the last time there is, not a sum that wraps.
    const std::int64_t end = frame.presentationTime > INT64_MAX - frame.duration ? INT64_MAX : frame.presentationTime + frame.duration;
    passEnd = std::max(passEnd, end);
    return frame;
}

void VPXDecoder::ReadFrame(std::vector<std::uint8_t>& buffer, std::uint32_t size) {
    std::size_t have = 0;
    while (have < size) {
        const std::size_t piece = std::min<std::size_t>(ReadPiece, size - have);
        if (buffer.size() < have + piece) buffer.resize(have + piece);
        file.read(reinterpret_cast<char*>(buffer.data() + have), static_cast<std::streamsize>(piece));
        if (file.fail() || file.bad()) throw std::runtime_error("Error reading frame buffer");
        have += piece;
    }
}

void VPXDecoder::DecodeFrame(const std::vector<std::uint8_t>& buffer, std::uint32_t size) {
    // libvpx sizes its picture buffers by each key frame's own header (up to
    // 16383 x 16383), before any of the picture is decoded. The textures are
    // of the first key frame's size, so a later key frame of any other size,
    // or one too short for the picture it claims, is refused here, before
    // libvpx allocates for it; the frames that build on it follow it, until
    // a key frame of the picture size comes again.
    if (size > 0 && size <= buffer.size()) {
        vpx_codec_stream_info_t stream{};
        stream.sz = sizeof stream;
        // A key frame libvpx cannot read the size of is one it refuses itself.
        if (vpx_codec_peek_stream_info(vpx_codec_vp8_dx(), buffer.data(), size, &stream) == VPX_CODEC_OK && stream.is_kf != 0)
            keyFrameRefused = stream.w != pictureWidth || stream.h != pictureHeight ||
                              !KeyFrameHoldsItsPicture(buffer.data(), size, stream.w, stream.h);
    }
    if (keyFrameRefused) throw std::runtime_error("picture size differs from the first key frame's");
    if (vpx_codec_decode(&codec, buffer.data(), size, nullptr, 0) != VPX_CODEC_OK) throw std::runtime_error("failed to decode frame");
}

Image VPXDecoder::GetImage() {
    const vpx_image_t* picture = vpx_codec_get_frame(&codec, &iterator);
    iterator = nullptr;
    if (picture == nullptr) throw std::runtime_error(std::string("error getting frame from ivf file: ") + vpx_codec_error(&codec));
    Image image;
    for (int plane = 0; plane < 3; ++plane) {
        image.planes[plane] = picture->planes[plane];
        image.strides[plane] = picture->stride[plane];
    }
    image.width = static_cast<int>(picture->d_w);
    image.height = static_cast<int>(picture->d_h);
    return image;
}

} // namespace pndw_videoplayer
