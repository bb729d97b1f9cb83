// The hdiutil stand-in, run as the plug-in runs it: through a Task for
// "/usr/bin/hdiutil" in the output folder. Images are read back with isoinfo.
#include "TempFolder.h"

#include "cocoa/Task.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;
using cocoa::Task;
using cocoa_test::TempFolder;

// Returns everything the shell command writes to standard output, read in 4096-byte chunks until
// fread returns 0. The exit status is dropped by pclose. If popen fails, the result is empty, so
// checks on the output fail instead of crashing.
std::string Capture(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    std::array<char, 4096> buffer{};
    while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) {
        output.append(buffer.data(), n);
    }
    pclose(pipe);
    return output;
}

// The working folder is set so that the relative image name "Clip.dmg" lands in folder. Only a
// normal exit gives its status. An end by signal gives -1, which matches neither expected status
// (0 or 1), so a crash cannot pass as a success or as a usage error.
int RunHdiutil(const std::string& folder, const std::vector<std::string>& arguments) {
    Task task;
    task.setLaunchPath("/usr/bin/hdiutil");
    task.setArguments(arguments);
    task.setCurrentDirectoryPath(folder);
    task.launch();
    task.waitUntilExit();
    return task.terminationReason() == Task::TerminationReason::Exit ? task.terminationStatus() : -1;
}

// Builds a package under root with dot-named folders, empty folders and a file of known bytes, so
// the image listing can show that each of them survives.
void MakePackage(const std::string& root) {
    fs::create_directories(root + "/Hatchway.app/Contents");
    std::ofstream(root + "/Hatchway.app/Contents/Info.plist") << "plist";
    fs::create_directories(root + "/.secretData/Driftreel.saver/Contents");
    fs::create_directories(root + "/.secretData/Clip/.isAScreenSaver");
    std::ofstream(root + "/.secretData/Clip/videoFile") << "video bytes";
}

