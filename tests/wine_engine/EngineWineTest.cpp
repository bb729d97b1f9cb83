// The engine as an installer puts it on a machine: the installed sample's
// 64-bit engine run under Wine in each of its modes, its windows found and
// its buttons pressed through Win32 by the Windows test driver, what it wrote
// read back from the prefix, its error box read back from the screen.

#include "WineHarness.h"
#include "WineSample.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace winetest;
using namespace winesample;
using ::testing::HasSubstr;

using Bytes = std::string;

// The sample's settings file as the plug-in writes it for an export with
// audio and video (41 bytes; the fit mode is the last byte).
const Bytes kPluginSettings("\x40\xa3\x81\x01\x40\xa4\x81\x01\x40\xa5\x81\x00\x40\xa6\x82\x08\x00"
                            "\x40\xa7\x81\x20\x40\xa8\x81\x01\x40\xa9\x81\x01\x40\xaa\x81\x00"
                            "\x40\xab\x81\x03\x40\xac\x81\x01",
                            41);

Bytes WithFitMode(std::uint8_t mode) {
    Bytes bytes = kPluginSettings;
    bytes.back() = static_cast<char>(mode);
    return bytes;
}

Bytes WithPlayAudio(bool play) {
    Bytes bytes = kPluginSettings;
    bytes[7] = play ? 1 : 0;
    return bytes;
}

Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// One driver command; its output lines.
std::vector<std::string> Driver(const std::vector<std::string>& args, bool mustSucceed = true) {
    const RunResult result = RunDriver(args);
    if (mustSucceed) {
        EXPECT_TRUE(result.Succeeded()) << args.at(0) << ": " << result.Describe();
    }
    std::vector<std::string> lines;
    std::istringstream out(result.out);
    for (std::string line; std::getline(out, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string DriverLine(const std::vector<std::string>& args) {
    const auto lines = Driver(args);
    return lines.empty() ? std::string() : lines.front();
}

// Asks until the answer is `expected` or the time is up; the last answer.
std::string Until(const std::vector<std::string>& args, const std::string& expected,
                  std::chrono::seconds limit = std::chrono::seconds(15)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string answer;
    do {
        answer = DriverLine(args);
        if (answer == expected) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < deadline);
    return answer;
}

// Whether `handle` is the foreground window, asked until it is or the time
// is up.
bool BecomesForeground(const std::string& handle, std::chrono::seconds limit = std::chrono::seconds(15)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::vector<std::string> lines = Driver({"foreground"}, false);
        if (!lines.empty() && lines.front().substr(0, lines.front().find('\t')) == handle) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

std::vector<Control> Controls(const std::string& dialog) {
    std::string listed;
    for (const std::string& line : Driver({"controls", dialog})) listed += line + "\n";
    return ParseControls(listed);
}

// The engine of the installed sample, or a copy of it.
std::string Engine64() {
    return Sample().ScreenSaver64();
}

// Starts a program of the prefix in the background; the caller waits.
Process Start(const std::vector<std::string>& commandLine) {
    Process process = Process::Start(commandLine);
    EXPECT_TRUE(process.Started());
    return process;
}

// A top-level window of the driver, the foreground window when the engine
// starts (as the system's settings page is).
struct OwnerWindow {
    Process process;
    std::string handle;
};

OwnerWindow MakeOwner(const std::string& title) {
    DriverWindow window = StartDriverWindow({title, "300000"});
    EXPECT_TRUE(window.handle.has_value()) << "the driver made no window: " << window.process.Wait(Duration(0)).Describe();
    OwnerWindow owner{std::move(window.process), window.handle.value_or("")};
    EXPECT_TRUE(BecomesForeground(owner.handle)) << "the owner is not the foreground window";
    return owner;
}

// Keeps the installed settings file as it was before the test.
class SettingsFileGuard {
public:
    SettingsFileGuard() : path_(InPrefix(Sample().SettingsFile())), saved_(ReadBytes(path_)) {}
    ~SettingsFileGuard() { WriteBytes(path_, saved_); }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
    Bytes saved_;
};

class EngineDialog : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fs::exists(settings.Path())) << settings.Path(); }

    // Waits for the dialog of the engine; its handle.
    std::string WaitForDialog() {
        const std::string dialog = DriverLine({"wait-window", "Settings", "#32770", "30000"});
        EXPECT_FALSE(dialog.empty()) << "no dialog \"Settings\"";
        return dialog;
    }

    SettingsFileGuard settings;
};

// ---- Configure mode: the dialog, its owner, and what it writes --------------------------

TEST_F(EngineDialog, ShowsTheNotesAndTheSettingsOfTheInstalledFile) {
    const struct {
        const char* name;
        Bytes file;
        bool playAudio;  // as the check box shows it
        int fitMode;     // as the radio buttons show it: 1 Stretch, 2 Fit, 3 Crop
    } cases[] = {
        {"plug-in file", kPluginSettings, true, 1},
        {"no audio playing", WithPlayAudio(false), false, 1},
        {"fit", WithFitMode(2), true, 2},
        {"crop", WithFitMode(3), true, 3},
        {"fit mode 0", WithFitMode(0), true, 1},
        {"fit mode 7", WithFitMode(7), true, 1},
        {"no file", "", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.file.empty()) {
            fs::remove(settings.Path());
        } else {
            WriteBytes(settings.Path(), c.file);
        }
        OwnerWindow owner = MakeOwner("Engine owner");
        Process engine = Start({Engine64(), "/c"});
        const std::string dialog = WaitForDialog();
        ASSERT_FALSE(dialog.empty());

        // Every control, word for word, with its kind and state.
        EXPECT_EQ(ControlsWithoutHandles(Controls(dialog)), EngineSettingsDialog(c.playAudio, c.fitMode));

        // Cancel writes nothing (a missing file stays missing).
        Driver({"click", dialog, "2"});
        const RunResult ended = engine.Wait(std::chrono::seconds(30));
        EXPECT_TRUE(ended.Succeeded()) << ended.Describe();
        EXPECT_EQ(ReadBytes(settings.Path()), c.file);
        EXPECT_EQ(fs::exists(settings.Path()), !c.file.empty());
        Driver({"close", owner.handle});
    }
}

TEST_F(EngineDialog, OwnerIsDisabledWhileOpenAndGetsInputAndFocusBack) {
    const struct {
        const char* how;
        std::vector<std::string> close; // driver command, {dialog} appended
        bool writes;
    } cases[] = {
        {"OK", {"click", "@", "1"}, true},
        {"Cancel", {"click", "@", "2"}, false},
        {"close box", {"close-box", "@"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        WriteBytes(settings.Path(), WithFitMode(2));
        // Written long ago, so that a rewrite shows.
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
        fs::last_write_time(settings.Path(), old);

        OwnerWindow owner = MakeOwner("Engine owner");
        Process engine = Start({Engine64(), "/c"});
        const std::string dialog = WaitForDialog();
        ASSERT_FALSE(dialog.empty());
        EXPECT_EQ(Until({"enabled", owner.handle}, "0"), "0") << "the owner still takes input";
        EXPECT_EQ(DriverLine({"owner", dialog}), owner.handle);

        std::vector<std::string> close = c.close;
        for (std::string& arg : close) {
            if (arg == "@") arg = dialog;
        }
        Driver(close);
        const RunResult ended = engine.Wait(std::chrono::seconds(30));
        EXPECT_TRUE(ended.Succeeded()) << ended.Describe();
        EXPECT_EQ(DriverLine({"enabled", owner.handle}), "1");
        EXPECT_TRUE(BecomesForeground(owner.handle, std::chrono::seconds(5))) << "the owner did not get the focus back";
        // OK rewrites the same bytes; Cancel and the close box leave the file.
        EXPECT_EQ(ReadBytes(settings.Path()), WithFitMode(2));
        EXPECT_EQ(fs::last_write_time(settings.Path()) != old, c.writes);
        Driver({"close", owner.handle});
    }
}

TEST_F(EngineDialog, CropAndApplyWritesFitModeThreeAndDisablesApply) {
    WriteBytes(settings.Path(), kPluginSettings);
    OwnerWindow owner = MakeOwner("Engine owner");
    Process engine = Start({Engine64(), "/c"});
    const std::string dialog = WaitForDialog();
    ASSERT_FALSE(dialog.empty());

    EXPECT_EQ(DriverLine({"enabled", dialog, "1002"}), "0");
    Driver({"click-wait", dialog, "1010"});
    EXPECT_EQ(DriverLine({"checked", dialog, "1010"}), "1");
    EXPECT_EQ(DriverLine({"checked", dialog, "1008"}), "0");
    EXPECT_EQ(DriverLine({"enabled", dialog, "1002"}), "1");
    EXPECT_EQ(ReadBytes(settings.Path()), kPluginSettings) << "written before Apply";

    // For a person to look at: Crop chosen, Apply enabled.
    std::string error;
    EXPECT_TRUE(Screenshot(WorkDir() / "engine-settings-dialog.png", &error)) << error;

    Driver({"click-wait", dialog, "1002"});
    EXPECT_EQ(ReadBytes(settings.Path()), WithFitMode(3));
    EXPECT_EQ(DriverLine({"enabled", dialog, "1002"}), "0");
    EXPECT_TRUE(engine.Running()) << "Apply closed the dialog";

    // A further change enables Apply again; unticking the sound and OK
    // writes both.
    Driver({"click-wait", dialog, "1001"});
    EXPECT_EQ(DriverLine({"enabled", dialog, "1002"}), "1");
    Driver({"click", dialog, "1"});
    EXPECT_TRUE(engine.Wait(std::chrono::seconds(30)).Succeeded());
    Bytes expected = WithFitMode(3);
    expected[7] = 0;
    EXPECT_EQ(ReadBytes(settings.Path()), expected);
    Driver({"close", owner.handle});
}

// Without "/c" the same dialog opens, and no window loses its input.
TEST_F(EngineDialog, OtherArgumentsOpenTheDialogWithoutDisablingAWindow) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool disables;
    } cases[] = {
        {"no argument", {}, false},
        {"/S in capitals", {"/S"}, false},
        {"-s", {"-s"}, false},
        {"/c:1234", {"/c:1234"}, true},
    };
    WriteBytes(settings.Path(), kPluginSettings);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
        fs::last_write_time(settings.Path(), old);
        OwnerWindow owner = MakeOwner("Engine owner");
        std::vector<std::string> command{Engine64()};
        command.insert(command.end(), c.args.begin(), c.args.end());
        Process engine = Start(command);
        const std::string dialog = WaitForDialog();
        ASSERT_FALSE(dialog.empty());
        if (c.disables) {
            EXPECT_EQ(Until({"enabled", owner.handle}, "0"), "0");
        } else {
            // Give it the time the disabling would take.
            std::this_thread::sleep_for(std::chrono::seconds(2));
            EXPECT_EQ(DriverLine({"enabled", owner.handle}), "1");
        }
        Driver({"click", dialog, "1"});
        EXPECT_TRUE(engine.Wait(std::chrono::seconds(30)).Succeeded());
        EXPECT_EQ(DriverLine({"enabled", owner.handle}), "1");
        // OK wrote the file the registry names, with the values it held.
        EXPECT_NE(fs::last_write_time(settings.Path()), old);
        EXPECT_EQ(ReadBytes(settings.Path()), kPluginSettings);
        Driver({"close", owner.handle});
    }
}

