#include "TempFolder.h"

#include "cocoa/FileManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using cocoa::Error;
using cocoa::FileManager;
using cocoa::URL;
using cocoa_test::TempFolder;

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What each case puts at the target before creating it.
enum class Before { Nothing, Folder, File, NoParent, FileAsParent };

struct CreateCase {
    const char* name;
    Before before;
    bool intermediates;
    bool ok;
    long code;  // when !ok
};

class CreateDirectory : public ::testing::TestWithParam<CreateCase> {};

TEST_P(CreateDirectory, AnswersAsThePlatformDoes) {
    const CreateCase& c = GetParam();
    TempFolder temp;
    std::string target = temp / "Clip";
    switch (c.before) {
    case Before::Nothing:
        break;
    case Before::Folder:
        fs::create_directory(target);
        WriteFile(target + "/keep", "old");
        break;
    case Before::File:
        WriteFile(target, "old");
        break;
    case Before::NoParent:
        target = temp / "a/b/Clip";
        break;
    case Before::FileAsParent:
        WriteFile(temp / "a", "file");
        target = temp / "a/Clip";
        break;
    }
    std::optional<Error> error;
    const bool ok = FileManager::defaultManager().createDirectoryAtURL(URL::fileURLWithPath(target), c.intermediates, &error);
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
        EXPECT_FALSE(error.has_value());
        EXPECT_TRUE(fs::is_directory(target));
    } else {
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->domain(), cocoa::NSCocoaErrorDomain);
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(error->userInfo().at(cocoa::NSFilePathErrorKey), target);
        EXPECT_NE(error->localizedDescription()->find("Clip"), std::string::npos);
        // File system errors carry neither a reason nor a suggestion.
        EXPECT_FALSE(error->localizedFailureReason().has_value());
        EXPECT_FALSE(error->localizedRecoverySuggestion().has_value());
    }
    // Whatever was there stays as it was.
    if (c.before == Before::Folder) {
        EXPECT_EQ(ReadFile(target + "/keep"), "old");
    }
    if (c.before == Before::File) {
        EXPECT_EQ(ReadFile(target), "old");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CreateDirectory,
    ::testing::Values(CreateCase{"NewFolder", Before::Nothing, false, true, 0},
                      CreateCase{"NewFolderWithIntermediates", Before::Nothing, true, true, 0},
                      CreateCase{"ExistingFolder", Before::Folder, false, false, 516},
                      CreateCase{"ExistingFolderWithIntermediates", Before::Folder, true, true, 0},
                      CreateCase{"ExistingFile", Before::File, false, false, 516},
                      CreateCase{"ExistingFileWithIntermediates", Before::File, true, false, 516},
                      CreateCase{"MissingParent", Before::NoParent, false, false, 4},
                      CreateCase{"MissingParentWithIntermediates", Before::NoParent, true, true, 0},
                      CreateCase{"FileAsParent", Before::FileAsParent, false, false, 4},
                      CreateCase{"FileAsParentWithIntermediates", Before::FileAsParent, true, false, 516}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileManager, NoPermissionAnswers513) {
    TempFolder temp;
    std::string target;
    if (geteuid() == 0) {
        // Permission bits do not stop root; sysfs refuses new folders to anyone.
        if (!fs::is_directory("/sys/kernel")) {
            GTEST_SKIP() << "no sysfs to refuse root";
        }
        target = "/sys/kernel/cocoa-test-folder";
    } else {
        fs::create_directory(temp / "locked");
        chmod((temp / "locked").c_str(), 0555);
        target = temp / "locked/Clip";
    }
    std::optional<Error> error;
    EXPECT_FALSE(FileManager::defaultManager().createDirectoryAtPath(target, false, &error));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code(), cocoa::NSFileWriteNoPermissionError);
    EXPECT_EQ(error->domain(), cocoa::NSCocoaErrorDomain);
}

