#pragma once

// Running the built Hatchway as a person would start it, without a display:
// its window and alerts answer from a script file and write down what they
// showed; "/usr/bin/open" (xdg-open here) hands the saver bundle to a recorder
// named by BROWSER; the two Applications folders are relocated into the
// test's folder. Shared by the flow tests and the package test.

#include "ToolRunner.h"
#include "ui/Script.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace hatchway_test {

namespace fs = std::filesystem;
using testtools::Quote;

// Where one run keeps its script, record, recorder and Applications folders.
struct RunFolders {
    explicit RunFolders(const fs::path& root)
        : root(root), script(root / "answers.txt"), record(root / "shown.txt"), opened(root / "opened.txt"),
          browser(root / "browser.sh"), userApplications(root / "home/Applications"),
          localApplications(root / "system/Applications")
    {
        fs::create_directories(root / "home");
        fs::create_directories(root / "system");
        testtools::WriteFile(browser, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " + Quote(opened.string()) + "\n");
        fs::permissions(browser, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    }

    fs::path root, script, record, opened, browser, userApplications, localApplications;
};

struct RunResult {
    int status = -1;       // the wait status
    std::string output;    // standard output
    std::string errors;    // standard error
    std::vector<ui::script::Shown> shown;
    std::string opened;    // what the open tool was given, one line each
};

// Runs `program` with the answers (one script line each). `asUser`, when not
// empty, is the setpriv prefix that runs it as another user.
inline RunResult RunHatchway(const std::string& program, const RunFolders& folders,
                             const std::vector<std::string>& answers, const std::string& asUser = {},
                             bool scripted = true)
{
    std::string lines;
    for (const auto& answer : answers)
        lines += answer + "\n";
    testtools::WriteFile(folders.script, lines);
    testtools::WriteFile(folders.record, "");
    std::error_code ignored;
    fs::remove(folders.opened, ignored);
    // Another user writes the record and takes answers from the script.
    fs::permissions(folders.script, fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec & ~fs::perms::others_exec);
    fs::permissions(folders.record, fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec & ~fs::perms::others_exec);

    const fs::path out = folders.root / "stdout.txt";
    const fs::path err = folders.root / "stderr.txt";
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION"
                          " -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID";
    if (scripted) {
        command += " GLARVEX_UI_SCRIPT=" + Quote(folders.script.string());
        command += " GLARVEX_UI_RECORD=" + Quote(folders.record.string());
    } else {
        command += " -u GLARVEX_UI_SCRIPT -u GLARVEX_UI_RECORD";
    }
    command += " BROWSER=" + Quote(folders.browser.string());
    command += " HOME=" + Quote((folders.root / "home").string());
    command += " GLARVEX_USER_APPLICATIONS=" + Quote(folders.userApplications.string());
    command += " GLARVEX_LOCAL_APPLICATIONS=" + Quote(folders.localApplications.string());
    command += " " + asUser + " " + Quote(program) + " >" + Quote(out.string()) + " 2>" + Quote(err.string());

    RunResult result;
    result.status = std::system(command.c_str());
    result.output = testtools::ReadFile(out);
    result.errors = testtools::ReadFile(err);
    result.shown = ui::script::ReadRecordFile(folders.record.string());
    result.opened = testtools::ReadFile(folders.opened);
    return result;
}

inline bool QuitNormally(const RunResult& result)
{
    return result.status != -1 && WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0;
}

enum class Layout { Normal, NoSecretData, EmptySecretData, OnlySaverBundle, NoSaverBundle };

// The package folder of an export named `name`, as the plug-in lays it out:
// name/Hatchway.app, name/.secretData/{Driftreel.saver, name/{videoFile,
// audioFile, .isAScreenSaver/}}. Answers the item a person drags.
inline fs::path MakePackage(const fs::path& folder, const std::string& name, Layout layout)
{
    const fs::path package = folder / name;
    fs::create_directories(package / "Hatchway.app/Contents/MacOS");
    testtools::WriteFile(package / "Hatchway.app/Contents/Info.plist", "plist");
    const fs::path secret = package / ".secretData";
    if (layout == Layout::NoSecretData)
        return package / "Hatchway.app";
    fs::create_directories(secret);
    if (layout != Layout::NoSaverBundle && layout != Layout::EmptySecretData) {
        fs::create_directories(secret / "Driftreel.saver/Contents");
        testtools::WriteFile(secret / "Driftreel.saver/Contents/Info.plist", "saver of " + name);
    }
    if (layout == Layout::Normal || layout == Layout::NoSaverBundle) {
        fs::create_directories(secret / name / ".isAScreenSaver");
        std::string video = "DKIF";
        for (int i = 0; i < 3000; ++i)
            video += static_cast<char>((i * 7 + name.size()) & 0xFF);
        testtools::WriteFile(secret / name / "videoFile", video);
        testtools::WriteFile(secret / name / "audioFile", "OggS audio of " + name);
    }
    return package / "Hatchway.app";
}

// The same tree under both folders, every file byte for byte.
inline void ExpectSameTree(const fs::path& expected, const fs::path& actual)
{
    ASSERT_TRUE(fs::is_directory(actual)) << actual;
    std::vector<std::string> want, got;
    for (const auto& entry : fs::recursive_directory_iterator(expected))
        want.push_back(fs::relative(entry.path(), expected).string() + (entry.is_directory() ? "/" : ""));
    for (const auto& entry : fs::recursive_directory_iterator(actual))
        got.push_back(fs::relative(entry.path(), actual).string() + (entry.is_directory() ? "/" : ""));
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want) << actual;
    for (const auto& name : want) {
        if (name.back() != '/') {
            EXPECT_EQ(testtools::ReadFile(actual / name), testtools::ReadFile(expected / name)) << name;
        }
    }
}

} // namespace hatchway_test
