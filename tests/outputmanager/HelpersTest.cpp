// The output manager's static helpers, word for word, and the progress pulse
// that runs while a packing tool works.
#include "Support.h"

#include "OutputManager.h"
#include "OutputName.h"
#include "UserCancelException.h"

#include "cocoa/Task.h"
#include "ui/Script.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace {

using namespace om_test;
using pndw::OutputManager;
using namespace std::chrono_literals;

// Runs the callable and returns the what() text of a std::runtime_error it throws. When nothing is
// thrown it returns the fixed marker instead, so a comparison against an expected message fails
// instead of passing silently. Exceptions of other types are not caught here and escape to the
// test.
template <typename F>
std::string MessageOf(F&& call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

// One row of expectations for a single input path. The same screenSaverName is checked against
// both FindScreenSaverName and GetOutputFileName, so every row requires those two helpers to
// agree.
struct NameCase {
    std::string path;
    std::string screenSaverName;  // FindScreenSaverName and GetOutputFileName
    std::string outputDirectory;  // FindOutputDirectory; empty: throws
    std::string folderURLPath;    // GetOutputFolderURL(path).path()
};

class PathHelpers : public ::testing::TestWithParam<NameCase> {};

// Each row drives four helpers on one path. FindOutputDirectory keeps the raw text up to and
// including the last "/". The folder URL's path is normalized: doubled slashes collapse and the
// trailing slash goes. For example, "/a//b//Clip" gives "/a//b//" against "/a/b".
TEST_P(PathHelpers, NameTheScreenSaverAndItsFolders) {
    const NameCase& c = GetParam();
    EXPECT_EQ(OutputManager::FindScreenSaverName(c.path), c.screenSaverName);
    EXPECT_EQ(OutputManager::GetOutputFileName(c.path), c.screenSaverName);
    EXPECT_EQ(OutputManager::GetOutputFolderURL(c.path).path(), c.folderURLPath);
    // An empty expected directory marks the rows where the helper must throw, with the offending
    // path appended after the fixed text.
    if (c.outputDirectory.empty()) {
        EXPECT_EQ(MessageOf([&] { OutputManager::FindOutputDirectory(c.path); }),
                  "Coudln't find the parent directory in file path\n Path: " + c.path);
    } else {
        EXPECT_EQ(OutputManager::FindOutputDirectory(c.path), c.outputDirectory);
    }
}

// For "/a/b/c/" the trailing slash is ignored for the name ("c"), but the directory is the whole
// text and the folder URL is "/a/b". In "/Clip" the last slash sits at index 0, so
// FindOutputDirectory throws while the folder URL is still "/".
INSTANTIATE_TEST_SUITE_P(
    Paths, PathHelpers,
    ::testing::Values(NameCase{"/tmp/x/Clip", "Clip", "/tmp/x/", "/tmp/x"},
                      NameCase{"/tmp/x/Clip.zip", "Clip.zip", "/tmp/x/", "/tmp/x"},
                      NameCase{"/a/b/My Saver", "My Saver", "/a/b/", "/a/b"},
                      NameCase{"/a/b/c/", "c", "/a/b/c/", "/a/b"},
                      NameCase{"/a//b//Clip", "Clip", "/a//b//", "/a/b"},
                      // One character before the last "/" is needed for a folder.
                      NameCase{"/Clip", "Clip", "", "/"},
                      NameCase{"//Clip", "Clip", "//", "/"}));

TEST(PathHelpers, PathsWithoutAFileURLThrowTheirTexts) {
    // The empty path and a path ending in a lone 0xff byte both fail to become a file URL. Each of
    // the three URL-based helpers then throws its own text with the path appended, and the runs of
    // spaces inside the expected texts must match exactly.
    for (const std::string& bad : {std::string(""), std::string("/a/\xff")}) {
        EXPECT_EQ(MessageOf([&] { OutputManager::FindScreenSaverName(bad); }),
                  "Destination path is not a valid filepath: " + bad);
        EXPECT_EQ(MessageOf([&] { OutputManager::GetOutputFolderURL(bad); }),
                  std::string("Couldn't get output file path. Internal error.\n                                     \n                                     Contact support.\n                                     FullOutputPath: ") + bad);
        EXPECT_EQ(MessageOf([&] { OutputManager::GetOutputFileName(bad); }),
                  std::string("Couldn't get output file name. Internal error.\n                                     Contact support.\n                                     FullOutputPath: ") + bad);
    }
    // A bare name with no slash has no parent directory to cut out, so FindOutputDirectory throws.
    EXPECT_EQ(MessageOf([] { OutputManager::FindOutputDirectory("Clip"); }),
              "Coudln't find the parent directory in file path\n Path: Clip");
}

// The folder from "/tmp/x/Clip.zip" is "/tmp/x". Appending the name gives "/tmp/x/Clip", whose
// last component is just the name, with no extension carried over.
TEST(PathHelpers, InstallerURLAppendsTheName) {
    const auto folder = OutputManager::GetOutputFolderURL("/tmp/x/Clip.zip");
    EXPECT_EQ(OutputManager::GetInstallerURL(folder, "Clip").path(), "/tmp/x/Clip");
    EXPECT_EQ(OutputManager::GetInstallerURL(folder, "Clip").lastPathComponent(), "Clip");
}

// The path overload returns the byte count, 0 for an empty file and -1 for a missing one rather
// than throwing.
TEST(FileHelpers, ReadFileSize) {
    TempFolder temp;
    WriteFile(temp / "empty", "");
    WriteFile(temp / "sized", std::string(1234, 'x'));
    EXPECT_EQ(OutputManager::ReadFileSize(temp / "sized"), 1234);
    EXPECT_EQ(OutputManager::ReadFileSize(temp / "empty"), 0);
    EXPECT_EQ(OutputManager::ReadFileSize(temp / "missing"), -1);

    // The stream overload measures the whole stream regardless of where it is positioned, then
    // puts the read position back. Seeking to 10 still yields 1234, and tellg stays 10. The
    // in-memory stream read past 'a' still reports 6 and next yields 'b'.
    std::ifstream stream(temp / "sized", std::ios::binary);
    stream.seekg(10);
    EXPECT_EQ(OutputManager::ReadFileSize(stream), 1234);
    EXPECT_EQ(stream.tellg(), 10);
    std::istringstream memory("abcdef");
    memory.get();
    EXPECT_EQ(OutputManager::ReadFileSize(memory), 6);
    EXPECT_EQ(memory.get(), 'b');
}

TEST(FileHelpers, ReadFileSizePastFourGigabytes) {
    // Media sizes go into 64-bit footer fields: no 32-bit position on the way.
    TempFolder temp;
    WriteFile(temp / "large", "");
    // 5 << 30 is 5368709120, so the size is 5368709123. Cut to 32 bits it would read as
    // 1073741827, so any narrow offset on the way would show up as a mismatch.
    const std::uintmax_t size = (5ull << 30) + 3;  // sparse, takes no room
    fs::resize_file(temp / "large", size);
    EXPECT_EQ(OutputManager::ReadFileSize(temp / "large"), static_cast<std::int64_t>(size));
    std::ifstream stream(temp / "large", std::ios::binary);
    // Seeking to the last byte checks that the stream overload restores even a position above 4
    // GiB.
    stream.seekg(static_cast<std::streamoff>(size - 1));
    EXPECT_EQ(OutputManager::ReadFileSize(stream), static_cast<std::int64_t>(size));
    EXPECT_EQ(static_cast<std::uintmax_t>(stream.tellg()), size - 1);
}

TEST(FileHelpers, RemoveIfExists) {
    TempFolder temp;
    WriteFile(temp / "videoFile", "v");
    pndw::RemoveIfExists(temp / "videoFile");
    EXPECT_FALSE(fs::exists(temp / "videoFile"));
    // A missing file and an empty path must return quietly, since any throw would fail the test.
    // The temp folder itself must survive both calls.
    pndw::RemoveIfExists(temp / "videoFile");  // nothing there: nothing happens
    pndw::RemoveIfExists("");
    EXPECT_TRUE(fs::exists(temp.str()));
}

TEST(HowToUse, NoteTextsForZipAndDiskImage) {
    const std::string closing = "\nUse the screen saver options button to switch between screen savers.\n\n[";
    // The bool chooses the disk-image wording. The comparison stops just after the "[" that opens
    // the final bracketed line, because the rest of that line is only checked loosely below.
    const std::string zip = OutputManager::HowToUseText("Clip", false);
    EXPECT_EQ(zip.substr(0, zip.find(closing) + closing.size()),
              "Done!\n"
              "How to use:\n"
              "1. Double click the Clip.zip file\n"
              "2. Open the folder named Clip\n"
              "3. Double click \"Hatchway.app\"\n"
              "\n"
              "Use the screen saver options button to switch between screen savers.\n"
              "\n"
              "[");
    // The disk-image note drops the step of opening the named folder, so the app becomes step 2.
    // The name is used as given, spaces included, before ".dmg".
    const std::string dmg = OutputManager::HowToUseText("My Saver", true);
    EXPECT_EQ(dmg.substr(0, dmg.find(closing) + closing.size()),
              "Done!\n"
              "How to use:\n"
              "1. Double click the My Saver.dmg file\n"
              "2. Double click \"Hatchway.app\"\n"
              "\n"
              "Use the screen saver options button to switch between screen savers.\n"
              "\n"
              "[");
    // The closing line: in square brackets, ended by a line break, pointing to
    // the support page and the user's guide.
    for (const std::string& note : {zip, dmg}) {
        // This takes the text from the start of the last line that begins with "[" through the end
        // of the note.
        const std::string last = note.substr(note.rfind("\n[") + 1);
        EXPECT_EQ(last.back(), '\n');
        EXPECT_EQ(last.substr(last.size() - 2), "]\n");
        EXPECT_NE(last.find("https://"), std::string::npos);
        EXPECT_NE(last.find("user's guide"), std::string::npos);
    }
}

class ProgressPulse : public ::testing::Test {
protected:
    // The host is a shared singleton, so it is reset before each test to keep earlier progress
    // reports and exporter IDs out of the counts.
    void SetUp() override { FakeProgressHost::Instance().Reset(); }
    FakeProgressHost& host = FakeProgressHost::Instance();
};

TEST_F(ProgressPulse, SweepsByTwoHundredthsAndWrapsToZero) {
    cocoa::Task neverLaunched;
    // The listener gets the host's suite, exporter ID 42, a start of 0 and a task that is never
    // launched. timerFireMethod is then called directly, so no timer or real time is involved.
    pndw::TaskListenter listener(&host.suite, 42, 0.0f, &neverLaunched);
    for (int tick = 0; tick < 120; ++tick) {
        listener.timerFireMethod();
    }
    ASSERT_EQ(host.progress.size(), 120u);
    EXPECT_FLOAT_EQ(host.progress[0], 0.02f);
    EXPECT_FLOAT_EQ(host.progress[1], 0.04f);
    std::vector<std::size_t> wraps;
    for (std::size_t i = 0; i < host.progress.size(); ++i) {
        EXPECT_GE(host.progress[i], 0.0f);
        EXPECT_LT(host.progress[i], 1.0f);
        // A drop between neighbouring reports counts as a wrap and must land exactly on 0. Every
        // other step must be 0.02 within float rounding.
        if (i > 0 && host.progress[i] < host.progress[i - 1]) {
            EXPECT_EQ(host.progress[i], 0.0f);
            wraps.push_back(i);
        } else if (i > 0) {
            EXPECT_NEAR(host.progress[i] - host.progress[i - 1], 0.02f, 1e-5f);
        }
    }
    // About every 50 ticks, that is five seconds at 0.1 s a tick.
    ASSERT_EQ(wraps.size(), 2u);
    // Reports 0.02 to 0.98 fill indices 0 to 48, so the first 0 falls near index 49. The two-tick
    // tolerance allows float accumulation to decide whether the step near 1.0 wraps one tick
    // earlier or later.
    EXPECT_NEAR(static_cast<double>(wraps[0]), 49.0, 2.0);
    EXPECT_NEAR(static_cast<double>(wraps[1] - wraps[0]), 51.0, 2.0);
    // Every report must carry the exporter ID the listener was built with.
    for (const exExporterID id : host.exporterIDs) {
        EXPECT_EQ(id, 42u);
    }
    // None of the host's answers to these 120 pulses made the listener record a stop.
    EXPECT_FALSE(listener.stopRequested());
}

// name becomes the instance's test name through the generator below. answer is what the host
// returns to each progress report. stops says whether WaitForTaskWithProgress must end the tool
// and return true.
struct AnswerCase {
    const char* name;
    prResult answer;
    bool stops;
};

class ProgressAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ProgressAnswers, OnlyAStopTerminatesTheTool) {
    const AnswerCase& c = GetParam();
    auto& host = FakeProgressHost::Instance();
    // The host is reset with 2 and the chosen answer. In the stopping cases the tool is ended at
    // the second tick, well before its 5 s sleep would finish.
    host.Reset(2, c.answer);
    cocoa::Task task;
    task.setLaunchPath("/bin/sleep");
    // A tool that would run for 5 s when stopped, 0.6 s otherwise.
    task.setArguments({c.stops ? "5" : "0.6"});
    task.launch();
    const auto start = std::chrono::steady_clock::now();
    // The call returns whether it stopped the task. The 7 is the exporter ID passed through to the
    // host.
    const bool stopped = OutputManager::WaitForTaskWithProgress(task, &host.suite, 7);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(stopped, c.stops);
    EXPECT_FALSE(task.isRunning());
    if (c.stops) {
        // Terminated at the second tick (0.2 s), long before the tool's end.
        EXPECT_LT(waited, 4s);
        // UncaughtSignal shows the tool was ended from outside rather than by exiting on its own.
        EXPECT_EQ(task.terminationReason(), cocoa::Task::TerminationReason::UncaughtSignal);
        EXPECT_GE(host.progress.size(), 2u);
    } else {
        // The tool ran to its end, pulsed every 0.1 s; a pause is not waited out.
        EXPECT_GE(waited, 550ms);
        EXPECT_EQ(task.terminationStatus(), 0);
        EXPECT_GE(host.progress.size(), 3u);
        // At most one report per 100 ms waited, plus one. A wait of 0.65 s allows 7 reports, while
        // a 0.6 s sleep must still give at least 3.
        EXPECT_LE(host.progress.size(), static_cast<std::size_t>(waited / 100ms) + 1);
    }
}

