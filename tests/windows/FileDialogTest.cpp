// The browse buttons of the Windows build open the common file-open dialog
// (through COM, on the host's thread). The test driver finds the dialog,
// checks its filter, types a path and presses Open, or Cancel; the chosen
// path lands in the button's text parameter, which exporthost.exe prints with
// the panel. A host thread without COM gets the dialog's error box.
#include "WindowsExport.h"

#include "../support/ToolRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace winplugin;
using testing::HasSubstr;
using testing::Not;

constexpr int kOpen = 1;      // IDOK
constexpr int kCancel = 2;    // IDCANCEL
constexpr int kFileName = 1152;
constexpr int kFileTypes = 1136;

struct BrowseCase {
    const char* label;
    const char* checkbox;   // shows the button
    const char* button;
    const char* textParam;  // where the path lands
    const char* filter;     // the dialog's one file type
    const char* file;       // the file chosen; empty: the dialog is cancelled
};

void PrintTo(const BrowseCase& c, std::ostream* os) { *os << c.label; }

class Browse : public testing::TestWithParam<BrowseCase> {};

TEST_P(Browse, TheChosenPathLandsInTheParameterOrNothingChanges) {
    const BrowseCase& c = GetParam();
    const fs::path folder = winetest::WorkDir() / "winplugin-browse";
    fs::create_directories(folder);
    std::string chosen;
    if (*c.file != '\0') {
        testtools::WriteFile(folder / c.file, "{\\rtf1 placeholder}");
        chosen = winetest::ToWindows(folder / c.file);
        ASSERT_FALSE(chosen.empty());
    }
    winetest::Process host =
        StartWindowsHost({"panel", "--set", std::string(c.checkbox) + "=1", "--press", c.button});
    const winetest::RunResult dialog = winetest::RunDriver({"wait-window", "Open", "#32770", "60000"});
    ASSERT_EQ(dialog.exitCode, 0) << dialog.Describe();
    const std::string handle = dialog.out.substr(0, dialog.out.find('\n'));
    std::string error;
    EXPECT_TRUE(winetest::Screenshot(winetest::WorkDir() / ("winplugin-browse-" + std::string(c.label) + ".png"), &error))
        << error;
    EXPECT_EQ(winetest::RunDriver({"text", handle, std::to_string(kFileTypes)}).out, std::string(c.filter) + "\n");
    if (!chosen.empty()) {
        const winetest::RunResult typed = winetest::RunDriver({"set-text", handle, std::to_string(kFileName), chosen});
        ASSERT_EQ(typed.exitCode, 0) << typed.Describe();
    }
    winetest::RunDriver({"click", handle, std::to_string(chosen.empty() ? kCancel : kOpen)});
    const winetest::RunResult ended = host.Wait(std::chrono::minutes(2));
    ASSERT_TRUE(ended.Succeeded()) << ended.Describe();

    const std::string line = std::string("[") + c.textParam + "]: \"" + chosen + "\"";
    EXPECT_THAT(ended.out, HasSubstr(line));
    if (chosen.empty()) {
        EXPECT_THAT(ended.out, HasSubstr(std::string("button ") + c.button + " answered 29"));
    } else {
        EXPECT_THAT(ended.out, Not(HasSubstr("answered")));
    }
    // A cancel shows no box.
    EXPECT_NE(winetest::RunDriver({"message-box-text", "-", "500"}).exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Browse,
    testing::Values(BrowseCase{"licence_chosen", "INS_LICE_CHBOX", "INS_LICE_BUT", "INS_LICE_TEXT", "Rich Text", "Licence.rtf"},
                    BrowseCase{"banner_chosen", "INS_BANN_CHBOX", "INS_BANN_BUT", "INS_BANN_TEXT", "Bitmap", "Banner.bmp"},
                    BrowseCase{"welcome_chosen", "INS_DIAL_CHBOX", "INS_DIAL_BUT", "INS_DIAL_TEXT", "Bitmap", "Welcome.bmp"},
                    BrowseCase{"licence_cancelled", "INS_LICE_CHBOX", "INS_LICE_BUT", "INS_LICE_TEXT", "Rich Text", ""}),
    [](const testing::TestParamInfo<BrowseCase>& info) { return std::string(info.param.label); });

// Without COM on the host's thread the dialog cannot be made: one box titled
// "Error" with the system's text for the failure and the step, and the
// button answers 29.
TEST(BrowseFailure, ADialogThatCannotBeMadeShowsItsErrorBox) {
    winetest::Process host = StartWindowsHost({"panel", "--set", "INS_LICE_CHBOX=1", "--press", "INS_LICE_BUT"},
                                              {{"EXPORTHOST_NO_COM", "1"}});
    const winetest::RunResult box = winetest::RunDriver({"message-box-text", "Error", "60000"});
    ASSERT_EQ(box.exitCode, 0) << box.Describe();
    const std::string handle = box.out.substr(0, box.out.find('\n'));
    const std::string text = box.out.substr(box.out.find('\n') + 1);
    // 1003: the failure is not a Win32 error wrapped in a result.
    const winetest::RunResult systemText = winetest::RunDriver({"system-message", "1003"});
    ASSERT_EQ(systemText.exitCode, 0) << systemText.Describe();
    ASSERT_GT(systemText.out.size(), 1u);
    EXPECT_EQ(text, systemText.out.substr(0, systemText.out.size() - 1) + " : Error in CoCreateInstance\n");
    winetest::RunDriver({"click", handle, "1"});
    const winetest::RunResult ended = host.Wait(std::chrono::minutes(2));
    ASSERT_TRUE(ended.Succeeded()) << ended.Describe();
    EXPECT_THAT(ended.out, HasSubstr("button INS_LICE_BUT answered 29"));
    EXPECT_THAT(ended.out, HasSubstr("[INS_LICE_TEXT]: \"\""));
}

}  // namespace
