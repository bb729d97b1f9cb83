#pragma once
// File URLs as the macOS build uses them: made from a path, taken apart by
// path components, turned back into a file-system path. A default-constructed
// URL is "nil": every operation on it answers nil or an empty string, as a
// message to nil does.

#include <optional>
#include <string>

namespace cocoa {

class Error;

class URL {
public:
    URL() = default;

    // A file URL for `path`. A relative path is taken from the current working
    // folder. An empty path, or one that is not valid UTF-8, gives nil.
    static URL fileURLWithPath(const std::string& path);
    // The same, with the URL marked as a folder (its string ends in "/").
    static URL fileURLWithPath(const std::string& path, bool isDirectory);

    bool isNil() const { return path_.empty(); }
    explicit operator bool() const { return !isNil(); }

    // The file-system path: absolute, no trailing "/" (except for "/" itself).
    std::string path() const;
    // Same as path(); the name the file manager and the tasks use.
    std::string fileSystemRepresentation() const { return path(); }
    // "file://" + the percent-encoded path, with a trailing "/" for a folder.
    std::string absoluteString() const;
    bool hasDirectoryPath() const { return directory_; }

    // The last component: "Clip" for /a/b/Clip and /a/b/Clip/, "/" for "/".
    std::string lastPathComponent() const;
    // What follows the last "." of the last component ("saver" for
    // /a/Driftreel.saver); empty without one, and for a name whose only "."
    // leads it (".secretData").
    std::string pathExtension() const;
    // The folder that holds this URL, as a folder URL (/a/b/ for /a/b/Clip).
    URL URLByDeletingLastPathComponent() const;
    // This URL with one more component; `component` may carry "/" (each part
    // is appended in turn) and an empty one changes nothing.
    URL URLByAppendingPathComponent(const std::string& component) const;
    URL URLByAppendingPathComponent(const std::string& component, bool isDirectory) const;

    // The resource value NSURLIsDirectoryKey ("NSURLIsDirectoryKey") of the
    // item itself (a link is not a folder), read now. False, with an
    // NSCocoaErrorDomain error (260) when given, when nothing is there, and
    // for any other key.
    bool getResourceValue(bool* value, const std::string& key, std::optional<Error>* error) const;

    friend bool operator==(const URL&, const URL&) = default;

private:
    URL(std::string normalizedPath, bool isDirectory)
        : path_(std::move(normalizedPath)), directory_(isDirectory) {}

    // Absolute, single "/" between components, no trailing "/" except root.
    std::string path_;
    bool directory_ = false;
};

} // namespace cocoa
