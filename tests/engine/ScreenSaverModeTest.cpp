/*
 * Checks how a screen saver's command line selects its mode, and how a display name is cut out of
 * the saver's path. The parser cases pass whole argument vectors, with the program's path first,
 * and compare the resulting mode. The name cases hold ScreenSaverNameFromPath to a table and also
 * to a std::regex oracle, so the table itself is checked against the expression. CodeName turns
 * the one expected failure into an empty optional, so both answers can be compared directly. A
 * brute-force test then compares code and oracle over every short path built from a small
 * alphabet.
 */
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScreenSaverMode.h"

namespace {

using pndw_videoplayer::ParseScreenSaverMode;
using pndw_videoplayer::ScreenSaverMode;
using pndw_videoplayer::ScreenSaverNameFromPath;

TEST(ParseScreenSaverMode, CommandLines) {
    struct Case {
        std::vector<std::wstring> argv;
        ScreenSaverMode mode;
    };
    // Every case uses this path as argv[0]. It contains a space, so the program's path is not
    // plain text.
    const std::wstring self = L"C:\\Windows\\System32\\Ocean Waves.scr";
    // The cases show that only lowercase switches count. /c and /p may carry a suffix, and /p may
    // also take a separate argument. Only the second entry decides the mode, so "-s", a leading
    // space, an empty string or an unknown switch in front of /s all give None.
    const Case cases[] = {
        {{self}, ScreenSaverMode::None},
        {{self, L"/s"}, ScreenSaverMode::Run},
        {{self, L"/S"}, ScreenSaverMode::None},
        {{self, L"/c"}, ScreenSaverMode::Configure},
        {{self, L"/c:1234"}, ScreenSaverMode::Configure},
        {{self, L"/C:1234"}, ScreenSaverMode::None},
        {{self, L"/p"}, ScreenSaverMode::Preview},
        {{self, L"/p", L"123"}, ScreenSaverMode::Preview},
        {{self, L"/p123"}, ScreenSaverMode::Preview},
        {{self, L"-s"}, ScreenSaverMode::None},
        {{self, L"/"}, ScreenSaverMode::None},
        {{self, L""}, ScreenSaverMode::None},
        {{self, L" /s"}, ScreenSaverMode::None},
        {{self, L"/x", L"/s"}, ScreenSaverMode::None},
    };
    for (const Case& c : cases) {
        // The second argument is narrowed to char one element at a time. This is enough for the
        // trace because every argument here is ASCII.
        SCOPED_TRACE(testing::Message() << c.argv.size() << " arguments, second "
                                        << (c.argv.size() > 1 ? std::string(c.argv[1].begin(), c.argv[1].end()) : "-"));
        EXPECT_EQ(ParseScreenSaverMode(static_cast<int>(c.argv.size()), c.argv), c.mode);
    }
    // No arguments at all (not even the program's path).
    EXPECT_EQ(ParseScreenSaverMode(0, {}), ScreenSaverMode::None);
}

// What the search with the expression itself gives, as the oracle for short
// paths: group 1 of the first match, or nothing.
std::optional<std::wstring> RegexName(const std::wstring& path) {
    // Group 1 is the run of non-backslash characters before ".scr" or ".exe". The bracket after it
    // is a character class that excludes each of ( . s c r ) on its own, so ".scrx" and ".scr "
    // still match while ".scrs" and ".scr(" do not. icase lets "OCEAN.SCR" match. Only the
    // backslash separates folders, so forward slashes stay inside the name.
    static const std::wregex expression(L"(?:\\\\)?([^\\\\]*?)\\.(?:scr|exe)[^(\\.scr)]*$",
                                        std::regex::ECMAScript | std::regex::icase);
    std::wsmatch match;
    if (!std::regex_search(path, match, expression)) {
        return std::nullopt;
    }
    // regex_search takes the leftmost match, and the lazy group grows only as far as it must. For
    // "C:\Ocean.scr.exe", the ".scr" attempt fails on the '.' that follows it, so the group
    // extends to "Ocean.scr".
    return match[1].str();
}

std::optional<std::wstring> CodeName(const std::wstring& path) {
    // Only std::runtime_error is caught. Any other exception escapes and fails the test.
    try {
        return ScreenSaverNameFromPath(path);
    } catch (const std::runtime_error& error) {
        // The message is checked so that an unrelated runtime_error is not taken for "no name
        // found".
        EXPECT_STREQ(error.what(), "no filename found");
        return std::nullopt;
    }
}

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        // Characters outside ASCII become '?', so traces for the umlaut and CJK paths stay
        // printable.
        out += c < 128 ? static_cast<char>(c) : '?';
    }
    return out;
}

