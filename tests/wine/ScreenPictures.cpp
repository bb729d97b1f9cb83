#include "ScreenPictures.h"

#include "../support/ToolRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <thread>

namespace winescreen {

using testtools::Quote;
using testtools::Tool;

Picture ReadPng(const fs::path& png) {
    // One run of convert: the binary PPM form carries the size in its header
    // ("P6 <width> <height> 255" and one whitespace byte).
    const std::string ppm = Tool("convert " + Quote(png.string()) + " -depth 8 ppm:-");
    Picture picture;
    std::istringstream header(ppm);
    std::string magic;
    int maximum = 0;
    header >> magic >> picture.width >> picture.height >> maximum;
    const std::size_t bytes = static_cast<std::size_t>(picture.width) * picture.height * 3;
    const std::streamoff at = header.tellg();
    if (magic != "P6" || maximum != 255 || !header || at < 0 || ppm.size() != static_cast<std::size_t>(at) + 1 + bytes) {
        ADD_FAILURE() << png << " is no picture convert can read as 8-bit RGB (" << ppm.size() << " bytes)";
        return {};
    }
    picture.rgb = ppm.substr(static_cast<std::size_t>(at) + 1);
    return picture;
}

Picture Shoot(const fs::path& png) {
    std::string error;
    if (!winetest::Screenshot(png, &error)) {
        ADD_FAILURE() << error;
        return {};
    }
    return ReadPng(png);
}

double Psnr(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 0.0;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        const int d = static_cast<unsigned char>(a.rgb[i]) - static_cast<unsigned char>(b.rgb[i]);
        sum += static_cast<std::uint64_t>(d * d);
    }
    if (sum == 0) return 99.0;
    const double mse = static_cast<double>(sum) / static_cast<double>(a.rgb.size());
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::vector<Picture> StretchedFrames(const fs::path& ivf, int width, int height, const fs::path& scratch) {
    fs::create_directories(scratch);
    std::istringstream size(
        Tool("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of default=nw=1:nk=1 " + Quote(ivf.string())));
    int sourceWidth = 0, sourceHeight = 0;
    size >> sourceWidth >> sourceHeight;
    const fs::path yuv = scratch / "decoded.yuv";
    const fs::path rgb = scratch / "stretched.rgb";
    Tool("vpxdec --i420 -o " + Quote(yuv.string()) + " " + Quote(ivf.string()));
    Tool("ffmpeg -nostdin -loglevel error -y -f rawvideo -pix_fmt yuv420p -s " + std::to_string(sourceWidth) + "x" +
         std::to_string(sourceHeight) + " -i " + Quote(yuv.string()) + " -vf 'format=rgb24,scale=" + std::to_string(width) + ":" +
         std::to_string(height) + ":flags=bilinear' -f rawvideo -pix_fmt rgb24 " + Quote(rgb.string()));
    const std::string all = testtools::ReadFile(rgb);
    fs::remove(yuv);
    fs::remove(rgb);
    const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 3;
    std::vector<Picture> frames;
    if (frameBytes == 0 || all.empty() || all.size() % frameBytes != 0) {
        ADD_FAILURE() << ivf << " decoded to " << all.size() << " bytes, not whole frames of " << width << "x" << height;
        return frames;
    }
    for (std::size_t at = 0; at < all.size(); at += frameBytes) frames.push_back({width, height, all.substr(at, frameBytes)});
    return frames;
}

FrameMatch BestFrame(const std::vector<Picture>& frames, const Picture& shot) {
    FrameMatch match;
    for (std::size_t index = 0; index < frames.size(); ++index) {
        const double psnr = Psnr(shot, frames[index]);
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

std::string PlayingWatch::Describe() const {
    if (pairs == 0) return failure;
    char text[400];
    std::snprintf(text, sizeof text,
                  "pair %d: frame %d at %.1f dB, then %.2f s later frame %d at %.1f dB "
                  "(first shot against the second's frame %.1f dB, second against the first's %.1f dB)",
                  pairs, first.index, first.psnr, secondsApart, second.index, second.psnr, firstToOtherDb, secondToOtherDb);
    return failure.empty() ? std::string(text) : failure + "; " + text;
}

PlayingWatch WatchPlaying(const std::vector<Picture>& frames, const std::function<bool()>& running, const fs::path& png,
                          Duration interval, int pairs, Duration firstLimit) {
    using Clock = std::chrono::steady_clock;
    PlayingWatch watch;
    if (frames.empty()) {
        watch.failure = "no frames to compare with";
        return watch;
    }
    for (const auto end = Clock::now() + firstLimit; watch.first.psnr < kShowsDb;) {
        if (!running()) {
            watch.failure = "it ended before showing any frame of its clip";
            return watch;
        }
        if (Clock::now() >= end) {
            watch.failure = "the screen showed none of the clip's " + std::to_string(frames.size()) + " frames (best " +
                            std::to_string(watch.first.psnr) + " dB)";
            return watch;
        }
        watch.first = BestFrame(frames, Shoot(png));
    }
    // Both shots of a pair are taken before either is judged, so that they
    // lie the interval apart (or as little more as a capture takes).
    fs::path second = png;
    second.replace_filename(png.stem().string() + "-later" + png.extension().string());
    for (watch.pairs = 1; watch.pairs <= pairs; ++watch.pairs) {
        const auto firstAt = Clock::now();
        std::string error;
        const bool firstTaken = winetest::Screenshot(png, &error);
        std::this_thread::sleep_until(firstAt + interval);
        const auto secondAt = Clock::now();
        const bool secondTaken = firstTaken && winetest::Screenshot(second, &error);
        watch.secondsApart = std::chrono::duration<double>(secondAt - firstAt).count();
        if (!secondTaken) {
            watch.failure = "no screenshot: " + error;
            return watch;
        }
        if (!running()) {
            watch.failure = "it ended while playing";
            return watch;
        }
        const Picture before = ReadPng(png);
        const Picture after = ReadPng(second);
        watch.first = BestFrame(frames, before);
        watch.second = BestFrame(frames, after);
        if (watch.first.psnr < kShowsDb || watch.second.psnr < kShowsDb) {
            watch.failure = "a shot while playing showed none of the clip's frames";
            return watch;
        }
        // Each shot is its own frame, clearly not the other one's: the
        // picture moved between them.
        watch.firstToOtherDb = Psnr(before, frames[static_cast<std::size_t>(watch.second.index)]);
        watch.secondToOtherDb = Psnr(after, frames[static_cast<std::size_t>(watch.first.index)]);
        if (watch.first.psnr - watch.firstToOtherDb >= kDistinctDb && watch.second.psnr - watch.secondToOtherDb >= kDistinctDb) {
            watch.playing = true;
            return watch;
        }
    }
    watch.pairs = pairs;
    watch.failure = "the picture did not change over " + std::to_string(pairs) + " pairs of shots";
    return watch;
}

}  // namespace winescreen
