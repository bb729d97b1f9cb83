// Exports as the stand-in editor's command line runs them, each a process of
// its own. One killed half-way (kill -9, as by a crash or a power cut) cannot
// clean up after itself: the next export of the same name to the same folder
// removes what it left, and a link named like a leftover stays, as does what
// it points to. A packing tool the killed export started ends with it, and
// the archive it was making never appears: an archive has its name only once
// it is whole and has its final mode, whenever the export is killed. Nothing
// a killed export leaves makes the next one ask anything: with nobody to ask
// (no display), it runs to its end. An export holds its output (its
// name in its output folder) for its whole life: of two exports of one name
// started together, one runs to its end with whole outputs and the other is
// refused before it touches anything, with one alert.
#include "../support/AlertRecord.h"
#include "../support/ToolRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace testtools;
using testing::HasSubstr;

const std::string kPlugin = GLARVEX_BINARY_DIR "/ScreenSaverMac.bundle/Contents/MacOS/ScreenSaverMac";

// Every entry under `folder`, relative, sorted; links are not followed. An
// export may add and remove files meanwhile: what vanishes is skipped.
std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().lexically_relative(folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The entries whose name (at any depth) starts with a dot.
std::vector<std::string> Hidden(const std::vector<std::string>& names) {
    std::vector<std::string> hidden;
    for (const std::string& name : names) {
        if (name[0] == '.' || name.find("/.") != std::string::npos) hidden.push_back(name);
    }
    return hidden;
}

// Whether the process has the file open (its descriptors, read from /proc).
bool HasOpen(pid_t pid, const std::string& pathEnd) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* listing = opendir(fds.c_str());
    if (listing == nullptr) return false;
    bool open = false;
    while (const dirent* entry = readdir(listing)) {
        std::error_code error;
        const std::string target = fs::read_symlink(fds + "/" + entry->d_name, error).string();
        if (!error && target.size() >= pathEnd.size() &&
            target.compare(target.size() - pathEnd.size(), pathEnd.size(), pathEnd) == 0) {
            open = true;
        }
    }
    closedir(listing);
    return open;
}

// The alerts one export showed: their informative texts, in order, as the
// alert stand-in's record file holds them (escapes undone).
std::vector<std::string> Alerts(const fs::path& record) { return testtools::RecordedAlerts(record); }

// What an export of every output delivered, as numbers a second export of the
// same settings must match: the sizes of the raw .scr files and of the media
// in the archive, the frames the video in the archive decodes to (vpxdec
// fails on a frame cut short), and the installer's tables.
std::map<std::string, std::string> Delivered(const fs::path& out, const fs::path& installer, const fs::path& unpacked) {
    fs::remove_all(unpacked);
    Tool("unzip -q " + Quote((out / "Clip.zip").string()) + " -d " + Quote(unpacked.string()));
    const fs::path data = unpacked / "Clip/.secretData/Clip";
    std::map<std::string, std::string> facts;
    for (const char* name : {"Clip_64_bit.scr", "Clip_32_bit.scr"}) {
        facts[name] = std::to_string(fs::file_size(out / name));
    }
    for (const char* name : {"videoFile", "audioFile"}) {
        facts[name] = std::to_string(fs::file_size(data / name));
    }
    const std::string summary = Tool("vpxdec --i420 -o /dev/null --summary " + Quote((data / "videoFile").string()));
    std::smatch frames;
    facts["frames"] = std::regex_search(summary, frames, std::regex("([0-9]+) decoded frames")) ? frames[1].str() : "";
    facts["tables"] = Tool("msiinfo tables " + Quote(installer.string()));
    return facts;
}

