/*
 * Runs Windows programs under Wine, and Unix tools, for tests, each in a process group of its own
 * with its output piped back. On top of that it builds helpers for the registry through reg, paths
 * through winepath, installs through msiexec under cmd, the test driver's window commands and X
 * screenshots. Launch forks with an environment built beforehand from WineEnvironment plus
 * RunOptions. Pump polls the non-blocking pipes into buffers and reaps the child; ReadLine, Wait
 * and Kill all rely on Pump or Reap. StartedByWine retries a program when Wine failed to start it,
 * up to three starts.
 */
#include "WineHarness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

// The caller's environment, walked by ChildEnvironment to copy each variable that is not
// overridden.
extern char** environ;

namespace winetest {

namespace {

using Clock = std::chrono::steady_clock;

// Reads raw bytes. A missing or unreadable file gives an empty string, which RegValues and
// Screenshot treat as failure and MsiExec shows as an empty log.
std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Strips every trailing CR and LF, so "C:\\x\r\n" becomes "C:\\x"; used on winepath output and on
// lines read by ReadLine.
std::string TrimLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// A file name no other call of this process (or another test program) uses.
std::string UniqueName(const std::string& stem, const std::string& extension) {
    // Atomic, so callers on different threads never share a number; the pid keeps separate test
    // processes apart in the shared work folder. For example, the third call in pid 4242 with
    // "key" and ".reg" gives "key-4242-3.reg".
    static std::atomic<unsigned> counter{0};
    return stem + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + extension;
}

// The environment of a child: the caller's, with `overrides` replacing or
// adding variables. Built before fork, so the child only calls exec.
std::vector<std::string> ChildEnvironment(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> env;
    // An entry's name is its text before the first '='. An entry without '=' keeps its whole text
    // as the name. Overridden names are dropped here and re-added after the loop with their new
    // values.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& [key, value] : overrides) replaced |= key == name;
        if (!replaced) env.push_back(text);
    }
    for (const auto& [key, value] : overrides) env.push_back(key + "=" + value);
    return env;
}

// With `wine`, starts from WineEnvironment with WINEDEBUG set to options.winedebug. The caller's
// options.env is appended after it, so the caller's entries override the defaults in the pass
// below.
std::vector<std::pair<std::string, std::string>> Overrides(const RunOptions& options, bool wine) {
    std::vector<std::pair<std::string, std::string>> all;
    if (wine) {
        all = WineEnvironment();
        for (auto& [key, value] : all) {
            if (key == "WINEDEBUG") value = options.winedebug;
        }
    }
    for (const auto& entry : options.env) all.push_back(entry);
    // Later entries win: keep only the last of each name.
    std::vector<std::pair<std::string, std::string>> unique;
    // Walks from the end and inserts at the front, which keeps the last of each name in its
    // original relative order. For example, [WINEDEBUG=-all, A=1, WINEDEBUG=+x] gives [A=1,
    // WINEDEBUG=+x].
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        bool seen = false;
        for (const auto& kept : unique) seen |= kept.first == it->first;
        if (!seen) unique.insert(unique.begin(), *it);
    }
    return unique;
}

// Reads 4096-byte chunks until read returns 0 (end of pipe) or an error other than EINTR. On the
// non-blocking pipes made by Launch, EAGAIN ends it once nothing more is waiting, so it never
// blocks.
void Drain(int fd, std::string& into) {
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got > 0) {
            into.append(chunk, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        return;  // end, nothing more for now (non-blocking) or an error
    }
}

// Native yields an empty flag; WithView then adds nothing, and reg uses its default view.
std::string ViewFlag(View view) {
    switch (view) {
        case View::Reg32: return "/reg:32";
        case View::Reg64: return "/reg:64";
        case View::Native: break;
    }
    return {};
}

std::vector<std::string> WithView(std::vector<std::string> commandLine, View view) {
    if (view != View::Native) commandLine.push_back(ViewFlag(view));
    return commandLine;
}

