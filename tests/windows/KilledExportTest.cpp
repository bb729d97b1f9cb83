// One table of cases, run against both builds of the plug-in: the macOS
// build loaded by the native stand-in editor, and the Windows build
// (ScreenSaver.prm) loaded by exporthost.exe under Wine. Both keep the
// contract of the export's own folder and its hold on the output name
// (ExportWorkFolder.h), each with its own system's primitives.
//
// Exports killed (kill -9) at each stage of their work, and the export of
// the same name that follows: it removes what the killed one left, and what
// a dead export of the name left before it, so that the output folder holds
// that export's outputs, whole, and the user's files. What only looks like an
// export's leftover (a file named like a working installer, a folder without
// a lock, another screen saver's, a link) stays as it was, and so does what a
// link leads to. Beside an export still running, an export of another name
// goes on and leaves the running one's folder as it was, while a second
// export of the running name is refused before it touches anything. A link
// at the hold's name stops the export before it touches anything, and a link
// in a dead export's folder is never followed.
//
// Each stage is caught by what the export makes (seen through inotify, or a
// file that has bytes) and held there (SIGSTOP) before the kill, so the stage
// is known, not guessed from a clock.
#include "WindowsExport.h"

#include "../support/ToolRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

using namespace winplugin;
using testtools::Quote;
using testtools::ReadFile;
using testtools::Tool;

const std::string kEnglish = "English, United States";
const std::string kGerman = "German, Germany";
const char* const kWorkPrefix = ".screensaver-export-";
const char* const kHoldPrefix = ".screensaver-hold-";
const std::string kNotOurs = "An item that is not the export's own file has its name.";

struct Build {
    const char* name;
    bool windows;
    // Every output, two installer languages; the macOS build's package as a
    // zip without its note, as the Windows build makes it.
    std::vector<std::pair<std::string, std::string>> settings;
};

const Build kBuilds[] = {
    {"MacOS",
     false,
     {{"WIN_OUTPUT_CHBOX", "1"},
      {"WIN_OUTPUT_SCR_CHBOX", "1"},
      {"MAC_OUTPUT_CHBOX", "1"},
      {"INS_M_OUT_MODE", "0"},
      {"REG_SHELP_CHBOX", "0"},
      {"en_US", "1"},
      {"de_DE", "1"}}},
    {"Windows",
     true,
     {{"WIN_OUTPUT_CHBOX", "1"}, {"WIN_OUTPUT_SCR_CHBOX", "1"}, {"MAC_OUTPUT_CHBOX", "1"}, {"de_DE", "1"}}},
};

std::string BuildName(const testing::TestParamInfo<std::size_t>& info) { return kBuilds[info.param].name; }

// A path as the build's alerts name it.
std::string InText(const Build& build, const fs::path& path) {
    return build.windows ? winetest::ToWindows(path) : path.string();
}

// One export of a build, kept running until Finish.
class Running {
public:
    Running(const Build& build, const Export& request)
        : build_(build),
          dialogs_(winetest::WorkDir() / ("winplugin-killed-dialogs-" + std::to_string(++count_) + ".txt")),
          process_(build.windows ? StartWindowsExport(request) : StartMacExport(request, dialogs_)) {}

    winetest::Process& process() { return process_; }

    // Runs it to its end: its run, and the texts of the boxes or alerts it
    // showed (a Windows box is closed with OK; a macOS alert, with nobody to
    // ask, takes its default).
    std::vector<std::string> Finish(winetest::RunResult& run) {
        if (build_.windows) return AnswerBoxes(process_, run);
        run = process_.Wait(std::chrono::minutes(5));
        return MacAlerts(dialogs_);
    }

private:
    static inline int count_ = 0;  // each export records its alerts in a file of its own
    const Build& build_;
    fs::path dialogs_;
    winetest::Process process_;
};

