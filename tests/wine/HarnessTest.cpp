// The Wine harness against Wine's own programs (cmd, reg, winepath,
// msiexec): what the other wine tests rely on, exit statuses, time limits,
// the registry views and paths, must hold before they can mean anything.
#include "ScreenPictures.h"
#include "WineHarness.h"

#include "../support/ToolRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace {

using namespace winetest;
using testing::HasSubstr;

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Unix processes of this run's prefix whose command line holds `text`.
std::vector<std::string> PrefixProcesses(const std::string& text) {
    std::vector<std::string> found;
    const std::string marker = "WINEPREFIX=" + Prefix().string();
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string env = ReadWhole(entry.path() / "environ");
        if (env.find(marker + '\0') == std::string::npos && env.find('\0' + marker + '\0') == std::string::npos) {
            continue;
        }
        const std::string stat = ReadWhole(entry.path() / "stat");
        const std::size_t close = stat.rfind(") ");
        if (close != std::string::npos && stat.compare(close + 2, 1, "Z") == 0) continue;  // already ended
        std::string command = ReadWhole(entry.path() / "cmdline");
        for (char& c : command) c = c == '\0' ? ' ' : c;
        if (command.find(text) != std::string::npos) found.push_back(pid + " " + command);
    }
    return found;
}

struct RunCase {
    const char* label;
    std::vector<std::string> commandLine;
    int exitCode;
    const char* out;  // exact standard output, or nullptr
    const char* err;  // text in standard error, or nullptr
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.label;
}

class WineRun : public testing::TestWithParam<RunCase> {};

TEST_P(WineRun, ExitStatusAndOutputsComeBack) {
    const RunCase& c = GetParam();
    const RunResult r = RunWindows(c.commandLine, 60s);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.Describe();
    if (c.out) {
        EXPECT_EQ(r.out, c.out) << r.Describe();
    }
    if (c.err) {
        EXPECT_THAT(r.err, HasSubstr(c.err)) << r.Describe();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, WineRun,
    testing::Values(RunCase{"echo", {"cmd", "/c", "echo hello"}, 0, "hello\r\n", nullptr},
                    RunCase{"exit_code", {"cmd", "/c", "exit 3"}, 3, "", nullptr},
                    // Only the low 8 bits of a Windows exit code reach Unix.
                    RunCase{"exit_code_low_bits", {"cmd", "/c", "exit 1603"}, 1603 & 0xFF, "", nullptr},
                    // Windows programs see the harness's environment.
                    RunCase{"sound_driver_for_sdl", {"cmd", "/c", "echo %SDL_AUDIODRIVER%"}, 0, "dummy\r\n", nullptr},
                    RunCase{"standard_error", {"cmd", "/c", "echo oops 1>&2"}, 0, "", "oops"},
                    RunCase{"no_such_program", {"Z:\\no\\such\\program.exe"}, 53, nullptr, nullptr}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.label); });

