#pragma once

// Windows programs under Wine for the `wine` tests: run one with a time limit
// and read its exit status and output, keep one running in the background,
// read and write the registry, install and remove an installer with msiexec,
// convert paths, and take a screenshot of the X display.
//
// Everything runs in the prefix of the test run (<build>/wine/prefix, made by
// the CTest fixture `wine_prefix`, or another prefix fixture's folder under
// <build>/wine that CTest names in WINEPREFIX), never in the user's own: the
// prefix is set on every program started here.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace winetest {

namespace fs = std::filesystem;
using Duration = std::chrono::milliseconds;
using namespace std::chrono_literals;

// The prefix of this test, and its drive C: in Unix terms.
fs::path Prefix();
fs::path DriveC();
// A folder of this build for the tests' own files (logs, exports, exported
// registry keys), made on first use.
fs::path WorkDir();

// The environment every Wine program here gets: the prefix, no debug
// channels, no Mono/Gecko install prompts, no menu entries in the user's home,
// UTF-8 arguments, and SDL's dummy sound driver (SDL_AUDIODRIVER).
std::vector<std::pair<std::string, std::string>> WineEnvironment();

struct RunOptions {
    Duration timeout = 120s;
    // Debug channels (WINEDEBUG); "-all" unless set.
    std::string winedebug = "-all";
    // Further variables for the program (added to or replacing the caller's).
    std::vector<std::pair<std::string, std::string>> env;
    // Working directory (Unix path); the caller's when empty.
    fs::path workingDirectory;
};

struct RunResult {
    // Wine's exit status: only the low 8 bits of the Windows exit code reach
    // Unix (1603 arrives as 67). -1 when the program did not end by itself.
    int exitCode = -1;
    bool timedOut = false;  // killed at the time limit
    int signal = 0;         // the signal that ended it, if one did
    std::string out, err;   // standard output and error, as the program wrote them

    bool Succeeded() const { return !timedOut && signal == 0 && exitCode == 0; }
    // Exit status, time-out and both outputs, for a failure message.
    std::string Describe() const;
};

// `wine <program> <args...>`: program is a Windows path, a Unix path to an
// .exe, or a built-in program's name (cmd, reg, msiexec...). Kills the
// program and everything it started (its process group) at the time limit.
RunResult RunWindows(const std::vector<std::string>& commandLine, const RunOptions& options = {});
RunResult RunWindows(const std::vector<std::string>& commandLine, Duration timeout);

// RunWindows for a program that says why whenever it fails (reg, the test
// driver). On a loaded machine Wine now and then fails to start a program:
// it ends with status 1 having written nothing, or Wine's launcher says
// "ShellExecuteEx failed". For such a program that end is Wine's, and the
// program is started again (three starts at most).
RunResult RunWindowsSayingWhy(const std::vector<std::string>& commandLine, const RunOptions& options = {});

// A Unix program of Wine's (winepath, wineserver...) with the prefix's
// environment.
RunResult RunTool(const std::vector<std::string>& commandLine, const RunOptions& options = {});

// A Windows program kept running in the background (a window the test talks
// to, a screen saver playing). Killed with its process group when dropped.
class Process {
public:
    static Process Start(const std::vector<std::string>& commandLine, const RunOptions& options = {});
    // A Unix program (options.env only, no Wine environment).
    static Process StartUnix(const std::vector<std::string>& commandLine, const RunOptions& options = {});
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // The next line of standard output without its line end ("\r\n" or
    // "\n"); nothing when the program ends or the time runs out first.
    std::optional<std::string> ReadLine(Duration timeout);
    // Whether the program is still running (without waiting).
    bool Running();
    // Waits for the end; kills it at the time limit. The output not read
    // with ReadLine is in the result.
    RunResult Wait(Duration timeout);
    // Kills it (and what it started) now.
    RunResult Kill();

private:
    Process() = default;
    static Process Launch(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          const fs::path& workingDirectory);
    void Pump(Duration timeout, bool untilLine);
    void Reap(bool block);
    void Close();

    pid_t pid_ = -1;
    int outFd_ = -1, errFd_ = -1;
    std::string outBuffer_, errBuffer_;
    bool exited_ = false;
    RunResult result_;
};

// --- the test driver ------------------------------------------------------------------

