// The Windows build's error boxes, read back from the screen by the test
// driver and closed by it: one box per failed stage (audio, video, packaging)
// with the stage's label and the kind of failure, the later stages still run
// and the export answers 99; a failure outside the stages shows one box and
// ends the export. Registry and template faults give the texts the user sees.
#include "WindowsExport.h"

#include "../support/ToolRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using namespace winplugin;
using testing::HasSubstr;
using testing::StartsWith;

constexpr const char* kMissingZip = "C:\\Program Files\\Pondwick\\Glarvex\\Templates\\noSuchTemplate.zip";
constexpr const char* kFolderAsZip = "C:\\Program Files\\Pondwick\\Glarvex\\Templates\\en_US";

struct BoxCase {
    const char* label;
    std::string output;  // the editor's output path; empty: the test's folder
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::string> extra;
    // Changes the installed plug-in (registry, templates) before the export.
    std::function<void()> breakInstallation;
    // The start of each box's message (after the two fixed lines), in order.
    std::vector<std::string> boxes;
    // Outputs that must be there afterwards (relative to the output folder).
    std::vector<std::string> outputs;
    // Whether the box dumps the real settings (false: the default snapshot).
    bool settingsRead = true;
};

void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.label; }

void SetValue(const std::string& name, const std::string& data) {
    const winetest::RunResult r = winetest::RegAdd(kRegistryKey, name, data, "REG_SZ", winetest::View::Reg64);
    ASSERT_TRUE(r.Succeeded()) << r.Describe();
}

void DeleteValue(const std::string& name) {
    const winetest::RunResult r = winetest::RegDeleteValue(kRegistryKey, name, winetest::View::Reg64);
    ASSERT_TRUE(r.Succeeded()) << r.Describe();
}

const std::vector<std::pair<std::string, std::string>> kInstallerOnly{
    {"WIN_OUTPUT_CHBOX", "1"}, {"MAC_OUTPUT_CHBOX", "0"}, {"WIN_OUTPUT_SCR_CHBOX", "0"}};
const std::vector<std::pair<std::string, std::string>> kInstallerAndZip{
    {"WIN_OUTPUT_CHBOX", "1"}, {"MAC_OUTPUT_CHBOX", "1"}, {"WIN_OUTPUT_SCR_CHBOX", "0"}};

const std::string kAudioError = "Render Audio, RuntimeError: Error Getting Audio from the Audio Renderer";
const std::string kMissingTemplate =
    "Post Render, RuntimeError: Error copying the macOS template.\n Error #:2\nNo such file or directory\nread error";

const std::string kTemplateCopyFailed =
    "Couldn't copy the template msi file.\n\tIf this problem persists, try repairing or reinstalling the plugin "
    "\n\tError Code: ";

class ErrorBoxes : public testing::TestWithParam<BoxCase> {
protected:
    void TearDown() override { InstallTemplates(); }
};

