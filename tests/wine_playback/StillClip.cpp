/*
 * Builds the clip and the reference pictures the engine's Wine tests compare screenshots against.
 * Export makes four one-second test-pattern stills and a stepped tone with ffmpeg, exports them
 * through the editor host and plug-in, pulls the video and audio out of the package, and decodes
 * the video with the engine's own decoder to save the picture due at the middle of each second.
 * Expected turns one saved picture into the RGB picture a screen of a given size should show in a
 * fit mode, using the engine's DisplayInfo rectangles, and WhichPicture scores a screenshot
 * against all four. LayOut and WriteSettings put the engine, SDL2.dll, media, registry values and
 * settings into the Wine prefix. Export must run first, since the other functions read its files
 * from `work`.
 */
#include "StillClip.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "../support/ToolRunner.h"
#include "DisplayInfo.h"
#include "Settings.h"
#include "VPXDecoder.h"
#include "WineHarness.h"

namespace stillclip {

using testtools::Quote;
using testtools::Tool;

Rgb ReadPng(const fs::path& png) {
    std::string why;
    std::optional<Rgb> picture = testpictures::ReadRgb(png, &why);
    if (!picture) {
        ADD_FAILURE() << why;
        return {};
    }
    return std::move(*picture);
}

namespace {

// The picture the engine shows in the middle of each second, as the decoder
// gives it (the export holds one frame per still picture, with its time).
void WritePictures(const fs::path& work) {
    // Reads the `v.ivf` that Export pulls out of the package just before calling this.
    pndw_videoplayer::VPXDecoder decoder((work / "v.ivf").string());
    std::vector<std::uint8_t> buffer;
    std::string shown;
    // Index of the next picture still to be written, 0 to kPictures - 1.
    int next = 0;
    // Every picture due before `time` is the one decoded last.
    auto writeDueBefore = [&](std::int64_t time) {
        // Picture n is due at n s + 0.5 s in nanoseconds. For example, when the header of the
        // frame at 1'000'000'000 arrives, picture 0 (due at 500'000'000) is written from the frame
        // decoded before it, which is what the screen shows at half a second.
        while (next < kPictures && time > next * 1'000'000'000LL + 500'000'000LL) {
            testtools::WriteFile(work / ("picture" + std::to_string(next) + ".yuv"), shown);
            ++next;
        }
    };
    for (;;) {
        const pndw_videoplayer::FrameHeader header = decoder.ReadFrameHeader();
        // Once the decoder reports a loop, every picture still pending is written from the last
        // decoded frame, so the loop always ends.
        writeDueBefore(header.looped ? INT64_MAX : header.presentationTime);
        // Stops before reading the frame whose header was just read, because all pictures are
        // already written.
        if (next == kPictures) break;
        decoder.ReadFrame(buffer, header.size);
        decoder.DecodeFrame(buffer, header.size);
        // Holds the newest frame, which stands for any time before the next header's presentation
        // time.
        shown = I420(decoder.GetImage());
    }
}

} // namespace

// Copies the Y, U and V planes in that order, taking w bytes of each row and skipping the stride
// padding. Chroma planes have half the width and height, so 320x180 gives 57600 + 2 * 14400 =
// 86400 bytes.
std::string I420(const pndw_videoplayer::Image& image) {
    std::string yuv;
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane == 0 ? image.width : image.width / 2;
        const int h = plane == 0 ? image.height : image.height / 2;
        for (int row = 0; row < h; ++row)
            yuv.append(reinterpret_cast<const char*>(image.planes[plane]) + static_cast<std::ptrdiff_t>(row) * image.strides[plane],
                       static_cast<std::size_t>(w));
    }
    return yuv;
}

void Export(const fs::path& work, const std::string& exporthost, const std::string& plugin) {
    fs::create_directories(work);
    fs::remove(work / "Still.zip");
    // Four 320x180 test patterns of one second each at 25 fps, joined into one 4 s yuv420p stream.
    Tool("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
         "'smptebars=size=320x180:rate=25:duration=1,setsar=1[a];pal75bars=size="
         "320x180:rate=25:duration=1,setsar=1[b];"
         "rgbtestsrc=size=320x180:rate=25:duration=1,setsar=1[c];yuvtestsrc=size="
         "320x180:rate=25:duration=1,setsar=1[d];"
         "[a][b][c][d]concat=n=4:v=1:a=0,format=yuv420p' -f yuv4mpegpipe " +
         Quote((work / "still.y4m").string()));
    // The pitch is 440 + 110 * floor(t) Hz, so second 0 gives 440 and second 3 gives 770. The tone
    // is 4 s of stereo at 48 kHz.
    Tool("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
         "'aevalsrc=0.5*sin(2*PI*(440+110*floor(t))*t):s=48000:d=4' -ac 2 " +
         Quote((work / "tone.wav").string()));
    // No display for the editor: a dialog would wait for a person.
    Tool("env DISPLAY= WAYLAND_DISPLAY= " + Quote(exporthost) + " export --plugin " + Quote(plugin) + " --output " +
         Quote((work / "Still.screensaver").string()) + " --video " + Quote((work / "still.y4m").string()) + " --audio " +
         Quote((work / "tone.wav").string()) + " </dev/null");
    const std::string zip = Quote((work / "Still.zip").string());
    // The media are streamed straight out of the package with `unzip -p`, and nothing else of it
    // is unpacked.
    Tool("unzip -p " + zip + " Still/.secretData/Still/videoFile > " + Quote((work / "v.ivf").string()));
    Tool("unzip -p " + zip + " Still/.secretData/Still/audioFile > " + Quote((work / "a.opus").string()));
    WritePictures(work);
}

