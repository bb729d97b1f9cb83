// Exports of the Windows build killed (kill -9) under Wine at each stage of
// their work, and the export of the same name that follows: it removes what
// the killed one left (its own folder and the working installers beside the
// targets), so that the output folder holds exactly its own outputs, whole.
// What only looks like an export's leftover (a file of the user's named like
// a working installer, a folder without a lock, another screen saver's, a
// link) and the folder of an export still running stay as they were.
//
// Each stage is caught by what the export makes, seen through inotify, and
// held there (SIGSTOP) before the kill, so the stage is known, not guessed
// from a clock.
#include "WindowsExport.h"

#include "../support/ToolRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <regex>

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
const std::vector<std::pair<std::string, std::string>> kSettings{
    {"WIN_OUTPUT_CHBOX", "1"}, {"WIN_OUTPUT_SCR_CHBOX", "1"}, {"MAC_OUTPUT_CHBOX", "1"}, {"de_DE", "1"}};
const char* const kWorkPrefix = ".screensaver-export-";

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
        if (fs::is_symlink(status)) {
            entries[name] = "-> " + fs::read_symlink(it->path()).string();
        } else if (fs::is_directory(status)) {
            entries[name] = "/";
        } else {
            entries[name] = std::to_string(fs::file_size(it->path()));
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

// Holds the export (its whole process group) as soon as `name` is made in or
// moved into `folder`, seen through inotify. False when the export ended
// first.
bool StopWhenMade(winetest::Process& process, const fs::path& folder, const std::string& name) {
    const int events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (events < 0) return false;
    const bool watching = inotify_add_watch(events, folder.c_str(), IN_CREATE | IN_MOVED_TO) >= 0;
    bool seen = watching && fs::exists(folder / name);
    while (watching && !seen && process.Running()) {
        pollfd ready{events, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) continue;
        alignas(inotify_event) char buffer[8192];
        const ssize_t got = read(events, buffer, sizeof buffer);
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            seen = seen || (event->len > 0 && name == event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (seen) seen = kill(-process.Pid(), SIGSTOP) == 0;
    close(events);
    return seen;
}

// The export's own folder: the one named like it that was not there before.
fs::path NewWorkFolder(const fs::path& folder, const std::map<std::string, std::string>& before) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(kWorkPrefix, 0) == 0 && before.count(name) == 0) return it->path();
    }
    return {};
}

// What the user has in the output folder that only looks like an export's
// leftovers: a file named like a working installer (tied to no folder, tied
// to a folder without a lock, tied to another screen saver's folder), folders
// named like work folders without a lock, with a folder for a lock, of
// another screen saver, with a name one letter too long, and a link to a
// folder of the user's whose lock names the screen saver. None is the
// export's to remove. Answers the files, by path, with their content.
std::map<fs::path, std::string> LookAlikes(const fs::path& folder, const fs::path& linked) {
    const std::map<fs::path, std::string> files{
        {folder / ".Clip.msi.notours", "the user's own"},
        {folder / kEnglish / ".Clip.msi.notours", "the user's own, in a language folder"},
        {folder / ".Clip.msi.nolock", "tied to a folder without a lock"},
        {folder / ".screensaver-export-nolock" / "Clip.video", "no lock beside it"},
        {folder / ".screensaver-export-others" / "lock", "Other"},
        {folder / ".Other.msi.others", "another screen saver's working installer"},
        {folder / ".Clip.msi.others", "tied to another screen saver's folder"},
        {folder / ".screensaver-export-lockdr" / "lock" / "Clip", "a folder for a lock"},
        {folder / ".screensaver-export-toolong7" / "lock", "Clip"},
        {linked / "lock", "Clip"},
        {linked / "photo.jpg", "the user's photo"},
    };
    for (const auto& [path, content] : files) {
        fs::create_directories(path.parent_path());
        testtools::WriteFile(path, content);
    }
    fs::create_symlink(linked, folder / ".screensaver-export-Lnk001");
    return files;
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
    const fs::path media = unpacked / ".secretData" / name;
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
             std::error_code e;
             return WaitUntil(p, [&] { return fs::file_size(work / "Clip.video", e) > 0 && !e; }) &&
                    kill(-p.Pid(), SIGSTOP) == 0;
         },
         [](const fs::path& folder, const fs::path& work) {
             EXPECT_GT(fs::file_size(work / "Clip.video"), 0u);
             EXPECT_FALSE(fs::exists(work / "Clip.videoFile.cab"));
             // The installers are already built up to their media, beside
             // their targets.
             EXPECT_TRUE(fs::exists(folder / kGerman / (".Clip.msi." + work.filename().string().substr(20))));
         }},
        {"cabinets",
         [](winetest::Process& p, const fs::path&, const fs::path& work) {
             return StopWhenMade(p, work, "Clip.videoFile.cab");
         },
         [](const fs::path& folder, const fs::path& work) {
             EXPECT_TRUE(fs::exists(work / "Clip.videoFile.cab"));
             EXPECT_FALSE(fs::exists(folder / kEnglish / "Clip.msi"));
         }},
        {"installer",
         [](winetest::Process& p, const fs::path& folder, const fs::path&) {
             return StopWhenMade(p, folder / kEnglish, "Clip.msi");
         },
         [](const fs::path& folder, const fs::path& work) {
             // The first installer is in place, the second one still being
             // written under its working name.
             EXPECT_TRUE(fs::exists(folder / kEnglish / "Clip.msi"));
             EXPECT_FALSE(fs::exists(folder / kGerman / "Clip.msi"));
             EXPECT_TRUE(fs::exists(folder / kGerman / (".Clip.msi." + work.filename().string().substr(20))));
             EXPECT_FALSE(fs::exists(folder / "Clip.zip"));
         }},
    };
    return stages;
}