Export RequestFor(const Build& build, const std::string& folder) {
    Export request;
    request.folder = winetest::WorkDir() / ("winplugin-killed-" + folder + "-" + build.name);
    request.settings = build.settings;
    request.keepFolder = true;
    return request;
}

// What one export of every output makes.
std::vector<std::string> OutputsOf(const std::string& name) {
    return {name + ".zip", name + "_32_bit.scr", name + "_64_bit.scr", kEnglish, kEnglish + "/" + name + ".msi",
            kGerman,       kGerman + "/" + name + ".msi"};
}

// Every entry below `folder` (never following a link), relative: size for a
// file, "/" for a folder, "->" and the target for a link.
std::map<std::string, std::string> Contents(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().lexically_relative(folder).string();
        const fs::file_status status = it->symlink_status();
        std::error_code sizeError;
        if (fs::is_symlink(status)) {
            entries[name] = "-> " + fs::read_symlink(it->path()).string();
        } else if (fs::is_directory(status)) {
            entries[name] = "/";
        } else {
            entries[name] = std::to_string(fs::file_size(it->path(), sizeError));
        }
    }
    return entries;
}

std::vector<std::string> Names(const std::map<std::string, std::string>& contents) {
    std::vector<std::string> names;
    for (const auto& entry : contents) names.push_back(entry.first);
    return names;
}

std::string Describe(const std::map<std::string, std::string>& contents) {
    std::string text;
    for (const auto& [name, what] : contents) text += "  " + name + "  " + what + "\n";
    return text;
}

// Polls `ready` until it holds or the export has ended; generous, as only an
// export that never gets there ends the wait early.
bool WaitUntil(winetest::Process& process, const std::function<bool()>& ready) {
    for (int i = 0; i < 30000; ++i) {
        if (ready()) return true;
        if (!process.Running()) return ready();
        usleep(10 * 1000);
    }
    return ready();
}

// Signals the export and what it started, but not the desktop process
// (explorer.exe) that Wine starts for the whole prefix from whichever program
// first needs it: it joins that program's process group, and a desktop held
// stopped stalls every later program that shows a window until the test's
// time limit. A group without it is signalled at once, as a whole.
bool SignalExport(pid_t group, int signal) {
    std::vector<pid_t> members;
    bool desktop = false;
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream statFile(it->path() / "stat");
        const std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 > stat.size()) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        pid_t parent = 0, processGroup = 0;
        if (!(fields >> state >> parent >> processGroup) || processGroup != group) continue;
        std::ifstream cmdline(it->path() / "cmdline");
        std::string program;
        std::getline(cmdline, program, '\0');
        if (program.size() >= 12 && program.compare(program.size() - 12, 12, "explorer.exe") == 0) {
            desktop = true;
        } else {
            members.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    if (!desktop) return kill(-group, signal) == 0;
    bool signalled = false;
    for (const pid_t pid : members) {
        const bool sent = kill(pid, signal) == 0;
        if (pid == group) signalled = sent;
    }
    // The export itself must have had it; what it started may have ended.
    return signalled;
}

// Holds the export (with what it started) as soon as an entry whose name
// `matches` is made in or moved into `folder`, seen through inotify. False
// when the export ended first.
bool StopWhenMade(winetest::Process& process, const fs::path& folder,
                  const std::function<bool(const std::string&)>& matches) {
    const int events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (events < 0) return false;
    const bool watching = inotify_add_watch(events, folder.c_str(), IN_CREATE | IN_MOVED_TO) >= 0;
    bool seen = false;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; watching && !error && it != end; it.increment(error)) {
        seen = seen || matches(it->path().filename().string());
    }
    while (watching && !seen && process.Running()) {
        pollfd ready{events, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) continue;
        alignas(inotify_event) char buffer[8192];
        const ssize_t got = read(events, buffer, sizeof buffer);
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            seen = seen || (event->len > 0 && matches(event->name));
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (seen) seen = SignalExport(process.Pid(), SIGSTOP);
    close(events);
    return seen;
}

