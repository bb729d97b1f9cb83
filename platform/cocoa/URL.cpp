/*
 * Builds and takes apart file URLs kept as a normalized absolute path plus a folder flag. Each
 * factory checks the text is UTF-8, makes it absolute from the working folder and collapses its
 * slashes with Normalize, so the accessors can work purely on positions of "/" in path_. A nil URL
 * (empty path_) passes through as nil or "". getResourceValue is the only call that touches the
 * file system, through lstat.
 */
#include "cocoa/URL.h"

#include "cocoa/Error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace cocoa {
namespace {

// Decodes each multi-byte sequence and rejects bad lead or continuation bytes, cut-off sequences,
// overlong forms, values past 0x10FFFF and surrogates. For example, "\xC0\x80" decodes to 0, which
// is below its min of 0x80, so it is rejected.
bool IsValidUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t min = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + extra and must be inside the string; a two-byte
        // lead as the final byte gives i + 1 == size and fails.
        if (i + extra >= text.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (cc & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// getcwd fails on a buffer that is too short, so the buffer doubles from 4096; once it has grown
// past 1 MiB, any further failure falls back to "/".
std::string CurrentFolder() {
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (buffer.size() > (1u << 20)) {
            return "/";
        }
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// Rebuilds an absolute path component by component, dropping empty ones, so
// that the result has exactly one "/" between components. "." and ".." are
// kept as written, as a file URL keeps them.
std::string Normalize(const std::string& path) {
    std::string result;
    std::size_t start = 0;
    // Using <= lets the text after the last "/" count as a segment. "/a//b/" splits into "", "a",
    // "", "b", "" and rebuilds as "/a/b".
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (end > start) {
            result += '/';
            result.append(path, start, end - start);
        }
        start = end + 1;
    }
    return result.empty() ? "/" : result;
}

} // namespace

URL URL::fileURLWithPath(const std::string& path) {
    // A trailing "/" on the given path marks the URL as a folder.
    return fileURLWithPath(path, !path.empty() && path.back() == '/');
}

URL URL::fileURLWithPath(const std::string& path, bool isDirectory) {
    if (path.empty() || !IsValidUtf8(path)) {
        return URL();
    }
    // When the working folder is "/" the join gives "//x"; Normalize collapses the doubled slash.
    const std::string absolute = path.front() == '/' ? path : CurrentFolder() + "/" + path;
    std::string normalized = Normalize(absolute);
    // Root is always a folder, whatever the flag says.
    return URL(std::move(normalized), isDirectory || normalized == "/");
}

std::string URL::path() const { return path_; }

std::string URL::absoluteString() const {
    if (isNil()) {
        return "";
    }
    // Letters, digits, "/" and "-_.~" pass through unchanged. Every other byte, including each
    // byte of a multi-byte character, becomes %XX in upper-case hex, so a space becomes %20.
    static const char* const hex = "0123456789ABCDEF";
    std::string result = "file://";
    for (const char ch : path_) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            result += ch;
        } else {
            result += '%';
            result += hex[c >> 4];
            result += hex[c & 0x0F];
        }
    }
    // Root already ends in "/", so it gets no second one.
    if (directory_ && path_ != "/") {
        result += '/';
    }
    return result;
}

std::string URL::lastPathComponent() const {
    if (isNil()) {
        return "";
    }
    if (path_ == "/") {
        return "/";
    }
    // path_ never ends in "/", so the last "/" is the separator before the name: "/a/b/Clip" gives
    // "Clip".
    return path_.substr(path_.rfind('/') + 1);
}

std::string URL::pathExtension() const {
    const std::string name = lastPathComponent();
    const std::size_t dot = name.rfind('.');
    // A dot at 0 means the name starts with it, so ".secretData" has no extension; "a." gives ""
    // through substr.
    if (dot == std::string::npos || dot == 0) {
        return "";
    }
    return name.substr(dot + 1);
}

URL URL::URLByDeletingLastPathComponent() const {
    if (isNil()) {
        return URL();
    }
    const std::size_t slash = path_.rfind('/');
    // A slash at 0 means a single component such as "/a", whose parent is root.
    if (path_ == "/" || slash == 0) {
        return URL("/", true);
    }
    return URL(path_.substr(0, slash), true);
}

URL URL::URLByAppendingPathComponent(const std::string& component) const {
    return URLByAppendingPathComponent(component, !component.empty() && component.back() == '/');
}

URL URL::URLByAppendingPathComponent(const std::string& component, bool isDirectory) const {
    if (isNil()) {
        return URL();
    }
    // An empty component returns this URL unchanged, while invalid UTF-8 gives nil.
    if (component.empty() || !IsValidUtf8(component)) {
        return component.empty() ? *this : URL();
    }
    // A leading "/" in the component is still appended, not taken as a new root: "/a" plus "/b/c/"
    // gives "/a/b/c".
    const std::string joined = Normalize(path_ + "/" + component);
    return URL(joined, isDirectory || joined == "/");
}

bool URL::getResourceValue(bool* value, const std::string& key, std::optional<Error>* error) const {
    struct stat info {};
    // lstat describes a symbolic link itself, so a link to a folder answers false. A nil URL, a
    // missing item and any other key all produce the same no-such-file error.
    if (key == "NSURLIsDirectoryKey" && !isNil() && lstat(path_.c_str(), &info) == 0) {
        if (value != nullptr) {
            *value = S_ISDIR(info.st_mode);
        }
        return true;
    }
    if (error != nullptr) {
        error->emplace(NSCocoaErrorDomain, NSFileReadNoSuchFileError,
                       Error::UserInfo{{NSFilePathErrorKey, path_},
                                       {NSLocalizedDescriptionKey, "The file \u201C" + lastPathComponent() +
                                                                       "\u201D couldn\u2019t be opened because there is no such file."}});
    }
    return false;
}

} // namespace cocoa
