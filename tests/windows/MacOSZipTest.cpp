// The macOS package zip of the Windows build, function by function, through
// winprobe.exe under Wine: the error record's codes, stages and texts, the
// template copy (missing, unreadable, over an existing zip), the entries
// added in place and stored, and what a missing media file does.
#include "WindowsExport.h"

#include "../support/ToolRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace winplugin;
using testtools::Quote;
using testtools::ReadFile;
using testtools::Tool;
using testing::ElementsAre;
using testing::HasSubstr;

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

fs::path Work() {
    const fs::path dir = winetest::WorkDir() / "winplugin-zip";
    fs::create_directories(dir);
    return dir;
}

std::string Win(const fs::path& path) { return winetest::ToWindows(path); }

TEST(MacOSZip, EveryCodeHasItsText) {
    EXPECT_THAT(Probe({"texts"}), ElementsAre("-1\t", "0\tNo Error", "1\tCould not read template",
                                              "2\tcould not add file to zip", "3\tread error", "4\twrite error #1",
                                              "5\twrite error #2", "6\t"));
}

struct FailureText {
    const char* stage;
    const char* code;
    const char* systemError;
    std::string text;
};

TEST(MacOSZip, EachStageHasItsText) {
    const std::string add = "Error exporting macOS Screensaver. Couldn't add to the .zip file. Error #";
    const std::vector<FailureText> cases{
        {"1", "3", "2", "Error copying the macOS template.\n Error #:2\nNo such file or directory\nread error"},
        {"1", "4", "13", "Error copying the macOS template.\n Error #:13\nPermission denied\nwrite error #1"},
        {"2", "2", "0", add + "1 could not add file to zip"},
        {"3", "2", "0", add + "2 could not add file to zip"},
        {"4", "1", "0", add + "3 Could not read template"},
        {"5", "2", "0", add + "4 could not add file to zip"},
        {"0", "2", "0", "Unknown error exporting macOS Screensaver.could not add file to zip"},
        {"6", "9", "0", "Unknown error exporting macOS Screensaver."},
    };
    for (const FailureText& c : cases) {
        SCOPED_TRACE(std::string("stage ") + c.stage + " code " + c.code);
        EXPECT_EQ(Joined(Probe({"failure", c.stage, c.code, c.systemError})), c.text);
    }
}

TEST(MacOSZip, TheCopyReportsWhichSideFailedWithTheSystemsNumber) {
    const fs::path work = Work();
    const fs::path templateZip = TemplatesFolder() / "macOSTemplate.zip";
    // A missing template: code 3 with the error number for a missing file.
    EXPECT_THAT(Probe({"copy", Win(work / "missing.zip"), Win(work / "out.zip")}),
                ElementsAre("failed", "code 3", "system 2", "stage 0"));
    // A folder in place of the template cannot be read.
    EXPECT_THAT(Probe({"copy", Win(work), Win(work / "out.zip")}), ElementsAre("failed", "code 3", "system 13", "stage 0"));
    // The output cannot be made inside a folder that is not there.
    EXPECT_THAT(Probe({"copy", Win(templateZip), Win(work / "no-such-folder" / "out.zip")}),
                ElementsAre("failed", "code 4", "system 2", "stage 0"));
    // An output already there is replaced by the copy.
    testtools::WriteFile(work / "out.zip", std::string(100000, 'x'));
    EXPECT_THAT(Probe({"copy", Win(templateZip), Win(work / "out.zip")}), ElementsAre("done", "code 0", "system 0", "stage 0"));
    EXPECT_TRUE(ReadFile(work / "out.zip") == ReadFile(templateZip));
}

