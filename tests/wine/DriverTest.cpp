// wintestdriver.exe under Wine: it must find, read and press what a person
// would, in windows of another process, before the tests built on it can
// be believed.
#include "WineHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace winetest;
using testing::Contains;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::StartsWith;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// A driver command that must succeed; its output.
std::string Drive(const std::vector<std::string>& arguments) {
    const RunResult r = RunDriver(arguments);
    EXPECT_TRUE(r.Succeeded()) << testing::PrintToString(arguments) << "\n" << r.Describe();
    return r.out;
}

const std::string kText = "Hello, w\xC3\xB6rld \xF0\x9F\x8E\xAC";

// A message box of another process: found by title and class, its text and
// controls read, its OK pressed, which ends the box with IDOK.
TEST(WinTestDriver, ReadsAndAnswersAMessageBox) {
    Process box = Process::Start({Driver().string(), "show-message-box", "Glarvex Box", kText});
    ASSERT_TRUE(box.Started());
    const std::string hwnd = Drive({"wait-window", "Glarvex Box", "#32770", "30000"});
    ASSERT_THAT(hwnd, MatchesRegex("[0-9]+\n"));
    const std::string handle = hwnd.substr(0, hwnd.size() - 1);

    EXPECT_EQ(Drive({"message-box-text", "Glarvex Box", "5000"}), handle + "\n" + kText + "\n");
    EXPECT_EQ(Drive({"message-box-text", "-", "5000"}), handle + "\n" + kText + "\n");
    const std::vector<std::string> children = Lines(Drive({"children", handle}));
    EXPECT_THAT(children, Contains("1\tButton\tOK"));
    EXPECT_THAT(children, Contains("65535\tStatic\t" + kText));
    // The same controls with their kind and state: the box's OK is its
    // default button.
    const std::vector<Control> controls = ControlsWithoutHandles(ParseControls(Drive({"controls", handle})));
    EXPECT_THAT(controls, Contains(Control{"", 1, "Button", "default-push", true, 0, "OK"}));
    EXPECT_THAT(controls, Contains(Control{"", 65535, "Static", "left", true, 0, kText}));
    EXPECT_EQ(Drive({"text", handle, "65535"}), kText + "\n");
    EXPECT_EQ(Drive({"text", handle, "0xFFFF"}), kText + "\n");
    EXPECT_EQ(Drive({"window-text", handle}), "Glarvex Box\n");
    EXPECT_EQ(Drive({"enabled", handle, "1"}), "1\n");
    EXPECT_EQ(Drive({"foreground"}), handle + "\t#32770\tGlarvex Box\n");
    std::string error;
    EXPECT_TRUE(Screenshot(WorkDir() / "driver-message-box.png", &error)) << error;
    EXPECT_TRUE(box.Running());

    Drive({"click", handle, "1"});
    const RunResult answered = box.Wait(30s);
    EXPECT_FALSE(answered.timedOut) << answered.Describe();
    EXPECT_EQ(answered.exitCode, 1);  // IDOK
    EXPECT_EQ(answered.out, "1\n");
    EXPECT_EQ(RunDriver({"window-text", handle}).exitCode, 1);  // the box is gone
}

// A top-level window made for a program to live in (a screen saver's
// preview parent): its handle comes first, it stays until closed.
TEST(WinTestDriver, MadeWindowLivesUntilClosed) {
    Process host = Process::Start({Driver().string(), "make-window", "Glarvex Host", "120000", "320", "240"});
    const std::optional<std::string> handle = host.ReadLine(30s);
    ASSERT_TRUE(handle.has_value()) << host.Kill().Describe();
    ASSERT_THAT(*handle, MatchesRegex("[0-9]+"));
    EXPECT_EQ(Drive({"wait-window", "Glarvex Host", "WinTestDriverWindow", "5000"}), *handle + "\n");
    EXPECT_EQ(Drive({"wait-window", "Glarvex Host", "-", "5000"}), *handle + "\n");
    EXPECT_EQ(Drive({"window-text", *handle}), "Glarvex Host\n");
    EXPECT_EQ(Drive({"enabled", *handle}), "1\n");
    EXPECT_THAT(Drive({"foreground"}), StartsWith(*handle + "\tWinTestDriverWindow\tGlarvex Host"));
    EXPECT_EQ(Drive({"children", *handle}), "");
    EXPECT_TRUE(host.Running());

    Drive({"close", *handle});
    const RunResult closed = host.Wait(30s);
    EXPECT_TRUE(closed.Succeeded()) << closed.Describe();
}

struct RefusalCase {
    const char* label;
    std::vector<std::string> arguments;
    int exitCode;
    const char* message;  // in standard error
    const char* out = "";  // standard output, as a pattern
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.label;
}

class DriverRefusal : public testing::TestWithParam<RefusalCase> {};

// What the driver cannot do ends with 1, a wrong command line with 2, each
// with its reason, and none of them hangs.
TEST_P(DriverRefusal, SaysWhyAndEnds) {
    const RefusalCase& c = GetParam();
    const RunResult r = RunDriver(c.arguments, 60s);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr(c.message)) << r.Describe();
    EXPECT_THAT(r.out, MatchesRegex(c.out));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverRefusal,
    testing::Values(
        RefusalCase{"window_never_shows", {"wait-window", "Nowhere", "-", "300"}, 1, "no window \"Nowhere\""},
        RefusalCase{"no_message_box", {"message-box-text", "Nowhere", "300"}, 1, "no message box"},
        RefusalCase{"no_such_handle", {"children", "0"}, 1, "no window 0"},
        RefusalCase{"no_such_control_window", {"click", "0", "1"}, 1, "no window 0"},
        RefusalCase{"window_not_closed_in_time", {"make-window", "Short", "300"}, 1, "not closed in time",
                    "[0-9]+\n"},
        RefusalCase{"set_text_no_such_window", {"set-text", "0", "1152", "x"}, 1, "no window 0"},
        RefusalCase{"set_text_missing_text", {"set-text", "0", "1152"}, 2, "set-text <hwnd> <id> <text>"},
        RefusalCase{"system_message_not_a_number", {"system-message", "soon"}, 2, "system-message <code>"},
        RefusalCase{"unknown_command", {"frobnicate"}, 2, "usage: wintestdriver"},
        RefusalCase{"missing_arguments", {"wait-window", "x"}, 2, "wait-window <title|-> <class|-> <timeout ms>"},
        RefusalCase{"timeout_not_a_number", {"wait-window", "x", "-", "soon"}, 2, "usage"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.label); });

}  // namespace