// The entry of `folder` named with `prefix` that was not there before.
fs::path NewEntry(const fs::path& folder, const std::map<std::string, std::string>& before, const std::string& prefix) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) == 0 && before.count(name) == 0) return it->path();
    }
    return {};
}

// The video the export renders into its own folder (the Windows build's
// "<name>.video", the macOS build's package "videoFile"), once it has bytes.
bool RendersVideo(const fs::path& work) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(work, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code sizeError;
        if ((name == "videoFile" || (name.size() > 6 && name.compare(name.size() - 6, 6, ".video") == 0)) &&
            fs::file_size(it->path(), sizeError) > 0 && !sizeError) {
            return true;
        }
    }
    return false;
}

bool HasCabinet(const fs::path& work) {
    std::error_code error;
    for (fs::directory_iterator it(work, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() >= 13 && name.compare(name.size() - 13, 13, "videoFile.cab") == 0) return true;
    }
    return false;
}

// Files of the user's: what only looks like an export's leftovers (a file
// named like a working installer beside a target, folders named like work
// folders without a lock, with a folder for a lock, of another screen saver,
// with a name one letter too long, and a link to a folder of the user's whose
// lock names the screen saver), links at working installers' names to files
// outside the output folder, and what every link leads to. None is the
// export's to remove or change. Answers the files, by path, with their
// content.
std::map<fs::path, std::string> UsersFiles(const fs::path& folder, const fs::path& outside) {
    const std::map<fs::path, std::string> files{
        {folder / ".Clip.msi.notours", "the user's own"},
        {folder / kEnglish / ".Clip.msi.notours", "the user's own, in a language folder"},
        {folder / ".screensaver-export-nolock" / "Clip.video", "no lock beside it"},
        {folder / ".screensaver-export-others" / "lock", "Other"},
        {folder / ".Other.msi.others", "another screen saver's working installer"},
        {folder / ".screensaver-export-lockdr" / "lock" / "Clip", "a folder for a lock"},
        {folder / ".screensaver-export-toolong7" / "lock", "Clip"},
        {outside / "linked" / "lock", "Clip"},
        {outside / "linked" / "photo.jpg", "the user's photo"},
        {outside / "thesis.txt", "the user's thesis"},
        {outside / "letter.txt", "the user's letter"},
    };
    for (const auto& [path, content] : files) {
        fs::create_directories(path.parent_path());
        testtools::WriteFile(path, content);
    }
    fs::create_directories(folder / kGerman);
    fs::create_symlink(outside / "linked", folder / ".screensaver-export-Lnk001");
    // Named like the working installers of the dead export below, as the
    // Windows build once made them beside its targets.
    fs::create_symlink(outside / "thesis.txt", folder / ".Clip.msi.deadxx");
    fs::create_symlink(outside / "letter.txt", folder / kGerman / ".Clip.msi.deadxx");
    return files;
}

// What an export of "Clip" that died long ago left: its folder, whose lock
// nobody holds, naming the screen saver.
const std::map<std::string, std::string> kDeadExport{
    {".screensaver-export-deadxx/lock", "Clip"},
    {".screensaver-export-deadxx/Clip.video", "half a video"},
};

void MakeFiles(const fs::path& folder, const std::map<std::string, std::string>& files) {
    for (const auto& [name, content] : files) {
        fs::create_directories((folder / name).parent_path());
        testtools::WriteFile(folder / name, content);
    }
}

void ExpectUnchanged(const std::map<fs::path, std::string>& files) {
    for (const auto& [path, content] : files) EXPECT_EQ(ReadFile(path), content) << path;
}