class InterruptedExport : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("interrupted-" + std::to_string(getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        out = dir / "out";
        fs::create_directories(out);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("GLARVEX_UI_RECORD", (dir / "dialogs.txt").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("GLARVEX_UI_RECORD");
        unsetenv("GLARVEX_UI_SCRIPT");
        if (!HasFailure()) fs::remove_all(dir);
    }

    // The command line of `exporthost export` to out/Clip.screensaver.
    std::vector<std::string> ExportArguments(const std::vector<std::string>& settings, const std::string& sample) const {
        std::vector<std::string> args = {EXPORTHOST_PATH, "export", "--plugin", kPlugin, "--output",
                                         (out / "Clip.screensaver").string(), "--sample", sample};
        for (const std::string& setting : settings) {
            args.push_back("--set");
            args.push_back(setting);
        }
        return args;
    }

    // Starts `exporthost export` to out/Clip.screensaver with these settings.
    // Its alerts are recorded in dialogs<tag>.txt, its standard error goes to
    // stderr<tag>.txt.
    pid_t Start(const std::vector<std::string>& settings, const std::string& sample, const std::string& tag = "") {
        std::vector<std::string> args = launcher;
        for (std::string& arg : ExportArguments(settings, sample)) args.push_back(std::move(arg));
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir / ("stderr" + tag + ".txt")).c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::string(*entry).rfind("GLARVEX_UI_RECORD=", 0) != 0) env.emplace_back(*entry);
        }
        env.push_back("GLARVEX_UI_RECORD=" + (dir / ("dialogs" + tag + ".txt")).string());
        std::vector<char*> envp;
        for (std::string& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // Where StartUntilToolRuns holds the tool.
    enum class HoldAt {
        Start,    // right at its start, stopped and no longer traced
        Written,  // stopped, no longer traced, at its first system call after `written` holds
        End,      // its work done, at its exit, still traced: its end not yet seen by the export
    };

    // Starts the same export as Start, traced, and runs it until a program
    // it starts (or one that program starts) has become `tool`: that one is
    // held where `at` says, and its id returned (0 when the export ended
    // first). The export runs on meanwhile; its other programs stay traced,
    // and Serve keeps them going. `started` gets the ids of the export's
    // programs by what they run.
    pid_t StartUntilToolRuns(const std::vector<std::string>& settings, const std::string& tool,
                             std::map<std::string, pid_t>& started, HoldAt at = HoldAt::Start,
                             const std::function<bool()>& written = {}) {
        std::vector<std::string> args = ExportArguments(settings, "64x48@25:1");
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const std::string errors = (dir / "stderr.txt").string();
        exportPid = fork();
        if (exportPid == 0) {
            const int nothing = open("/dev/null", O_WRONLY);
            const int log = open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (nothing < 0 || log < 0 || dup2(nothing, STDOUT_FILENO) < 0 || dup2(log, STDERR_FILENO) < 0 ||
                ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
                _exit(126);
            }
            raise(SIGSTOP);
            execv(EXPORTHOST_PATH, argv.data());
            _exit(127);
        }
        int status = 0;
        if (exportPid < 0 || waitpid(exportPid, &status, 0) != exportPid || !WIFSTOPPED(status)) return 0;
        ptrace(PTRACE_SETOPTIONS, exportPid, nullptr,
               PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACEEXEC | PTRACE_O_TRACEEXIT |
                   PTRACE_O_TRACESYSGOOD);
        ptrace(PTRACE_CONT, exportPid, nullptr, nullptr);

        std::set<pid_t> holding;   // asked to stop, the stop not yet seen
        std::set<pid_t> watching;  // the tool, run system call by system call or watched for its exit
        for (;;) {
            const pid_t pid = waitpid(-1, &status, __WALL);
            if (pid < 0) return 0;
            if (!WIFSTOPPED(status)) {
                if (pid == exportPid) return 0;
                continue;
            }
            const int event = status >> 16;
            const int signal = WSTOPSIG(status);
            if (event == PTRACE_EVENT_FORK || event == PTRACE_EVENT_VFORK) ++forks;
            if (event == PTRACE_EVENT_EXEC) {
                std::error_code error;
                const std::string program =
                    fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).filename().string();
                if (pid != exportPid) started[program] = pid;
                if (pid != exportPid && program == tool && at == HoldAt::Start) {
                    // Held by a stop of its own, which outlasts the tracing.
                    kill(pid, SIGSTOP);
                    holding.insert(pid);
                } else if (pid != exportPid && program == tool) {
                    watching.insert(pid);
                }
                ptrace(watching.count(pid) != 0 && at == HoldAt::Written ? PTRACE_SYSCALL : PTRACE_CONT, pid,
                       nullptr, nullptr);
            } else if (event == PTRACE_EVENT_EXIT && watching.count(pid) != 0 && at == HoldAt::End) {
                return pid;
            } else if (event != 0) {
                ptrace(PTRACE_CONT, pid, nullptr, nullptr);
            } else if (signal == (SIGTRAP | 0x80) && watching.count(pid) != 0) {
                // A system call of the tool: written is looked at between two.
                if (written()) {
                    watching.erase(pid);
                    kill(pid, SIGSTOP);
                    holding.insert(pid);
                    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
                } else {
                    ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
                }
            } else if (signal == SIGSTOP && holding.count(pid) != 0) {
                ptrace(PTRACE_DETACH, pid, nullptr, SIGSTOP);
                return pid;
            } else if (signal == SIGSTOP && pid != exportPid && traced.insert(pid).second) {
                // A new program's first stop under tracing.
                ptrace(PTRACE_CONT, pid, nullptr, nullptr);
            } else {
                ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
            }
        }
    }

    // Keeps the traced programs going for up to `wait_ms`: every signal they
    // get is delivered. Answers true once `done` holds (checked after every
    // event), false at the limit.
    bool Serve(int wait_ms, const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            int status = 0;
            const pid_t pid = waitpid(-1, &status, __WALL | WNOHANG);
            if (pid <= 0) {
                usleep(10 * 1000);
                continue;
            }
            if (WIFSTOPPED(status)) {
                const int signal = (status >> 16) == 0 && WSTOPSIG(status) != SIGSTOP &&
                                           WSTOPSIG(status) != (SIGTRAP | 0x80)
                                       ? WSTOPSIG(status)
                                       : 0;
                ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
            } else if (pid == exportPid) {
                exportPid = 0;
            }
        }
        return true;
    }

    static int ExitCode(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir, out;
    // The program Start runs the export through (its command line first),
    // when not the stand-in editor itself.
    std::vector<std::string> launcher;
    pid_t exportPid = 0;    // the traced export while it runs
    int forks = 0;          // processes the traced export and its programs started
    std::set<pid_t> traced;  // its programs seen under tracing
};