// UTF-16LE (reg export's file encoding) to UTF-8; unpaired surrogates
// become U+FFFD.
std::string Utf16LeToUtf8(const std::string& bytes) {
    std::string out;
    // Two bytes, low byte first, form one 16-bit unit. A leading BOM is skipped, and a trailing
    // odd byte is ignored because the loop needs both bytes of a unit.
    auto unit = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(bytes[i]) |
                                     static_cast<unsigned char>(bytes[i + 1]) << 8);
    };
    std::size_t i = 0;
    if (bytes.size() >= 2 && unit(0) == 0xFEFF) i = 2;
    for (; i + 1 < bytes.size(); i += 2) {
        char32_t c = unit(i);
        // The `i + 3` bound makes sure the low surrogate's two bytes exist. Example: D83D DE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and both units are consumed.
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        // Standard UTF-8 lengths by range: below 0x80 one byte, below 0x800 two, below 0x10000
        // three, otherwise four.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A quoted .reg string starting at text[at] == '"'; `at` ends past the
// closing quote.
std::string ParseQuoted(const std::string& text, std::size_t& at) {
    std::string value;
    // After a backslash, n, r and 0 become control characters. Any other character, such as a
    // quote or a backslash, is taken literally, so an escaped quote does not end the string.
    // Without a closing quote, `at` ends one past the text's end.
    for (++at; at < text.size() && text[at] != '"'; ++at) {
        if (text[at] == '\\' && at + 1 < text.size()) {
            const char c = text[++at];
            value += c == 'n' ? '\n' : c == 'r' ? '\r' : c == '0' ? '\0' : c;
        } else {
            value += text[at];
        }
    }
    ++at;
    return value;
}

// The values of the first key of an exported .reg text.
std::map<std::string, std::string> ParseRegExport(const std::string& text) {
    // First joins continuation lines. A non-section line ending in a backslash absorbs the next
    // line with its leading spaces removed, so "\"b\"=hex:01,\\" followed by "  02" becomes
    // "\"b\"=hex:01,02". Then only lines between the first and second [section] header are parsed.
    std::map<std::string, std::string> values;
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Exports use CRLF line ends; dropping the CR keeps it out of names, values and the
        // backslash test.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Long binary data continues on the next line after a backslash.
        if (!lines.empty() && !lines.back().empty() && lines.back().back() == '\\' && lines.back()[0] != '[') {
            lines.back().pop_back();
            lines.back() += line.substr(line.find_first_not_of(' ') == std::string::npos ? line.size()
                                                                                          : line.find_first_not_of(' '));
            continue;
        }
        lines.push_back(line);
    }
    int sections = 0;
    for (const std::string& entry : lines) {
        if (!entry.empty() && entry[0] == '[') {
            if (++sections > 1) break;
            continue;
        }
        // Lines before the first header, such as the export's version line, fall here because
        // sections is still 0.
        if (sections != 1 || entry.empty()) continue;
        std::size_t at = 0;
        std::string name;
        if (entry[0] == '@') {
            name = "@";
            at = 1;
        } else if (entry[0] == '"') {
            name = ParseQuoted(entry, at);
        } else {
            continue;
        }
        if (at >= entry.size() || entry[at] != '=') continue;
        ++at;
        // Quoted data is unescaped to its text; anything else is kept raw after '=', e.g.
        // "dword:00000001". A repeated name keeps its last data.
        values[name] = at < entry.size() && entry[at] == '"' ? ParseQuoted(entry, at) : entry.substr(at);
    }
    return values;
}

}  // namespace

fs::path Prefix() {
    // A test may be given another prefix of the build (CTest's environment),
    // never one outside it: the user's own prefix stays untouched.
    const fs::path wine = fs::path(GLARVEX_BINARY_DIR) / "wine";
    if (const char* given = std::getenv("WINEPREFIX")) {
        fs::path path = fs::path(given).lexically_normal();
        if (path.filename().empty()) path = path.parent_path();
        if (path.parent_path() == wine && path.filename() != "work" && !path.filename().empty()) return path;
    }
    return wine / "prefix";
}

// Process::Start checks that this exists, as the sign that the prefix was made.
fs::path DriveC() {
    return Prefix() / "drive_c";
}

// Errors are ignored; a folder that cannot be made shows up later as failures to write or read
// files in it.
fs::path WorkDir() {
    const fs::path dir = fs::path(GLARVEX_BINARY_DIR) / "wine" / "work";
    std::error_code ignored;
    fs::create_directories(dir, ignored);
    return dir;
}