TEST(MacOSZip, EntriesAreAddedStoredAndRefusedWhereTheArchiveIsNone) {
    const fs::path work = Work();
    const fs::path zip = work / "entries.zip";
    fs::copy_file(TemplatesFolder() / "macOSTemplate.zip", zip, fs::copy_options::overwrite_existing);
    testtools::WriteFile(work / "media", "0123456789");
    EXPECT_THAT(Probe({"add-folder", Win(zip), ".secretData/Screen Saver/"}), ElementsAre("done", "code 0", "system 0", "stage 0"));
    EXPECT_THAT(Probe({"add-file", Win(zip), Win(work / "media"), ".secretData/Screen Saver/videoFile"}),
                ElementsAre("done", "code 0", "system 0", "stage 0"));
    EXPECT_EQ(Tool("unzip -p " + Quote(zip.string()) + " " + Quote(".secretData/Screen Saver/videoFile")), "0123456789");
    EXPECT_THAT(Tool("unzip -Z " + Quote(zip.string())), HasSubstr("stor 26"));
    EXPECT_THAT(Tool("unzip -Z " + Quote(zip.string())), testing::ContainsRegex("stor [^\n]* \\.secretData/Screen Saver/videoFile"));

    // A file that is no archive takes no entry: code 2.
    testtools::WriteFile(work / "not-a-zip.zip", "not a zip at all");
    EXPECT_THAT(Probe({"add-folder", Win(work / "not-a-zip.zip"), "x/"}), ElementsAre("failed", "code 2", "system 0", "stage 0"));
    EXPECT_THAT(Probe({"add-file", Win(work / "not-a-zip.zip"), Win(work / "media"), "x/videoFile"}),
                ElementsAre("failed", "code 2", "system 0", "stage 0"));
    // A media file that cannot be opened is no stage failure but an error
    // naming it.
    const std::string missing = Win(work / "no-such-media");
    EXPECT_THAT(Probe({"add-file", Win(zip), missing, "x/videoFile"}),
                ElementsAre("thrown: Could not modify macOSTemplate.zip file at path: " + missing));
}

TEST(MacOSZip, CreateStopsAtTheFirstFailedStageAndLeavesTheZip) {
    const fs::path work = Work();
    const std::string folder = Win(work) + "\\";
    testtools::WriteFile(work / "audio", "audio bytes");
    testtools::WriteFile(work / "video", "video bytes");
    // Neither medium: only the two folders are added.
    EXPECT_THAT(Probe({"create", Win(TemplatesFolder() / "macOSTemplate.zip"), folder, "Neither", Win(work / "audio"),
                       Win(work / "video"), "0", "0"}),
                ElementsAre("done", "code 0", "system 0", "stage 0"));
    const std::string listing = Tool("unzip -Z1 " + Quote((work / "Neither.zip").string()));
    EXPECT_THAT(listing, HasSubstr(".secretData/Neither/\n.secretData/Neither/.isAScreenSaver/\n"));
    EXPECT_THAT(listing, testing::Not(HasSubstr("audioFile")));
    EXPECT_THAT(listing, testing::Not(HasSubstr("videoFile")));
    // A missing template: stage 1, nothing made.
    EXPECT_THAT(Probe({"create", Win(work / "missing.zip"), folder, "Missing", Win(work / "audio"), Win(work / "video"),
                       "1", "1"}),
                ElementsAre("failed", "code 3", "system 2", "stage 1"));
    EXPECT_FALSE(fs::exists(work / "Missing.zip"));
    // A template that is no archive: copied, then stage 2 refuses it; the
    // copy stays as far as it got.
    testtools::WriteFile(work / "broken-template.zip", "not a zip at all");
    EXPECT_THAT(Probe({"create", Win(work / "broken-template.zip"), folder, "Broken", Win(work / "audio"),
                       Win(work / "video"), "1", "1"}),
                ElementsAre("failed", "code 2", "system 0", "stage 2"));
    EXPECT_EQ(ReadFile(work / "Broken.zip"), "not a zip at all");
    // A missing audio file is an error naming it, not a stage.
    const std::string missingAudio = Win(work / "no-audio");
    EXPECT_THAT(Probe({"create", Win(TemplatesFolder() / "macOSTemplate.zip"), folder, "NoAudio", missingAudio,
                       Win(work / "video"), "1", "1"}),
                ElementsAre("thrown: Could not modify macOSTemplate.zip file at path: " + missingAudio));
}

}  // namespace