// A program that says why whenever it fails is started again only when Wine
// failed to start it: an end with status 1 and nothing written, or Wine's
// launcher's words. Each case is a cmd line that counts its runs in a file and
// behaves as Wine's failed start on its first run only ("once") or on every
// run.
TEST(WineHarness, ProgramThatSaysWhyIsStartedAgainOnlyWhenWineDidNotStartIt) {
    const struct {
        const char* label;
        const char* firstRun;  // cmd commands of the first run
        const char* laterRuns; // and of each run after it
        int runs;
        int exitCode;
        const char* out;
    } cases[] = {
        {"silent status 1 once", "exit 1", "echo done", 2, 0, "done\r\n"},
        {"launcher failed once", "echo ShellExecuteEx failed: Internal error.& exit 1", "echo done", 2, 0,
         "done\r\n"},
        {"silent status 1 every time", "exit 1", "exit 1", 3, 1, ""},
        {"a reason on standard error", "echo no window 12 1>&2& exit 1", "echo done", 1, 1, ""},
        {"a reason on standard output", "echo no window 12& exit 1", "echo done", 1, 1, "no window 12\r\n"},
        {"silent status 2", "exit 2", "echo done", 1, 2, ""},
        {"success", "echo done", "echo again", 1, 0, "done\r\n"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // On drive C, so the cmd line needs no quotes (Wine would escape them
        // in a way cmd does not read).
        const std::string name = "runs-" + std::to_string(getpid()) + "-" + std::to_string(++number) + ".txt";
        const fs::path counter = DriveC() / name;
        const std::string file = "C:\\" + name;
        std::error_code ignored;
        fs::remove(counter, ignored);
        const std::string line = "if exist " + file + " (echo x>>" + file + "& " + c.laterRuns + ") else (echo x>>" +
                                 file + "& " + c.firstRun + ")";
        const RunResult r = RunWindowsSayingWhy({"cmd", "/c", line}, RunOptions{});
        const std::string runs = ReadWhole(counter);
        EXPECT_EQ(std::count(runs.begin(), runs.end(), 'x'), c.runs) << r.Describe();
        EXPECT_EQ(r.exitCode, c.exitCode) << r.Describe();
        EXPECT_EQ(r.out, c.out) << r.Describe();
        fs::remove(counter, ignored);
    }
}

// Waits until `count` processes of the prefix carry `text` (or 30 s pass).
std::vector<std::string> AwaitProcesses(const std::string& text, std::size_t count) {
    std::vector<std::string> found;
    for (int i = 0; i < 300; ++i) {
        found = PrefixProcesses(text);
        if (found.size() == count) break;
        std::this_thread::sleep_for(100ms);
    }
    return found;
}

// A program that never ends is killed at the time limit, and so is the
// program it started: nothing of it is left in the prefix.
TEST(WineHarness, TimeLimitKillsTheProgramAndWhatItStarted) {
    Process outer = Process::Start({"cmd", "/c", "cmd /c for /l %i in (1,0,2) do @rem glarvexspin"});
    ASSERT_TRUE(outer.Started());
    // Both cmd processes run (the outer one waits for the inner one).
    ASSERT_EQ(AwaitProcesses("glarvexspin", 2).size(), 2u);
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = outer.Wait(2s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(r.timedOut) << r.Describe();
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_FALSE(r.Succeeded());
    EXPECT_THAT(AwaitProcesses("glarvexspin", 0), testing::IsEmpty());

    const RunResult direct = RunWindows({"cmd", "/c", "for /l %i in (1,0,2) do @rem glarvexspin"}, 2s);
    EXPECT_TRUE(direct.timedOut) << direct.Describe();
    EXPECT_THAT(AwaitProcesses("glarvexspin", 0), testing::IsEmpty());
}

// A program kept in the background: its lines arrive while it runs, and
// dropping it ends it.
TEST(WineHarness, BackgroundProgramTalksUntilKilled) {
    pid_t pid = -1;
    {
        Process spinner = Process::Start({"cmd", "/c", "echo ready& echo second& for /l %i in (1,0,2) do @rem glarvexbg"});
        ASSERT_TRUE(spinner.Started());
        pid = spinner.Pid();
        EXPECT_EQ(spinner.ReadLine(30s), "ready");
        EXPECT_EQ(spinner.ReadLine(30s), "second");
        EXPECT_EQ(spinner.ReadLine(500ms), std::nullopt);
        EXPECT_TRUE(spinner.Running());
        EXPECT_EQ(AwaitProcesses("glarvexbg", 1).size(), 1u);
    }
    EXPECT_NE(kill(pid, 0), 0);
    EXPECT_THAT(AwaitProcesses("glarvexbg", 0), testing::IsEmpty());

    Process quick = Process::Start({"cmd", "/c", "echo done"});
    const RunResult r = quick.Wait(60s);
    EXPECT_TRUE(r.Succeeded()) << r.Describe();
    EXPECT_EQ(r.out, "done\r\n");
    EXPECT_FALSE(quick.Running());
}

// Values written in one view of the registry read back exactly in that view
// (letters outside ASCII, quotes, backslashes included) and not in the
// other; a missing key reads as nothing.
TEST(WineHarness, RegistryViewsKeepTheirOwnValues) {
    const std::string key = "HKLM\\Software\\Glarvex Harness\\Bob's Cl\xC3\xAFp \xF0\x9F\x8E\xAC";
    const std::map<std::string, std::string> values{
        {"plain", "C:\\Program Files\\You\\Clip\\"},
        {"quoted", "say \"hi\" \\ there"},
        {"letters", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
        {"empty", ""},
    };
    struct ViewCase {
        View written, other;
    };
    for (const ViewCase& v : {ViewCase{View::Reg32, View::Reg64}, ViewCase{View::Reg64, View::Reg32}}) {
        SCOPED_TRACE(v.written == View::Reg32 ? "32-bit view" : "64-bit view");
        for (const auto& [name, data] : values) {
            const RunResult added = RegAdd(key, name, data, "REG_SZ", v.written);
            ASSERT_TRUE(added.Succeeded()) << added.Describe();
        }
        ASSERT_TRUE(RegAdd(key, "count", "7", "REG_DWORD", v.written).Succeeded());
        std::map<std::string, std::string> expected = values;
        expected["count"] = "dword:00000007";
        EXPECT_EQ(RegValues(key, v.written), expected);
        EXPECT_EQ(RegValue(key, "plain", v.written), values.at("plain"));
        EXPECT_EQ(RegValue(key, "missing", v.written), std::nullopt);
        EXPECT_TRUE(RegKeyExists(key, v.written));
        EXPECT_FALSE(RegKeyExists(key, v.other));
        EXPECT_EQ(RegValues(key, v.other), std::nullopt);

        EXPECT_TRUE(RegDeleteKey(key, v.written).Succeeded());
        EXPECT_FALSE(RegKeyExists(key, v.written));
        EXPECT_EQ(RegValues(key, v.written), std::nullopt);
    }
    EXPECT_TRUE(RegDeleteKey("HKLM\\Software\\Glarvex Harness", View::Reg32).Succeeded());
    EXPECT_TRUE(RegDeleteKey("HKLM\\Software\\Glarvex Harness", View::Reg64).Succeeded());
}

TEST(WineHarness, PathsConvertBothWays) {
    const fs::path odd = WorkDir() / "Bob's Cl\xC3\xAFp \xF0\x9F\x8E\xAC" / "a b.msi";
    const std::string windows = ToWindows(odd);
    EXPECT_EQ(windows.substr(0, 3), "Z:\\");
    EXPECT_THAT(windows, testing::EndsWith("\\Bob's Cl\xC3\xAFp \xF0\x9F\x8E\xAC\\a b.msi"));
    EXPECT_EQ(ToUnix(windows), odd);
    EXPECT_TRUE(fs::equivalent(ToUnix("C:\\windows\\system32"), DriveC() / "windows" / "system32"));
}

// A file that is no installer: msiexec's whole exit code comes back (not
// just its low 8 bits) and the run reads as failed.
TEST(WineHarness, MsiexecFailureComesBackWhole) {
    const fs::path bogus = WorkDir() / "not-an-installer.msi";
    std::ofstream(bogus) << "not an installer";
    const MsiResult r = Install(bogus, {}, 120s);
    EXPECT_FALSE(r.Succeeded());
    EXPECT_FALSE(r.timedOut);
    EXPECT_GT(r.exitCode, 255) << r.Describe();
    EXPECT_THAT(r.Describe(), HasSubstr("msiexec exit code " + std::to_string(r.exitCode)));
    EXPECT_THAT(r.Describe(), HasSubstr(r.log.string()));
    fs::remove(bogus);
}

// An X server of the test's own (Xvfb), on a display number it picks itself
// among the free ones; stopped when dropped.
struct OwnServer {
    Process server;
    std::string display;  // ":N", empty when it did not start
};

OwnServer StartOwnServer(const std::string& screen, const fs::path& numberFile) {
    fs::remove(numberFile);
    OwnServer own{Process::StartUnix({"sh", "-c",
                                      "exec Xvfb -displayfd 3 -screen 0 " + screen + " -nolisten tcp 3>" +
                                          testtools::Quote(numberFile.string())}),
                  ""};
    for (const auto end = std::chrono::steady_clock::now() + 60s; own.server.Running() && std::chrono::steady_clock::now() < end;) {
        const std::string number = ReadWhole(numberFile);
        if (!number.empty() && number.back() == '\n') {
            own.display = ":" + number.substr(0, number.size() - 1);
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    return own;
}

// The capture is the display it was asked for, whole: a pattern window of
// known pixels, shown on that display by a program no one here wrote
// (ImageMagick's `display`), is in the PNG where it was put, and the PNG is
// as large as the display. Two displays, each with a pattern of its own at a
// place of its own: the run's ($DISPLAY) and a server of the test's own of
// another size, so that a capture of the wrong display (or a black one)
// shows up.
TEST(WineHarness, ScreenshotIsAPngOfTheDisplay) {
    const char* runDisplay = std::getenv("DISPLAY");
    ASSERT_TRUE(runDisplay != nullptr && *runDisplay != '\0') << "the wine tests run on a display";
    // Every later look goes to the run's display again, however this ends.
    struct RestoreDisplay {
        std::string display;
        ~RestoreDisplay() { setenv("DISPLAY", display.c_str(), 1); }
    } const restore{runDisplay};
    const std::string& outer = restore.display;
    OwnServer own = StartOwnServer("800x600x24", WorkDir() / "screenshot-test-display");
    ASSERT_FALSE(own.display.empty()) << "Xvfb did not start: " << own.server.Wait(1s).Describe();

    const struct {
        const char* name;
        std::string display;
        const char* blocks;  // four colours, left to right then top to bottom
        int x, y;
    } cases[] = {
        {"the run's display", outer, "red lime blue yellow", 123, 77},
        {"a display of the test's own", own.display, "yellow blue magenta cyan", 531, 402},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " (" << c.display << ")");
        setenv("DISPLAY", c.display.c_str(), 1);
        std::istringstream dimensions(testtools::Tool("xdpyinfo -display " + testtools::Quote(c.display) +
                                                      " | sed -n 's/.*dimensions: *\\([0-9]*\\)x\\([0-9]*\\) pixels.*/\\1 \\2/p'"));
        int width = 0, height = 0;
        dimensions >> width >> height;

        // Blocks of 40 x 30 in a 2 x 2 square.
        std::istringstream colours(c.blocks);
        std::string a, b, d, e;
        colours >> a >> b >> d >> e;
        const fs::path pattern = WorkDir() / "screenshot-pattern.png";
        testtools::Tool("convert -size 40x30 xc:" + a + " xc:" + b + " +append \\( -size 40x30 xc:" + d + " xc:" + e +
                        " +append \\) -append +repage " + testtools::Quote(pattern.string()));
        const winescreen::Picture expected = winescreen::ReadPng(pattern);
        ASSERT_EQ(expected.width, 80);
        Process shown = Process::StartUnix({"display", "-display", c.display, "-geometry",
                                            "+" + std::to_string(c.x) + "+" + std::to_string(c.y), "-borderwidth", "0",
                                            "-title", "glarvex screenshot pattern", pattern.string()});

        // Until the window is drawn (limits for a hang, not a slow start).
        for (const auto end = std::chrono::steady_clock::now() + 60s;
             shown.Running() && std::chrono::steady_clock::now() < end &&
             testtools::Shell("xwininfo -display " + testtools::Quote(c.display) +
                              " -name 'glarvex screenshot pattern' 2>/dev/null | grep -q IsViewable")
                     .status != 0;) {
            std::this_thread::sleep_for(50ms);
        }
        const fs::path png = WorkDir() / "screenshot-test.png";
        winescreen::Picture shot, seen;
        for (const auto end = std::chrono::steady_clock::now() + 30s; shown.Running() && std::chrono::steady_clock::now() < end;) {
            std::string error;
            ASSERT_TRUE(Screenshot(png, &error)) << error;
            shot = winescreen::ReadPng(png);
            seen = shot.Crop(c.x, c.y, expected.width, expected.height);
            if (seen == expected) break;
            std::this_thread::sleep_for(200ms);
        }
        const std::string bytes = ReadWhole(png);
        EXPECT_EQ(bytes.substr(1, 3), "PNG");
        EXPECT_EQ(shot.width, width);
        EXPECT_EQ(shot.height, height);
        EXPECT_TRUE(seen == expected) << "the pattern is not at " << c.x << "," << c.y << " of the capture ("
                                      << winescreen::Psnr(seen, expected) << " dB)";
        shown.Kill();
        fs::remove(png);
        fs::remove(pattern);
    }
}

}  // namespace