// WINEDEBUG here is only the default; Overrides replaces it with RunOptions::winedebug for Wine
// programs, but RunTool keeps this value.
std::vector<std::pair<std::string, std::string>> WineEnvironment() {
    return {{"WINEPREFIX", Prefix().string()},
            {"WINEDEBUG", "-all"},
            {"WINEDLLOVERRIDES", "mscoree,mshtml,winemenubuilder.exe="},
            // Arguments and file names pass through Wine as UTF-8.
            {"LC_ALL", "C.UTF-8"},
            // No sound hardware needed: SDL in a Windows program reads the
            // variable from its environment, which Wine fills from ours. A
            // test that listens to the sound sets "disk" instead.
            {"SDL_AUDIODRIVER", "dummy"}};
}

std::string RunResult::Describe() const {
    std::ostringstream text;
    // A time-out is reported first, since Wait clears the signal of the kill it sends.
    if (timedOut) {
        text << "killed at its time limit";
    } else if (signal != 0) {
        text << "ended by signal " << signal;
    } else {
        text << "exit status " << exitCode;
    }
    text << "\n--- standard output ---\n" << out << "\n--- standard error ---\n" << err;
    return text.str();
}

// --- processes -----------------------------------------------------------------------------

Process Process::Start(const std::vector<std::string>& commandLine, const RunOptions& options) {
    // Without drive_c, returns a never-started Process (pid -1) whose result carries the message.
    // Wait hands that back unchanged with exit code -1, so Succeeded is false.
    if (!fs::is_directory(DriveC())) {
        Process missing;
        missing.result_.err = "no Wine prefix at " + Prefix().string() +
                              ": run the wine tests through ctest (fixture wine_prefix), or make it with "
                              "tests/wine/wineprefix.sh setup " + Prefix().string();
        return missing;
    }
    // "wine" is found through PATH by execvpe, with the rest of the command line passed as its
    // arguments.
    std::vector<std::string> argv{"wine"};
    argv.insert(argv.end(), commandLine.begin(), commandLine.end());
    return Launch(argv, ChildEnvironment(Overrides(options, true)), options.workingDirectory);
}

Process Process::StartUnix(const std::vector<std::string>& commandLine, const RunOptions& options) {
    // With wine false, Overrides adds only options.env; the Wine defaults and options.winedebug
    // are not applied.
    return Launch(commandLine, ChildEnvironment(Overrides(options, false)), options.workingDirectory);
}

// Members start at their defaults (pid and descriptors -1), so the assignment's Kill and Close do
// nothing here.
Process::Process(Process&& other) noexcept {
    *this = std::move(other);
}

// The target first kills its own running child and closes its pipes. The source is left with pid
// and descriptors at -1, so its destructor neither kills nor closes anything.
Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        if (Started() && !exited_) Kill();
        Close();
        pid_ = std::exchange(other.pid_, -1);
        outFd_ = std::exchange(other.outFd_, -1);
        errFd_ = std::exchange(other.errFd_, -1);
        outBuffer_ = std::move(other.outBuffer_);
        errBuffer_ = std::move(other.errBuffer_);
        exited_ = other.exited_;
        result_ = std::move(other.result_);
    }
    return *this;
}

// Kills the group of a child still running, then closes the pipes, so a dropped Process does not
// leave its program running.
Process::~Process() {
    if (Started() && !exited_) Kill();
    Close();
}

// Resets both descriptors to -1, so a second call, or the destructor after a move, closes nothing
// twice.
void Process::Close() {
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
    outFd_ = errFd_ = -1;
}

// With WNOHANG, waitpid returns 0 while the child runs, so nothing changes. Once exited_ is set,
// the pid has been waited for and is never waited for again. A normal end sets exitCode; a signal
// sets signal and leaves exitCode at -1.
void Process::Reap(bool block) {
    if (!Started() || exited_) return;
    int status = 0;
    pid_t got;
    do {
        got = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got != pid_) return;
    exited_ = true;
    if (WIFEXITED(status)) result_.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
}

