#pragma once
// Bundles and their resources. A program or loadable module that lies in the
// macOS layout <bundle>/Contents/MacOS/<binary> has its resources in
// <bundle>/Contents/Resources; one that lies anywhere else has them beside
// itself (its bundle is then its folder).

#include "cocoa/URL.h"

#include <string>

namespace cocoa {

class Bundle {
public:
    // The running program's bundle.
    static Bundle mainBundle();
    // The bundle of the program or shared object that holds `address` (any
    // function or object of that module). Falls back to the main bundle when
    // the address belongs to no loaded module.
    static Bundle bundleForAddress(const void* address);
    // The bundle whose executable is the file at `binaryPath`.
    static Bundle bundleForExecutablePath(const std::string& binaryPath);

    URL bundleURL() const { return bundleURL_; }
    std::string bundlePath() const { return bundleURL_.path(); }
    URL resourceURL() const { return resourceURL_; }
    URL executableURL() const { return executableURL_; }

    // The resource "<name>.<extension>" (just "<name>" for an empty extension)
    // in the resource folder; nil when nothing is there.
    URL URLForResource(const std::string& name, const std::string& extension) const;
    // The same as a path; empty when nothing is there.
    std::string pathForResource(const std::string& name, const std::string& extension) const;

private:
    URL bundleURL_;
    URL resourceURL_;
    URL executableURL_;
};

} // namespace cocoa