TEST(FileManager, CopiesAFolderTreeKeepingLinksAndHiddenItems) {
    TempFolder temp;
    const std::string app = temp / "Hatchway.app";
    fs::create_directories(app + "/Contents/MacOS");
    WriteFile(app + "/Contents/Info.plist", "plist");
    WriteFile(app + "/Contents/MacOS/Hatchway", "binary");
    chmod((app + "/Contents/MacOS/Hatchway").c_str(), 0755);
    WriteFile(app + "/.hidden", "h");
    fs::create_directory(app + "/Empty");
    fs::create_symlink("Contents/Info.plist", app + "/link");

    fs::create_directory(temp / "Clip");
    const URL destination = URL::fileURLWithPath(temp / "Clip").URLByAppendingPathComponent("Hatchway.app");
    std::optional<Error> error;
    ASSERT_TRUE(FileManager::defaultManager().copyItemAtURL(URL::fileURLWithPath(app), destination, &error));
    const std::string copy = destination.path();
    EXPECT_EQ(ReadFile(copy + "/Contents/Info.plist"), "plist");
    EXPECT_EQ(ReadFile(copy + "/.hidden"), "h");
    EXPECT_TRUE(fs::is_directory(copy + "/Empty"));
    EXPECT_TRUE(fs::is_symlink(copy + "/link"));
    EXPECT_EQ(fs::read_symlink(copy + "/link"), "Contents/Info.plist");
    EXPECT_EQ(fs::status(copy + "/Contents/MacOS/Hatchway").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    // The source is untouched.
    EXPECT_EQ(ReadFile(app + "/Contents/MacOS/Hatchway"), "binary");
}

// Bundle resources may be installed read-only; their copies keep the mode
// and still receive their contents.
TEST(FileManager, CopiesAReadOnlyFolderWithItsContentsAndMode) {
    TempFolder temp;
    const std::string saver = temp / "Driftreel.saver";
    fs::create_directories(saver + "/Contents");
    WriteFile(saver + "/Contents/Info.plist", "plist");
    chmod((saver + "/Contents").c_str(), 0555);
    chmod(saver.c_str(), 0555);

    const URL destination = URL::fileURLWithPath(temp / "copy.saver");
    std::optional<Error> error;
    const bool copied = FileManager::defaultManager().copyItemAtURL(URL::fileURLWithPath(saver), destination, &error);
    chmod(saver.c_str(), 0755);
    chmod((saver + "/Contents").c_str(), 0755);
    ASSERT_TRUE(copied);
    const std::string copy = destination.path();
    EXPECT_EQ(ReadFile(copy + "/Contents/Info.plist"), "plist");
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, static_cast<fs::perms>(0555));
    EXPECT_EQ(fs::status(copy + "/Contents").permissions() & fs::perms::all, static_cast<fs::perms>(0555));
    chmod((copy + "/Contents").c_str(), 0755);
    chmod(copy.c_str(), 0755);
}

TEST(FileManager, CopyFailures) {
    TempFolder temp;
    WriteFile(temp / "source", "new");
    WriteFile(temp / "existing", "old");
    auto& fm = FileManager::defaultManager();

    std::optional<Error> error;
    EXPECT_FALSE(fm.copyItemAtPath(temp / "source", temp / "existing", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), cocoa::NSFileWriteFileExistsError);
    EXPECT_EQ(ReadFile(temp / "existing"), "old");

    error.reset();
    EXPECT_FALSE(fm.copyItemAtPath(temp / "missing", temp / "target", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), cocoa::NSFileReadNoSuchFileError);
    EXPECT_FALSE(fs::exists(temp / "target"));

    error.reset();
    EXPECT_FALSE(fm.copyItemAtPath(temp / "source", temp / "no/such/folder/target", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), cocoa::NSFileNoSuchFileError);

    // A failing call without an error record just answers false.
    EXPECT_FALSE(fm.copyItemAtPath(temp / "missing", temp / "target", nullptr));
}