class KilledExport : public testing::TestWithParam<std::size_t> {};

// Killed at the stage, exported again: the folder holds that export's
// outputs, whole, and the user's look-alikes; nothing else.
TEST_P(KilledExport, TheNextExportOfTheNameRemovesWhatItLeft) {
    const Stage& stage = Stages()[GetParam()];
    Export request;
    request.folder = winetest::WorkDir() / (std::string("winplugin-killed-") + stage.name);
    request.settings = kSettings;
    request.keepFolder = true;
    const fs::path linked = winetest::WorkDir() / (std::string("winplugin-killed-users-") + stage.name);
    std::error_code ignored;
    fs::remove_all(request.folder, ignored);
    fs::remove_all(linked, ignored);
    const std::map<fs::path, std::string> userFiles = LookAlikes(request.folder, linked);
    const auto users = Contents(request.folder);

    winetest::Process killed = StartWindowsExport(request);
    ASSERT_TRUE(killed.Started());
    fs::path work;
    ASSERT_TRUE(WaitUntil(killed, [&] { return !(work = NewWorkFolder(request.folder, users)).empty(); }))
        << killed.Wait(std::chrono::seconds(10)).Describe();
    ASSERT_TRUE(stage.holdAt(killed, request.folder, work)) << killed.Wait(std::chrono::seconds(10)).Describe();
    stage.expectMade(request.folder, work);
    const std::string firstInstaller =
        fs::exists(request.folder / kEnglish / "Clip.msi") ? ProductCode(request.folder / kEnglish / "Clip.msi") : "";
    killed.Kill();
    const auto left = Contents(request.folder);
    EXPECT_TRUE(fs::exists(work));

    Export again = request;
    winetest::Process next = StartWindowsExport(again);
    winetest::RunResult run;
    EXPECT_THAT(AnswerBoxes(next, run), testing::IsEmpty());
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    const auto after = Contents(request.folder);
    std::cout << "killed at " << stage.name << ", left:\n" << Describe(left) << "after the next export:\n"
              << Describe(after);

    std::vector<std::string> expected = Names(users);
    for (const std::string& output : OutputsOf("Clip")) {
        if (users.count(output) == 0) expected.push_back(output);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(after), expected);
    ExpectUnchanged(userFiles);
    EXPECT_EQ(Contents(linked).size(), 2u);
    ExpectWholeOutputs(request.folder, "Clip", 30);  // 2 s at the panel's 15 frames per second
    if (!firstInstaller.empty()) {
        EXPECT_NE(ProductCode(request.folder / kEnglish / "Clip.msi"), firstInstaller);
    }
}

INSTANTIATE_TEST_SUITE_P(AtEachStage, KilledExport, testing::Range<std::size_t>(0, 3),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return std::string(Stages()[info.param].name);
                         });