// Reads what the program writes until the time is up, the program has ended
// (and its output is read), or with `untilLine` a whole line has arrived.
void Process::Pump(Duration timeout, bool untilLine) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Checked before polling, so a line already buffered by an earlier call returns at once.
        if (untilLine && outBuffer_.find('\n') != std::string::npos) return;
        Reap(false);
        if (exited_) {
            // What the program wrote before it ended. Programs it started may
            // still hold the pipes, so this does not wait for their end.
            if (outFd_ >= 0) Drain(outFd_, outBuffer_);
            if (errFd_ >= 0) Drain(errFd_, errBuffer_);
            return;
        }
        const auto left = std::chrono::duration_cast<Duration>(deadline - Clock::now());
        if (left.count() <= 0) return;
        // poll ignores a negative descriptor, so a pipe closed below stops being watched. With
        // both closed, poll just sleeps the slice and the loop goes on reaping.
        pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
        // Each poll waits at most 50 ms, because the child's end is learned only by Reap, not from
        // the pipes. With 120000 ms left the slice is 50; with 20 ms left it is 20.
        const int slice = static_cast<int>(std::min<long long>(left.count(), 50));
        if (poll(fds, 2, slice) > 0) {
            if (fds[0].revents != 0) Drain(outFd_, outBuffer_);
            if (fds[1].revents != 0) Drain(errFd_, errBuffer_);
            // A pipe whose writers are all gone reports POLLHUP for ever: stop
            // polling it so the loop waits for the process instead of spinning.
            if ((fds[0].revents & POLLHUP) != 0 && (fds[0].revents & POLLIN) == 0) {
                close(outFd_);
                outFd_ = -1;
            }
            if ((fds[1].revents & POLLHUP) != 0 && (fds[1].revents & POLLIN) == 0) {
                close(errFd_);
                errFd_ = -1;
            }
        }
    }
}

// Takes the first line and leaves the rest buffered for the next ReadLine or Wait. With
// "0x1234\r\nrest" it returns "0x1234" and keeps "rest". A partial line without '\n' stays in the
// buffer.
std::optional<std::string> Process::ReadLine(Duration timeout) {
    if (!Started()) return std::nullopt;
    Pump(timeout, true);
    const std::size_t end = outBuffer_.find('\n');
    if (end == std::string::npos) return std::nullopt;
    std::string line = TrimLineEnd(outBuffer_.substr(0, end));
    outBuffer_.erase(0, end + 1);
    return line;
}

bool Process::Running() {
    // Reaping here records an end that has already happened, so later calls see exited_ without
    // waiting.
    Reap(false);
    return Started() && !exited_;
}

RunResult Process::Wait(Duration timeout) {
    if (!Started()) return result_;
    Pump(timeout, false);
    // At the time limit the group is killed, and the result is rewritten as a time-out (exit code
    // -1, signal 0) instead of a SIGKILL end.
    if (!exited_) {
        Kill();
        result_.timedOut = true;
        result_.exitCode = -1;
        result_.signal = 0;
    }
    // The output is copied, not moved, out of the buffers, which stay in the Process.
    RunResult done = result_;
    done.out = outBuffer_;
    done.err = errBuffer_;
    return done;
}

RunResult Process::Kill() {
    if (Started() && !exited_) {
        // The whole group: a Windows program's own children are Unix children
        // of its process and share its group.
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        // Blocks until the child is gone. The drains then collect what it wrote without waiting
        // for descendants that may still hold the pipes.
        Reap(true);
        if (outFd_ >= 0) Drain(outFd_, outBuffer_);
        if (errFd_ >= 0) Drain(errFd_, errBuffer_);
    }
    RunResult done = result_;
    done.out = outBuffer_;
    done.err = errBuffer_;
    return done;
}

