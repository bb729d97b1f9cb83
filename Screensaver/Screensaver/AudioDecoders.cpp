#include "AudioDecoders.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace pndw_videoplayer {

namespace {

std::string ReadErrorName(int error) {
    switch (error) {
    case OP_HOLE: return "OP_HOLE";
    case OP_EREAD: return "OP_EREAD";
    case OP_EFAULT: return "OP_EFAULT";
    case OP_EIMPL: return "OP_EIMPL";
    case OP_EINVAL: return "OP_EINVAL";
    case OP_ENOTFORMAT: return "OP_ENOTFORMAT";
    case OP_EBADHEADER: return "OP_EBADHEADER";
    case OP_EVERSION: return "OP_EVERSION";
    case OP_EBADPACKET: return "OP_EBADPACKET";
    case OP_EBADLINK: return "OP_EBADLINK";
    case OP_EBADTIMESTAMP: return "OP_EBADTIMESTAMP";
    default: return "Unreconginzed error";
    }
}

std::string SeekErrorName(int error) {
    switch (error) {
    case OP_EREAD: return "loop OP_EREAD";
    case OP_EINVAL: return "loop OP_EINVAL";
    case OP_EBADLINK: return "loop OP_EBADLINK";
    case OP_ENOSEEK: return "loop OP_ENOSEEK";
    default: return "loop Unreconginzed error";
    }
}

} // namespace

OpusDecoder::OpusDecoder(const std::string& pathUtf8) {
    int error = 0;
    file.reset(op_open_file(pathUtf8.c_str(), &error));
    if (error == OP_EFAULT) throw std::runtime_error("Could not open .opus file");
    // A file that opens but holds no Ogg Opus stream cannot play either.
    if (!file) throw std::runtime_error(ReadErrorName(error) + " error; now breaking");
    const ogg_int64_t total = op_pcm_total(file.get(), -1);
    // The length comes from the last page's granule position, which any
    // byte of the file can claim; one the clock cannot count is as bad as
    // any other broken timestamp.
    if (total > MaxAudioFrames) throw std::runtime_error(ReadErrorName(OP_EBADTIMESTAMP) + " error; now breaking");
    length.store(total > 0 ? AudioLengthNs(total) : 0);
}

DecodeResult OpusDecoder::Decode(float* buffer, std::uint64_t floats) {
    const int size = static_cast<int>(std::min<std::uint64_t>(floats, INT_MAX));
    int seeks = 0;
    int n = op_read_float_stereo(file.get(), buffer, size);
    while (n < 1) {
        if (n < 0) throw std::runtime_error(ReadErrorName(n) + " error; now breaking");
        // End of the file: play it again from its start.
        const int result = op_raw_seek(file.get(), 0);
        if (result != 0) throw std::runtime_error(SeekErrorName(result) + " error; now breaking");
        if (++seeks > 3) throw std::runtime_error("infintie loop trying to seek back to the beginning of opus file");
        n = op_read_float_stereo(file.get(), buffer, size);
    }
    return DecodeResult{seeks > 0, static_cast<std::uint64_t>(n), true};
}

DecodeResult BlankAudioDecoder::Decode(float* buffer, std::uint64_t floats) {
    std::fill(buffer, buffer + floats, 0.0f);
    return DecodeResult{false, floats / 2, true};
}

} // namespace pndw_videoplayer