// A handle on a process that is not this one's child: readable once it has
// ended.
class ProcessHandle {
public:
    explicit ProcessHandle(pid_t pid) : fd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}
    ~ProcessHandle() {
        if (fd_ >= 0) close(fd_);
    }
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    bool Valid() const { return fd_ >= 0; }
    bool Ended() const {
        pollfd entry{fd_, POLLIN, 0};
        return poll(&entry, 1, 0) == 1;
    }
    void Signal(int signal) const { syscall(SYS_pidfd_send_signal, fd_, signal, nullptr, 0); }

private:
    int fd_;
};

// The start of the alert that refuses a second export of a running name.
const std::string kRunning = "An export of the screen saver \"Clip\" to this folder is already running.";

const std::vector<std::string> kEveryOutput = {"MAC_OUTPUT_CHBOX=1", "INS_M_OUT_MODE=0", "WIN_OUTPUT_CHBOX=1",
                                               "WIN_OUTPUT_SCR_CHBOX=1", "REG_SHELP_CHBOX=0", "en_US=1"};
const std::vector<std::string> kRawScrOnly = {"MAC_OUTPUT_CHBOX=0", "WIN_OUTPUT_CHBOX=0",
                                              "WIN_OUTPUT_SCR_CHBOX=1"};

TEST_F(InterruptedExport, TheNextExportOfTheNameRemovesWhatAKilledOneLeft) {
    // A long export, killed while its video renders: the installer is being
    // built and the encoder writes into the package.
    const pid_t killed = Start(kEveryOutput, "640x480@25:600");
    ASSERT_GT(killed, 0);
    // The package, and the video in it, are in the export's own folder.
    const auto video = [this] {
        for (const std::string& name : Listing(out)) {
            if (name.size() > 26 && name.compare(26, std::string::npos, "/package/Clip/.secretData/Clip/videoFile") == 0)
                return out / name;
        }
        return fs::path();
    };
    std::error_code error;
    for (int i = 0; i < 2400 && (video().empty() || fs::file_size(video(), error) == 0); ++i) usleep(50 * 1000);
    ASSERT_FALSE(video().empty()) << ReadFile(dir / "stderr.txt");

    // Another export of the same name, raw .scr files only, while the first
    // runs: the same output, so it is refused, and the first one's files are
    // all still there.
    const auto running = Hidden(Listing(out));
    ASSERT_FALSE(running.empty());
    EXPECT_EQ(ExitCode(Start(kRawScrOnly, "64x48@25:1", "-second")), 99) << ReadFile(dir / "stderr-second.txt");
    EXPECT_THAT(Alerts(dir / "dialogs-second.txt"), testing::ElementsAre(HasSubstr(kRunning)));
    for (const std::string& name : running) {
        EXPECT_TRUE(fs::exists(fs::symlink_status(out / name))) << name;
    }
    ASSERT_EQ(waitpid(killed, nullptr, WNOHANG), 0) << "the first export ended before it could be killed";

    kill(killed, SIGKILL);
    waitpid(killed, nullptr, 0);
    const auto left = Hidden(Listing(out));
    ASSERT_FALSE(left.empty());

    // A link named like what an export leaves, to the user's data.
    fs::create_directories(dir / "users");
    WriteFile(dir / "users/lock", "Clip");
    WriteFile(dir / "users/thesis.txt", "the user's");
    fs::create_symlink(dir / "users", out / ".screensaver-export-Lnk001");

    // The next export of the name, with nobody to ask: nothing the killed
    // one left is in its way, it asks nothing, and nothing it left stays.
    EXPECT_EQ(ExitCode(Start(kEveryOutput, "64x48@25:1", "-next")), 0) << ReadFile(dir / "stderr-next.txt");
    EXPECT_TRUE(Alerts(dir / "dialogs-next.txt").empty()) << ReadFile(dir / "dialogs-next.txt");
    EXPECT_EQ(Listing(out), (std::vector<std::string>{".screensaver-export-Lnk001", "Clip.msi", "Clip.zip",
                                                      "Clip_32_bit.scr", "Clip_64_bit.scr"}))
        << "left by the killed export:\n" << [&left] {
               std::string text;
               for (const std::string& name : left) text += name + "\n";
               return text;
           }();
    EXPECT_TRUE(fs::is_symlink(out / ".screensaver-export-Lnk001"));
    EXPECT_EQ(ReadFile(dir / "users/thesis.txt"), "the user's");
    EXPECT_EQ(ReadFile(dir / "users/lock"), "Clip");
}