// Argument and environment pointers and the directory string are all built before fork, so the
// child only rearranges descriptors, changes folder and execs. Exit 126 means chdir failed; 127
// means exec failed. Both come back as ordinary exit codes.
Process Process::Launch(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                        const fs::path& workingDirectory) {
    Process process;
    if (argv.empty()) {
        process.result_.err = "nothing to run";
        return process;
    }
    std::vector<char*> argvPointers, envPointers;
    for (const std::string& arg : argv) argvPointers.push_back(const_cast<char*>(arg.c_str()));
    argvPointers.push_back(nullptr);
    for (const std::string& entry : env) envPointers.push_back(const_cast<char*>(entry.c_str()));
    envPointers.push_back(nullptr);
    const std::string directory = workingDirectory.string();

    int out[2], err[2];
    // O_CLOEXEC keeps the pipe ends out of the executed program. The dup2 copies on descriptors 1
    // and 2 do not carry that flag and stay open.
    if (pipe2(out, O_CLOEXEC) != 0) {
        process.result_.err = std::string("pipe: ") + std::strerror(errno);
        return process;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        process.result_.err = std::string("pipe: ") + std::strerror(errno);
        close(out[0]);
        close(out[1]);
        return process;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        process.result_.err = std::string("fork: ") + std::strerror(errno);
        for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
        return process;
    }
    if (pid == 0) {
        // A group of its own, so a time-out kills what the program started too.
        setpgid(0, 0);
        const int devNull = open("/dev/null", O_RDONLY);
        // Standard input comes from /dev/null, so a program reading input gets end-of-file instead
        // of waiting.
        if (devNull >= 0) dup2(devNull, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
        execvpe(argvPointers[0], argvPointers.data(), envPointers.data());
        _exit(127);
    }
    // setpgid is done in both parent and child, so the group exists whichever runs first, before
    // the parent may signal -pid.
    setpgid(pid, pid);
    // The parent drops its write ends, so end-of-file arrives once the child and its descendants
    // close theirs.
    close(out[1]);
    close(err[1]);
    // Non-blocking read ends let Drain stop when the pipe is empty instead of waiting.
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    process.pid_ = pid;
    process.outFd_ = out[0];
    process.errFd_ = err[0];
    return process;
}

RunResult RunWindows(const std::vector<std::string>& commandLine, const RunOptions& options) {
    return Process::Start(commandLine, options).Wait(options.timeout);
}

RunResult RunWindows(const std::vector<std::string>& commandLine, Duration timeout) {
    RunOptions options;
    options.timeout = timeout;
    return RunWindows(commandLine, options);
}

// On a loaded machine Wine now and then fails to start a program. `start`
// runs it and gives what came of it; it runs again, 300 ms later and three
// times at most, while `failedToStart` says that is what happened.
template <class Start, class FailedToStart>
static auto StartedByWine(Start start, FailedToStart failedToStart) {
    // At most three calls and two 300 ms pauses, so a retry adds about 600 ms of sleep. The last
    // result is returned even if it still looks like a failed start.
    auto result = start();
    for (int again = 0; again < 2 && failedToStart(result); ++again) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        result = start();
    }
    return result;
}

static bool WineDidNotStartIt(const RunResult& r) {
    // Time-outs, signal ends and success never count as Wine failing. An exit 1 with no output at
    // all counts, as does any exit whose output names the launcher failure.
    if (r.timedOut || r.signal != 0 || r.exitCode == 0) return false;
    if (r.exitCode == 1 && r.out.empty() && r.err.empty()) return true;
    const char* launcher = "ShellExecuteEx failed";
    return r.out.find(launcher) != std::string::npos || r.err.find(launcher) != std::string::npos;
}

RunResult RunWindowsSayingWhy(const std::vector<std::string>& commandLine, const RunOptions& options) {
    return StartedByWine([&] { return RunWindows(commandLine, options); }, WineDidNotStartIt);
}

RunResult RunTool(const std::vector<std::string>& commandLine, const RunOptions& options) {
    RunOptions withPrefix = options;
    // Inserted at the front, so the caller's own entries come later and win in Overrides.
    // WINEDEBUG stays "-all" unless options.env names it.
    for (const auto& entry : WineEnvironment()) withPrefix.env.insert(withPrefix.env.begin(), entry);
    return Process::StartUnix(commandLine, withPrefix).Wait(options.timeout);
}

// --- the test driver ----------------------------------------------------------------------

fs::path Driver() {
#ifdef WINTESTDRIVER_PATH
    return WINTESTDRIVER_PATH;
#else
    return {};
#endif
}

RunResult RunDriver(const std::vector<std::string>& arguments, Duration timeout) {
    std::vector<std::string> commandLine{Driver().string()};
    commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
    RunOptions options;
    options.timeout = timeout;
    return RunWindowsSayingWhy(commandLine, options);
}