TEST(ScreenSaverNameFromPath, NamesFromPaths) {
    struct Case {
        std::wstring path;
        std::optional<std::wstring> name; // none: "no filename found"
    };
    const Case cases[] = {
        {L"C:\\Windows\\System32\\Ocean Waves.scr", L"Ocean Waves"},
        {L"C:\\Windows\\System32\\my.exe.scr", L"my.exe"},
        {L"C:\\Windows\\System32\\engine.exe", L"engine"},
        {L"C:\\Windows\\System32\\OCEAN.SCR", L"OCEAN"},
        {L"C:\\Windows\\System32\\Ocean.ScR", L"Ocean"},
        {L"Ocean.scr", L"Ocean"},
        {L".scr", L""},
        {L"C:\\dir\\.scr", L""},
        {L"C:\\PROGRA~1\\OCEANW~1.SCR", L"OCEANW~1"},
        {L"C:\\dir.v2\\Ocean (1).scr", L"Ocean (1)"},
        {L"C:\\Sch\u00f6n\\Gr\u00fc\u00dfe \u6d77.scr", L"Gr\u00fc\u00dfe \u6d77"},
        {L"C:/forward/slashes.scr", L"C:/forward/slashes"},
        // After the extension only characters other than ().scr may follow.
        {L"C:\\Ocean.scrx", L"Ocean"},
        {L"C:\\Ocean.scr ", L"Ocean"},
        {L"C:\\Ocean.exe\\x", L"Ocean"},
        {L"C:\\Ocean.scrs", std::nullopt},
        {L"C:\\Ocean.scr(", std::nullopt},
        {L"C:\\Ocean.scr.txt", std::nullopt},
        {L"C:\\Ocean.scr\\bar", std::nullopt},
        {L"C:\\Ocean", std::nullopt},
        {L"C:\\Ocean.", std::nullopt},
        {L"C:\\Ocean.sc", std::nullopt},
        {L"C:\\Ocean.txt", std::nullopt},
        {L"C:\\Ocean.com", std::nullopt},
        {L"", std::nullopt},
        {L"\\", std::nullopt},
        {L"C:\\Ocean.scr.exe", L"Ocean.scr"},
        {L"C:\\a.b\\c", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        EXPECT_EQ(CodeName(c.path), c.name);
        // The second expectation checks the table itself against the oracle, not the code.
        EXPECT_EQ(RegexName(c.path), c.name) << "the table disagrees with the expression";
    }
}

// Every path over a small alphabet of the characters that matter, up to four
// characters long: the code and the expression agree.
TEST(ScreenSaverNameFromPath, AgreesWithTheExpressionOnEveryShortPath) {
    // The alphabet mixes the separator, the dot, both cases of extension letters, a letter outside
    // the excluded class and '(' from inside it. This exercises both icase and the trailing class.
    const std::wstring alphabet = L"\\.sScrexE(a";
    std::vector<std::wstring> paths{L""};
    std::size_t checked = 0;
    // The stems number 11 + 121 + 1331 + 14641 = 16104, and each is tried in four forms, giving
    // 64416 paths.
    for (int length = 1; length <= 4; ++length) {
        std::vector<std::wstring> longer;
        for (const std::wstring& path : paths) {
            for (wchar_t c : alphabet) {
                longer.push_back(path + c);
            }
        }
        paths = std::move(longer);
        for (const std::wstring& stem : paths) {
            // The four forms are the bare stem, the stem with ".scr", the stem inside a folder
            // with an uppercase ".EXE", and the stem with text after the extension.
            for (const std::wstring& path : {stem, stem + L".scr", L"x\\" + stem + L".EXE", stem + L".scr" + stem}) {
                // ASSERT stops at the first disagreement instead of reporting thousands of them.
                ASSERT_EQ(CodeName(path), RegexName(path)) << Narrow(path);
                ++checked;
            }
        }
    }
    // This guards against the loops quietly producing far fewer paths than intended.
    EXPECT_GT(checked, 50000u);
}

TEST(ScreenSaverNameFromPath, LongestPathsAreFine) {
    // The path starts with the extended-length prefix and grows by 11-character components until
    // it passes 32000 characters, before the file name is added.
    std::wstring path = L"\\\\?\\C:";
    while (path.size() < 32000) {
        path += L"\\abcdefghij";
    }
    EXPECT_EQ(ScreenSaverNameFromPath(path + L"\\Ocean.scr"), L"Ocean");
    EXPECT_EQ(CodeName(path + L"\\Ocean.txt"), std::nullopt);
}

} // namespace