TEST_F(InterruptedExport, APackingToolEndsWithAKilledExportAndItsArchiveNeverAppears) {
    // Every disk image anywhere under the output folder, the export's own
    // folder included, with its size.
    const auto images = [this] {
        std::map<std::string, std::uintmax_t> found;
        for (const std::string& name : Listing(out)) {
            std::error_code error;
            const auto size = fs::file_size(out / name, error);
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dmg") == 0 && !error) found[name] = size;
        }
        return found;
    };
    struct Case {
        const char* label;
        const char* mode;  // INS_M_OUT_MODE
        const char* held;  // the program held
        HoldAt at;
        std::vector<std::string> mustEnd;  // the export's programs, by what they run
        const char* archive;
    };
    const Case cases[] = {
        {"zip held at its start", "0", "zip", HoldAt::Start, {"zip"}, "Clip.zip"},
        // The export is killed the moment zip has made the whole archive and
        // ended, before the export has seen it end.
        {"zip ended", "0", "zip", HoldAt::End, {"zip"}, "Clip.zip"},
        // The disk image tool's own image maker is held once part of the
        // image is written: the tool must remove that part.
        {"image partly written", "1", "genisoimage", HoldAt::Written, {"hdiutil", "genisoimage"}, "Clip.dmg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(out);
        fs::create_directories(out);
        fs::remove(dir / "dialogs-next.txt");
        const std::vector<std::string> settings = {"MAC_OUTPUT_CHBOX=1", std::string("INS_M_OUT_MODE=") + c.mode,
                                                   "WIN_OUTPUT_CHBOX=0", "WIN_OUTPUT_SCR_CHBOX=0",
                                                   "REG_SHELP_CHBOX=0"};
        std::map<std::string, pid_t> started;
        std::map<std::string, std::uintmax_t> partial;
        const pid_t held = StartUntilToolRuns(settings, c.held, started, c.at, [&] {
            partial = images();
            return !partial.empty() && partial.begin()->second > 0;
        });
        ASSERT_GT(held, 0) << "the export ended before its packing tool got there\n" << ReadFile(dir / "stderr.txt");
        if (c.at == HoldAt::Written) {
            ASSERT_FALSE(partial.empty());
            std::printf("[ %s ] killed with %s at %ju bytes\n", c.archive, partial.begin()->first.c_str(),
                        partial.begin()->second);
        }
        std::vector<std::unique_ptr<ProcessHandle>> tools;
        for (const std::string& program : c.mustEnd) {
            ASSERT_EQ(started.count(program), 1u) << program;
            tools.push_back(std::make_unique<ProcessHandle>(started[program]));
            ASSERT_TRUE(tools.back()->Valid()) << program;
        }
        const auto allEnded = [&tools] {
            return std::all_of(tools.begin(), tools.end(), [](const auto& tool) { return tool->Ended(); });
        };

        const auto killed = std::chrono::steady_clock::now();
        kill(exportPid, SIGKILL);
        if (c.at == HoldAt::End) {
            // The export is gone before the tool's end could reach it; only
            // then does the tool finish ending.
            Serve(30000, [this] { return exportPid == 0; });
            ptrace(PTRACE_CONT, held, nullptr, nullptr);
        }
        // Each program is gone: by events, the limit only against a hang.
        const bool ended = Serve(30000, allEnded);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed);
        EXPECT_TRUE(ended) << "still running 30 s after the export was killed";
        if (ended) std::printf("[ %s ] the export's programs ended %lld ms after the kill\n", c.label,
                               static_cast<long long>(took.count()));
        if (!ended) {
            // Left running, the held program goes on to the end.
            ProcessHandle(held).Signal(SIGCONT);
            Serve(60000, allEnded);
        }
        Serve(30000, [this] { return exportPid == 0; });
        // The output folder is as it was before: no archive, whole or not,
        // and nothing else under a name of the user's; what the export left
        // is in its own folder alone.
        const auto left = Listing(out);
        EXPECT_EQ(Hidden(left), left);
        EXPECT_FALSE(fs::exists(out / c.archive)) << "made after the export had ended";
        EXPECT_TRUE(images().empty()) << "a partial image stayed: " << images().begin()->first;

        // The next export, with nobody to ask, removes the killed one's own
        // folder and asks nothing: its archive alone is left, whole, with
        // the mode of any new file of the user's.
        EXPECT_EQ(ExitCode(Start(settings, "64x48@25:1", "-next")), 0) << ReadFile(dir / "stderr-next.txt");
        EXPECT_TRUE(Alerts(dir / "dialogs-next.txt").empty()) << ReadFile(dir / "dialogs-next.txt");
        EXPECT_EQ(Listing(out), std::vector<std::string>{c.archive});
        const std::string check = c.mode == std::string("1")
                                      ? "isoinfo -R -f -i " + Quote((out / c.archive).string())
                                      : "unzip -Z1 " + Quote((out / c.archive).string());
        EXPECT_THAT(Tool(check), HasSubstr(".secretData/Clip/videoFile"));
        const mode_t mask = umask(0);
        umask(mask);
        EXPECT_EQ(static_cast<mode_t>(fs::status(out / c.archive).permissions() & fs::perms::all), 0666 & ~mask);
    }
}