DriverWindow StartDriverWindow(const std::vector<std::string>& arguments, Duration timeout) {
    std::vector<std::string> commandLine{Driver().string(), "make-window"};
    commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
    return StartedByWine(
        [&] {
            // The driver's first output line is taken as the window handle.
            DriverWindow window{Process::Start(commandLine), std::nullopt};
            window.handle = window.process.ReadLine(timeout);
            return window;
        },
        [](DriverWindow& window) {
            // Retries only when no handle came, the driver has ended, and its end looks like
            // Wine's. Wait(0) on the ended process just collects its status and output. A driver
            // still running without a handle is never restarted.
            return !window.handle && !window.process.Running() && WineDidNotStartIt(window.process.Wait(Duration(0)));
        });
}

static std::string UnescapeDriverText(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
    }
    return out;
}

std::vector<Control> ParseControls(const std::string& listed) {
    std::vector<Control> controls;
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        // Split on tabs before unescaping, so an escaped \t in the text does not split a field.
        for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
        // Fields are handle, id, class, kind, enabled ("1" for true), checked and an optional
        // text; any further fields are ignored. Lines with fewer than six are skipped. std::stoi
        // throws std::invalid_argument on a non-numeric id or checked field.
        if (cells.size() < 6) continue;
        controls.push_back({cells[0], std::stoi(cells[1]), cells[2], cells[3], cells[4] == "1", std::stoi(cells[5]),
                            cells.size() > 6 ? UnescapeDriverText(cells[6]) : std::string()});
    }
    return controls;
}

std::vector<Control> ControlsWithoutHandles(std::vector<Control> controls) {
    // Cleared handles make the defaulted operator== compare everything else, as
    // EngineSettingsDialog's controls carry empty handles.
    for (Control& c : controls) c.handle.clear();
    return controls;
}

void PrintTo(const Control& c, std::ostream* os) {
    std::string text;
    // Newlines and tabs are shown escaped so each control prints on one line; the handle is not
    // printed.
    for (const char ch : c.text) text += ch == '\n' ? "\\n" : ch == '\t' ? "\\t" : std::string(1, ch);
    *os << "\n  {" << c.id << ", " << c.windowClass << " " << c.kind << ", " << (c.enabled ? "enabled" : "disabled")
        << ", checked " << c.checked << ", \"" << text << "\"}";
}

// The dialog template of the engine's resources: the three buttons, the two
// halves of the installation notes (character for character, the lost
// backslashes of C:\Windows\System32 included), then the settings.
std::vector<Control> EngineSettingsDialog(bool playAudio, int fitMode) {
    // fitMode 2 picks 1009 (Fit), 3 picks 1010 (Crop), and anything else 1008 (Stretch). fitMode
    // 7, for instance, gives 1008. Only the radio with the chosen id is checked.
    const int chosen = fitMode == 2 ? 1009 : fitMode == 3 ? 1010 : 1008;
    const auto radio = [&](int id, const char* text) {
        return Control{"", id, "Button", "auto-radio", true, id == chosen ? 1 : 0, text};
    };
    return {
        {"", 1, "Button", "default-push", true, 0, "OK"},
        {"", 2, "Button", "push", true, 0, "Cancel"},
        {"", 1002, "Button", "push", false, 0, "Apply"},
        {"", -1, "Static", "left", true, 0,
         "How to Install this Screen Saver on Windows 10:\n\t1. Copy the .scr file\n\t2. Paste the file into "
         "C:indowsystem32\n\t3. Right click on the desktop, and choose Personalize\n\t4. In the Settings window, click "
         "Lock Screen\n"},
        {"", -1, "Static", "left", true, 0,
         "\t5. In the Lock Screen window, click Screen Saver Settings\n\t6. In the Screen Saver Settings window, click on "
         "the drop down box, and choose your Screen Saver\n\t7. Click Apply"},
        // The settings' captions are the product's own.
        {"", 1001, "Button", "auto-check-box", true, playAudio ? 1 : 0, "Play audio"},
        {"", 1003, "Button", "push", true, 0, "About"},
        radio(1008, "Stretch"),
        radio(1009, "Fit"),
        radio(1010, "Crop"),
    };
}

// --- paths ---------------------------------------------------------------------------------

