// The command line against the product's plug-in build: the panel, summary
// and output settings a person sees for a new preset, and an export named as
// a person types it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Result {
    int code;
    std::string out;
};

// The command line run in `folder` (the test's own when empty), without a
// display: an alert prints its text and takes its default button.
Result Host(const std::string& args, const std::string& folder = "")
{
    const std::string command = (folder.empty() ? std::string() : "cd '" + folder + "' && ") +
                                "env -u DISPLAY -u WAYLAND_DISPLAY -u GLARVEX_UI_SCRIPT " + EXPORTHOST_PATH + " " +
                                args + " --plugin " + PRODUCT_PLUGIN_PATH + " 2>&1 </dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    Result r{-1, {}};
    if (pipe == nullptr)
        return r;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        r.out.append(buffer, n);
    const int status = pclose(pipe);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

}  // namespace

TEST(ProductPanel, NewPresetShowsFiveTabsThirtySevenLanguagesAndHiddenItems)
{
    const Result panel = Host("panel --source 1920x1080@30000/1001");
    ASSERT_EQ(panel.code, 0) << panel.out;
    EXPECT_EQ(Count(panel.out, "== Tab: "), 5u) << panel.out;
    for (const char* tab : {"Video top-level group [ADBEVideoTabGroup]", "Audio top-level group [ADBEAudioTabGroup]",
                            "macOS [MAC_TAB_GROUP]", "windows [WIN_TAB_GROUP]", "Plugin [REG_TAB_GROUP]"})
        EXPECT_NE(panel.out.find(std::string("== Tab: ") + tab), std::string::npos) << tab;
    // The language group: 37 boxes, only English ticked.
    const size_t languages = panel.out.find("-- Languages [INS_LANG_GROUP]");
    ASSERT_NE(languages, std::string::npos) << panel.out;
    const std::string box = panel.out.substr(languages, panel.out.find("== Tab:", languages) - languages);
    EXPECT_EQ(Count(box, "[ ] "), 36u) << box;
    EXPECT_EQ(Count(box, "[x] "), 1u) << box;
    EXPECT_NE(box.find("[x] English, United States [en_US]"), std::string::npos) << box;
    EXPECT_NE(panel.out.find("Bitrate (kb/s) [OPUS_BITRATE_SLIDER]: 10 (slider 1..512) (hidden)"), std::string::npos);
    EXPECT_NE(panel.out.find("Bitrate (kb/s) [VPX_BITRATE]: 4000 (slider 1..100000) (hidden)"), std::string::npos);

    const Result shown = Host("panel --set OPUS_AUTO_BITRATE=0");
    EXPECT_NE(shown.out.find("Bitrate (kb/s) [OPUS_BITRATE_SLIDER]: 10 (slider 1..512)\n"), std::string::npos)
        << shown.out;
}

TEST(ProductPanel, SummaryAndOutputSettingsOfA1080pStereoSequence)
{
    const Result summary = Host("summary --source 1920x1080@30000/1001,1/1,stereo");
    EXPECT_EQ(summary.code, 0);
    EXPECT_EQ(summary.out, "1920x1080, 29.97 fps, 1.0000 PAR\n48000 Hz, Stereo\n\n");
    const Result both = Host("output-settings --source 1920x1080@30000/1001");
    EXPECT_NE(both.out.find("bitrate: 8072 kbit/s"), std::string::npos) << both.out;
    const Result videoOnly = Host("output-settings --no-audio --source 1920x1080@30000/1001");
    EXPECT_NE(videoOnly.out.find("bitrate: 5000 kbit/s"), std::string::npos) << videoOnly.out;
}

// A bare output name, run inside a folder, with every output ticked (the
// installers need the output's folder): the editor hands the plug-in the full
// path, and every output lands in that folder.
TEST(ProductExport, ABareOutputNameExportsEveryOutputIntoTheCurrentFolder)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("product-bare-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const Result r = Host("export --output Clip.screensaver --sample 64x48@25:1 --set MAC_OUTPUT_CHBOX=1 "
                          "--set WIN_OUTPUT_CHBOX=1 --set WIN_OUTPUT_SCR_CHBOX=1 --set REG_SHELP_CHBOX=0",
                          dir.string());
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("export of " + (dir / "Clip.screensaver").string() + " answered 0"), std::string::npos)
        << r.out;
    std::vector<std::string> made;
    for (const auto& entry : fs::directory_iterator(dir))
        made.push_back(entry.path().filename().string());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"Clip.msi", "Clip.zip", "Clip_32_bit.scr", "Clip_64_bit.scr"}));
    if (!::testing::Test::HasFailure())
        fs::remove_all(dir);
}