// The processes whose parent is this one (itself a subreaper, so what a
// program of a child leaves behind ends up here), zombies included.
std::vector<pid_t> ChildrenOfThis() {
    std::vector<pid_t> children;
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(it->path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("PPid:", 0) == 0) {
                if (std::stoi(line.substr(5)) == getpid()) children.push_back(std::stoi(name));
                break;
            }
        }
    }
    return children;
}

// With no display the export's error alert answers by itself, and whatever
// that answer is, it reaches nothing outside the export: no program starts
// (the support page is not opened in a browser), and nothing of the export
// runs on once it has ended.
TEST_F(InterruptedExport, ARefusedExportWithNobodyToAskStartsNoProgram) {
    // A browser that would show itself: the open tool hands the page to it.
    fs::create_directories(dir / "browser");
    WriteFile(dir / "browser/open.sh", "#!/bin/sh\n: > '" + (dir / "browser/opened").string() + "'\nsleep 30\n");
    fs::permissions(dir / "browser/open.sh", fs::perms::owner_all);
    setenv("BROWSER", (dir / "browser/open.sh").c_str(), 1);
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

    // Refused: no output ticked.
    std::map<std::string, pid_t> started;
    EXPECT_EQ(StartUntilToolRuns({"MAC_OUTPUT_CHBOX=0", "WIN_OUTPUT_CHBOX=0", "WIN_OUTPUT_SCR_CHBOX=0"}, "", started),
              0);
    const auto alerts = Alerts(dir / "dialogs.txt");
    ASSERT_EQ(alerts.size(), 1u) << ReadFile(dir / "stderr.txt");
    EXPECT_THAT(alerts[0], HasSubstr("Neither Mac or Windows is selected for output!"));
    EXPECT_EQ(forks, 0) << "programs started: " << started.size();
    for (const auto& [program, pid] : started) ADD_FAILURE() << "started " << program << " (" << pid << ")";
    const std::vector<pid_t> left = ChildrenOfThis();
    EXPECT_TRUE(left.empty()) << left.size() << " process(es) left running by the ended export";

    // Whatever was left goes now: killed, and waited for.
    for (const pid_t pid : left) kill(pid, SIGKILL);
    for (const pid_t pid : left) waitpid(pid, nullptr, __WALL);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    unsetenv("BROWSER");
    EXPECT_FALSE(fs::exists(dir / "browser/opened"));
}

