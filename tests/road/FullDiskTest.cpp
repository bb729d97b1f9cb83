// Whole exports onto a nearly full disk: the output folder is a small tmpfs
// whose free space is set, export after export, from nothing up to what a
// complete set of outputs needs, so that each stage in turn is the one that
// meets the full disk (template copy, cabinets, installer commit, media
// writers, packing). Every export either answers 0 with complete outputs
// that the real tools read, or answers 99 with one alert naming the cause and
// the folder exactly as it was. Needs root (mount); skipped otherwise.
#include "exporthost/Host.h"
#include "exporthost/Plugin.h"
#include "exporthost/Source.h"
#include "ui/Script.h"

#include "../support/ToolRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace exporthost;
using namespace testtools;
using testing::HasSubstr;

namespace {

const std::string kPlugin = GLARVEX_BINARY_DIR "/ScreenSaverMac.bundle/Contents/MacOS/ScreenSaverMac";
constexpr std::uint64_t kDiskSize = 12u << 20;

std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        names.push_back(fs::relative(entry.path(), dir).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::uint64_t FreeBytes(const fs::path& dir) {
    struct statvfs info {};
    statvfs(dir.c_str(), &info);
    return std::uint64_t{info.f_bavail} * info.f_frsize;
}

class FullDisk : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("fulldisk-" + std::to_string(getpid()));
        fs::remove_all(dir);
        disk = dir / "disk";
        fs::create_directories(disk);
        record = dir / "dialogs.txt";
        if (!Mount()) {
            fs::remove_all(dir);
            GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
        }
        Unmount();
        setenv("GLARVEX_UI_RECORD", record.c_str(), 1);
        unsetenv("GLARVEX_UI_SCRIPT");
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // Media of about 1.5 MB (video) and 130 KB (audio), so that the
        // media writers meet the full disk too.
        timeline.width = 320;
        timeline.height = 240;
        timeline.ticksPerFrame = TicksPerFrame(30, 1);
        timeline.duration = 2 * kTicksPerSecond;
    }
    void TearDown() override {
        unsetenv("GLARVEX_UI_RECORD");
        Unmount();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    bool Mount() {
        const std::string options = "size=" + std::to_string(kDiskSize);
        mounted = mount("tmpfs", disk.c_str(), "tmpfs", 0, options.c_str()) == 0;
        return mounted;
    }
    void Unmount() {
        if (mounted) {
            umount2(disk.c_str(), MNT_DETACH);
            mounted = false;
        }
    }

    // A fresh disk holding the user's file and a filler that leaves `freeBytes`.
    void FreshDisk(std::uint64_t freeBytes) {
        Unmount();
        ASSERT_TRUE(Mount());
        fs::create_directories(disk / "out");
        WriteFile(disk / "out/keep.txt", "the user's");
        const std::uint64_t available = FreeBytes(disk);
        const int fd = open((disk / "filler").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        if (available > freeBytes) {
            ASSERT_EQ(posix_fallocate(fd, 0, static_cast<off_t>(available - freeBytes)), 0);
        }
        close(fd);
    }

    // One export of the sample sequence to the macOS package in `mode`, with
    // or without the Windows installer (the raw .scr files, whose copy
    // failures go to their error file by design, are left out).
    prResult Export(const std::string& mode, bool installer) {
        fs::remove(record);
        Host host;
        host.SetSource(std::make_unique<SampleSource>(timeline));
        Plugin plugin(kPlugin);
        Session session(host, plugin);
        EXPECT_EQ(session.Open(), exResult_Success);
        for (const auto& [id, value] :
             std::vector<std::pair<std::string, std::string>>{{"MAC_OUTPUT_CHBOX", "1"},
                                                              {"INS_M_OUT_MODE", mode},
                                                              {"WIN_OUTPUT_CHBOX", installer ? "1" : "0"},
                                                              {"WIN_OUTPUT_SCR_CHBOX", "0"},
                                                              {"REG_SHELP_CHBOX", "0"},
                                                              {"VPX_ENCODING_MODE", "2"},
                                                              {"VPX_BITRATE", "2000"},
                                                              {"OPUS_AUTO_BITRATE", "0"},
                                                              {"OPUS_BITRATE_SLIDER", "512"},
                                                              {"en_US", "1"}}) {
            session.SetValue(id, value);
        }
        ExportRequest request;
        request.outputPath = (disk / "out/Clip.screensaver").string();
        return session.Export(request);
    }

    fs::path dir, disk, record;
    bool mounted = false;
    Timeline timeline;
};

// With the installer, the constructor's stages need more room than the media
// (the SDL2 cabinets alone take 3.8 MB), so the media writers are reached
// through the macOS package alone.
struct DiskCase {
    const char* label;
    const char* mode;  // "0" zip, "1" disk image
    bool installer;
    std::uint64_t step;  // free space added from one export to the next
    std::vector<const char*> stages;  // the causes each must meet once
};

class FullDiskStages : public FullDisk, public testing::WithParamInterface<DiskCase> {};

TEST_P(FullDiskStages, EveryStageFailsCleanlyOrTheOutputsAreWhole) {
    const DiskCase& c = GetParam();
    const std::string mode = c.mode;
    // What a complete export leaves, measured on a roomy disk (it needs
    // more on the way).
    FreshDisk(kDiskSize);
    ASSERT_EQ(Export(mode, c.installer), exResult_Success);
    const std::uint64_t needed = kDiskSize - FreeBytes(disk);

    std::map<std::string, int> causes;  // first line of each failure's cause
    int successes = 0;
    // From no room at all until three exports in a row succeeded.
    for (std::uint64_t freeBytes = 0; successes < 3 && freeBytes < kDiskSize; freeBytes += c.step) {
        SCOPED_TRACE(std::string(c.label) + ", free bytes " + std::to_string(freeBytes));
        FreshDisk(freeBytes);
        const prResult result = Export(mode, c.installer);
        const auto dialogs = ui::script::ReadRecordFile(record);
        const std::vector<std::string> entries = Listing(disk / "out");
        if (result != exResult_Success) {
            successes = 0;
        } else {
            ++successes;
            EXPECT_TRUE(dialogs.empty());
            const std::string archive = mode == "1" ? "Clip.dmg" : "Clip.zip";
            std::vector<std::string> expected{archive, "keep.txt"};
            if (c.installer) expected.push_back("Clip.msi");
            std::sort(expected.begin(), expected.end());
            ASSERT_EQ(entries, expected);
            if (c.installer) {
                const std::string msi = (disk / "out/Clip.msi").string();
                EXPECT_THAT(Tool("msiinfo export " + Quote(msi) + " Property"), HasSubstr("ProductName\tClip"));
                EXPECT_THAT(Tool("msiinfo streams " + Quote(msi)), HasSubstr("videoFile.cab"));
            }
            const std::string path = (disk / "out" / archive).string();
            if (mode == "0") {
                EXPECT_EQ(Shell("unzip -tq " + Quote(path)).status, 0);
            } else {
                EXPECT_THAT(Tool("isoinfo -R -f -i " + Quote(path)), HasSubstr("/.secretData/Clip/videoFile"));
            }
            continue;
        }
        EXPECT_EQ(result, exResult_ExportFailed);
        EXPECT_EQ(entries, std::vector<std::string>{"keep.txt"});
        EXPECT_EQ(ReadFile(disk / "out/keep.txt"), "the user's");
        ASSERT_EQ(dialogs.size(), 1u);
        const std::string& text = dialogs[0].informative;
        const std::string cause = text.substr(text.find('\n') + 1);
        causes[cause.substr(0, cause.find('\n'))]++;
    }
    EXPECT_EQ(successes, 3);
    std::string seen;
    for (const auto& [cause, count] : causes) {
        seen += cause + " (" + std::to_string(count) + ")\n";
    }
    for (const char* stage : c.stages) {
        EXPECT_NE(seen.find(stage), std::string::npos) << stage << "\nseen:\n" << seen;
    }
    std::cout << c.label << ": " << needed << " bytes needed; failures:\n" << seen;
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, FullDiskStages,
    testing::Values(
        DiskCase{"installerAndZip", "0", true, 64u << 10,
                 {"Couldn't copy the template msi file.", "Couldn't write the cabinet of ",
                  "Couldn't save the installer "}},
        DiskCase{"installerAndDiskImage", "1", true, 64u << 10,
                 {"Couldn't copy the template msi file.", "Couldn't write the cabinet of ",
                  "Couldn't save the installer ", "Couldn't create the archive "}},
        // The video writer meets the full disk only within about 12 KiB of
        // free space (three 4 KiB pages of the tmpfs): steps of 8 KiB meet it
        // wherever the export's other files put that window.
        DiskCase{"zip", "0", false, 8u << 10,
                 {"Couldn't copy Hatchway.app to ", "Couldn't write the video file ", "Couldn't write the audio file ",
                  "Couldn't create the archive "}},
        // The sample's video is small: its writer is met in the zip sweep's
        // finer steps.
        DiskCase{"diskImage", "1", false, 32u << 10,
                 {"Couldn't write the audio file ", "Couldn't create the archive "}}),
    [](const testing::TestParamInfo<DiskCase>& info) { return info.param.label; });

}  // namespace
