// Exports as the stand-in editor's command line runs them, each a process of
// its own, one of them killed half-way (kill -9, as by a crash or a power
// cut): it cannot clean up after itself. The next export of the same name to
// the same folder removes what it left, while an export of that name running
// at the same time keeps every file of its own, and a link named like a
// leftover stays, as does what it points to.
#include "../support/ToolRunner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace testtools;

const std::string kPlugin = GLARVEX_BINARY_DIR "/ScreenSaverMac.bundle/Contents/MacOS/ScreenSaverMac";

// Every entry under `folder`, relative, sorted; links are not followed. An
// export may add and remove files meanwhile: what vanishes is skipped.
std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().lexically_relative(folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The entries whose name (at any depth) starts with a dot.
std::vector<std::string> Hidden(const std::vector<std::string>& names) {
    std::vector<std::string> hidden;
    for (const std::string& name : names) {
        if (name[0] == '.' || name.find("/.") != std::string::npos) hidden.push_back(name);
    }
    return hidden;
}

class InterruptedExport : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("interrupted-" + std::to_string(getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        out = dir / "out";
        fs::create_directories(out);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("GLARVEX_UI_RECORD", (dir / "dialogs.txt").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("GLARVEX_UI_RECORD");
        unsetenv("GLARVEX_UI_SCRIPT");
        if (!HasFailure()) fs::remove_all(dir);
    }

    // Starts `exporthost export` to out/Clip.screensaver with these settings.
    pid_t Start(const std::vector<std::string>& settings, const std::string& sample) {
        std::vector<std::string> args = {EXPORTHOST_PATH, "export", "--plugin", kPlugin, "--output",
                                         (out / "Clip.screensaver").string(), "--sample", sample};
        for (const std::string& setting : settings) {
            args.push_back("--set");
            args.push_back(setting);
        }
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir / "stderr.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        pid_t pid = -1;
        posix_spawn(&pid, EXPORTHOST_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    static int ExitCode(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir, out;
};

const std::vector<std::string> kEveryOutput = {"MAC_OUTPUT_CHBOX=1", "INS_M_OUT_MODE=0", "WIN_OUTPUT_CHBOX=1",
                                               "WIN_OUTPUT_SCR_CHBOX=1", "REG_SHELP_CHBOX=0", "en_US=1"};
const std::vector<std::string> kRawScrOnly = {"MAC_OUTPUT_CHBOX=0", "WIN_OUTPUT_CHBOX=0",
                                              "WIN_OUTPUT_SCR_CHBOX=1"};

TEST_F(InterruptedExport, TheNextExportOfTheNameRemovesWhatAKilledOneLeft) {
    // A long export, killed while its video renders: the installer is being
    // built and the encoder writes into the package.
    const pid_t killed = Start(kEveryOutput, "640x480@25:600");
    ASSERT_GT(killed, 0);
    const fs::path video = out / "Clip/.secretData/Clip/videoFile";
    std::error_code error;
    for (int i = 0; i < 2400 && !(fs::exists(video) && fs::file_size(video, error) > 0); ++i) usleep(50 * 1000);
    ASSERT_TRUE(fs::exists(video)) << ReadFile(dir / "stderr.txt");

    // Another export of the same name, raw .scr files only, while the first
    // runs: it ends well and the first one's files are all still there.
    const auto running = Hidden(Listing(out));
    ASSERT_FALSE(running.empty());
    EXPECT_EQ(ExitCode(Start(kRawScrOnly, "64x48@25:1")), 0) << ReadFile(dir / "stderr.txt");
    for (const std::string& name : running) {
        EXPECT_TRUE(fs::exists(fs::symlink_status(out / name))) << name;
    }
    ASSERT_EQ(waitpid(killed, nullptr, WNOHANG), 0) << "the first export ended before it could be killed";

    kill(killed, SIGKILL);
    waitpid(killed, nullptr, 0);
    const auto left = Hidden(Listing(out));
    ASSERT_FALSE(left.empty());

    // A link named like what an export leaves, to the user's data.
    fs::create_directories(dir / "users");
    WriteFile(dir / "users/lock", "Clip");
    WriteFile(dir / "users/thesis.txt", "the user's");
    fs::create_symlink(dir / "users", out / ".screensaver-export-Lnk001");

    // The next export of the name: the package folder the killed one left is
    // replaced at the prompt, and nothing it left stays.
    WriteFile(dir / "answers.txt", "button:Replace\n");
    setenv("GLARVEX_UI_SCRIPT", (dir / "answers.txt").c_str(), 1);
    EXPECT_EQ(ExitCode(Start(kEveryOutput, "64x48@25:1")), 0) << ReadFile(dir / "stderr.txt");
    EXPECT_EQ(Listing(out), (std::vector<std::string>{".screensaver-export-Lnk001", "Clip.msi", "Clip.zip",
                                                      "Clip_32_bit.scr", "Clip_64_bit.scr"}))
        << "left by the killed export:\n" << [&left] {
               std::string text;
               for (const std::string& name : left) text += name + "\n";
               return text;
           }();
    EXPECT_TRUE(fs::is_symlink(out / ".screensaver-export-Lnk001"));
    EXPECT_EQ(ReadFile(dir / "users/thesis.txt"), "the user's");
    EXPECT_EQ(ReadFile(dir / "users/lock"), "Clip");
}

} // namespace
