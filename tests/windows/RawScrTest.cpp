// Raw .scr files of the Windows build when the export fails after the engine
// fronts were copied: a cancel or an error while rendering, a packaging
// failure after the tails, a name the file cannot take, a disk that fills
// up. Whatever fails, no raw .scr file of the export is left under the
// user's names, an earlier file of the user's under those names is as it
// was, and none of the export's working files remains. A successful export
// still replaces the earlier files.
#include "WindowsExport.h"

#include "RawScr.h"

#include "../support/ToolRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

namespace {

using namespace winplugin;
using testing::HasSubstr;
using testing::StartsWith;
using testtools::ReadFile;

constexpr const char* kScr64 = "Clip_64_bit.scr";
constexpr const char* kScr32 = "Clip_32_bit.scr";
const std::string kEarlier64 = "the user's earlier 64-bit screen saver";
const std::string kEarlier32 = "the user's earlier 32-bit screen saver";

const std::vector<std::pair<std::string, std::string>> kScrOnly{
    {"WIN_OUTPUT_CHBOX", "0"}, {"MAC_OUTPUT_CHBOX", "0"}, {"WIN_OUTPUT_SCR_CHBOX", "1"}};
const std::vector<std::pair<std::string, std::string>> kScrAndZip{
    {"WIN_OUTPUT_CHBOX", "0"}, {"MAC_OUTPUT_CHBOX", "1"}, {"WIN_OUTPUT_SCR_CHBOX", "1"}};
const std::vector<std::pair<std::string, std::string>> kEarlierFiles{{kScr64, kEarlier64}, {kScr32, kEarlier32}};

// A tmpfs of the given size mounted for one test (Wine reaches it through
// its drive Z:), unmounted again at the end.
class SmallDisk {
public:
    SmallDisk(const fs::path& where, std::size_t bytes) : where_(where) {
        fs::create_directories(where_);
        const std::string options = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", where_.c_str(), "tmpfs", 0, options.c_str()) == 0) {
            mounted_ = true;
        } else {
            error_ = std::strerror(errno);
        }
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return mounted_; }
    const std::string& Error() const { return error_; }

private:
    fs::path where_;
    bool mounted_ = false;
    std::string error_;
};

struct FailureCase {
    const char* label;
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::string> extra;
    std::function<void()> breakInstallation;
    std::vector<std::string> userFolders;
    std::vector<std::pair<std::string, std::string>> userFiles;
    // The start of each box's message (after the two fixed lines), in order.
    std::vector<std::string> boxes;
    // Those of userFiles that are read-only.
    std::vector<std::string> readOnlyFiles;
    // A text the last box holds further on; empty: none checked.
    std::string lastBoxHolds;
    // The output folder lies on a disk of this many bytes; 0: the work folder.
    std::size_t diskBytes = 0;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

class FailedExports : public testing::TestWithParam<FailureCase> {
protected:
    void TearDown() override { InstallTemplates(); }
};

TEST_P(FailedExports, LeaveNoRawScrFileAndTheUsersEarlierOnesAsTheyWere) {
    const FailureCase& c = GetParam();
    InstallTemplates();
    if (c.breakInstallation) c.breakInstallation();
    const fs::path root = winetest::WorkDir() / "winplugin-raw-scr" / c.label;
    std::optional<SmallDisk> disk;
    if (c.diskBytes != 0) {
        std::error_code ignored;
        fs::remove_all(root, ignored);
        disk.emplace(root, c.diskBytes);
        if (!disk->Mounted()) GTEST_SKIP() << "a small disk cannot be mounted here: " << disk->Error();
    }
    Export request;
    request.folder = root / "out";
    request.settings = c.settings;
    request.extra = c.extra;
    request.userFolders = c.userFolders;
    request.userFiles = c.userFiles;
    request.readOnlyFiles = c.readOnlyFiles;
    winetest::Process exporting = StartWindowsExport(request);
    winetest::RunResult ended;
    const std::vector<std::string> texts = AnswerBoxes(exporting, ended);
    ASSERT_FALSE(ended.timedOut) << ended.Describe();
    EXPECT_EQ(ended.exitCode, 99) << ended.Describe();
    ASSERT_EQ(texts.size(), c.boxes.size()) << testing::PrintToString(texts);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_THAT(texts[i], StartsWith(ErrorBoxStart(c.boxes[i])));
    }
    if (!c.lastBoxHolds.empty() && !texts.empty()) {
        EXPECT_THAT(texts.back(), HasSubstr(c.lastBoxHolds));
    }