TEST_F(InterruptedExport, OfTwoExportsOfOneNameStartedTogetherOneEndsWholeAndTheOtherIsRefused) {
    const std::string sample = "320x240@30/1:6";
    const pid_t both[] = {Start(kEveryOutput, sample, "-a"), Start(kEveryOutput, sample, "-b")};
    ASSERT_GT(both[0], 0);
    ASSERT_GT(both[1], 0);

    // Only the export that holds the name gets as far as its encoders: it is
    // held there (stopped) until the other has ended, so the two overlap
    // whatever the machine's pace.
    int held = -1;
    for (int i = 0; i < 60000 && held < 0; ++i) {
        for (int which = 0; which < 2 && held < 0; ++which) {
            if (HasOpen(both[which], "/.secretData/Clip/videoFile")) held = which;
        }
        if (held < 0) usleep(1000);
    }
    ASSERT_GE(held, 0) << ReadFile(dir / "stderr-a.txt") << ReadFile(dir / "stderr-b.txt");
    ASSERT_EQ(kill(both[held], SIGSTOP), 0);
    const int refused = 1 - held;
    const std::string heldTag = held == 0 ? "-a" : "-b", refusedTag = held == 0 ? "-b" : "-a";
    EXPECT_EQ(ExitCode(both[refused]), 99) << ReadFile(dir / ("stderr" + refusedTag + ".txt"));
    ASSERT_EQ(kill(both[held], SIGCONT), 0);
    EXPECT_EQ(ExitCode(both[held]), 0) << ReadFile(dir / ("stderr" + heldTag + ".txt"));

    // One alert for the refused export, and no replace prompt; none for the
    // other.
    const auto refusedAlerts = Alerts(dir / ("dialogs" + refusedTag + ".txt"));
    ASSERT_EQ(refusedAlerts.size(), 1u) << ReadFile(dir / ("dialogs" + refusedTag + ".txt"));
    EXPECT_THAT(refusedAlerts[0], HasSubstr(kRunning + "\n\tWait until it has ended, then retry the export."
                                            "\n\tPath: " + (out / "Clip").string() + "\n"));
    EXPECT_TRUE(Alerts(dir / ("dialogs" + heldTag + ".txt")).empty());
    const std::vector<std::string> outputs{"Clip.msi", "Clip.zip", "Clip_32_bit.scr", "Clip_64_bit.scr"};
    EXPECT_EQ(Listing(out), outputs);
    // The first one's installer goes aside: an installer already at the
    // output's name stops the next export, as it always has.
    fs::rename(out / "Clip.msi", dir / "first.msi");
    const auto first = Delivered(out, dir / "first.msi", dir / "first");
    EXPECT_EQ(first.at("frames"), "90");  // 6 s at the panel's 15 frames per second

    // Both have ended: the next export of the name works as before, the
    // replace prompt for the archive included ("Replace"), and delivers what
    // the first did.
    WriteFile(dir / "answers.txt", "button:Replace\n");
    setenv("GLARVEX_UI_SCRIPT", (dir / "answers.txt").c_str(), 1);
    EXPECT_EQ(ExitCode(Start(kEveryOutput, sample, "-c")), 0) << ReadFile(dir / "stderr-c.txt");
    const auto third = Alerts(dir / "dialogs-c.txt");
    ASSERT_EQ(third.size(), 1u) << ReadFile(dir / "dialogs-c.txt");
    EXPECT_THAT(third[0], HasSubstr("Would you like to replace the directory ? "));
    EXPECT_EQ(Listing(out), outputs);
    EXPECT_EQ(Delivered(out, out / "Clip.msi", dir / "third"), first);
}