// Lists only the names directly in folder, with no recursion; the set makes iteration order
// irrelevant.
std::set<std::string> Tree(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::set<std::string> ListImage(const std::string& image) {
    // isoinfo -f prints one Rock Ridge path a line.
    std::set<std::string> entries;
    const std::string listing = Capture("isoinfo -R -f -i '" + image + "'");
    std::size_t start = 0;
    // Splits on newlines and skips empty lines through end > start. A last line without a newline
    // is still taken because end becomes the size: "a\n\nb" gives {a, b}.
    while (start < listing.size()) {
        std::size_t end = listing.find('\n', start);
        if (end == std::string::npos) {
            end = listing.size();
        }
        if (end > start) {
            entries.insert(listing.substr(start, end - start));
        }
        start = end + 1;
    }
    return entries;
}

// The volume id comes from -volname, and the image's root holds the source folder's contents, not
// the folder itself, with file bytes intact.
TEST(HdiutilStandIn, MakesAnImageNamedAfterTheVolumeWithTheFolderAsContent) {
    TempFolder temp;
    MakePackage(temp / "Clip");
    ASSERT_EQ(RunHdiutil(temp.path().string(),
                         {"create", "-fs", "HFS+", "-srcfolder", temp / "Clip", "-volname", "Clip", "Clip.dmg"}),
              0);
    const std::string image = temp / "Clip.dmg";
    ASSERT_TRUE(fs::exists(image));
    // The trailing newline in the search text makes this match the whole id, so an id such as
    // "Clip2" would not pass.
    EXPECT_NE(Capture("isoinfo -d -i '" + image + "'").find("Volume id: Clip\n"), std::string::npos);
    const std::set<std::string> expected = {
        "/Hatchway.app",
        "/Hatchway.app/Contents",
        "/Hatchway.app/Contents/Info.plist",
        "/.secretData",
        "/.secretData/Driftreel.saver",
        "/.secretData/Driftreel.saver/Contents",
        "/.secretData/Clip",
        "/.secretData/Clip/.isAScreenSaver",
        "/.secretData/Clip/videoFile",
    };
    EXPECT_EQ(ListImage(image), expected);
    // The -x option writes one file's bytes to standard output, so this compares the file's exact
    // content.
    EXPECT_EQ(Capture("isoinfo -R -i '" + image + "' -x /.secretData/Clip/videoFile"), "video bytes");
}

// The volume id as isoinfo reads it from the image.
std::string VolumeId(const std::string& image) {
    const std::string info = Capture("isoinfo -d -i '" + image + "'");
    const std::string label = "Volume id: ";
    const std::size_t start = info.find(label);
    if (start == std::string::npos) {
        return "<no volume id>";
    }
    const std::size_t from = start + label.size();
    // If no newline follows, find returns npos and substr takes everything up to the end of the
    // text.
    return info.substr(from, info.find('\n', from) - from);
}

// Each case gives a name and the id expected after cutting to 32 bytes without splitting a
// character. With two-byte characters, 2 + 30 = 32 bytes are kept and the last character would
// reach 34. A four-byte character after 30 bytes would reach 34, so it is dropped. Twenty-nine
// bytes plus one three-byte character is exactly 32 and stays whole.
TEST(HdiutilStandIn, CutsALongVolumeNameBeforeTheCharacterThatWouldCrossTheLimit) {
    struct Case {
        const char* what;
        std::string name;
        std::string volumeId;  // at most 32 bytes, whole characters only
    };
    std::string japanese;  // eleven characters of three bytes: 33 bytes
    for (int i = 0; i < 11; ++i) japanese += "\u65e5";
    // Thirty bytes are exactly ten whole three-byte characters; the eleventh would end at byte 33.
    const std::string tenJapanese = japanese.substr(0, 30);
    const Case cases[] = {
        {"short", "Clip", "Clip"},
        {"ASCII, 33 bytes", std::string(32, 'a') + "b", std::string(32, 'a')},
        {"three-byte characters", japanese, tenJapanese},
        {"two-byte characters, the limit between two", std::string("\u00e9") + std::string(30, 'e') + "\u00e9",
         std::string("\u00e9") + std::string(30, 'e')},
        {"a four-byte character across the limit", std::string(30, 'a') + "\U0001F600",
         std::string(30, 'a')},
        {"exactly 32 bytes", std::string(29, 'a') + "\u65e5", std::string(29, 'a') + "\u65e5"},
    };
    // Each case gets its own folder because an existing Clip.dmg makes the run fail, as the next
    // test shows.
    for (const Case& c : cases) {
        TempFolder temp;
        MakePackage(temp / "Clip");
        ASSERT_EQ(RunHdiutil(temp.path().string(),
                             {"create", "-fs", "HFS+", "-srcfolder", temp / "Clip", "-volname", c.name, "Clip.dmg"}),
                  0)
            << c.what;
        EXPECT_EQ(VolumeId(temp / "Clip.dmg"), c.volumeId) << c.what;
    }
}

// The run must exit 1 and leave the earlier file's bytes untouched.
TEST(HdiutilStandIn, RefusesToOverwriteAnExistingImage) {
    TempFolder temp;
    MakePackage(temp / "Clip");
    std::ofstream(temp / "Clip.dmg") << "earlier image";
    EXPECT_EQ(RunHdiutil(temp.path().string(),
                         {"create", "-fs", "HFS+", "-srcfolder", temp / "Clip", "-volname", "Clip", "Clip.dmg"}),
              1);
    std::ifstream in(temp / "Clip.dmg");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier image");
}

TEST(HdiutilStandIn, AStoppedRunEndsByTheSignalAndLeavesNoPartialImage) {
    TempFolder temp;
    MakePackage(temp / "Clip");
    // A large sparse file keeps the image maker busy for a while.
    std::filesystem::resize_file(temp / "Clip/.secretData/Clip/videoFile", 3ull << 30);
    Task task;
    task.setLaunchPath("/usr/bin/hdiutil");
    task.setArguments({"create", "-fs", "HFS+", "-srcfolder", temp / "Clip", "-volname", "Clip", "Clip.dmg"});
    task.setCurrentDirectoryPath(temp.path().string());
    task.launch();
    // The 300 ms pause lets the run begin writing before SIGTERM arrives; a run that finished
    // sooner would fail the reason check.
    usleep(300 * 1000);
    task.terminate();
    task.waitUntilExit();
    EXPECT_EQ(task.terminationReason(), Task::TerminationReason::UncaughtSignal);
    EXPECT_EQ(task.terminationStatus(), SIGTERM);
    // The stopped run must remove its partly written image, not just leave it incomplete.
    EXPECT_FALSE(fs::exists(temp / "Clip.dmg"));
    // Nothing of the image maker is left running or behind.
    EXPECT_EQ(Tree(temp.path()), (std::set<std::string>{"Clip"}));
}

// Each list must exit 1: no arguments, an unsupported verb, no image name, no source, a missing
// source, an unsupported file system, or an unknown option.
TEST(HdiutilStandIn, UsageErrorsFail) {
    TempFolder temp;
    MakePackage(temp / "Clip");
    const std::string src = temp / "Clip";
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"attach", "Clip.dmg"},
        {"create", "-fs", "HFS+", "-srcfolder", src, "-volname", "Clip"},            // no image
        {"create", "-fs", "HFS+", "-volname", "Clip", "Clip.dmg"},                   // no source
        {"create", "-fs", "HFS+", "-srcfolder", temp / "missing", "-volname", "Clip", "Clip.dmg"},
        {"create", "-fs", "FAT32", "-srcfolder", src, "-volname", "Clip", "Clip.dmg"},
        {"create", "-bogus", "-srcfolder", src, "Clip.dmg"},
    };
    for (const auto& arguments : bad) {
        // The failure message shows only the first argument, so the empty list shows an empty
        // message.
        EXPECT_EQ(RunHdiutil(temp.path().string(), arguments), 1) << (arguments.empty() ? "" : arguments[0]);
    }
    // No failing run may leave an image behind.
    EXPECT_FALSE(fs::exists(temp / "Clip.dmg"));
}

} // namespace