// Lines end in "\n" whether a text has "\r\n" or "\n" (a file written on
// Unix, an edit control that shows it).
std::string UnixLines(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') out += text[i];
    }
    return out;
}

// The document About opens is the installed About.txt: Notepad, named in its
// title, shows that file's text in its edit control, read back through Win32.
TEST_F(EngineDialog, AboutOpensTheInstalledAboutDocument) {
    const std::string about = RegValue(Sample().RegistryKey(), "aboutFilePath", View::Reg32).value_or("");
    EXPECT_EQ(about, Sample().ProgramFolder() + "\\About.txt");
    ASSERT_TRUE(fs::is_regular_file(InPrefix(about))) << about;
    const std::string installed = UnixLines(ReadBytes(InPrefix(about)));
    ASSERT_FALSE(installed.empty()) << about << " is empty: any empty document would pass for it";
    // Text documents open in Notepad, as on Windows (a fresh Wine prefix
    // lacks the extension's entry).
    ASSERT_TRUE(RegAdd("HKCR\\.txt", "", "txtfile").Succeeded());

    Process engine = Start({Engine64(), "/c"});
    const std::string dialog = WaitForDialog();
    ASSERT_FALSE(dialog.empty());
    Driver({"click", dialog, "1003"});
    const std::string notepad = DriverLine({"wait-window", "About.txt - Notepad", "-", "30000"});
    EXPECT_FALSE(notepad.empty());
    EXPECT_TRUE(engine.Running()) << "About closed the dialog";
    if (!notepad.empty()) {
        // Asked until it shows the file (or the time is up): the title may
        // come before the text.
        std::string shown;
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);;) {
            shown.clear();
            for (const Control& control : Controls(notepad)) {
                if (control.windowClass == "Edit") shown = UnixLines(control.text);
            }
            if (shown == installed || std::chrono::steady_clock::now() >= end) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        EXPECT_EQ(shown, installed) << "Notepad does not show the installed " << about;
        Driver({"close", notepad});
    }
    Driver({"click", dialog, "2"});
    EXPECT_TRUE(engine.Wait(std::chrono::seconds(30)).Succeeded());
}

