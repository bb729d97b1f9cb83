// Programs started through the task and through the open tool get the
// standard streams and nothing else the starting process holds open: not a
// file opened without close-on-exec (as a library may open one), not a C
// stream, not a pipe. A browser started from an alert may run for hours; a
// descriptor it inherited would keep a deleted file's space in use as long.
#include "TempFolder.h"

#include "cocoa/Task.h"
#include "cocoa/Workspace.h"
#include "ui/Script.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using cocoa_test::TempFolder;
using namespace std::chrono_literals;

// Sets an environment variable for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The descriptor numbers the probe wrote down, waiting for its report.
std::vector<std::string> ProbedDescriptors(const std::string& report, std::string* listing) {
    for (int i = 0; i < 400 && !fs::exists(report); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    std::ifstream in(report);
    std::vector<std::string> numbers;
    for (std::string line; std::getline(in, line);) {
        *listing += line + "\n";
        numbers.push_back(line.substr(0, line.find(' ')));
    }
    return numbers;
}

struct Launcher {
    const char* name;
    std::function<bool()> start;  // starts the probe; false when it could not
};

TEST(ChildDescriptors, OnlyTheStandardStreamsReachAStartedProgram) {
    TempFolder temp;
    // Open in this process while the children start.
    const int plain = open((temp / "working.msi").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(plain, 0);
    std::FILE* stream = std::fopen((temp / "videoFile").c_str(), "w");
    ASSERT_NE(stream, nullptr);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);

    // The open tool is xdg-open from PATH: here the probe under that name.
    fs::create_directories(temp / "bin");
    fs::create_symlink(FDPROBE_PATH, temp / "bin/xdg-open");

    const Launcher launchers[] = {
        {"Task",
         [] {
             cocoa::Task task;
             task.setLaunchPath(FDPROBE_PATH);
             task.launch();
             task.waitUntilExit();
             return task.terminationStatus() == 0;
         }},
        {"OpenTool",
         [&temp] {
             const ScopedVariable path("PATH", temp / "bin");
             // Someone answers the dialogs: the open tool starts.
             const ui::script::ScopedScript script;
             return cocoa::Workspace::OpenURL("https://example.invalid/support");
         }},
    };
    for (const Launcher& launcher : launchers) {
        const std::string report = temp / (std::string(launcher.name) + ".txt");
        const ScopedVariable out("FDPROBE_OUT", report);
        ASSERT_TRUE(launcher.start()) << launcher.name;
        std::string listing;
        EXPECT_EQ(ProbedDescriptors(report, &listing), (std::vector<std::string>{"0", "1", "2"}))
            << launcher.name << ":\n" << listing;
    }

    close(pipeEnds[0]);
    close(pipeEnds[1]);
    std::fclose(stream);
    close(plain);
}

} // namespace