TEST_P(ErrorBoxes, OneBoxPerFailureInOrderAndTheExportAnswers99) {
    const BoxCase& c = GetParam();
    InstallTemplates();
    if (c.breakInstallation) c.breakInstallation();
    Export request;
    request.folder = winetest::WorkDir() / "winplugin-boxes" / c.label;
    request.settings = c.settings;
    request.extra = c.extra;
    request.output = c.output;
    winetest::Process exporting = StartWindowsExport(request);
    winetest::RunResult ended;
    const std::vector<std::string> texts = AnswerBoxes(exporting, ended);
    ASSERT_FALSE(ended.timedOut) << ended.Describe();
    EXPECT_EQ(ended.exitCode, 99) << ended.Describe();

    ASSERT_EQ(texts.size(), c.boxes.size()) << testing::PrintToString(texts);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_THAT(texts[i], StartsWith(ErrorBoxStart(c.boxes[i])));
        // The parameter dump closes every box: the export's settings, or the
        // default snapshot when they could not be read.
        EXPECT_THAT(texts[i], HasSubstr(c.settingsRead ? "\n\t Width: 320\n\t Height: 240" : "\n\t Width: 0\n\t Height: 0"));
        EXPECT_THAT(texts[i], testing::EndsWith(c.settingsRead ? "\n\t playAudioByDefault: 1" : "\n\t playAudioByDefault: 0"));
    }
    for (const std::string& output : c.outputs) {
        EXPECT_TRUE(fs::exists(request.folder / output)) << output;
    }
    // Never an intermediate file left behind.
    for (const auto& entry : fs::recursive_directory_iterator(request.folder)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.rfind(".screensaver-export-", 0), std::string::npos) << name;
        for (const char* temporary : {".video", ".audio", ".cab", ".json"}) {
            EXPECT_FALSE(name.size() >= std::string(temporary).size() &&
                         name.compare(name.size() - std::string(temporary).size(), std::string::npos, temporary) == 0)
                << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorBoxes,
    testing::Values(
        // Stages: each failure is shown and the road goes on.
        BoxCase{"audio_render_error", "", kInstallerOnly, {"--audio-answer", "2=-1"}, nullptr, {kAudioError}, {"Clip.msi"}},
        BoxCase{"user_cancel_while_audio_renders", "",
                kInstallerOnly,
                {"--audio-answer", "2=1"},
                nullptr,
                {"Render Audio, User Cancel Exception: user cancel in ogg Opus Encoder, getAudio"},
                {"Clip.msi"}},
        BoxCase{"user_cancel_while_video_renders", "",
                kInstallerOnly,
                {"--loop-end", "10=1"},
                nullptr,
                {"Render Video, User Cancel Exception: user cancel in VPX Encoder"},
                {"Clip.msi"}},
        BoxCase{"video_render_error", "",
                kInstallerOnly,
                {"--loop-end", "10=-1"},
                nullptr,
                {"Render Video, RuntimeError: Error rendering the video."},
                {"Clip.msi"}},
        // Every stage fails: three boxes in the road's order.
        BoxCase{"every_stage_fails", "",
                kInstallerAndZip,
                {"--audio-answer", "2=-1", "--loop-end", "10=-1"},
                [] { SetValue("MacOSTemplatePath", kMissingZip); },
                {kAudioError, "Render Video, RuntimeError: Error rendering the video.", kMissingTemplate},
                {"Clip.msi"}},
        BoxCase{"missing_template_in_packaging", "",
                kInstallerAndZip,
                {},
                [] { SetValue("MacOSTemplatePath", kMissingZip); },
                {kMissingTemplate},
                {"Clip.msi"}},
        BoxCase{"unreadable_template_in_packaging", "",
                kInstallerAndZip,
                {},
                [] { SetValue("MacOSTemplatePath", kFolderAsZip); },
                {"Post Render, RuntimeError: Error copying the macOS template.\n Error #:13\nPermission denied\nread error"},
                {"Clip.msi"}},
        BoxCase{"audio_error_and_missing_template", "",
                kInstallerAndZip,
                {"--audio-answer", "2=-1"},
                [] { SetValue("MacOSTemplatePath", kMissingZip); },
                {kAudioError, kMissingTemplate},
                {"Clip.msi"}},
        // Outside the stages: one box without a stage label, nothing made.
        BoxCase{"registry_key_missing", "",
                kInstallerOnly,
                {},
                [] {
                    const winetest::RunResult r = winetest::RegDeleteKey(kRegistryKey, winetest::View::Reg64);
                    ASSERT_TRUE(r.Succeeded()) << r.Describe();
                },
                {"Couldn't open registry key\n errorCode: 2\n keyName: Glarvex\n Try reinstalling the plugin\n\t Width:"},
                {}},
        BoxCase{"installer_template_value_missing", "",
                kInstallerOnly,
                {},
                [] { DeleteValue("templateInstallerPath"); },
                {"Couldn't get string value from registry, 2\n Try reinstalling the plugin\n\t Width:"},
                {}},
        BoxCase{"zip_template_value_missing", "",
                {{"WIN_OUTPUT_CHBOX", "0"}, {"MAC_OUTPUT_CHBOX", "1"}, {"WIN_OUTPUT_SCR_CHBOX", "0"}},
                {},
                [] { DeleteValue("MacOSTemplatePath"); },
                {"Couldn't get string value from registry, 2\n Try reinstalling the plugin\n\t Width:"},
                {}},
        // A raw .scr file without its engine front would not play: an
        // error, not a short file.
        BoxCase{"raw_scr_front_missing", "",
                {{"WIN_OUTPUT_CHBOX", "0"}, {"MAC_OUTPUT_CHBOX", "0"}, {"WIN_OUTPUT_SCR_CHBOX", "1"}},
                {},
                [] { fs::remove(InstalledTemplates() / "engine64SCR"); },
                {"Couldn't make the raw screen saver file "},
                {}},
        // A template installer that is not there: the system's error number
        // for a missing file, and for a missing language folder.
        BoxCase{"installer_template_missing", "",
                kInstallerOnly,
                {},
                [] { fs::remove(InstalledTemplates() / "en_US" / "ScreenSaverInstaller"); },
                {kTemplateCopyFailed + "2\n\t Width:"},
                {}},
        BoxCase{"language_folder_missing", "",
                {{"WIN_OUTPUT_CHBOX", "1"}, {"MAC_OUTPUT_CHBOX", "0"}, {"WIN_OUTPUT_SCR_CHBOX", "0"}, {"de_DE", "1"}},
                {},
                [] { fs::remove_all(InstalledTemplates() / "de_DE"); },
                {kTemplateCopyFailed + "3\n\t Width:"},
                {}},
        // "." and ".." (the editor appends the extension to them) would name
        // the saver data folder in the zip after the folders themselves. These
        // three cases try a host that hands over the output path as typed,
        // not as a full path.
        BoxCase{"dot_as_name", ".",
                kInstallerAndZip,
                {"--output-as-given"},
                nullptr,
                {"Couldn't use \".\" as the name of the screen saver.\n\t"},
                {}},
        BoxCase{"dot_dot_as_name", "..",
                kInstallerAndZip,
                {"--output-as-given"},
                nullptr,
                {"Couldn't use \"..\" as the name of the screen saver.\n\t"},
                {}},
        // An output path without a folder: the name is "Screen Saver" and
        // there is no folder to put the installer in.
        BoxCase{"output_without_folder", "Clip.screensaver",
                kInstallerOnly,
                {"--output-as-given"},
                nullptr,
                {"Coudln't find the parent directory in file path\n Path: Clip\n\t Width:"},
                {}},
        BoxCase{"no_language_ticked", "",
                {{"en_US", "0"}},
                {},
                nullptr,
                {"No languages selected!\n Please go to Installer->Languages and check at least one language.\n\t Width:"},
                {},
                false}),
    [](const testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.label); });