// ---- the name, the registry and the error box ---------------------------------------

// A copy of the engine in a folder of its own; SDL2.dll comes from the system
// folder, as for the installed engine.
std::string CopyOfEngine(const std::string& name) {
    const std::string folder = "C:\\enginecopies";
    const fs::path unixFolder = InPrefix(folder);
    fs::create_directories(unixFolder);
    fs::copy_file(InPrefix(Engine64()), unixFolder / name, fs::copy_options::overwrite_existing);
    return folder + "\\" + name;
}

TEST(EngineErrors, BoxWithThreeLinesForAMissingKeyOrName) {
    const struct {
        const char* name;
        const char* copy;
        const char* lastLine;
    } cases[] = {
        {"no registry key", "No Such Saver.scr", "Error: error opening key, : 2"},
        {"no extension", "NoExtension", "Error: no filename found"},
        {"another extension", "Saver.com", "Error: no filename found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* mode : {"/c", "/s"}) {
            SCOPED_TRACE(mode);
            Process engine = Start({CopyOfEngine(c.copy), mode});
            std::vector<std::string> box = Driver({"message-box-text", "Error", "30000"});
            while (!box.empty() && box.back().empty()) box.pop_back(); // the text's own last line break
            ASSERT_EQ(box.size(), 4u) << "handle and three lines";
            EXPECT_EQ(box[1], "Error in screen saver.");
            EXPECT_EQ(box[2], "Contact your screen saver publisher for support.");
            EXPECT_EQ(box[3], c.lastLine);
            // Only an OK button.
            std::vector<std::string> buttons;
            for (const Control& control : Controls(box[0])) {
                if (control.windowClass == "Button") buttons.push_back(control.text);
            }
            EXPECT_EQ(buttons, std::vector<std::string>{"OK"});
            Driver({"click", box[0], "1"});
            EXPECT_TRUE(engine.Wait(std::chrono::seconds(30)).Succeeded());
        }
    }
}