// The folder of an export still running (held stopped) is not a leftover,
// even beside a dead one of its name: an export of another name removes the
// dead one and leaves the running one's folder and working installers as
// they were, and the running export then ends with whole outputs of its own.
TEST(KilledExportBeside, ARunningExportsFolderStaysAsItWas) {
    Export running;
    running.folder = winetest::WorkDir() / "winplugin-killed-running";
    running.name = "Other";
    running.settings = kSettings;
    running.keepFolder = true;
    std::error_code ignored;
    fs::remove_all(running.folder, ignored);
    // What a killed export of "Other" left: its folder (the lock names the
    // screen saver in other letter case, as Windows names files) and its
    // working installers.
    const std::map<fs::path, std::string> dead{
        {running.folder / ".screensaver-export-deadxx" / "lock", "OTHER"},
        {running.folder / ".screensaver-export-deadxx" / "Other.video", "half a video"},
        {running.folder / ".Other.msi.deadxx", "half an installer"},
        {running.folder / kGerman / ".Other.msi.deadxx", "half an installer"},
    };
    for (const auto& [path, content] : dead) {
        fs::create_directories(path.parent_path());
        testtools::WriteFile(path, content);
    }
    // And those of a dead export of "Clip", for the export of "Clip" below.
    const std::string tied = ".Clip.msi.deadcl";
    const std::map<fs::path, std::string> deadClip{
        {running.folder / ".screensaver-export-deadcl" / "lock", "Clip"},
        {running.folder / ".screensaver-export-deadcl" / "Clip.engine64.cab", "half a cabinet"},
        {running.folder / kEnglish / tied, "half an installer"},
    };
    for (const auto& [path, content] : deadClip) {
        fs::create_directories(path.parent_path());
        testtools::WriteFile(path, content);
    }
    const auto before = Contents(running.folder);

    winetest::Process held = StartWindowsExport(running);
    ASSERT_TRUE(held.Started());
    fs::path work;
    ASSERT_TRUE(WaitUntil(held, [&] {
        std::error_code e;
        work = NewWorkFolder(running.folder, before);
        return !work.empty() && fs::file_size(work / "Other.video", e) > 0 && !e;
    })) << held.Wait(std::chrono::seconds(10)).Describe();
    ASSERT_EQ(kill(-held.Pid(), SIGSTOP), 0);
    // Its own start removed the dead export's leftovers of its name, and
    // only those.
    for (const auto& entry : dead) EXPECT_FALSE(fs::exists(entry.first)) << entry.first;
    for (const auto& entry : deadClip) EXPECT_TRUE(fs::exists(entry.first)) << entry.first;
    const auto heldContents = Contents(running.folder);

    Export clip = running;
    clip.name = "Clip";
    winetest::Process next = StartWindowsExport(clip);
    winetest::RunResult run;
    EXPECT_THAT(AnswerBoxes(next, run), testing::IsEmpty());
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    const auto after = Contents(running.folder);
    std::cout << "beside a running export, before the export of Clip:\n" << Describe(heldContents)
              << "after it:\n" << Describe(after);
    std::map<std::string, std::string> expected = heldContents;
    for (const auto& entry : deadClip) expected.erase(entry.first.lexically_relative(running.folder).string());
    expected.erase(".screensaver-export-deadcl");
    for (const std::string& output : OutputsOf("Clip")) {
        expected[output] = after.count(output) != 0 ? after.at(output) : "missing";
    }
    EXPECT_EQ(after, expected) << "held:\n" << Describe(heldContents) << "after:\n" << Describe(after);
    ExpectWholeOutputs(running.folder, "Clip", 30);

    ASSERT_EQ(kill(-held.Pid(), SIGCONT), 0);
    winetest::RunResult heldRun;
    EXPECT_THAT(AnswerBoxes(held, heldRun), testing::IsEmpty());
    ASSERT_TRUE(heldRun.Succeeded()) << heldRun.Describe();
    std::vector<std::string> outputs = OutputsOf("Clip");
    for (const std::string& output : OutputsOf("Other")) {
        if (std::find(outputs.begin(), outputs.end(), output) == outputs.end()) outputs.push_back(output);
    }
    std::sort(outputs.begin(), outputs.end());
    EXPECT_EQ(Names(Contents(running.folder)), outputs);
    ExpectWholeOutputs(running.folder, "Other", 30);
}

}  // namespace