struct QuietCase {
    const char* label;
    std::vector<std::pair<std::string, std::string>> settings;
    std::function<void()> changeInstallation;
    std::vector<std::string> outputs;
};

void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.label; }

class QuietExports : public testing::TestWithParam<QuietCase> {
protected:
    void TearDown() override { InstallTemplates(); }
};

// Installations that work in ways of their own: no box, the export answers 0.
TEST_P(QuietExports, NoBoxAndEveryOutput) {
    const QuietCase& c = GetParam();
    InstallTemplates();
    if (c.changeInstallation) c.changeInstallation();
    Export request;
    request.folder = winetest::WorkDir() / "winplugin-quiet" / c.label;
    request.settings = c.settings;
    winetest::Process exporting = StartWindowsExport(request);
    winetest::RunResult ended;
    EXPECT_THAT(AnswerBoxes(exporting, ended), testing::IsEmpty());
    EXPECT_TRUE(ended.Succeeded()) << ended.Describe();
    for (const std::string& output : c.outputs) {
        EXPECT_TRUE(fs::exists(request.folder / output)) << output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuietExports,
    testing::Values(
        // A value longer than the first read's buffer is read whole.
        QuietCase{"long_registry_value",
                  kInstallerOnly,
                  [] {
                      std::string folder = "C:\\Program Files\\Pondwick\\Glarvex\\Templates\\";
                      for (int i = 0; i < 90; ++i) folder += ".\\";
                      SetValue("templateInstallerPath", folder + "ScreenSaverInstaller");
                  },
                  {"Clip.msi"}},
        // Only the macOS package: the installers' value is never read.
        QuietCase{"mac_only_without_installer_value",
                  {{"WIN_OUTPUT_CHBOX", "0"}, {"MAC_OUTPUT_CHBOX", "1"}, {"WIN_OUTPUT_SCR_CHBOX", "0"}},
                  [] { DeleteValue("templateInstallerPath"); },
                  {"Clip.zip"}}),
    [](const testing::TestParamInfo<QuietCase>& info) { return std::string(info.param.label); });

// Without any failure no box is shown and the export answers 0.
TEST(ErrorBoxesNone, ASuccessfulExportShowsNoBox) {
    InstallTemplates();
    Export request;
    request.folder = winetest::WorkDir() / "winplugin-boxes" / "none";
    request.settings = kInstallerAndZip;
    winetest::Process exporting = StartWindowsExport(request);
    winetest::RunResult ended;
    EXPECT_THAT(AnswerBoxes(exporting, ended), testing::IsEmpty());
    EXPECT_TRUE(ended.Succeeded()) << ended.Describe();
    EXPECT_TRUE(fs::exists(request.folder / "Clip.zip"));
}

}  // namespace