// The registry key of a copy named "<name>.scr", its values naming files in
// `folder` (Windows path).
void WriteKey(const std::string& name, const std::map<std::string, std::string>& values) {
    const std::string key = "HKLM\\Software\\Pondwick\\Kestrelplay\\" + name;
    for (const auto& [value, data] : values) {
        ASSERT_TRUE(RegAdd(key, value, data, "REG_SZ", View::Reg32).Succeeded()) << value;
    }
}

TEST_F(EngineDialog, LongRegistryValuesAreReadWhole) {
    // A settings file 300 characters deep: the value does not fit the first
    // 256-character buffer.
    std::string folder = "C:\\long";
    while (folder.size() < 280) folder += "\\abcdefghijklmnopqrstuvwxyz";
    const std::string settingsPath = folder + "\\settings.json";
    ASSERT_GT(settingsPath.size(), 255u);
    WriteBytes(InPrefix(settingsPath), WithFitMode(2));
    WriteKey("Long Values", {{"settingsFilePath", settingsPath},
                             {"audioFilePath", folder + "\\audioFile"},
                             {"videoFilePath", folder + "\\videoFile"},
                             {"aboutFilePath", folder + "\\About.txt"}});

    Process engine = Start({CopyOfEngine("Long Values.scr"), "/c"});
    const std::string dialog = WaitForDialog();
    ASSERT_FALSE(dialog.empty());
    EXPECT_EQ(DriverLine({"checked", dialog, "1009"}), "1") << "the file at the long path was not read";
    Driver({"click-wait", dialog, "1010"});
    Driver({"click-wait", dialog, "1002"});
    EXPECT_EQ(ReadBytes(InPrefix(settingsPath)), WithFitMode(3));
    Driver({"click", dialog, "2"});
    EXPECT_TRUE(engine.Wait(std::chrono::seconds(30)).Succeeded());
}