// A move is a rename: the whole tree arrives, and it never lands on an item
// that is already there, which stays as it was.
TEST(FileManager, MovesWithoutEverReplacing) {
    TempFolder temp;
    fs::create_directories(temp / "Clip/.isAScreenSaver");
    WriteFile(temp / "Clip/videoFile", "v");
    fs::create_symlink("videoFile", temp / "Clip/link");
    WriteFile(temp / "taken", "someone else's");
    auto& fm = FileManager::defaultManager();

    std::optional<Error> error;
    EXPECT_FALSE(fm.moveItemAtPath(temp / "Clip", temp / "taken", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), cocoa::NSFileWriteFileExistsError);
    EXPECT_EQ(ReadFile(temp / "taken"), "someone else's");
    EXPECT_EQ(ReadFile(temp / "Clip/videoFile"), "v");

    error.reset();
    EXPECT_TRUE(
        fm.moveItemAtURL(URL::fileURLWithPath(temp / "Clip"), URL::fileURLWithPath(temp / ".Clip.aside"), &error));
    EXPECT_FALSE(error);
    EXPECT_FALSE(fs::exists(temp / "Clip"));
    EXPECT_EQ(ReadFile(temp / ".Clip.aside/videoFile"), "v");
    EXPECT_TRUE(fs::is_directory(temp / ".Clip.aside/.isAScreenSaver"));
    EXPECT_EQ(fs::read_symlink(temp / ".Clip.aside/link"), "videoFile");

    EXPECT_FALSE(fm.moveItemAtPath(temp / "Clip", temp / "elsewhere", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), cocoa::NSFileNoSuchFileError);
    EXPECT_FALSE(fs::exists(temp / "elsewhere"));
    EXPECT_FALSE(fm.moveItemAtPath(temp / ".Clip.aside", temp / "no/such/folder/Clip", nullptr));
    EXPECT_TRUE(fs::exists(temp / ".Clip.aside/videoFile"));
}

TEST(FileManager, RemovesTreesAndLinksButNotLinkTargets) {
    TempFolder temp;
    fs::create_directories(temp / "Clip/.secretData/Clip/.isAScreenSaver");
    WriteFile(temp / "Clip/.secretData/Clip/videoFile", "v");
    WriteFile(temp / "outside", "keep");
    fs::create_symlink(temp / "outside", temp / "Clip/link");
    auto& fm = FileManager::defaultManager();

    std::optional<Error> error;
    EXPECT_TRUE(fm.removeItemAtURL(URL::fileURLWithPath(temp / "Clip"), &error));
    EXPECT_FALSE(error);
    EXPECT_FALSE(fs::exists(temp / "Clip"));
    EXPECT_EQ(ReadFile(temp / "outside"), "keep");

    EXPECT_FALSE(fm.removeItemAtURL(URL::fileURLWithPath(temp / "Clip"), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), cocoa::NSFileNoSuchFileError);
    EXPECT_FALSE(fm.removeItemAtURL(URL(), &error));
}

TEST(FileManager, FileExists) {
    TempFolder temp;
    WriteFile(temp / "file", "x");
    auto& fm = FileManager::defaultManager();
    bool isDirectory = true;
    EXPECT_TRUE(fm.fileExistsAtPath(temp / "file", &isDirectory));
    EXPECT_FALSE(isDirectory);
    EXPECT_TRUE(fm.fileExistsAtPath(temp.path().string(), &isDirectory));
    EXPECT_TRUE(isDirectory);
    EXPECT_FALSE(fm.fileExistsAtPath(temp / "missing"));
    EXPECT_FALSE(fm.fileExistsAtPath(""));
}

// Listing a folder: every entry but "." and "..", hidden ones included,
// sorted by name; folders come back as folder URLs, and the directory flag
// describes the entry itself (a link to a folder is no folder).
TEST(FileManager, ListsAFolderWithHiddenEntriesAndDirectoryFlags) {
    TempFolder temp;
    const std::string folder = temp / ".secretData";
    fs::create_directories(folder + "/Clip/.isAScreenSaver");
    fs::create_directories(folder + "/Driftreel.saver");
    WriteFile(folder + "/.DS_Store", "x");
    WriteFile(folder + "/a file", "x");
    fs::create_directory_symlink(folder + "/Clip", folder + "/Link");
    fs::create_symlink(folder + "/missing", folder + "/Dangling");

    std::optional<Error> error;
    const auto listing = FileManager::defaultManager().contentsOfDirectoryAtURL(
        URL::fileURLWithPath(folder), {cocoa::NSURLIsDirectoryKey}, 0, &error);
    ASSERT_TRUE(listing.has_value());
    EXPECT_FALSE(error.has_value());
    std::vector<std::string> seen;
    for (const URL& entry : *listing) {
        bool isDirectory = false;
        EXPECT_TRUE(entry.getResourceValue(&isDirectory, cocoa::NSURLIsDirectoryKey, nullptr)) << entry.path();
        EXPECT_EQ(entry.hasDirectoryPath(), isDirectory) << entry.path();
        EXPECT_EQ(entry.URLByDeletingLastPathComponent().path(), folder);
        seen.push_back(entry.lastPathComponent() + (isDirectory ? "/" : ""));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{".DS_Store", "Clip/", "Dangling", "Driftreel.saver/", "Link",
                                              "a file"}));

    // An entry that has gone since the listing has no directory flag.
    fs::remove_all(folder + "/Clip");
    std::optional<Error> gone;
    bool isDirectory = true;
    EXPECT_FALSE((*listing)[1].getResourceValue(&isDirectory, cocoa::NSURLIsDirectoryKey, &gone));
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(gone->code(), cocoa::NSFileReadNoSuchFileError);
}

