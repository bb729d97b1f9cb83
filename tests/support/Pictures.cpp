/*
 * Reads picture files by piping them through ImageMagick's convert into binary PNM and keeping
 * them only when the header and the exact pixel count agree, and compares RGB pictures by PSNR
 * over every byte. DecodedFrames runs vpxdec into a scratch YUV file, then ffmpeg to RGB at the
 * requested size, and splits the output into frames. BestFrame scores one picture against every
 * frame; JudgePair and FindMotion build on it to decide whether pictures show two frames that can
 * be told apart. Every command goes through Output, which yields nothing unless the command exits
 * with status 0.
 */
#include "Pictures.h"

#include "ToolRunner.h"

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>

namespace testpictures {

namespace {

using testtools::Quote;

// What a command writes to its standard output, byte for byte (its standard
// error is left out: a warning must never be read as pixels); nothing when
// it did not end with status 0.
std::optional<std::string> Output(const std::string& command) {
    int status = -1;
    std::string bytes;
    {
        // Closing the pipe waits for the command and gives its status.
        const auto close = [&status](FILE* stream) { status = pclose(stream); };
        // The pipe lives only in this block: leaving it runs pclose through the deleter, so
        // `status` is set before it is checked below.
        const std::unique_ptr<FILE, decltype(close)> pipe(popen((command + " 2>/dev/null").c_str(), "r"), close);
        if (!pipe) return std::nullopt;
        // fread returns 0 at end of output or on a read error, either of which ends the loop; the
        // exit status then decides.
        std::array<char, 65536> chunk{};
        while (const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), pipe.get())) bytes.append(chunk.data(), got);
    }
    // A command killed by a signal fails WIFEXITED and is refused like a nonzero exit.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return bytes;
}

struct Samples {
    int width = 0, height = 0;
    std::string bytes;
};

// A binary PNM (P5 grey or P6 RGB, 8 bits) as convert writes it: the magic,
// width, height and maximum separated by whitespace, one whitespace byte,
// then exactly width x height pixels and nothing after them (a file of
// several pictures gives several of these one after the other).
std::optional<Samples> ReadPnm(const fs::path& file, bool grey, std::string* why) {
    // The reason is prefixed with the file name, so a caller's message always says which file
    // failed.
    const auto fail = [&](const std::string& reason) -> std::optional<Samples> {
        if (why) *why = file.string() + ": " + reason;
        return std::nullopt;
    };
    const std::optional<std::string> pnm =
        Output("convert " + Quote(file.string()) + (grey ? " -colorspace Gray -depth 8 pgm:-" : " -depth 8 ppm:-"));
    if (!pnm) return fail("convert cannot read it");
    std::istringstream header(*pnm);
    std::string magic;
    Samples samples;
    int maximum = 0;
    // operator>> skips whitespace before each field and stops at the first whitespace after the
    // maximum without consuming it. For "P5\n3 2\n255\n" followed by pixels, tellg points at the
    // last newline and the pixels start one byte later.
    header >> magic >> samples.width >> samples.height >> maximum;
    const std::streamoff end = header.tellg();
    if (!header || end < 0 || magic != (grey ? "P5" : "P6") || maximum != 255 || samples.width <= 0 || samples.height <= 0)
        return fail("no 8-bit picture in what convert gave (" + std::to_string(pnm->size()) + " bytes)");
    const std::size_t start = static_cast<std::size_t>(end) + 1;
    const std::size_t size = static_cast<std::size_t>(samples.width) * static_cast<std::size_t>(samples.height) * (grey ? 1 : 3);
    // Exact equality also refuses output holding several pictures back to back. The std::min keeps
    // the message's byte count from wrapping when the output is shorter than the header.
    if (pnm->size() != start + size)
        return fail(std::to_string(pnm->size() - std::min(pnm->size(), start)) + " bytes of pixels for " +
                    std::to_string(samples.width) + " x " + std::to_string(samples.height) + " pixels");
    samples.bytes = pnm->substr(start);
    return samples;
}

}  // namespace