// Paths are UTF-16 in the registry and UTF-8 in the record; the settings
// file is opened by its UTF-8 path, which must name the same file on
// Windows, whatever the system's code page.
TEST_F(EngineDialog, SettingsFileUnderANameOutsideAscii) {
    const std::string folder = "C:\\Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC";
    const std::string settingsPath = folder + "\\settings.json";
    WriteBytes(InPrefix(settingsPath), WithFitMode(2));
    const std::string key = "HKLM\\Software\\Pondwick\\Kestrelplay\\Wide Paths";
    for (const char* value : {"settingsFilePath", "audioFilePath", "videoFilePath", "aboutFilePath"}) {
        const RunResult added = RegAdd(key, value, settingsPath, "REG_SZ", View::Reg32);
        ASSERT_TRUE(added.Succeeded()) << added.Describe();
    }
    ASSERT_EQ(RegValue(key, "settingsFilePath", View::Reg32), settingsPath);

    Process engine = Start({CopyOfEngine("Wide Paths.scr"), "/c"});
    const std::string dialog = WaitForDialog();
    ASSERT_FALSE(dialog.empty());
    EXPECT_EQ(DriverLine({"checked", dialog, "1009"}), "1") << "the file was not read";
    Driver({"click-wait", dialog, "1010"});
    Driver({"click-wait", dialog, "1002"});
    EXPECT_EQ(ReadBytes(InPrefix(settingsPath)), WithFitMode(3)) << "the file was not written";
    Driver({"click", dialog, "2"});
    EXPECT_TRUE(engine.Wait(std::chrono::seconds(30)).Succeeded());
}

// Windows may start a screen saver by its 8.3 name; the key is under the
// long one.
TEST_F(EngineDialog, ShortProgramPathFindsTheLongName) {
    // A copy ten long folder names deep: its long path (over 300 characters)
    // does not fit the first 256-character buffer, its short one does.
    std::string deepFolder = "C:\\enginecopies";
    for (int level = 1; level <= 10; ++level) {
        deepFolder += "\\a long folder name, level " + std::to_string(level);
    }
    fs::create_directories(InPrefix(deepFolder));
    const std::string deepCopy = deepFolder + "\\Deep Copy.scr";
    fs::copy_file(InPrefix(Engine64()), InPrefix(deepCopy), fs::copy_options::overwrite_existing);
    ASSERT_GT(deepCopy.size(), 300u);
    const std::string deepSettings = "C:\\deep\\settings.json";
    WriteBytes(InPrefix(deepSettings), WithFitMode(2));
    WriteKey("Deep Copy", {{"settingsFilePath", deepSettings},
                           {"audioFilePath", "C:\\deep\\audioFile"},
                           {"videoFilePath", "C:\\deep\\videoFile"},
                           {"aboutFilePath", "C:\\deep\\About.txt"}});

    const struct {
        const char* name;
        std::string program;
        const char* radio; // set from the settings file the key names
    } cases[] = {
        {"installed engine", Engine64(), "1008"},
        {"deep copy", deepCopy, "1009"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shortPath = DriverLine({"short-path", c.program});
        ASSERT_FALSE(shortPath.empty());
        ASSERT_NE(shortPath, c.program);
        EXPECT_THAT(shortPath, ::testing::ContainsRegex("~"));
        EXPECT_LT(shortPath.size(), 256u);
        Process engine = Start({winetest::Driver().string(), "run", shortPath, "/c"});
        const std::string dialog = WaitForDialog();
        ASSERT_FALSE(dialog.empty()) << "started as " << shortPath;
        EXPECT_EQ(DriverLine({"checked", dialog, c.radio}), "1");
        Driver({"click", dialog, "2"});
        EXPECT_TRUE(engine.Wait(std::chrono::seconds(30)).Succeeded());
    }
}

// ---- Preview mode: the host window -------------------------------------------------

TEST(EnginePreview, ChildOfTheGivenWindowFillsItsClientArea) {
    OwnerWindow parent = MakeOwner("Preview parent");
    const std::string clientSize = DriverLine({"client-size", parent.handle});
    ASSERT_FALSE(clientSize.empty());

    Process engine = Start({Engine64(), "/p", parent.handle});
    const std::string child = DriverLine({"find-child", parent.handle, "ScrClass", "30000"});
    ASSERT_FALSE(child.empty()) << "no child window of class ScrClass";
    EXPECT_EQ(DriverLine({"window-size", child}), clientSize);
    EXPECT_EQ(DriverLine({"parent", child}), parent.handle);
    // Preview playback ends only when asked to quit; the test ends it.
    EXPECT_TRUE(engine.Running());
    engine.Kill();
    Driver({"close", parent.handle});
}

TEST(EnginePreview, HandleThatIsNoNumberEndsQuietly) {
    const struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"not a number", {"/p", "window"}},
        {"too large", {"/p", "99999999999999999999999"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> command{Engine64()};
        command.insert(command.end(), c.args.begin(), c.args.end());
        RunOptions options;
        options.timeout = std::chrono::seconds(60);
        const RunResult result = RunWindows(command, options);
        EXPECT_TRUE(result.Succeeded()) << result.Describe();
        // No box was left behind (it would have kept the program running).
        EXPECT_TRUE(Driver({"wait-window", "Error", "#32770", "500"}, false).empty());
    }
}

} // namespace
