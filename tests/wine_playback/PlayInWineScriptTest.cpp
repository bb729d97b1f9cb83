// scripts/play-in-wine.sh as a person runs it: it installs the sample's
// installer into a prefix and starts the screen saver on the display. However
// it is left (Ctrl-C at its terminal, which signals its whole process group;
// SIGTERM to the script alone; the preview's window closed), nothing it started
// may play on: judged by the processes of the prefix that are alive once the
// script has ended. With no Wine program in the prefix before it, nothing of
// the prefix may remain; beside a program of the user's, that program and its
// Wine server must remain, and only they.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "WineHarness.h"
#include "WineSample.h"

namespace {

using namespace winetest;
using Clock = std::chrono::steady_clock;

const fs::path kScript = fs::path(GLARVEX_SOURCE_DIR) / "scripts" / "play-in-wine.sh";

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Wine's processes of this test's prefix that are alive (not zombies): the
// loader every Windows program runs in, and wineserver, by their environment.
// pid -> command line.
std::map<pid_t, std::string> PrefixProcesses() {
    std::map<pid_t, std::string> found;
    const std::string mark = "WINEPREFIX=" + Prefix().string();
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code error;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
        if (error) continue;
        static const std::set<std::string> loaders{"wine",          "wine64",       "wine-preloader", "wine64-preloader",
                                                   "wineserver",    "wineserver32", "wineserver64"};
        if (loaders.count(exe.filename().string()) == 0) continue;
        std::string environment = ReadWhole(entry.path() / "environ");
        std::replace(environment.begin(), environment.end(), '\0', '\n');
        if (("\n" + environment).find("\n" + mark + "\n") == std::string::npos) continue;
        const std::string stat = ReadWhole(entry.path() / "stat");
        const std::size_t close = stat.rfind(") ");
        if (close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0) continue;
        std::string commandLine = ReadWhole(entry.path() / "cmdline");
        std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
        found[static_cast<pid_t>(std::stol(name))] = commandLine;
    }
    return found;
}

// Processes of `now` that are not in `before`, one per line.
std::string NewOnes(const std::map<pid_t, std::string>& now, const std::map<pid_t, std::string>& before) {
    std::string text;
    for (const auto& [pid, commandLine] : now)
        if (before.count(pid) == 0) text += "\n  " + std::to_string(pid) + " " + commandLine;
    return text;
}

// Polls `done` until it holds; false when `limit` (a guard against a hang,
// not a measure of speed) ran out first.
bool Eventually(const std::function<bool()>& done, Duration limit) {
    for (const auto end = Clock::now() + limit; Clock::now() < end;) {
        if (done()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return done();
}

// The prefix with no Wine program at all: its fixture keeps a Wine server up.
void StopPrefix() {
    RunTool({"wineserver", "-k"});
    ASSERT_TRUE(Eventually([] { return PrefixProcesses().empty(); }, 60s)) << NewOnes(PrefixProcesses(), {});
}

enum class WayOut { CtrlC, Terminate, CloseWindow };

struct Case {
    const char* name;
    const char* mode;   // the script's --mode
    WayOut way;
    bool bystander;     // a program of the user's runs in the prefix before and after
    int status;         // the script's exit status
};

class PlayInWineScript : public testing::TestWithParam<Case> {};

TEST_P(PlayInWineScript, LeavesNothingOfItsOwnRunning) {
    const Case& c = GetParam();
    const fs::path installer = winesample::SampleInstaller();
    ASSERT_TRUE(fs::exists(installer)) << installer;

    StopPrefix();
    std::optional<Process> bystander;
    if (c.bystander) {
        bystander = Process::Start({Driver().string(), "make-window", "Bystander", "600000"});
        ASSERT_TRUE(bystander->ReadLine(60s).has_value()) << bystander->Wait(1s).Describe();
    }
    const std::map<pid_t, std::string> before = PrefixProcesses();

    RunOptions options;
    options.env = {{"GLARVEX_WINTESTDRIVER", Driver().string()}};
    Process script = Process::StartUnix({"bash", kScript.string(), "--prefix", Prefix().string(), "--mode", c.mode, installer.string()},
                                        options);
    ASSERT_TRUE(script.Started());

    // Up and playing: its announcement, then the screen saver's window (the
    // preview's child window in the host window it names).
    std::string window;
    for (;;) {
        const std::optional<std::string> line = script.ReadLine(600s);
        ASSERT_TRUE(line.has_value()) << script.Wait(1s).Describe();
        const std::string mark = "in window ";
        if (const std::size_t at = line->find(mark); at != std::string::npos) {
            window = line->substr(at + mark.size(), line->find(':', at) - at - mark.size());
            break;
        }
        if (line->find("full screen") != std::string::npos) break;
    }
    if (window.empty()) {
        ASSERT_TRUE(RunDriver({"wait-window", "-", "SDL_app", "60000"}).Succeeded()) << "no full-screen window";
    } else {
        const RunResult child = RunDriver({"find-child", window, "ScrClass", "60000"});
        ASSERT_TRUE(child.Succeeded()) << child.Describe();
    }
    ASSERT_TRUE(script.Running());

    switch (c.way) {
    case WayOut::CtrlC: kill(-script.Pid(), SIGINT); break;
    case WayOut::Terminate: kill(script.Pid(), SIGTERM); break;
    case WayOut::CloseWindow: ASSERT_TRUE(RunDriver({"close", window}).Succeeded()); break;
    }
    const RunResult ended = script.Wait(120s);
    EXPECT_FALSE(ended.timedOut) << "the script did not end";
    EXPECT_EQ(ended.exitCode, c.status) << ended.Describe();

    // What it started has gone; what ran before it still runs. (The limit is
    // for a process that never ends: a busy machine may take long to reap.)
    EXPECT_TRUE(Eventually([&] { return NewOnes(PrefixProcesses(), before).empty(); }, 30s))
        << "left running:" << NewOnes(PrefixProcesses(), before);
    if (bystander) {
        EXPECT_TRUE(bystander->Running()) << "the user's program was ended";
        const std::map<pid_t, std::string> left = PrefixProcesses();
        EXPECT_TRUE(std::any_of(left.begin(), left.end(), [](const auto& p) { return p.second.find("wineserver") != std::string::npos; }))
            << "the prefix's Wine server was stopped under the user's program";
        bystander->Kill();
    }
    StopPrefix();
}

INSTANTIATE_TEST_SUITE_P(WaysOut, PlayInWineScript,
                         testing::Values(Case{"PreviewCtrlC", "p", WayOut::CtrlC, false, 130},
                                         Case{"PreviewTerminated", "p", WayOut::Terminate, false, 143},
                                         Case{"PreviewWindowClosed", "p", WayOut::CloseWindow, false, 0},
                                         Case{"FullScreenCtrlC", "s", WayOut::CtrlC, false, 130},
                                         Case{"PreviewCtrlCBesideAProgramOfTheUsers", "p", WayOut::CtrlC, true, 130}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