// x and y are clamped into the picture first, so width - x and height - y are never below 0.
// Example: width 8, x 6, w 5 gives a part 2 pixels wide. A zero-sized part comes back as a
// default, empty picture.
RgbPicture RgbPicture::Crop(int x, int y, int w, int h) const {
    RgbPicture part;
    x = std::clamp(x, 0, std::max(width, 0));
    y = std::clamp(y, 0, std::max(height, 0));
    part.width = std::clamp(w, 0, width - x);
    part.height = std::clamp(h, 0, height - y);
    if (part.width == 0 || part.height == 0) return {};
    for (int row = 0; row < part.height; ++row)
        part.rgb.append(rgb, (static_cast<std::size_t>(y + row) * width + x) * 3, static_cast<std::size_t>(part.width) * 3);
    return part;
}

std::optional<RgbPicture> ReadRgb(const fs::path& file, std::string* why) {
    std::optional<Samples> samples = ReadPnm(file, false, why);
    if (!samples) return std::nullopt;
    return RgbPicture{samples->width, samples->height, std::move(samples->bytes)};
}

std::optional<GreyPicture> ReadGrey(const fs::path& file, std::string* why) {
    const std::optional<Samples> samples = ReadPnm(file, true, why);
    if (!samples) return std::nullopt;
    return GreyPicture{samples->width, samples->height, {samples->bytes.begin(), samples->bytes.end()}};
}

std::optional<RgbPicture> FromRgbBytes(int width, int height, std::string bytes) {
    if (width <= 0 || height <= 0 || bytes.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3)
        return std::nullopt;
    return RgbPicture{width, height, std::move(bytes)};
}