// The outputs of `name` in `folder` are whole and all of one export: the
// video decodes to `frames` frames, and every installer and both raw .scr
// files carry the zip's media, byte for byte.
void ExpectWholeOutputs(const fs::path& folder, const std::string& name, int frames) {
    const fs::path unpacked = winetest::WorkDir() / "winplugin-killed-unpacked";
    fs::remove_all(unpacked);
    Tool("unzip -q " + Quote((folder / (name + ".zip")).string()) + " -d " + Quote(unpacked.string()));
    // At the zip's top (the Windows build) or in the package folder there.
    const fs::path media = fs::exists(unpacked / ".secretData")
                               ? unpacked / ".secretData" / name
                               : unpacked / name / ".secretData" / name;
    const std::string video = ReadFile(media / "videoFile");
    const std::string audio = ReadFile(media / "audioFile");
    ASSERT_FALSE(video.empty());
    ASSERT_FALSE(audio.empty());
    const std::string summary =
        Tool("vpxdec --codec=vp8 --i420 -o /dev/null --summary " + Quote((media / "videoFile").string()));
    EXPECT_THAT(summary, testing::HasSubstr(std::to_string(frames) + " decoded frames"));
    for (const std::string& language : {kEnglish, kGerman}) {
        SCOPED_TRACE(language);
        const fs::path msi = folder / language / (name + ".msi");
        const fs::path cabinets = unpacked / "cabinets";
        fs::remove_all(cabinets);
        fs::create_directories(cabinets / "files");
        for (const char* stream : {"videoFile.cab", "audioFile.cab"}) {
            const fs::path cab = cabinets / stream;
            Tool("msiinfo extract " + Quote(msi.string()) + " " + stream + " > " + Quote(cab.string()));
            Tool("cabextract -q -d " + Quote((cabinets / "files").string()) + " " + Quote(cab.string()));
        }
        EXPECT_TRUE(ReadFile(cabinets / "files" / "videoFile") == video);
        EXPECT_TRUE(ReadFile(cabinets / "files" / "audioFile") == audio);
    }
    for (const std::string& scr : {name + "_64_bit.scr", name + "_32_bit.scr"}) {
        EXPECT_NE(ReadFile(folder / scr).find(audio + video), std::string::npos) << scr;
    }
}

std::string ProductCode(const fs::path& msi) {
    return testtools::MsiTableByKey(msi.string(), "Property").at("ProductCode").at(1);
}

// Where a killed export is held before the kill, and what must be true there.
struct Stage {
    const char* name;
    // Holds the export at the stage; false when it never got there.
    std::function<bool(winetest::Process&, const fs::path& folder, const fs::path& work)> holdAt;
    // What the held export has made so far (checked before the kill).
    std::function<void(const fs::path& folder, const fs::path& work)> expectMade;
};

const std::vector<Stage>& Stages() {
    static const std::vector<Stage> stages{
        {"encoding",
         [](winetest::Process& p, const fs::path&, const fs::path& work) {
             return WaitUntil(p, [&] { return RendersVideo(work); }) && SignalExport(p.Pid(), SIGSTOP);
         },
         [](const fs::path& folder, const fs::path& work) {
             EXPECT_TRUE(RendersVideo(work));
             EXPECT_FALSE(HasCabinet(work));
             EXPECT_FALSE(fs::exists(folder / kEnglish / "Clip.msi"));
         }},
        {"cabinets",
         [](winetest::Process& p, const fs::path&, const fs::path& work) {
             return StopWhenMade(p, work, [](const std::string& name) {
                 return name.size() >= 13 && name.compare(name.size() - 13, 13, "videoFile.cab") == 0;
             });
         },
         [](const fs::path& folder, const fs::path& work) {
             EXPECT_TRUE(HasCabinet(work));
             EXPECT_FALSE(fs::exists(folder / kEnglish / "Clip.msi"));
         }},
        {"installer",
         [](winetest::Process& p, const fs::path& folder, const fs::path&) {
             return StopWhenMade(p, folder / kEnglish, [](const std::string& name) { return name == "Clip.msi"; });
         },
         [](const fs::path& folder, const fs::path&) {
             // The first installer is in place, the second one still being
             // written in the export's own folder.
             EXPECT_TRUE(fs::exists(folder / kEnglish / "Clip.msi"));
             EXPECT_FALSE(fs::exists(folder / kGerman / "Clip.msi"));
             EXPECT_FALSE(fs::exists(folder / "Clip.zip"));
         }},
    };
    return stages;
}