// An output folder that can be written but not listed, as a drop box, by a
// user who cannot read past permissions (root gives up those rights for the
// exports): the running export holds its name there as anywhere. The second
// export of the name is refused with the one alert and touches nothing, and
// the first, held stopped meanwhile, ends whole.
TEST_F(InterruptedExport, InAFolderThatCannotBeListedTheRunningExportStillHoldsItsName) {
    if (geteuid() == 0) launcher = {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"};
    fs::permissions(out, fs::perms::owner_write | fs::perms::owner_exec);
    const std::string sample = "320x240@30/1:6";
    const pid_t first = Start(kEveryOutput, sample, "-a");
    ASSERT_GT(first, 0);
    bool encoding = false;
    for (int i = 0; i < 60000 && !encoding && waitpid(first, nullptr, WNOHANG) == 0; ++i) {
        encoding = HasOpen(first, "/.secretData/Clip/videoFile");
        if (!encoding) usleep(1000);
    }
    ASSERT_TRUE(encoding) << ReadFile(dir / "stderr-a.txt");
    // Under the same rights the folder cannot be listed.
    std::string rights;
    for (const std::string& arg : launcher) rights += Quote(arg) + " ";
    const ShellResult listed = Shell(rights + "ls " + Quote(out.string()));
    EXPECT_NE(listed.status, 0);
    EXPECT_THAT(listed.output, HasSubstr("Permission denied"));
    ASSERT_EQ(kill(first, SIGSTOP), 0);
    const auto running = Listing(out);
    // Were it let through, the second would offer the running export's
    // package folder for replacing: its user presses Return at any alert,
    // which replaces it.
    WriteFile(dir / "answers.txt", "key:Return\n");
    setenv("GLARVEX_UI_SCRIPT", (dir / "answers.txt").c_str(), 1);
    const int second = ExitCode(Start(kEveryOutput, sample, "-b"));
    unsetenv("GLARVEX_UI_SCRIPT");
    const auto afterSecond = Listing(out);
    ASSERT_EQ(kill(first, SIGCONT), 0);
    EXPECT_EQ(second, 99) << ReadFile(dir / "stderr-b.txt");
    EXPECT_EQ(afterSecond, running);
    const auto refused = Alerts(dir / "dialogs-b.txt");
    EXPECT_EQ(refused.size(), 1u) << ReadFile(dir / "dialogs-b.txt");
    EXPECT_THAT(refused, testing::Contains(HasSubstr(kRunning + "\n\tWait until it has ended, then retry the export."
                                                     "\n\tPath: " + (out / "Clip").string() + "\n")));
    EXPECT_EQ(ExitCode(first), 0) << ReadFile(dir / "stderr-a.txt");
    EXPECT_TRUE(Alerts(dir / "dialogs-a.txt").empty());

    EXPECT_EQ(Listing(out), (std::vector<std::string>{"Clip.msi", "Clip.zip", "Clip_32_bit.scr", "Clip_64_bit.scr"}));
    // Whole: every table of the installer reads, the archive unpacks and its
    // video decodes to every frame.
    EXPECT_EQ(Delivered(out, out / "Clip.msi", dir / "first").at("frames"), "90");  // 6 s at 15 frames per second
}

} // namespace
