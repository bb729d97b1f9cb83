#include "ScreenSaverMode.h"

#include <stdexcept>

namespace pndw_videoplayer {

ScreenSaverMode ParseScreenSaverMode(int argc, const std::vector<std::wstring>& argv) {
    if (argc < 2 || argv.size() < 2) {
        return ScreenSaverMode::None;
    }
    const std::wstring start = argv[1].substr(0, 2);
    if (start == L"/s") {
        return ScreenSaverMode::Run;
    }
    if (start == L"/c") {
        return ScreenSaverMode::Configure;
    }
    if (start == L"/p") {
        return ScreenSaverMode::Preview;
    }
    return ScreenSaverMode::None;
}

namespace {

wchar_t FoldAscii(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

} // namespace

// Written out rather than run through std::wregex: the library's matcher
// recurses once per character and a long path (up to 32767 characters) could
// exhaust the stack. The results are those of the search:
// - the tail after the extension holds no '.', so the extension's dot is the
//   last dot of the path;
// - the leftmost match starts at the last backslash before that dot (or at
//   the start of the path), and group 1 runs from after it to the dot.
std::wstring ScreenSaverNameFromPath(const std::wstring& path) {
    const std::size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos || path.size() - dot < 4) {
        throw std::runtime_error("no filename found");
    }
    std::wstring extension = path.substr(dot + 1, 3);
    for (wchar_t& c : extension) {
        c = FoldAscii(c);
    }
    if (extension != L"scr" && extension != L"exe") {
        throw std::runtime_error("no filename found");
    }
    for (std::size_t i = dot + 4; i < path.size(); ++i) {
        switch (FoldAscii(path[i])) {
        case L'(': case L')': case L'.': case L's': case L'c': case L'r':
            throw std::runtime_error("no filename found");
        default:
            break;
        }
    }
    const std::size_t backslash = dot == 0 ? std::wstring::npos : path.rfind(L'\\', dot - 1);
    const std::size_t start = backslash == std::wstring::npos ? 0 : backslash + 1;
    return path.substr(start, dot - start);
}

} // namespace pndw_videoplayer
