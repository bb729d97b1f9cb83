// scripts/play-in-wine.sh as a person runs it: it installs the sample's
// installer into a prefix and starts the screen saver on the display. However
// it is left (Ctrl-C at its terminal, which signals its whole process group;
// SIGTERM to the script alone; the preview's window closed), nothing it started
// may play on, and nothing anyone else started may be ended: judged by the
// processes of the prefix that are alive once the script has ended. With no
// Wine program in the prefix before it, nothing of the prefix may remain;
// beside a program of the user's, that program and its Wine server must
// remain, and only they; a second run started after it must play on. A
// process that took the id of one of its finished programs is left alone, and
// a screen saver that does not start is a failure in its exit status.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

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

#include "ScreenPictures.h"
#include "WineHarness.h"
#include "WineSample.h"

namespace {

using namespace winetest;
using Clock = std::chrono::steady_clock;

const fs::path kScript = fs::path(GLARVEX_SOURCE_DIR) / "scripts" / "play-in-wine.sh";
const fs::path kReusedId = fs::path(GLARVEX_SOURCE_DIR) / "tests" / "wine_playback" / "reuse-finished-id.sh";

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

// The processes of `processes` whose command line holds `text`.
std::set<pid_t> Holding(const std::map<pid_t, std::string>& processes, const std::string& text) {
    std::set<pid_t> found;
    for (const auto& [pid, commandLine] : processes)
        if (commandLine.find(text) != std::string::npos) found.insert(pid);
    return found;
}

Process StartScript(const char* mode, const std::vector<std::pair<std::string, std::string>>& env = {}) {
    RunOptions options;
    options.env = {{"GLARVEX_WINTESTDRIVER", Driver().string()}};
    options.env.insert(options.env.end(), env.begin(), env.end());
    return Process::StartUnix({"bash", kScript.string(), "--prefix", Prefix().string(), "--mode", mode, winesample::SampleInstaller().string()},
                              options);
}

// Up and playing: the script's announcement, then the screen saver's window
// (the preview's child window in the host window it names). The host
// window's handle for a preview, empty for full screen; what the script
// printed on the way in `printed`.
void AwaitPlaying(Process& script, std::string& window, std::string* printed = nullptr) {
    for (;;) {
        const std::optional<std::string> line = script.ReadLine(600s);
        ASSERT_TRUE(line.has_value()) << script.Wait(1s).Describe();
        if (printed) *printed += *line + "\n";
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
}

// The installed sample's frames as the full screen shows them.
std::vector<winescreen::Picture> FullScreenFrames(const fs::path& work) {
    const fs::path video = winesample::InPrefix(winesample::Sample().ProgramFolder() + "\\videoFile");
    EXPECT_TRUE(fs::exists(video)) << video;
    const winescreen::Picture screen = winescreen::Shoot(work / "shot.png");
    if (screen.rgb.empty()) return {};
    return winescreen::StretchedFrames(video, screen.width, screen.height, work / "frames");
}

enum class WayOut { CtrlC, Terminate, CloseWindow, None };

enum class Scene {
    Alone,                  // no Wine program in the prefix before the script
    BesideAProgramOfTheUsers,  // a program of the user's runs in it before and after
    SecondRunAfterIt,       // a second run of the script, started after it, plays full screen
    FinishedProgramsIdTaken,   // a process took the id of its finished installer
    CannotStart,            // the screen saver cannot start (`env` sees to it)
};

struct Case {
    const char* name;
    const char* mode;   // the script's --mode
    WayOut way;
    Scene scene;
    int status;         // the script's exit status
    std::vector<std::pair<std::string, std::string>> env = {};  // for the script
    // What its standard error says when it ends by itself: one of these.
    std::vector<std::string> says = {};
};

class PlayInWineScript : public testing::TestWithParam<Case> {
protected:
    void TearDown() override { StopPrefix(); }

    void LeftAsItShould(const Case& c);
    void SecondRunAfterIt(const Case& c);
    void FinishedProgramsIdTaken(const Case& c);
    void CannotStart(const Case& c);
};

void PlayInWineScript::LeftAsItShould(const Case& c) {
    std::optional<Process> bystander;
    if (c.scene == Scene::BesideAProgramOfTheUsers) {
        DriverWindow window = StartDriverWindow({"Bystander", "600000"});
        bystander = std::move(window.process);
        ASSERT_TRUE(window.handle.has_value()) << bystander->Wait(1s).Describe();
    }
    const std::map<pid_t, std::string> before = PrefixProcesses();

    Process script = StartScript(c.mode, c.env);
    ASSERT_TRUE(script.Started());
    std::string window;
    AwaitPlaying(script, window);
    if (HasFatalFailure()) return;

    switch (c.way) {
    case WayOut::CtrlC: kill(-script.Pid(), SIGINT); break;
    case WayOut::Terminate: kill(script.Pid(), SIGTERM); break;
    case WayOut::CloseWindow: ASSERT_TRUE(RunDriver({"close", window}).Succeeded()); break;
    case WayOut::None: break;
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
}

// The first run previews, a second run of the same installer plays full
// screen (its installer meets the first's screen saver in use); Ctrl-C ends
// the first, and the second must play on until it is ended too.
void PlayInWineScript::SecondRunAfterIt(const Case& c) {
    const fs::path work = WorkDir() / "play-script-second-run";
    fs::create_directories(work);
    const std::map<pid_t, std::string> before = PrefixProcesses();

    Process first = StartScript("p");
    std::string window;
    AwaitPlaying(first, window);
    if (HasFatalFailure()) return;
    const std::map<pid_t, std::string> firsts = PrefixProcesses();

    Process second = StartScript(c.mode, c.env);
    std::string secondWindow, printed;
    AwaitPlaying(second, secondWindow, &printed);
    if (HasFatalFailure()) return;
    EXPECT_NE(printed.find("Windows Installer answered 3010: a file of \"" + std::string(winesample::kProductName) +
                           "\" that is in use (it plays elsewhere) is replaced when Windows restarts"),
              std::string::npos)
        << printed;
    std::map<pid_t, std::string> seconds;
    for (const auto& [pid, commandLine] : PrefixProcesses())
        if (firsts.count(pid) == 0) seconds[pid] = commandLine;
    const std::set<pid_t> secondEngine = Holding(seconds, ".scr /s");
    ASSERT_EQ(secondEngine.size(), 1u) << "the second run's screen saver:" << NewOnes(PrefixProcesses(), firsts);

    kill(-first.Pid(), SIGINT);
    const RunResult firstEnded = first.Wait(120s);
    EXPECT_EQ(firstEnded.exitCode, 130) << firstEnded.Describe();
    // The first run's own programs (its window and its preview) are gone...
    const std::set<pid_t> firstOwn = [&] {
        std::set<pid_t> own = Holding(firsts, "make-window");
        for (pid_t pid : Holding(firsts, ".scr /p")) own.insert(pid);
        return own;
    }();
    EXPECT_EQ(firstOwn.size(), 2u) << NewOnes(firsts, before);
    EXPECT_TRUE(Eventually(
        [&] {
            const std::map<pid_t, std::string> now = PrefixProcesses();
            return std::none_of(firstOwn.begin(), firstOwn.end(), [&](pid_t pid) { return now.count(pid) != 0; });
        },
        30s))
        << "the first run left running:" << NewOnes(PrefixProcesses(), before);
    // ...and the second plays on: its script waits, its screen saver runs
    // and the screen shows the clip moving.
    EXPECT_TRUE(second.Running()) << second.Wait(1s).Describe();
    EXPECT_EQ(PrefixProcesses().count(*secondEngine.begin()), 1u) << "the second run's screen saver was ended";
    const std::vector<winescreen::Picture> frames = FullScreenFrames(work);
    ASSERT_FALSE(frames.empty());
    const winescreen::PlayingWatch watch =
        winescreen::WatchPlaying(frames, [&] { return second.Running(); }, work / "shot.png", 600ms, 8, 30s);
    EXPECT_TRUE(watch.playing) << watch.Describe();

    kill(-second.Pid(), SIGINT);
    const RunResult secondEnded = second.Wait(120s);
    EXPECT_EQ(secondEnded.exitCode, c.status) << secondEnded.Describe();
    EXPECT_TRUE(Eventually([&] { return NewOnes(PrefixProcesses(), before).empty(); }, 30s))
        << "left running:" << NewOnes(PrefixProcesses(), before);
}

// In a process-id namespace of its own (root only), where the next id can
// be chosen: once the screen saver plays, a `sleep` takes the id of the
// script's finished installer, and the script is ended.
void PlayInWineScript::FinishedProgramsIdTaken(const Case& c) {
    if (geteuid() != 0) GTEST_SKIP() << "making a process-id namespace needs root";
    Process inner = Process::StartUnix({"unshare", "--pid", "--fork", "--mount-proc", "bash", kReusedId.string(), "bash", kScript.string(),
                                        "--prefix", Prefix().string(), "--mode", c.mode, winesample::SampleInstaller().string()});
    std::map<std::string, std::string> said;
    std::string transcript;
    for (;;) {
        const std::optional<std::string> line = inner.ReadLine(600s);
        if (!line) break;
        transcript += *line + "\n";
        if (line->rfind("reuse: ", 0) != 0) continue;
        const std::size_t colon = line->find(':', 7);
        if (colon != std::string::npos) said[line->substr(7, colon - 7)] = line->substr(colon + 2);
    }
    const RunResult ended = inner.Wait(60s);
    EXPECT_EQ(ended.exitCode, 0) << transcript << ended.Describe();
    ASSERT_TRUE(said.count("taken")) << "the id was never taken:\n" << transcript << ended.Describe();
    EXPECT_EQ(said["script status"], std::to_string(c.status)) << transcript << ended.Describe();
    EXPECT_EQ(said["taker"], "running") << "the process that took the finished installer's id " << said["taken"] << " was signalled";
}

// The script ends by itself, and says so in its exit status.
void PlayInWineScript::CannotStart(const Case& c) {
    const std::map<pid_t, std::string> before = PrefixProcesses();
    Process script = StartScript(c.mode, c.env);
    const RunResult ended = script.Wait(600s);
    EXPECT_FALSE(ended.timedOut) << "the script did not end";
    EXPECT_EQ(ended.exitCode, c.status) << ended.Describe();
    const bool said = std::any_of(c.says.begin(), c.says.end(), [&](const std::string& text) {
        return ended.err.find(std::string("\"") + winesample::kProductName + "\" " + text) != std::string::npos;
    });
    EXPECT_TRUE(said) << ended.Describe();
    EXPECT_TRUE(Eventually([&] { return NewOnes(PrefixProcesses(), before).empty(); }, 30s))
        << "left running:" << NewOnes(PrefixProcesses(), before);
}

TEST_P(PlayInWineScript, LeavesNothingOfItsOwnRunning) {
    const Case& c = GetParam();
    ASSERT_TRUE(fs::exists(winesample::SampleInstaller())) << winesample::SampleInstaller();
    StopPrefix();
    if (HasFatalFailure()) return;
    switch (c.scene) {
    case Scene::Alone:
    case Scene::BesideAProgramOfTheUsers: LeftAsItShould(c); break;
    case Scene::SecondRunAfterIt: SecondRunAfterIt(c); break;
    case Scene::FinishedProgramsIdTaken: FinishedProgramsIdTaken(c); break;
    case Scene::CannotStart: CannotStart(c); break;
    }
}

// SDL looks for the video driver SDL_VIDEODRIVER names, as a Linux desktop
// may set it for its own SDL programs.
const std::vector<std::pair<std::string, std::string>> kNoVideoDriver{{"SDL_VIDEODRIVER", "wayland"}};

INSTANTIATE_TEST_SUITE_P(
    WaysOut, PlayInWineScript,
    testing::Values(Case{"PreviewCtrlC", "p", WayOut::CtrlC, Scene::Alone, 130},
                    Case{"PreviewTerminated", "p", WayOut::Terminate, Scene::Alone, 143},
                    Case{"PreviewWindowClosed", "p", WayOut::CloseWindow, Scene::Alone, 0},
                    Case{"FullScreenCtrlC", "s", WayOut::CtrlC, Scene::Alone, 130},
                    Case{"PreviewCtrlCBesideAProgramOfTheUsers", "p", WayOut::CtrlC, Scene::BesideAProgramOfTheUsers, 130},
                    Case{"PreviewCtrlCWhileASecondRunPlaysFullScreen", "s", WayOut::CtrlC, Scene::SecondRunAfterIt, 130},
                    Case{"FullScreenTerminatedWhenItsInstallersIdIsTaken", "s", WayOut::Terminate, Scene::FinishedProgramsIdTaken, 143},
                    Case{"FullScreenThatCannotStart", "s", WayOut::None, Scene::CannotStart, 1, kNoVideoDriver,
                         {"did not start: it ended without showing a window"}},
                    // The preview shows the window it draws into before it
                    // fails, for a moment that the script's look may or may
                    // not catch: either way it tells the failure.
                    Case{"PreviewThatCannotStart", "p", WayOut::None, Scene::CannotStart, 1, kNoVideoDriver,
                         {"stopped: its preview ended with its window open (Wine's status 0)",
                          "did not start: it ended without showing a window"}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