double Psnr(const RgbPicture& a, const RgbPicture& b) {
    // Equal byte counts are checked as well as the sizes, so the loop below never reads past the
    // shorter string.
    if (a.Empty() || b.Empty() || a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return 0.0;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        const int d = static_cast<unsigned char>(a.rgb[i]) - static_cast<unsigned char>(b.rgb[i]);
        sum += static_cast<std::uint64_t>(d * d);
    }
    // Identical pictures would divide by zero below, so they get the fixed cap of 99 dB.
    if (sum == 0) return 99.0;
    const double mse = static_cast<double>(sum) / static_cast<double>(a.rgb.size());
    // Example: every byte one apart gives mse 1 and 10 * log10(65025), about 48.1 dB.
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::vector<RgbPicture> DecodedFrames(const fs::path& ivf, int width, int height, const fs::path& scratch, std::string* why) {
    const auto fail = [&](const std::string& reason) {
        if (why) *why = ivf.string() + ": " + reason;
        return std::vector<RgbPicture>{};
    };
    if (width <= 0 || height <= 0) return fail("no picture size to bring the frames to");
    std::error_code ignored;
    fs::create_directories(scratch, ignored);
    const std::optional<std::string> size = Output("ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
                                                   "-of default=nw=1:nk=1 " +
                                                   Quote(ivf.string()));
    int sourceWidth = 0, sourceHeight = 0;
    // Raw YUV has no header, so ffmpeg must be told the source size that ffprobe reports.
    if (size) std::istringstream(*size) >> sourceWidth >> sourceHeight;
    if (sourceWidth <= 0 || sourceHeight <= 0) return fail("ffprobe finds no picture size");
    const fs::path yuv = scratch / "decoded.yuv";
    // ffmpeg only runs when vpxdec succeeded, and the YUV file is removed either way before any
    // return.
    const bool decoded = Output("vpxdec --i420 -o " + Quote(yuv.string()) + " " + Quote(ivf.string())).has_value();
    const std::optional<std::string> all =
        decoded ? Output("ffmpeg -nostdin -loglevel error -f rawvideo -pix_fmt yuv420p -s " + std::to_string(sourceWidth) + "x" +
                         std::to_string(sourceHeight) + " -i " + Quote(yuv.string()) + " -vf 'format=rgb24,scale=" +
                         std::to_string(width) + ":" + std::to_string(height) +
                         ":flags=bilinear' -f rawvideo -pix_fmt rgb24 -")
                : std::nullopt;
    fs::remove(yuv, ignored);
    if (!decoded) return fail("vpxdec cannot decode it");
    const std::size_t frameBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    // Output that is empty or not a whole number of frames of the requested size is refused rather
    // than cut into pictures.
    if (!all || all->empty() || all->size() % frameBytes != 0)
        return fail("decoded to " + std::to_string(all ? all->size() : 0) + " bytes, not whole frames of " + std::to_string(width) +
                    "x" + std::to_string(height));
    std::vector<RgbPicture> frames;
    for (std::size_t at = 0; at < all->size(); at += frameBytes) frames.push_back({width, height, all->substr(at, frameBytes)});
    return frames;
}

FrameMatch BestFrame(const std::vector<RgbPicture>& frames, const RgbPicture& shot) {
    FrameMatch match;
    for (std::size_t index = 0; index < frames.size(); ++index) {
        const double psnr = Psnr(shot, frames[index]);
        // Strict > keeps the earliest frame on ties. A frame of another size scores 0 and can
        // never replace the starting score, so with no comparable frame the index stays -1.
        if (psnr > match.psnr) {
            match.runnerUp = match.psnr;
            match.psnr = psnr;
            match.index = static_cast<int>(index);
        } else {
            match.runnerUp = std::max(match.runnerUp, psnr);
        }
    }
    return match;
}

PairJudgement JudgePair(const std::vector<RgbPicture>& frames, const RgbPicture& first, const RgbPicture& second) {
    PairJudgement pair;
    pair.first = BestFrame(frames, first);
    pair.second = BestFrame(frames, second);
    pair.bothShowFrames = pair.first.index >= 0 && pair.second.index >= 0 && pair.first.psnr >= kShowsDb &&
                          pair.second.psnr >= kShowsDb;
    if (!pair.bothShowFrames) return pair;
    // Each picture is its own frame, clearly not the other one's: the same
    // frame (or two frames too alike to tell apart) is no movement.
    pair.firstToOtherDb = Psnr(first, frames[static_cast<std::size_t>(pair.second.index)]);
    pair.secondToOtherDb = Psnr(second, frames[static_cast<std::size_t>(pair.first.index)]);
    pair.moved = pair.first.psnr - pair.firstToOtherDb >= kDistinctDb && pair.second.psnr - pair.secondToOtherDb >= kDistinctDb;
    return pair;
}

std::string PairJudgement::Describe() const {
    char text[320];
    std::snprintf(text, sizeof text,
                  "frame %d at %.1f dB (next best %.1f), then frame %d at %.1f dB (next best %.1f); "
                  "first against the second's frame %.1f dB, second against the first's %.1f dB",
                  first.index, first.psnr, first.runnerUp, second.index, second.psnr, second.runnerUp, firstToOtherDb,
                  secondToOtherDb);
    return text;
}

// The first picture that shows a frame is paired with itself, which is never moved. Each later
// showing picture is judged against that first one until one moves; after that, pictures are only
// counted. Example: black, a, a, b, a gives first 1, then moved at 3, with the final a only
// counted.
Motion FindMotion(const std::vector<RgbPicture>& frames, const std::vector<RgbPicture>& shown) {
    Motion motion;
    std::optional<std::size_t> first;
    for (std::size_t at = 0; at < shown.size(); ++at) {
        const FrameMatch match = BestFrame(frames, shown[at]);
        if (match.index < 0 || match.psnr < kShowsDb) continue;
        ++motion.showingFrames;
        if (!first) {
            first = at;
            motion.firstAt = motion.secondAt = at;
            motion.pair = JudgePair(frames, shown[at], shown[at]);
            continue;
        }
        // Once moved, `pair` and `secondAt` stay on the pair that settled it; otherwise they hold
        // the latest try.
        if (motion.moved) continue;
        motion.secondAt = at;
        motion.pair = JudgePair(frames, shown[*first], shown[at]);
        motion.moved = motion.pair.moved;
    }
    return motion;
}

std::string Motion::Describe() const {
    return std::to_string(showingFrames) + " pictures showed frames; " + (moved ? "moved" : "no movement") + " between picture " +
           std::to_string(firstAt) + " and " + std::to_string(secondAt) + ": " + pair.Describe();
}

}  // namespace testpictures