Rgb Expected(const fs::path& work, int index, int fitMode, int width, int height) {
    // Static, so a picture is made once per process for each argument set. Later calls with the
    // same arguments return the cached copy.
    static std::map<std::tuple<fs::path, int, int, int, int>, Rgb> made;
    const auto key = std::make_tuple(work, index, fitMode, width, height);
    if (const auto found = made.find(key); found != made.end()) return found->second;
    pndw_videoplayer::DisplayInfo display;
    display.bounds = SDL_Rect{0, 0, width, height};
    // The clip is 320x180, so this fills fitRect and cropRect for a screen of width x height.
    display.ComputeFitRects(320, 180);
    // Into RGB first, so that a crop at an odd column is exact.
    std::string place = "scale=" + std::to_string(width) + ":" + std::to_string(height) + ":flags=bilinear";
    // Fit: scales the picture to fitRect and pads it with black to the full screen at fitRect's
    // offset. Any mode other than 2 or 3 stretches, as in mode 1.
    if (fitMode == 2) {
        const SDL_Rect& r = display.fitRect;
        place = "scale=" + std::to_string(r.w) + ":" + std::to_string(r.h) + ":flags=bilinear,pad=" + std::to_string(width) + ":" +
                std::to_string(height) + ":" + std::to_string(r.x) + ":" + std::to_string(r.y) + ":black";
    } else if (fitMode == 3) {
        // Crop: cuts cropRect out of the 320x180 source first, then stretches that part to the
        // whole screen.
        const SDL_Rect& r = display.cropRect;
        place =
            "crop=" + std::to_string(r.w) + ":" + std::to_string(r.h) + ":" + std::to_string(r.x) + ":" + std::to_string(r.y) + "," + place;
    }
    const fs::path rgb = work / "expected.rgb";
    Tool("ffmpeg -nostdin -loglevel error -y -f rawvideo -pix_fmt yuv420p -s 320x180 -i " +
         Quote((work / ("picture" + std::to_string(index) + ".yuv")).string()) + " -vf 'format=rgb24," + place +
         "' -frames:v 1 -f rawvideo -pix_fmt rgb24 " + Quote(rgb.string()));
    std::optional<Rgb> picture = testpictures::FromRgbBytes(width, height, testtools::ReadFile(rgb));
    // All calls share one scratch file, which is removed after its bytes are read.
    fs::remove(rgb);
    if (!picture) {
        ADD_FAILURE() << "ffmpeg made no picture of " << width << "x" << height << " from picture " << index << " in fit mode "
                      << fitMode;
        return {};
    }
    // Only a successful picture is cached, so a failure is tried again on the next call.
    return made[key] = std::move(*picture);
}

std::vector<Rgb> ExpectedPictures(const fs::path& work, int fitMode, int width, int height) {
    std::vector<Rgb> pictures;
    // Kept in clip order, so a match's index is the picture's number.
    for (int index = 0; index < kPictures; ++index) pictures.push_back(Expected(work, index, fitMode, width, height));
    return pictures;
}

Match WhichPicture(const fs::path& work, const Rgb& shot, int fitMode) {
    // References are made at the shot's own size, so `shot` must cover exactly one display's area.
    return testpictures::BestFrame(ExpectedPictures(work, fitMode, shot.width, shot.height), shot);
}

Installed LayOut(const fs::path& work, const std::string& name, const fs::path& engine, const fs::path& sdl) {
    using namespace winetest;
    // The Unix side of the folder that windowsFolder names inside Wine. The two paths must stay
    // the same folder.
    const fs::path folder = DriveC() / "Program Files" / "Glarvex Tests" / name;
    fs::create_directories(folder);
    // Overwriting lets a layout over an earlier run's files succeed.
    fs::copy_file(work / "v.ivf", folder / "videoFile", fs::copy_options::overwrite_existing);
    fs::copy_file(work / "a.opus", folder / "audioFile", fs::copy_options::overwrite_existing);
    // The engine under the screen saver's name, SDL2.dll beside it.
    fs::copy_file(engine, folder / (name + ".scr"), fs::copy_options::overwrite_existing);
    fs::copy_file(sdl, folder / "SDL2.dll", fs::copy_options::overwrite_existing);
    const std::string windowsFolder = "C:\\Program Files\\Glarvex Tests\\" + name;
    const std::string key = "HKLM\\Software\\Pondwick\\Kestrelplay\\" + name;
    for (const auto& [value, file] : std::map<std::string, std::string>{{"settingsFilePath", "settings.json"},
                                                                        {"videoFilePath", "videoFile"},
                                                                        {"audioFilePath", "audioFile"},
                                                                        {"aboutFilePath", "settings.json"}}) {
        // Written to the 32-bit view, and each value is a Windows path inside the folder.
        // settings.json itself is left for WriteSettings.
        const RunResult added = RegAdd(key, value, windowsFolder + "\\" + file, "REG_SZ", View::Reg32);
        EXPECT_TRUE(added.Succeeded()) << added.Describe();
        // Stops at the first failure and returns an empty screenSaver, which callers check.
        if (!added.Succeeded()) return {};
    }
    // The engine is started by its Windows path, while WriteSettings writes the settings through
    // the Unix path.
    return {windowsFolder + "\\" + name + ".scr", folder / "settings.json"};
}

void WriteSettings(const fs::path& settingsFile, int fitMode) {
    pndw_videoplayer::Settings settings;
    settings.audioSettings.playAudio = true;
    // Only the first video entry is created and enabled.
    settings.videoSettings.emplace_back();
    settings.videoSettings[0].playVideo = true;
    settings.windowsSpecificSettings.fitMode = fitMode;
    settings.SaveFile(settingsFile.string());
}

} // namespace stillclip
