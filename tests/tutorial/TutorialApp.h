#pragma once

// The tutorial app as a person meets it, for tests under a display: started
// as its own process with GLARVEX_VIEW_TRACE set, so it prints what it shows
// (see swiftui/Host.h), and driven with real pointer clicks through the X
// server (xdotool) at the places it reports. Closing goes through the window
// manager's close request (WM_DELETE_WINDOW), as the title bar's button does.
// What its window shows is read from inside it by the reader of GTK's widget
// tree that the test preloads (ShownWidgets.h); the app runs unchanged.

#include "Picture.h"
#include "ShownWidgets.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tutorialtest {

// Sends the window manager's close request to an X window (CloseRequest.cpp:
// Xlib's names do not mix with the test framework's).
bool SendCloseRequest(unsigned long window);

// A picture of an X window as it is on the screen now, in grey levels;
// nothing when it is not on the screen (WindowGrab.cpp).
std::optional<testtools::GreyPicture> GrabWindow(unsigned long window);

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

inline std::vector<std::string> Split(const std::string& line, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = line.find(separator, start);
        parts.push_back(line.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

struct TextSpot {
    std::string text;
    int x = 0, y = 0;
    std::string role;
};

// A hosted widget and its place in the window.
struct Represented {
    std::string name;
    int width = 0, height = 0;
    int x = 0, y = 0;
};

// The area a click on a control acts on, and whether a pointer in its middle
// reaches the control.
struct ControlSpot {
    std::string text;
    int x = 0, y = 0, width = 0, height = 0;
    bool reached = false;
};

// A text set in a frame: the horizontal extent of its lines and of the frame.
struct FramedText {
    std::string text;
    int left = 0, right = 0, frameLeft = 0, frameRight = 0;
};

struct Area {
    int x = 0, y = 0, width = 0, height = 0;
};

// One picture of the window at rest.
struct Tree {
    std::vector<std::string> views;
    std::vector<Represented> represented;
    std::vector<TextSpot> texts;
    std::vector<ControlSpot> controls;
    std::vector<FramedText> framed;
    Area window;  // where the content lies in the window

    // The page view: the first view below the main view.
    std::string page() const { return views.size() > 1 ? views[1] : std::string(); }
    const TextSpot* find(const std::string& text) const
    {
        for (const TextSpot& t : texts)
            if (t.text == text)
                return &t;
        return nullptr;
    }
    bool has(const std::string& text) const { return find(text) != nullptr; }
    std::vector<std::string> textList() const
    {
        std::vector<std::string> out;
        for (const TextSpot& t : texts)
            out.push_back(t.text);
        return out;
    }
};

inline std::filesystem::path AppPath()
{
    return std::filesystem::path(GLARVEX_BINARY_DIR) / "Glarvex_Tutorial" / "GlarvexTutorial.app" / "Contents" /
           "MacOS" / "GlarvexTutorial";
}

class TutorialApp {
public:
    // Starts the app; `environment` entries are added to (or, with an empty
    // value, removed from) this process's environment for it.
    explicit TutorialApp(const std::map<std::string, std::string>& environment = {},
                         const std::string& program = AppPath().string())
    {
        static int started = 0;
        shownFile_ = std::filesystem::temp_directory_path() /
                     ("glarvex-tutorial-shown-" + std::to_string(getpid()) + "-" + std::to_string(++started) + ".txt");
        std::filesystem::remove(shownFile_);
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            setenv("GLARVEX_VIEW_TRACE", "1", 1);
            setenv("LD_PRELOAD", SHOWN_WIDGETS_PRELOAD, 1);
            setenv("SHOWN_WIDGETS_FILE", shownFile_.c_str(), 1);
            for (const auto& [name, value] : environment)
                value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
    }

    ~TutorialApp()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
        std::error_code ignored;
        std::filesystem::remove(shownFile_, ignored);
        std::filesystem::remove(shownFile_.string() + ".part", ignored);
    }

    TutorialApp(const TutorialApp&) = delete;
    TutorialApp& operator=(const TutorialApp&) = delete;

    pid_t pid() const { return pid_; }

    // The next line the app prints, or nothing when `timeout` passes first
    // or the app ends.
    std::optional<std::string> nextLine(std::chrono::milliseconds timeout)
    {
        const auto until = Clock::now() + timeout;
        for (;;) {
            const auto newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                lines_.push_back({Clock::now(), line});
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0)
                return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0)
                continue;
            char chunk[4096];
            const ssize_t got = read(out_, chunk, sizeof chunk);
            if (got <= 0)
                return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // Reads up to the next picture of the window at rest; every line read on
    // the way is kept in `log()`.
    std::optional<Tree> nextTree(std::chrono::milliseconds timeout = 10s)
    {
        const auto until = Clock::now() + timeout;
        std::optional<Tree> tree;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            auto line = nextLine(left);
            if (!line)
                return std::nullopt;
            if (*line == "tree") {
                tree.emplace();
                continue;
            }
            if (*line == "end" && tree)
                return tree;
            if (!tree)
                continue;
            const auto parts = Split(*line, '|');
            if (parts[0] == "view" && parts.size() == 2)
                tree->views.push_back(parts[1]);
            else if (parts[0] == "represent" && parts.size() == 6)
                tree->represented.push_back({parts[1], std::stoi(parts[2]), std::stoi(parts[3]), std::stoi(parts[4]),
                                             std::stoi(parts[5])});
            else if (parts[0] == "text" && parts.size() == 5)
                tree->texts.push_back({parts[1], std::stoi(parts[2]), std::stoi(parts[3]), parts[4]});
            else if (parts[0] == "control" && parts.size() == 7)
                tree->controls.push_back({parts[1], std::stoi(parts[2]), std::stoi(parts[3]), std::stoi(parts[4]),
                                          std::stoi(parts[5]), parts[6] == "reached"});
            else if (parts[0] == "framed" && parts.size() == 6)
                tree->framed.push_back({parts[1], std::stoi(parts[2]), std::stoi(parts[3]), std::stoi(parts[4]),
                                        std::stoi(parts[5])});
            else if (parts[0] == "window" && parts.size() == 5)
                tree->window = {std::stoi(parts[1]), std::stoi(parts[2]), std::stoi(parts[3]), std::stoi(parts[4])};
        }
    }

    // The first line from `from` on (an index into `log()`) that starts with
    // `prefix`, reading on for at most `timeout` when none is there yet.
    std::optional<std::string> waitFor(const std::string& prefix, std::size_t from, std::chrono::milliseconds timeout)
    {
        for (std::size_t i = from; i < lines_.size(); ++i)
            if (lines_[i].line.rfind(prefix, 0) == 0)
                return lines_[i].line;
        const auto until = Clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            auto line = nextLine(left);
            if (!line)
                return std::nullopt;
            if (line->rfind(prefix, 0) == 0)
                return line;
        }
    }
    // The index in `log()` of the first line from `from` on that starts with
    // `prefix`; -1 when there is none.
    long find(const std::string& prefix, std::size_t from) const
    {
        for (std::size_t i = from; i < lines_.size(); ++i)
            if (lines_[i].line.rfind(prefix, 0) == 0)
                return static_cast<long>(i);
        return -1;
    }

    struct Logged {
        Clock::time_point when;
        std::string line;
    };
    const std::vector<Logged>& log() const { return lines_; }
    std::size_t mark() const { return lines_.size(); }

    // The app's window, once it is on screen.
    std::string window()
    {
        if (!window_.empty())
            return window_;
        const auto until = Clock::now() + 20s;
        while (Clock::now() < until) {
            std::string id = Shell("xdotool search --onlyvisible --pid " + std::to_string(pid_) + " 2>/dev/null | head -n1");
            while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
                id.pop_back();
            if (!id.empty())
                return window_ = id;
            std::this_thread::sleep_for(100ms);
        }
        return {};
    }

    // A click of the first mouse button at a point of the window.
    void click(int x, int y)
    {
        // xdotool's --sync waits for the pointer to arrive and, relative to a
        // window, waits on when it is already there: step off the spot first.
        if (x == lastX_ && y == lastY_)
            Shell("xdotool mousemove --sync --window " + window() + " " + std::to_string(x + 3) + " " + std::to_string(y));
        Shell("xdotool mousemove --sync --window " + window() + " " + std::to_string(x) + " " + std::to_string(y) +
              " click 1");
        lastX_ = x;
        lastY_ = y;
    }
    // Two clicks in quick succession, as an impatient person gives them.
    void doubleClick(int x, int y)
    {
        Shell("xdotool mousemove --sync --window " + window() + " " + std::to_string(x) + " " + std::to_string(y) +
              " click --repeat 2 --delay 25 1");
        lastX_ = x;
        lastY_ = y;
    }
    bool click(const Tree& tree, const std::string& text)
    {
        const TextSpot* spot = tree.find(text);
        if (!spot)
            return false;
        click(spot->x, spot->y);
        return true;
    }

    // What the app's window shows now, read from GTK's widget tree: as the
    // reader inside the app last wrote it, which it does within a moment of a
    // change; nothing before it has written the window.
    std::optional<testtools::ShownWindow> shown()
    {
        std::ifstream in(shownFile_, std::ios::binary);
        const std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const std::string id = window();
        if (id.empty())
            return std::nullopt;
        const auto windows = testtools::ParseShownWindows(written);
        if (const testtools::ShownWindow* w = testtools::FindWindow(windows, std::stoul(id)))
            return *w;
        return std::nullopt;
    }

    void screenshot(const std::filesystem::path& path) { Shell("import -window " + window() + " '" + path.string() + "'"); }

    // The window's picture once it has stopped changing (two pictures in a
    // row alike); the last one taken when it never does.
    std::optional<testtools::GreyPicture> steadyPicture()
    {
        std::optional<testtools::GreyPicture> last = GrabWindow(std::stoul(window()));
        for (int tries = 0; tries < 40; ++tries) {
            std::this_thread::sleep_for(50ms);
            auto now = GrabWindow(std::stoul(window()));
            if (now && last && now->width == last->width && now->pixels == last->pixels)
                return now;
            last = std::move(now);
        }
        return last;
    }

    // What the close button in the title bar sends: the window manager's
    // close request.
    void requestClose() { ASSERT_TRUE(SendCloseRequest(std::stoul(window()))) << "no display"; }

    // The exit status once the app has ended, or nothing when it is still
    // running after `timeout`.
    std::optional<int> waitExit(std::chrono::milliseconds timeout)
    {
        const auto until = Clock::now() + timeout;
        while (Clock::now() < until) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    std::filesystem::path shownFile_;  // written by the reader preloaded into the app
    std::string buffer_;
    std::string window_;
    int lastX_ = -1, lastY_ = -1;
    std::vector<Logged> lines_;
};

// Pictures of a window taken one after another on a thread of their own, from
// when it is made until `stop`, each kept when it differs from the one before
// (at most `limit` of them): what a person sees of a change that takes a
// fraction of a second.
class FrameRecorder {
public:
    explicit FrameRecorder(unsigned long window, std::size_t limit = 80)
        : thread_([this, window, limit] {
              while (!stop_ && frames_.size() < limit) {
                  auto frame = GrabWindow(window);
                  if (frame && (frames_.empty() || frames_.back().pixels != frame->pixels))
                      frames_.push_back(std::move(*frame));
              }
          })
    {
    }
    ~FrameRecorder() { stop(); }
    FrameRecorder(const FrameRecorder&) = delete;
    FrameRecorder& operator=(const FrameRecorder&) = delete;

    // The pictures taken, oldest first.
    std::vector<testtools::GreyPicture> stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return std::move(frames_);
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<testtools::GreyPicture> frames_;  // the recording thread's until it is joined
    std::thread thread_;
};

} // namespace tutorialtest