class KilledExport : public testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

// Killed at the stage, exported again: the folder holds that export's
// outputs, whole, and the user's files; nothing else. Where an installer of
// the killed export is already in place, the Windows build replaces it and
// the macOS build refuses the export with one alert, keeping it (each
// build's rule for an installer already at the output); nothing the killed
// export left stays either way.
TEST_P(KilledExport, TheNextExportOfTheNameRemovesWhatItLeft) {
    const Build& build = kBuilds[std::get<0>(GetParam())];
    const Stage& stage = Stages()[std::get<1>(GetParam())];
    Export request = RequestFor(build, stage.name);
    const fs::path outside = request.folder.string() + "-users";
    std::error_code ignored;
    fs::remove_all(request.folder, ignored);
    fs::remove_all(outside, ignored);
    const std::map<fs::path, std::string> userFiles = UsersFiles(request.folder, outside);
    const auto users = Contents(request.folder);
    MakeFiles(request.folder, kDeadExport);
    const auto before = Contents(request.folder);

    Running killed(build, request);
    ASSERT_TRUE(killed.process().Started());
    fs::path work;
    ASSERT_TRUE(WaitUntil(killed.process(), [&] { return !(work = NewEntry(request.folder, before, kWorkPrefix)).empty(); }))
        << killed.process().Wait(std::chrono::seconds(10)).Describe();
    ASSERT_TRUE(stage.holdAt(killed.process(), request.folder, work))
        << killed.process().Wait(std::chrono::seconds(10)).Describe();
    stage.expectMade(request.folder, work);
    const std::string firstInstaller =
        fs::exists(request.folder / kEnglish / "Clip.msi") ? ProductCode(request.folder / kEnglish / "Clip.msi") : "";
    killed.process().Kill();
    const auto left = Contents(request.folder);
    EXPECT_TRUE(fs::exists(work));
    ExpectUnchanged(userFiles);

    Running next(build, request);
    winetest::RunResult run;
    const std::vector<std::string> alerts = next.Finish(run);
    const auto after = Contents(request.folder);
    std::cout << build.name << ", killed at " << stage.name << ", left:\n" << Describe(left)
              << "after the next export:\n" << Describe(after);

    std::vector<std::string> expected = Names(users);
    const bool refused = !build.windows && !firstInstaller.empty();
    if (refused) {
        EXPECT_EQ(run.exitCode, 99) << run.Describe();
        EXPECT_THAT(alerts, testing::ElementsAre(testing::HasSubstr("Couldn't copy the template msi file.")));
        // What the killed export had put in place, and nothing else of it.
        for (const auto& [name, what] : left) {
            if (users.count(name) == 0 && name[0] != '.') expected.push_back(name);
        }
        EXPECT_EQ(ProductCode(request.folder / kEnglish / "Clip.msi"), firstInstaller);
    } else {
        EXPECT_THAT(alerts, testing::IsEmpty());
        ASSERT_TRUE(run.Succeeded()) << run.Describe();
        for (const std::string& output : OutputsOf("Clip")) {
            if (users.count(output) == 0) expected.push_back(output);
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(after), expected);
    ExpectUnchanged(userFiles);
    if (!refused) {
        ExpectWholeOutputs(request.folder, "Clip", 30);  // 2 s at the panel's 15 frames per second
        if (!firstInstaller.empty()) {
            EXPECT_NE(ProductCode(request.folder / kEnglish / "Clip.msi"), firstInstaller);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AtEachStage, KilledExport,
                         testing::Combine(testing::Range<std::size_t>(0, std::size(kBuilds)),
                                          testing::Range<std::size_t>(0, 3)),
                         [](const testing::TestParamInfo<std::tuple<std::size_t, std::size_t>>& info) {
                             return std::string(kBuilds[std::get<0>(info.param)].name) + "_" +
                                    Stages()[std::get<1>(info.param)].name;
                         });

class KilledExportBeside : public testing::TestWithParam<std::size_t> {};

// The folder of an export still running (held stopped) is not a leftover,
// even beside a dead one of its name: its own start removed that one, a
// second export of its name is refused and touches nothing, and an export of
// another name removes only the dead leftovers of that name, leaving the
// running one's folder as it was. The running export then ends with whole
// outputs of its own.
TEST_P(KilledExportBeside, ARunningExportsFolderStaysAsItWas) {
    const Build& build = kBuilds[GetParam()];
    Export running = RequestFor(build, "running");
    running.name = "Other";
    std::error_code ignored;
    fs::remove_all(running.folder, ignored);
    // What a killed export of "Other" left: its folder, whose lock names the
    // screen saver.
    const std::map<std::string, std::string> dead{
        {".screensaver-export-deadot/lock", "Other"},
        {".screensaver-export-deadot/Other.video", "half a video"},
    };
    MakeFiles(running.folder, dead);
    // And those of a dead export of "Clip", for the export of "Clip" below,
    // with a file of the user's named like a working installer beside it.
    const std::map<std::string, std::string> deadClip{
        {".screensaver-export-deadcl/lock", "Clip"},
        {".screensaver-export-deadcl/installer.0.msi", "half an installer"},
    };
    MakeFiles(running.folder, deadClip);
    MakeFiles(running.folder, {{kEnglish + "/.Clip.msi.deadcl", "the user's own"}});
    const auto before = Contents(running.folder);

    Running held(build, running);
    ASSERT_TRUE(held.process().Started());
    fs::path work;
    ASSERT_TRUE(WaitUntil(held.process(), [&] {
        work = NewEntry(running.folder, before, kWorkPrefix);
        return !work.empty() && RendersVideo(work);
    })) << held.process().Wait(std::chrono::seconds(10)).Describe();
    ASSERT_TRUE(SignalExport(held.process().Pid(), SIGSTOP));
    for (const auto& entry : dead) EXPECT_FALSE(fs::exists(running.folder / entry.first)) << entry.first;
    for (const auto& entry : deadClip) EXPECT_TRUE(fs::exists(running.folder / entry.first)) << entry.first;
    const auto heldContents = Contents(running.folder);

    // A second export of the running name.
    {
        Running second(build, running);
        winetest::RunResult run;
        const std::vector<std::string> alerts = second.Finish(run);
        EXPECT_EQ(run.exitCode, 99) << run.Describe();
        EXPECT_THAT(alerts, testing::ElementsAre(testing::HasSubstr(
                                "An export of the screen saver \"Other\" to this folder is already running.\n\t"
                                "Wait until it has ended, then retry the export.\n\t"
                                "Path: " + InText(build, running.folder / "Other"))));
        EXPECT_EQ(Contents(running.folder), heldContents);
    }

    Export clip = running;
    clip.name = "Clip";
    Running next(build, clip);
    winetest::RunResult run;
    EXPECT_THAT(next.Finish(run), testing::IsEmpty());
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    const auto after = Contents(running.folder);
    std::cout << build.name << ", beside a running export, before the export of Clip:\n" << Describe(heldContents)
              << "after it:\n" << Describe(after);
    std::map<std::string, std::string> expected = heldContents;
    for (const auto& entry : deadClip) expected.erase(entry.first);
    expected.erase(".screensaver-export-deadcl");
    for (const std::string& output : OutputsOf("Clip")) {
        expected[output] = after.count(output) != 0 ? after.at(output) : "missing";
    }
    EXPECT_EQ(after, expected) << "held:\n" << Describe(heldContents) << "after:\n" << Describe(after);
    ExpectWholeOutputs(running.folder, "Clip", 30);

    ASSERT_TRUE(SignalExport(held.process().Pid(), SIGCONT));
    winetest::RunResult heldRun;
    EXPECT_THAT(held.Finish(heldRun), testing::IsEmpty());
    ASSERT_TRUE(heldRun.Succeeded()) << heldRun.Describe();
    std::vector<std::string> outputs = OutputsOf("Clip");
    for (const std::string& output : OutputsOf("Other")) {
        if (std::find(outputs.begin(), outputs.end(), output) == outputs.end()) outputs.push_back(output);
    }
    outputs.push_back(kEnglish + "/.Clip.msi.deadcl");
    std::sort(outputs.begin(), outputs.end());
    EXPECT_EQ(Names(Contents(running.folder)), outputs);
    ExpectWholeOutputs(running.folder, "Other", 30);
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, KilledExportBeside, testing::Range<std::size_t>(0, std::size(kBuilds)),
                         BuildName);

class KilledExportLinks : public testing::TestWithParam<std::size_t> {};

// Links to the user's files where an export's own files go. At the hold's
// name (after a killed export's hold was taken away by hand): the next
// export stops with one alert before it touches anything, and the linked
// file stays as it was. In a dead export's folder: the export goes on, and
// the link is never followed. The macOS build removes the link with the
// folder; the Windows build under Wine, where removing a Unix link removes
// what it points at, leaves the link, and the folder keeps it with its lock.
TEST_P(KilledExportLinks, AreNeverFollowed) {
    const Build& build = kBuilds[GetParam()];
    Export request = RequestFor(build, "links");
    const fs::path outside = request.folder.string() + "-users";
    std::error_code ignored;
    fs::remove_all(request.folder, ignored);
    fs::remove_all(outside, ignored);
    fs::create_directories(request.folder);
    fs::create_directories(outside);
    testtools::WriteFile(outside / "thesis.txt", "the user's thesis");
    testtools::WriteFile(outside / "letter.txt", "the user's letter");

    Running killed(build, request);
    ASSERT_TRUE(killed.process().Started());
    fs::path work;
    fs::path hold;
    ASSERT_TRUE(WaitUntil(killed.process(), [&] {
        work = NewEntry(request.folder, {}, kWorkPrefix);
        hold = NewEntry(request.folder, {}, kHoldPrefix);
        return !work.empty() && !hold.empty() && RendersVideo(work);
    })) << killed.process().Wait(std::chrono::seconds(10)).Describe();
    killed.process().Kill();
    fs::remove(hold);
    fs::create_symlink(outside / "thesis.txt", hold);
    fs::create_symlink(outside / "letter.txt", work / "letter-link");
    const auto before = Contents(request.folder);

    {
        Running stopped(build, request);
        winetest::RunResult run;
        const std::vector<std::string> alerts = stopped.Finish(run);
        EXPECT_EQ(run.exitCode, 99) << run.Describe();
        EXPECT_THAT(alerts, testing::ElementsAre(testing::AllOf(testing::HasSubstr(kNotOurs),
                                                                testing::HasSubstr("Path: " + InText(build, hold)))));
        EXPECT_EQ(Contents(request.folder), before);
        EXPECT_EQ(ReadFile(outside / "thesis.txt"), "the user's thesis");
    }

    fs::remove(hold);
    Running next(build, request);
    winetest::RunResult run;
    EXPECT_THAT(next.Finish(run), testing::IsEmpty());
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    EXPECT_EQ(ReadFile(outside / "thesis.txt"), "the user's thesis");
    EXPECT_EQ(ReadFile(outside / "letter.txt"), "the user's letter");
    std::vector<std::string> expected = OutputsOf("Clip");
    if (build.windows) {
        const std::string kept = work.filename().string();
        expected.insert(expected.end(), {kept, kept + "/letter-link", kept + "/lock"});
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(Contents(request.folder)), expected) << Describe(Contents(request.folder));
    ExpectWholeOutputs(request.folder, "Clip", 30);
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, KilledExportLinks, testing::Range<std::size_t>(0, std::size(kBuilds)), BuildName);

}  // namespace