TEST(FileManager, ListingFailures) {
    TempFolder temp;
    WriteFile(temp / "file", "x");
    fs::create_directory(temp / "empty");
    struct Case {
        std::string path;
        bool ok;
        long code;
        std::string description;
    };
    const Case cases[] = {
        {temp / "empty", true, 0, ""},
        {temp / "missing/.secretData", false, cocoa::NSFileReadNoSuchFileError,
         "The folder \u201C.secretData\u201D doesn\u2019t exist."},
        {temp / "file", false, cocoa::NSFileReadUnknownError, "The folder \u201Cfile\u201D couldn\u2019t be opened."},
    };
    for (const Case& c : cases) {
        std::optional<Error> error;
        const auto listing = FileManager::defaultManager().contentsOfDirectoryAtURL(URL::fileURLWithPath(c.path),
                                                                                    {}, 0, &error);
        EXPECT_EQ(listing.has_value(), c.ok) << c.path;
        if (c.ok) {
            EXPECT_TRUE(listing->empty());
            continue;
        }
        ASSERT_TRUE(error.has_value()) << c.path;
        EXPECT_EQ(error->domain(), cocoa::NSCocoaErrorDomain);
        EXPECT_EQ(error->code(), c.code) << c.path;
        EXPECT_EQ(error->localizedDescription(), c.description);
        EXPECT_EQ(error->userInfo().at(cocoa::NSFilePathErrorKey), c.path);
        EXPECT_FALSE(error->localizedFailureReason().has_value());
    }
}

// The Applications folder of each domain, moved by its variable.
TEST(FileManager, ApplicationsFolders) {
    struct Variables {
        const char* home;
        const char* user;
        const char* local;
    };
    struct Case {
        Variables variables;
        unsigned long domains;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{"/home/ann", nullptr, nullptr}, cocoa::NSUserDomainMask, {"/home/ann/Applications"}},
        {{"/home/ann", nullptr, nullptr}, cocoa::NSLocalDomainMask, {"/Applications"}},
        {{"/home/ann", nullptr, nullptr},
         cocoa::NSUserDomainMask | cocoa::NSLocalDomainMask,
         {"/home/ann/Applications", "/Applications"}},
        {{"/home/ann", "/tmp/t/home/Applications", "/tmp/t/Applications"},
         cocoa::NSUserDomainMask,
         {"/tmp/t/home/Applications"}},
        {{"/home/ann", "/tmp/t/home/Applications", "/tmp/t/Applications"},
         cocoa::NSLocalDomainMask,
         {"/tmp/t/Applications"}},
        {{"/home/ann", nullptr, nullptr}, 0, {}},
    };
    auto set = [](const char* name, const char* value) {
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    };
    const char* savedHome = std::getenv("HOME");
    const std::string home = savedHome != nullptr ? savedHome : "";
    for (const Case& c : cases) {
        set("HOME", c.variables.home);
        set("GLARVEX_USER_APPLICATIONS", c.variables.user);
        set("GLARVEX_LOCAL_APPLICATIONS", c.variables.local);
        std::vector<std::string> paths;
        for (const URL& url : FileManager::defaultManager().URLsForDirectory(cocoa::NSApplicationDirectory, c.domains)) {
            EXPECT_TRUE(url.hasDirectoryPath());
            paths.push_back(url.path());
        }
        EXPECT_EQ(paths, c.expected);
    }
    EXPECT_TRUE(FileManager::defaultManager()
                    .URLsForDirectory(static_cast<cocoa::NSSearchPathDirectory>(9), cocoa::NSUserDomainMask)
                    .empty());
    set("HOME", savedHome != nullptr ? home.c_str() : nullptr);
    unsetenv("GLARVEX_USER_APPLICATIONS");
    unsetenv("GLARVEX_LOCAL_APPLICATIONS");
}

} // namespace