// winepath is a Wine program like any other: on a loaded machine one start in
// many fails before it converts anything, so a failure is tried again before
// the caller is given nothing.
static std::string WinePath(const char* direction, const std::string& path) {
    // A failed run or empty output is tried again. After three starts a failure gives an empty
    // string, which callers check for; a success with empty output also gives one.
    const RunResult r = StartedByWine([&] { return RunTool({"winepath", direction, path}); },
                                      [](const RunResult& r) { return !r.Succeeded() || TrimLineEnd(r.out).empty(); });
    return r.Succeeded() ? TrimLineEnd(r.out) : std::string();
}

std::string ToWindows(const fs::path& unixPath) { return WinePath("-w", unixPath.string()); }

fs::path ToUnix(const std::string& windowsPath) { return fs::path(WinePath("-u", windowsPath)); }

// --- registry ------------------------------------------------------------------------------

std::optional<std::map<std::string, std::string>> RegValues(const std::string& key, View view) {
    // reg query prints in the console's code page, which loses letters
    // outside it; reg export writes UTF-16.
    const fs::path file = WorkDir() / UniqueName("key", ".reg");
    // reg runs inside Wine and needs the export file's Windows path.
    const std::string windowsFile = ToWindows(file);
    if (windowsFile.empty()) return std::nullopt;
    // /y lets reg export overwrite without asking.
    const RunResult r = RunWindowsSayingWhy(WithView({"reg", "export", key, windowsFile, "/y"}, view));
    const std::string text = ReadWhole(file);
    std::error_code ignored;
    // The export file is removed whether or not the run succeeded.
    fs::remove(file, ignored);
    // A missing key makes reg export fail, which gives nothing, as does an empty file.
    if (!r.Succeeded() || text.empty()) return std::nullopt;
    return ParseRegExport(Utf16LeToUtf8(text));
}

std::optional<std::string> RegValue(const std::string& key, const std::string& name, View view) {
    const auto values = RegValues(key, view);
    // The default value is looked up as "@", the name ParseRegExport gives it.
    if (!values || values->count(name) == 0) return std::nullopt;
    return values->at(name);
}

bool RegKeyExists(const std::string& key, View view) {
    // Any failure of reg query reads as "no key", including Wine failing to start it three times.
    return RunWindowsSayingWhy(WithView({"reg", "query", key}, view)).Succeeded();
}

RunResult RegAdd(const std::string& key, const std::string& name, const std::string& data, const std::string& type,
                 View view) {
    std::vector<std::string> commandLine{"reg", "add", key};
    // An empty name targets the key's default value through /ve.
    if (name.empty()) {
        commandLine.push_back("/ve");
    } else {
        commandLine.insert(commandLine.end(), {"/v", name});
    }
    // The data travels as one argument. /f overwrites an existing value without a prompt.
    commandLine.insert(commandLine.end(), {"/t", type, "/d", data, "/f"});
    return RunWindowsSayingWhy(WithView(commandLine, view));
}

RunResult RegDeleteKey(const std::string& key, View view) {
    // /f deletes without the confirmation prompt, which would otherwise wait on the empty standard
    // input.
    return RunWindowsSayingWhy(WithView({"reg", "delete", key, "/f"}, view));
}

RunResult RegDeleteValue(const std::string& key, const std::string& name, View view) {
    return RunWindowsSayingWhy(WithView({"reg", "delete", key, "/v", name, "/f"}, view));
}

// --- Windows Installer ---------------------------------------------------------------------

std::string MsiResult::Describe() const {
    std::ostringstream text;
    if (timedOut) {
        text << "msiexec killed at its time limit";
    } else {
        text << "msiexec exit code " << exitCode;
    }
    // The log text is filled only for a failed run, so a success shows an empty log section.
    text << "\n--- output ---\n" << output << "\n--- verbose log " << log.string() << " ---\n" << logText;
    return text.str();
}

