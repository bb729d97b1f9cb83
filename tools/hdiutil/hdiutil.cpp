// hdiutil, as far as the macOS build uses it:
//
//   hdiutil create -fs HFS+ -srcfolder <folder> -volname <name> <image>
//
// makes <image> (relative to the working folder) holding the contents of
// <folder> as the volume's content, named <name>. This machine has no HFS+
// tools, so the image is an ISO 9660 + HFS hybrid made by genisoimage, with
// Rock Ridge and Joliet names so hidden folders (".secretData") and symbolic
// links survive as written.
//
// As hdiutil does, it refuses to overwrite: an existing <image> fails with
// "create failed - File exists" and exit status 1; every other failure exits
// with status 1 as well. An image that was not finished (the image maker
// failed, or this process was told to stop with SIGTERM, SIGINT or SIGHUP) is
// removed; a stopped run passes the stop on to the image maker and then ends
// by the same signal.
//
// Started by a program that asked for this process to be killed when it ends
// (the export's task does), it takes the end of that program as a stop
// instead, so that no partial image stays behind it. The image maker is
// killed when this process ends, however it ends.

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "hdiutil: %s\n", message.c_str());
    return 1;
}

// Volume names: ISO 9660 allows 32 bytes, HFS 27. The name is UTF-8 and is
// cut before the character that would cross the limit, never inside one: a
// cut character would leave a volume name that is not valid text.
std::string Truncated(const std::string& name, std::size_t limit) {
    if (name.size() <= limit) {
        return name;
    }
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) {
        --end;
    }
    return name.substr(0, end);
}

} // namespace

int main(int argc, char** argv) {
    // Ending with the starter: as a stop (SIGTERM), handled below, in place
    // of the kill asked for. The kill stays in force until the stop is asked
    // for, so the starter's end is never missed.
    int deathSignal = 0;
    if (prctl(PR_GET_PDEATHSIG, &deathSignal) == 0 && deathSignal == SIGKILL) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] != "create") {
        return Fail("only \"create\" is supported");
    }
    std::string srcFolder;
    std::string volumeName;
    std::string fileSystem;
    std::string image;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "-srcfolder" && hasValue) {
            srcFolder = args[++i];
        } else if (a == "-volname" && hasValue) {
            volumeName = args[++i];
        } else if (a == "-fs" && hasValue) {
            fileSystem = args[++i];
        } else if (!a.empty() && a[0] == '-') {
            return Fail("create: unsupported option " + a);
        } else if (image.empty()) {
            image = a;
        } else {
            return Fail("create: more than one image path given");
        }
    }
    if (image.empty()) {
        return Fail("create: no image path given");
    }
    if (srcFolder.empty()) {
        return Fail("create: -srcfolder is required");
    }
    if (!fileSystem.empty() && fileSystem != "HFS+") {
        return Fail("create: unsupported file system " + fileSystem);
    }
    struct stat info {};
    if (stat(srcFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return Fail("create: " + srcFolder + ": No such file or directory");
    }
    if (volumeName.empty()) {
        const auto slash = srcFolder.find_last_not_of('/');
        const std::string trimmed = srcFolder.substr(0, slash + 1);
        volumeName = trimmed.substr(trimmed.rfind('/') + 1);
    }
    if (lstat(image.c_str(), &info) == 0) {
        return Fail("create failed - File exists");
    }

    const std::string isoName = Truncated(volumeName, 32);
    const std::string hfsName = Truncated(volumeName, 27);
    std::vector<std::string> command = {
        "genisoimage", "-quiet", "-r", "-J", "-joliet-long", "-hfs",
        "-V", isoName, "-hfs-volid", hfsName, "-o", image, srcFolder,
    };
    std::vector<char*> execArgs;
    for (auto& part : command) {
        execArgs.push_back(part.data());
    }
    execArgs.push_back(nullptr);

    // Block the stop signals until the image maker runs and this process
    // waits for it; then a stop is passed on to it, and the partial image is
    // removed as hdiutil removes an image it did not finish.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &stopSignals, &previous);

    const pid_t self = getpid();
    const pid_t maker = fork();
    if (maker < 0) {
        return Fail(std::string("create failed - ") + std::strerror(errno));
    }
    if (maker == 0) {
        // The image maker never outlives this process: killed with it, so
        // that nothing goes on writing the image after a kill -9. Ended
        // already, it would have nobody to remove its partial image.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != self) {
            _exit(127);
        }
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        execvp(execArgs[0], execArgs.data());
        std::fprintf(stderr, "hdiutil: create failed - cannot run genisoimage: %s\n", std::strerror(errno));
        _exit(127);
    }

    int stopSignal = 0;
    int status = 0;
    for (;;) {
        // Wait for either the image maker's end or a stop signal.
        siginfo_t info{};
        timespec step{0, 50 * 1000 * 1000};
        const int signal = sigtimedwait(&stopSignals, &info, &step);
        if (signal > 0 && stopSignal == 0) {
            stopSignal = signal;
            kill(maker, SIGTERM);
            // A stopped image maker acts on the stop only once it runs again.
            kill(maker, SIGCONT);
        }
        const pid_t done = waitpid(maker, &status, WNOHANG);
        if (done == maker) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            return Fail(std::string("create failed - ") + std::strerror(errno));
        }
    }

    const bool made = stopSignal == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!made) {
        unlink(image.c_str());
    }
    if (stopSignal != 0) {
        // End the way a stopped process ends, so the caller sees the signal.
        signal(stopSignal, SIG_DFL);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        raise(stopSignal);
        return 128 + stopSignal;
    }
    if (WIFSIGNALED(status)) {
        return Fail("create failed - image maker ended by signal " + std::to_string(WTERMSIG(status)));
    }
    return WEXITSTATUS(status) == 0 ? 0 : Fail("create failed - image maker exit status " +
                                                    std::to_string(WEXITSTATUS(status)));
}