// Of the four answers, Success and the raw code in the Paused case let the tool run to its end,
// while Cancel and ExportFailed stop it. The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Answers, ProgressAnswers,
                         ::testing::Values(AnswerCase{"Success", exResult_Success, false},
                                           AnswerCase{"Paused", static_cast<prResult>(0x8003000F), false},
                                           AnswerCase{"Cancel", exResult_Cancel, true},
                                           AnswerCase{"OtherError", exResult_ExportFailed, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProgressAnswers, AToolThatIgnoresTheFirstStopIsToldAgain) {
    auto& host = FakeProgressHost::Instance();
    // With Cancel answered from the first tick, a tool that survives SIGTERM must be sent it again
    // on later ticks. The exit status 5 and at least three reports show that the third signal
    // ended it.
    host.Reset(1, exResult_Cancel);
    TempFolder temp;
    const std::string ready = temp / "ready";
    cocoa::Task task;
    task.setLaunchPath("/bin/sh");
    // Ignores SIGTERM twice, gives in at the third.
    task.setArguments({"-c", "n=0; trap 'n=$((n+1)); [ $n -ge 3 ] && exit 5' TERM; touch \"$0\"; while :; do sleep 0.02; done",
                       ready});
    task.launch();
    // The first tick must not come before the shell has set its trap.
    for (int i = 0; i < 500 && !fs::exists(ready); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(OutputManager::WaitForTaskWithProgress(task, &host.suite, 1));
    EXPECT_EQ(task.terminationStatus(), 5);
    EXPECT_GE(host.progress.size(), 3u);
}

// Replace prompt: the static creation step, answered through the scripted UI.
class ReplacePrompt : public ::testing::Test {
protected:
    // The scoped script supplies the queued dialog answers and records each dialog shown while the
    // fixture lives.
    ui::script::ScopedScript script;
    TempFolder temp;
    cocoa::FileManager& fm = cocoa::FileManager::defaultManager();
};

TEST_F(ReplacePrompt, NothingThereCreatesWithoutAsking) {
    // The missing folders a and b in between are created too, and no dialog appears because
    // nothing exists at the path yet.
    const auto url = cocoa::URL::fileURLWithPath(temp / "a/b/Clip");
    OutputManager::TryToCreateDirectory(fm, url);
    EXPECT_TRUE(fs::is_directory(temp / "a/b/Clip"));
    EXPECT_TRUE(ui::script::ShownSoFar().empty());
}

TEST_F(ReplacePrompt, ExistingFolderOrFileAsksAndCancelLeavesItAsItWas) {
    fs::create_directory(temp / "Clip");
    WriteFile(temp / "Clip/keep", "old");
    WriteFile(temp / "File", "a file");
    for (const char* name : {"Clip", "File"}) {
        // Escape answers Cancel, the dialog's second button. TryToCreateDirectory then throws
        // UserCancelException for both an existing folder and a plain file, and neither is
        // touched.
        ui::script::Queue(ui::script::Answer::Key(ui::kKeyEscape));
        try {
            OutputManager::TryToCreateDirectory(fm, cocoa::URL::fileURLWithPath(temp / name));
            ADD_FAILURE() << "no cancel for " << name;
        } catch (const pndw::UserCancelException& e) {
            EXPECT_STREQ(e.what(), "canceled because didn't want to replace folder");
        }
    }
    EXPECT_EQ(ReadFile(temp / "Clip/keep"), "old");
    EXPECT_EQ(ReadFile(temp / "File"), "a file");

    const auto shown = ui::script::ShownSoFar();
    ASSERT_EQ(shown.size(), 2u);
    for (const auto& dialog : shown) {
        // Made from the "file exists" error: its description as the message,
        // the question appended to the (empty) recovery suggestion.
        EXPECT_NE(dialog.message.find("already exists"), std::string::npos) << dialog.message;
        EXPECT_EQ(dialog.informative, "\nWould you like to replace the directory ? ");
        ASSERT_EQ(dialog.buttons.size(), 2u);
        EXPECT_EQ(dialog.buttons[0].title, "Replace");
        EXPECT_EQ(dialog.buttons[0].keyEquivalent, "\r");
        EXPECT_EQ(dialog.buttons[1].title, "Cancel");
        // Replace is both the default button and the Return key, while the queued Escape selected
        // index 1.
        EXPECT_EQ(dialog.defaultButton, 0);
        EXPECT_EQ(dialog.answerIndex, 1);
    }
    // The first dialog's message names the item that already exists.
    EXPECT_NE(shown[0].message.find("Clip"), std::string::npos);
}

TEST_F(ReplacePrompt, ReplaceRemovesTheItemAndCreatesAFreshFolder) {
    // Replace must remove a whole tree, nested hidden folders included, and a plain file alike,
    // leaving an empty directory in each place.
    fs::create_directories(temp / "Clip/.secretData/Clip");
    WriteFile(temp / "Clip/.secretData/Clip/videoFile", "old video");
    WriteFile(temp / "File", "a file");
    for (const char* name : {"Clip", "File"}) {
        ui::script::Queue(ui::script::Answer::Key(ui::kKeyReturn));
        OutputManager::TryToCreateDirectory(fm, cocoa::URL::fileURLWithPath(temp / name));
        EXPECT_TRUE(fs::is_directory(temp / name));
        EXPECT_TRUE(fs::is_empty(temp / name));
    }
    EXPECT_EQ(ui::script::ShownSoFar().size(), 2u);
}

TEST_F(ReplacePrompt, AnItemThatCannotBeRemovedIsNotReplaced) {
    // Nobody, root included, may remove a file of /proc.
    const std::string path = "/proc/version";
    ASSERT_TRUE(fs::exists(path));
    // The answer picks the button by its title. The message must start with the replace-failure
    // text, through the same starts-with check used below, with empty "because" and "you could
    // try" parts and code 513.
    ui::script::Queue(ui::script::Answer::Button("Replace"));
    const std::string message = MessageOf([&] { OutputManager::TryToCreateDirectory(fm, cocoa::URL::fileURLWithPath(path)); });
    EXPECT_EQ(message.rfind("Couldn't replace temp directory " + path +
                                "\nbecause \nyou could try \nerror code: 513\nerror domain: NSCocoaErrorDomain"
                                "\nerror description: ",
                            0),
              0u)
        << message;
    EXPECT_TRUE(fs::exists(path));
    // Asked once; the failed removal is not offered again.
    EXPECT_EQ(ui::script::ShownSoFar().size(), 1u);
}

TEST_F(ReplacePrompt, OtherFailuresThrowWithTheErrorDetail) {
    WriteFile(temp / "file", "x");
    // Creation fails without any prompt because nothing exists at the path itself. This is the
    // creation-failure text, not the replace one, and its error code is left unchecked.
    const std::string path = temp / "file/Clip";  // a file where a folder must be
    const std::string message = MessageOf([&] { OutputManager::TryToCreateDirectory(fm, cocoa::URL::fileURLWithPath(path)); });
    EXPECT_EQ(message.rfind("Couldn't create temp directory for installer " + path + "\nbecause \nyou could try \nerror code: ", 0), 0u)
        << message;
    EXPECT_NE(message.find("\nerror domain: NSCocoaErrorDomain\nerror description: "), std::string::npos);
    EXPECT_TRUE(ui::script::ShownSoFar().empty());
}

// The screen saver name of an export base path: refused when the package
// folder (output folder + name) would be the output folder, a folder above it
// or a root; any ordinary name passes, leading dashes and dots included.
TEST(ScreenSaverName, RefusesPackagesThatHoldTheOutputFolder) {
    TempFolder temp;
    fs::create_directories(temp / "a/b");
    // "up" leads to the parent of b and "self" leads back to b, so both are refused. "away" points
    // at nothing and passes as an ordinary name.
    fs::create_symlink("..", temp / "a/b/up");
    fs::create_symlink(temp / "a/b", temp / "a/b/self");
    fs::create_symlink(temp.str() + "/elsewhere", temp / "a/b/away");
    struct Case {
        std::string base;
        bool refused;
    };
    // Relative "." and ".." are refused. "...", ".Clip", "-x", a name under a missing folder and
    // bare "Clip" all pass.
    const Case cases[] = {
        {"/", true},
        {"//", true},
        {temp / "a/b/", true},
        {temp / "a/b/.", true},
        {temp / "a/b/..", true},
        {temp / "a/b/up", true},
        {temp / "a/b/self", true},
        {"..", true},
        {".", true},
        {temp / "a/b/Clip", false},
        {temp / "a/b/.Clip", false},
        {temp / "a/b/...", false},
        {temp / "a/b/-x", false},
        {temp / "a/b/away", false},
        {temp / "a/b/missing/Clip", false},
        {"Clip", false},
    };
    for (const Case& c : cases) {
        if (c.refused) {
            // Matching uses find, so any text may come before "as the name of the screen saver",
            // but the explanation and the path must follow it exactly.
            const std::string message = MessageOf([&] { pndw::CheckScreenSaverName(c.base); });
            EXPECT_NE(message.find("as the name of the screen saver.\n\t"
                                   "Its folder would be the output folder or a folder that holds it.\n\t"
                                   "Choose another output file name and retry the export.\n\tPath: " + c.base),
                      std::string::npos)
                << c.base << ": " << message;
        } else {
            EXPECT_NO_THROW(pndw::CheckScreenSaverName(c.base)) << c.base;
        }
    }
}

} // namespace