namespace {

MsiResult MsiExec(const std::string& action, const fs::path& msi, const std::vector<std::string>& properties,
                  Duration timeout) {
    MsiResult result;
    const fs::path logs = WorkDir() / "msi";
    std::error_code ignored;
    fs::create_directories(logs, ignored);
    result.log = logs / UniqueName(action == "/i" ? "install" : "uninstall", ".log");
    // cmd reads the command line below: a package path with a character it
    // treats specially is reached through a plain-named link instead.
    const auto plain = [](const std::string& path) { return path.find_first_of("&|<>^%()!\"") == std::string::npos; };
    fs::path package = fs::absolute(msi);
    fs::path link;
    if (!plain(package.string())) {
        link = logs / UniqueName("package", ".msi");
        // A failure to make the link is ignored here; the link path is used anyway, and a later
        // failure shows up in the result's output.
        fs::create_symlink(package, link, ignored);
        package = link;
    }
    const std::string windowsMsi = ToWindows(package);
    const std::string windowsLog = ToWindows(result.log);
    // Returns with exit code -1, so Succeeded is false and Describe shows the message.
    if (windowsMsi.empty() || windowsLog.empty() || !plain(windowsMsi) || !plain(windowsLog)) {
        result.output = "no plain Windows path for " + package.string() + " or " + result.log.string();
        if (!link.empty()) fs::remove(link, ignored);
        return result;
    }
    // Wine hands Unix only the low 8 bits of an exit code; cmd has the whole
    // of msiexec's and prints it after the run.
    std::vector<std::string> commandLine{"cmd", "/c", "msiexec", action, windowsMsi, "/qn"};
    commandLine.insert(commandLine.end(), properties.begin(), properties.end());
    // "&" runs the echo whatever msiexec returned. The caret keeps cmd from expanding ERRORLEVEL
    // when the line is first read, and call expands it a second time, after msiexec has ended.
    commandLine.insert(commandLine.end(), {"/l*v", windowsLog, "&", "call", "echo", "exit=%^ERRORLEVEL%"});
    RunOptions options;
    options.timeout = timeout;
    // Windows Installer's own error messages say why an action failed; the
    // verbose log does not always.
    options.winedebug = "-all,err+msi";
    const RunResult run = RunWindows(commandLine, options);
    result.timedOut = run.timedOut;
    result.output = run.out + run.err;
    // The last "exit=" is taken, so an earlier occurrence in msiexec's own output does not count.
    // "exit=1603\r\n" gives 1603 and drops the marker from the output. Without the marker, the
    // exit code stays -1.
    const std::size_t at = run.out.rfind("exit=");
    if (!run.timedOut && at != std::string::npos) {
        result.exitCode = std::atoi(run.out.c_str() + at + 5);
        result.output = run.out.substr(0, at) + run.err;
    }
    if (!link.empty()) fs::remove(link, ignored);
    // The log is kept and read only for a failed run, so Describe can show it.
    if (result.Succeeded()) {
        fs::remove(result.log, ignored);
    } else {
        result.logText = ReadWhole(result.log);
    }
    return result;
}

}  // namespace

MsiResult Install(const fs::path& msi, const std::vector<std::string>& properties, Duration timeout) {
    // "/i" also names the log "install-...".
    return MsiExec("/i", msi, properties, timeout);
}

MsiResult Uninstall(const fs::path& msi, Duration timeout) {
    // Any action other than "/i" names the log "uninstall-...".
    return MsiExec("/x", msi, {}, timeout);
}

// --- the screen ----------------------------------------------------------------------------

bool Screenshot(const fs::path& png, std::string* error) {
    const char* display = std::getenv("DISPLAY");
    // An unset or empty DISPLAY fails at once, without starting a capture.
    if (display == nullptr || *display == '\0') {
        if (error) *error = "no X display (DISPLAY is not set)";
        return false;
    }
    std::error_code ignored;
    fs::create_directories(png.parent_path(), ignored);
    RunOptions options;
    options.timeout = 60s;
    // ImageMagick's import captures the root window. The "png:" prefix fixes the format whatever
    // the file's extension.
    const RunResult r =
        Process::StartUnix({"import", "-display", display, "-window", "root", "png:" + png.string()}, options)
            .Wait(options.timeout);
    // Success needs both exit status 0 and a file starting with the eight-byte PNG signature. A
    // missing file reads as empty and fails the check.
    const std::string head = ReadWhole(png).substr(0, 8);
    if (!r.Succeeded() || head != "\x89PNG\r\n\x1a\n") {
        if (error) *error = "import -window root failed: " + r.Describe();
        return false;
    }
    return true;
}

}  // namespace winetest