// tests/wine/driver/wintestdriver.exe of the x86_64 Windows tree (empty when
// the build has no Windows tree).
fs::path Driver();
// One driver command ("wait-window", "click", ...; see WinTestDriver.cpp).
RunResult RunDriver(const std::vector<std::string>& arguments, Duration timeout = 60s);
// `make-window <arguments...>` in the background: the running driver and
// the handle it printed (nothing when no handle came within the time; the
// driver's end is then in `process`). A start Wine failed is tried again, as
// for RunDriver.
struct DriverWindow {
    Process process;
    std::optional<std::string> handle;
};
DriverWindow StartDriverWindow(const std::vector<std::string>& arguments, Duration timeout = 60s);

// A child control as the driver's `controls` command lists it.
struct Control {
    std::string handle;
    int id = 0;
    std::string windowClass;
    std::string kind;  // of a button or static text, by its style: "default-push", "auto-radio", "left"...
    bool enabled = false;
    int checked = 0;
    std::string text;

    bool operator==(const Control&) const = default;
};
// The lines of `controls` (one control a line, tab-separated, its text with
// \\, \n, \r and \t escaped), in the order listed.
std::vector<Control> ParseControls(const std::string& listed);
// The same without the handles, which differ from run to run: what a
// window's controls are, to compare with what they must be.
std::vector<Control> ControlsWithoutHandles(std::vector<Control> controls);
// For a failure's message.
void PrintTo(const Control& control, std::ostream* os);

// The screen saver engine's settings dialog as it must show a settings file
// that plays the sound or not (`playAudio`) with fit mode `fitMode` (1
// Stretch, 2 Fit, 3 Crop; Stretch for any other), before anything is
// changed: every control in creation order, without handles.
std::vector<Control> EngineSettingsDialog(bool playAudio, int fitMode);

// --- paths ---------------------------------------------------------------------------

// winepath -w: the Windows form of a Unix path (Z:\... outside the prefix).
std::string ToWindows(const fs::path& unixPath);
// winepath -u: the Unix form of a Windows path.
fs::path ToUnix(const std::string& windowsPath);

// --- registry ------------------------------------------------------------------------

// Which registry a 64-bit prefix shows: the program's own (64-bit), or the
// 32-bit view 32-bit programs see (reg's /reg:32 and /reg:64).
enum class View { Native, Reg32, Reg64 };

// The values of one key (not of its subkeys) as reg export writes them:
// name -> data. REG_SZ data as its text; other types in .reg notation
// ("dword:00000001", "hex(2):..."). The default value is named "@".
// Nothing when the key does not exist.
std::optional<std::map<std::string, std::string>> RegValues(const std::string& key, View view = View::Native);
// One value's data, nothing when the key or the value is missing.
std::optional<std::string> RegValue(const std::string& key, const std::string& name, View view = View::Native);
bool RegKeyExists(const std::string& key, View view = View::Native);
// reg add (a REG_SZ value unless another type is given); the run's result.
RunResult RegAdd(const std::string& key, const std::string& name, const std::string& data,
                 const std::string& type = "REG_SZ", View view = View::Native);
// reg delete of the whole key.
RunResult RegDeleteKey(const std::string& key, View view = View::Native);
// reg delete of one value of a key.
RunResult RegDeleteValue(const std::string& key, const std::string& name, View view = View::Native);

// --- Windows Installer ---------------------------------------------------------------

struct MsiResult {
    // msiexec's whole exit code (0 success, 1603 fatal error, ...); -1 when
    // it did not end by itself.
    int exitCode = -1;
    bool timedOut = false;
    fs::path log;         // the verbose log (/l*v), kept when the run failed
    std::string logText;  // its content, when the run failed
    std::string output;   // what msiexec and Windows Installer's errors printed

    bool Succeeded() const { return !timedOut && exitCode == 0; }
    // Exit code, output and the whole log, for a failure message.
    std::string Describe() const;
};

// msiexec /i <msi> /qn [properties...] with a verbose log. Properties are
// given as PROPERTY=value, the value without spaces or any of &|<>^%()!".
MsiResult Install(const fs::path& msi, const std::vector<std::string>& properties = {}, Duration timeout = 600s);
// msiexec /x <msi> /qn with a verbose log.
MsiResult Uninstall(const fs::path& msi, Duration timeout = 600s);

// --- the screen ----------------------------------------------------------------------

// The whole X display ($DISPLAY) as a PNG file; false (with the reason in
// `error`) when there is no display or the capture failed.
bool Screenshot(const fs::path& png, std::string* error = nullptr);

}  // namespace winetest