    for (const char* scr : {kScr64, kScr32}) {
        SCOPED_TRACE(scr);
        const fs::path path = request.folder / scr;
        const auto earlier = std::find_if(c.userFiles.begin(), c.userFiles.end(),
                                          [scr](const auto& file) { return file.first == scr; });
        if (earlier != c.userFiles.end()) {
            EXPECT_TRUE(fs::is_regular_file(path));
            const std::string now = ReadFile(path);
            EXPECT_TRUE(now == earlier->second) << "the earlier file now holds " << now.size() << " bytes";
        } else if (std::find(c.userFolders.begin(), c.userFolders.end(), scr) != c.userFolders.end()) {
            EXPECT_TRUE(fs::is_directory(path));
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << fs::file_size(path) << " bytes left";
        }
    }
    // Nothing of the export's own is left: no working folder, no other .scr.
    for (const auto& entry : fs::recursive_directory_iterator(request.folder)) {
        const std::string relative = fs::relative(entry.path(), request.folder).string();
        EXPECT_EQ(relative.find(".screensaver-export-"), std::string::npos) << relative;
        if (entry.path().extension() == ".scr") {
            EXPECT_THAT(relative, testing::AnyOf(kScr64, kScr32));
        }
    }
}

const std::string kCancel = "Render Video, User Cancel Exception: user cancel in VPX Encoder";

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedExports,
    testing::Values(
        // The host cancels at a frame: the road goes on to packaging with a
        // video cut short.
        FailureCase{"cancel_at_a_frame", kScrOnly, {"--loop-end", "10=1"}, nullptr, {}, {}, {kCancel}, {}, ""},
        FailureCase{"cancel_at_a_frame_over_earlier_files", kScrOnly, {"--loop-end", "10=1"}, nullptr, {},
                    kEarlierFiles, {kCancel}, {}, ""},
        FailureCase{"audio_error_over_earlier_files", kScrOnly, {"--audio-answer", "2=-1"}, nullptr, {},
                    kEarlierFiles, {"Render Audio, RuntimeError: Error Getting Audio from the Audio Renderer"}, {}, ""},
        // Packaging fails after both tails were written (the zip comes
        // after them).
        FailureCase{"zip_fails_over_earlier_files", kScrAndZip, {}, [] {
                        const winetest::RunResult r = winetest::RegAdd(
                            kRegistryKey, "MacOSTemplatePath",
                            "C:\\Program Files\\Pondwick\\Glarvex\\Templates\\noSuchTemplate.zip", "REG_SZ",
                            winetest::View::Reg64);
                        ASSERT_TRUE(r.Succeeded()) << r.Describe();
                    },
                    {}, kEarlierFiles,
                    {"Post Render, RuntimeError: Error copying the macOS template.\n Error #:2\n"}, {}, ""},
        // A folder of the user's has the 32-bit file's name: the 64-bit file
        // is not put in place alone, the earlier one stays.
        FailureCase{"folder_in_place_of_the_32_bit_file", kScrOnly, {}, nullptr, {kScr32},
                    {{kScr64, kEarlier64}, {std::string(kScr32) + "/inside.txt", "the user's"}},
                    {"Post Render, RuntimeError: Couldn't put the raw screen saver file "}, {},
                    "Clip_32_bit.scr in place\n\tA folder of that name is in the way.\n\tNo raw screen saver file was "
                    "changed."},
        // The earlier 32-bit file is read-only: it is not replaced, and the
        // 64-bit file is not replaced alone.
        FailureCase{"read_only_earlier_32_bit_file", kScrOnly, {}, nullptr, {}, kEarlierFiles,
                    {"Post Render, RuntimeError: Couldn't put the raw screen saver file "}, {kScr32},
                    "Clip_32_bit.scr in place\n\tA read-only file of that name is in the way."},
        // The disk fills up while the media are appended: room for the two
        // engine fronts (20 KB each) and the media (44 KB), not for the
        // media twice more.
        FailureCase{"disk_fills_up", kScrOnly, {}, nullptr, {}, {},
                    {"Post Render, RuntimeError: Couldn't make the raw screen saver file "}, {},
                    "Check that the disk has free space", 112 * 1024}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.label); });

// A successful export replaces the user's earlier files with whole ones and
// keeps nothing of them aside.
TEST(RawScrPlacing, ASuccessfulExportReplacesEarlierFiles) {
    InstallTemplates();
    Export request;
    request.folder = winetest::WorkDir() / "winplugin-raw-scr" / "success";
    request.settings = kScrOnly;
    request.userFiles = kEarlierFiles;
    const winetest::RunResult run = ExportWindows(request);
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    const auto& marker = pndw_videoplayer::ScrFooter::Marker();
    for (const auto& [scr, front] : {std::pair{kScr64, "engine64SCR"}, std::pair{kScr32, "engine32SCR"}}) {
        SCOPED_TRACE(scr);
        const std::string bytes = ReadFile(request.folder / scr);
        const std::string engine = ReadFile(TemplatesFolder() / front);
        ASSERT_GT(bytes.size(), engine.size() + pndw_videoplayer::ScrFooter::TailSize);
        EXPECT_TRUE(bytes.compare(0, engine.size(), engine) == 0);
        EXPECT_EQ(bytes.substr(bytes.size() - pndw_videoplayer::ScrFooter::TailSize, marker.size()),
                  std::string(marker.begin(), marker.end()));
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(request.folder)) names.push_back(entry.path().filename().string());
    EXPECT_THAT(names, testing::UnorderedElementsAre(kScr64, kScr32));
}

}  // namespace
