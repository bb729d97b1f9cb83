// The Windows binaries the build makes (the engine's own tests cover the
// engine): each is a PE image of its tree's machine and kind, and imports
// nothing but Windows' own DLLs (and SDL2.dll, which the installers ship
// beside the engine), so no MinGW runtime DLL is needed on a Windows machine.
// The bundle's SDL2 resources are the two trees' SDL2.dll.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../support/ToolRunner.h"

namespace fs = std::filesystem;
using testtools::Quote;
using testtools::ReadFile;
using testtools::Tool;

namespace {

constexpr std::uint16_t kAmd64 = 0x8664;
constexpr std::uint16_t kI386 = 0x014c;

struct PeHeader {
    std::uint16_t machine = 0;
    std::uint16_t magic = 0;  // 0x10b PE32, 0x20b PE32+
    bool dll = false;
};

std::uint32_t Le(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b.at(at + i));
    return v;
}

// Reads the COFF header the way the Windows loader finds it: "MZ", the PE
// offset at 0x3c, "PE\0\0", machine, characteristics, optional-header magic.
::testing::AssertionResult ReadPe(const fs::path& path, PeHeader& pe) {
    const std::string b = ReadFile(path);
    if (b.size() < 0x40 || b.compare(0, 2, "MZ") != 0) return ::testing::AssertionFailure() << path << ": no MZ header";
    const std::uint32_t at = Le(b, 0x3c, 4);
    if (b.size() < std::size_t{at} + 26 || b.compare(at, 4, std::string("PE\0\0", 4)) != 0) {
        return ::testing::AssertionFailure() << path << ": no PE signature";
    }
    pe.machine = static_cast<std::uint16_t>(Le(b, at + 4, 2));
    pe.dll = (Le(b, at + 22, 2) & 0x2000) != 0;
    pe.magic = static_cast<std::uint16_t>(Le(b, at + 24, 2));
    return ::testing::AssertionSuccess();
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The DLLs a PE image imports, as the MinGW objdump lists them.
std::set<std::string> Imports(const fs::path& path, bool x64) {
    const std::string objdump = x64 ? "x86_64-w64-mingw32-objdump" : "i686-w64-mingw32-objdump";
    std::istringstream lines(Tool(objdump + " -p " + Quote(path.string())));
    std::set<std::string> names;
    const std::string key = "DLL Name: ";
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(key);
        if (at != std::string::npos) names.insert(Lower(line.substr(at + key.size())));
    }
    return names;
}

// DLLs every Windows installation has.
const std::set<std::string> kSystemDlls = {
    "kernel32.dll", "user32.dll",   "gdi32.dll",    "msvcrt.dll",  "advapi32.dll", "shell32.dll",
    "ole32.dll",    "oleaut32.dll", "imm32.dll",    "version.dll", "setupapi.dll", "winmm.dll",
    "comdlg32.dll", "comctl32.dll", "shlwapi.dll",  "dwmapi.dll",  "uxtheme.dll",  "ws2_32.dll",
    "msi.dll",      "bcrypt.dll",   "cfgmgr32.dll", "hid.dll",     "dinput8.dll",  "xinput1_4.dll",
};

struct Binary {
    const char* what;
    fs::path path;
    bool x64;
    bool dll;
    bool mayImportSdl;
};

const std::string kWin64 = GLARVEX_WIN64_DIR;
const std::string kWin32 = GLARVEX_WIN32_DIR;
const std::string kResources = GLARVEX_BUNDLE_RESOURCES;

const std::vector<Binary> kBinaries = {
    {"SDL2.dll of the x86_64 tree", kWin64 + "/SDL2.dll", true, true, false},
    {"SDL2.dll of the i686 tree", kWin32 + "/SDL2.dll", false, true, false},
    {"library check of the x86_64 tree", kWin64 + "/tests/wintrees/libcheck.exe", true, false, true},
    {"library check of the i686 tree", kWin32 + "/tests/wintrees/libcheck.exe", false, false, true},
    {"Windows build of the plug-in", kWin64 + "/windows/ScreenSaver.prm", true, true, false},
    {"stand-in editor for Windows", kWin64 + "/tools/exporthost/exporthost.exe", true, false, false},
    {"Windows plug-in", kWin64 + "/windows/ScreenSaver.prm", true, true, false},
    {"Windows stand-in editor", kWin64 + "/tools/exporthost/exporthost.exe", true, false, false},
    {"Windows test driver", kWin64 + "/tests/wine/driver/wintestdriver.exe", true, false, false},
    {"bundle resource sdl64", kResources + "/sdl64.txt", true, true, false},
    {"bundle resource sdl32", kResources + "/sdl32.txt", false, true, false},
};

TEST(WindowsBinaries, PeImagesOfTheirTreesMachineAndKind) {
    for (const Binary& b : kBinaries) {
        SCOPED_TRACE(b.what);
        PeHeader pe;
        ASSERT_TRUE(ReadPe(b.path, pe));
        EXPECT_EQ(pe.machine, b.x64 ? kAmd64 : kI386);
        EXPECT_EQ(pe.magic, b.x64 ? 0x20b : 0x10b);
        EXPECT_EQ(pe.dll, b.dll);
    }
}

TEST(WindowsBinaries, ImportOnlyWindowsDllsAndSdl2) {
    for (const Binary& b : kBinaries) {
        SCOPED_TRACE(b.what);
        const std::set<std::string> imports = Imports(b.path, b.x64);
        EXPECT_TRUE(imports.count("kernel32.dll"));
        for (const std::string& dll : imports) {
            const bool allowed = kSystemDlls.count(dll) || (b.mayImportSdl && dll == "sdl2.dll");
            EXPECT_TRUE(allowed) << "imports " << dll;
        }
    }
}

// What `file` says, the way a person checking the bundle would look.
TEST(WindowsBinaries, BundleSdlResourcesAreTheTreesDlls) {
    const struct {
        const char* resource;
        std::string dll;
        const char* fileSays;
    } cases[] = {
        {"sdl64.txt", kWin64 + "/SDL2.dll", "^PE32\\+ executable \\(DLL\\) .*x86-64"},
        {"sdl32.txt", kWin32 + "/SDL2.dll", "^PE32 executable \\(DLL\\) .*Intel 80386"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resource);
        const fs::path resource = kResources + "/" + c.resource;
        EXPECT_THAT(Tool("file -b " + Quote(resource.string())), ::testing::ContainsRegex(c.fileSays));
        EXPECT_TRUE(ReadFile(resource) == ReadFile(c.dll)) << "differs from " << c.dll;
    }
}

// The editor finds an exporter by its one export; nothing else of the
// plug-in's code is visible from outside the DLL.
TEST(WindowsBinaries, ThePlugInExportsOnlyItsEntry) {
    const fs::path prm = kWin64 + "/windows/ScreenSaver.prm";
    EXPECT_THAT(Tool("file -b " + Quote(prm.string())), ::testing::ContainsRegex("^PE32\\+ executable \\(DLL\\) .*x86-64"));
    std::istringstream lines(Tool("x86_64-w64-mingw32-objdump -p " + Quote(prm.string())));
    std::vector<std::string> exported;
    bool inNames = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("[Ordinal/Name Pointer] Table") != std::string::npos) {
            inNames = true;
            continue;
        }
        if (inNames) {
            const auto close = line.find("] ");
            if (line.find('[') == std::string::npos || close == std::string::npos) break;
            exported.push_back(line.substr(close + 2));
        }
    }
    EXPECT_THAT(exported, ::testing::ElementsAre("xSDKExport"));
}

}  // namespace
