#include "cocoa/Bundle.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace cocoa {
namespace {

std::string ExecutablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return "";
        }
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

Bundle Bundle::mainBundle() { return bundleForExecutablePath(ExecutablePath()); }

Bundle Bundle::bundleForAddress(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return mainBundle();
    }
    // A shared object is reported under the path it was loaded from; the
    // program itself under the name it was started with (argv[0]), which is a
    // path only when it holds a "/" (a relative one is taken from the current
    // folder). A bare name was found through PATH: ask /proc instead.
    const std::string name = info.dli_fname;
    if (name.find('/') == std::string::npos) {
        return mainBundle();
    }
    return bundleForExecutablePath(name);
}

Bundle Bundle::bundleForExecutablePath(const std::string& binaryPath) {
    Bundle bundle;
    bundle.executableURL_ = URL::fileURLWithPath(binaryPath);
    if (!bundle.executableURL_) {
        return bundle;
    }
    const URL folder = bundle.executableURL_.URLByDeletingLastPathComponent();
    const URL contents = folder.URLByDeletingLastPathComponent();
    if (folder.lastPathComponent() == "MacOS" && contents.lastPathComponent() == "Contents") {
        bundle.bundleURL_ = contents.URLByDeletingLastPathComponent();
        bundle.resourceURL_ = contents.URLByAppendingPathComponent("Resources", true);
    } else {
        bundle.bundleURL_ = folder;
        bundle.resourceURL_ = folder;
    }
    return bundle;
}

URL Bundle::URLForResource(const std::string& name, const std::string& extension) const {
    if (!resourceURL_ || name.empty()) {
        return URL();
    }
    const std::string fileName = extension.empty() ? name : name + "." + extension;
    URL candidate = resourceURL_.URLByAppendingPathComponent(fileName);
    struct stat info {};
    if (!candidate || stat(candidate.path().c_str(), &info) != 0) {
        return URL();
    }
    return URL::fileURLWithPath(candidate.path(), S_ISDIR(info.st_mode));
}

std::string Bundle::pathForResource(const std::string& name, const std::string& extension) const {
    return URLForResource(name, extension).path();
}

} // namespace cocoa
