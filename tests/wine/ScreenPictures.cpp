/*
 * Turns failures of the shared picture helpers into non-fatal test failures with empty results,
 * and watches a running screen saver through screenshots. WatchPlaying first polls single shots
 * until one shows a clip frame at kShowsDb or better, then takes pairs of shots an interval apart
 * and lets JudgePair say whether both show frames and whether the picture moved. The PlayingWatch
 * it returns holds the figures of the last pair looked at, which Describe turns into text.
 */
#include "ScreenPictures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

namespace winescreen {

Picture ReadPng(const fs::path& png) {
    std::string why;
    std::optional<Picture> picture = testpictures::ReadRgb(png, &why);
    // ADD_FAILURE lets the calling test go on; the empty picture then matches no frame, since Psnr
    // gives 0 for pictures of different sizes.
    if (!picture) {
        ADD_FAILURE() << why;
        return {};
    }
    return std::move(*picture);
}

Picture Shoot(const fs::path& png) {
    std::string error;
    // The capture is written to png and read back, so each call overwrites that file.
    if (!winetest::Screenshot(png, &error)) {
        ADD_FAILURE() << error;
        return {};
    }
    return ReadPng(png);
}

std::vector<Picture> StretchedFrames(const fs::path& ivf, int width, int height, const fs::path& scratch) {
    std::string why;
    std::vector<Picture> frames = testpictures::DecodedFrames(ivf, width, height, scratch, &why);
    // Only an empty result counts as a failure here.
    if (frames.empty()) ADD_FAILURE() << why;
    return frames;
}

std::string PlayingWatch::Describe() const {
    // Pairs stays 0 until the pair stage starts, so there are no frame figures worth printing.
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
    // The deadline is fixed once, and running() is asked before the clock, so a saver that has
    // exited is reported as ended rather than as a timeout.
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
        // Only the latest match is kept, so the timeout message gives the last shot's figure.
        watch.first = BestFrame(frames, Shoot(png));
    }
    // Both shots of a pair are taken before either is judged, so that they
    // lie the interval apart (or as little more as a capture takes).
    fs::path second = png;
    // For example, shot.png gives shot-later.png in the same folder.
    second.replace_filename(png.stem().string() + "-later" + png.extension().string());
    for (watch.pairs = 1; watch.pairs <= pairs; ++watch.pairs) {
        const auto firstAt = Clock::now();
        std::string error;
        const bool firstTaken = winetest::Screenshot(png, &error);
        // Sleeping until firstAt + interval measures from start to start; a capture longer than
        // the interval makes the second shot follow at once.
        std::this_thread::sleep_until(firstAt + interval);
        const auto secondAt = Clock::now();
        // If the first shot fails, the second is not taken, and error keeps the first shot's
        // message.
        const bool secondTaken = firstTaken && winetest::Screenshot(second, &error);
        watch.secondsApart = std::chrono::duration<double>(secondAt - firstAt).count();
        if (!secondTaken) {
            watch.failure = "no screenshot: " + error;
            return watch;
        }
        // running() is checked after both shots, so an exit during the pair is not judged as a
        // still picture.
        if (!running()) {
            watch.failure = "it ended while playing";
            return watch;
        }
        watch.firstShot = ReadPng(png);
        watch.secondShot = ReadPng(second);
        const testpictures::PairJudgement pair = testpictures::JudgePair(frames, watch.firstShot, watch.secondShot);
        watch.first = pair.first;
        watch.second = pair.second;
        watch.firstToOtherDb = pair.firstToOtherDb;
        watch.secondToOtherDb = pair.secondToOtherDb;
        if (!pair.bothShowFrames) {
            watch.failure = "a shot while playing showed none of the clip's frames";
            return watch;
        }
        if (pair.moved) {
            watch.playing = true;
            return watch;
        }
    }
    watch.pairs = pairs;
    watch.failure = "the picture did not change over " + std::to_string(pairs) + " pairs of shots";
    return watch;
}

}  // namespace winescreen
