// The cache of cross-built libraries as the Windows trees find it: a library
// counts only when its prefix carries the stamp of the current recipe, and
// pkg-config pointed at the prefixes finds every library there.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../support/ToolRunner.h"

namespace fs = std::filesystem;
using testtools::Quote;
using testtools::Shell;
using testtools::ShellResult;
using testtools::WriteFile;
using testing::HasSubstr;

namespace {

// The script under test, taken from the source tree rather than from any installed copy.
const std::string kWindeps = std::string(GLARVEX_SOURCE_DIR) + "/scripts/windeps.sh";

fs::path Cache() {
    // An empty GLARVEX_CACHE counts as unset and falls back to HOME.
    if (const char* c = std::getenv("GLARVEX_CACHE"); c && *c) return c;
    return fs::path(std::getenv("HOME")) / ".cache/glarvex";
}

ShellResult Prefixes(const std::string& arch, const fs::path& cache) {
    // The cache goes in through the environment, as a build would set it; the status and the
    // combined output come back.
    return Shell("GLARVEX_CACHE=" + Quote(cache.string()) + " " + Quote(kWindeps) + " --prefixes " + Quote(arch));
}

// Trailing newlines are stripped first so the last path is clean; "a;b\n" gives {a, b}, and empty
// text gives no parts.
std::vector<fs::path> Split(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::vector<fs::path> parts;
    std::istringstream in(text);
    for (std::string p; std::getline(in, p, ';');) parts.push_back(p);
    return parts;
}

class WindepsCache : public testing::TestWithParam<const char*> {};

TEST_P(WindepsCache, PrefixesAreCompleteAndPkgConfigFindsEveryLibraryThere) {
    const std::string arch = GetParam();
    const ShellResult r = Prefixes(arch, Cache());
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<fs::path> prefixes = Split(r.output);
    // One prefix for each of the seven pkg-config modules checked below.
    ASSERT_EQ(prefixes.size(), 7u) << r.output;
    std::string libdir;
    for (const fs::path& p : prefixes) {
        EXPECT_EQ(p.parent_path(), Cache() / "mingw" / arch);
        EXPECT_TRUE(fs::is_regular_file(p / ".complete")) << p;
        // Joined with ':' to form a pkg-config search path.
        libdir += (libdir.empty() ? "" : ":") + (p / "lib/pkgconfig").string();
    }
    for (const char* module : {"sdl2", "vpx", "opus", "ogg", "opusfile", "libzip", "zlib"}) {
        SCOPED_TRACE(module);
        // PKG_CONFIG_LIBDIR replaces the default search, and the empty PKG_CONFIG_PATH adds
        // nothing, so only the cache's own files can answer.
        const ShellResult pc = Shell("PKG_CONFIG_LIBDIR=" + Quote(libdir) +
                                     " PKG_CONFIG_PATH= pkg-config --static --variable=prefix " + module);
        ASSERT_EQ(pc.status, 0) << pc.output;
        EXPECT_THAT(pc.output, testing::StartsWith((Cache() / "mingw" / arch).string() + "/"));
    }
    // The DLL and its import library; the others static only.
    const auto with = [&](const std::string& name) {
        for (const fs::path& p : prefixes)
            if (p.filename().string().rfind(name + "-", 0) == 0) return p;
        return fs::path();
    };
    EXPECT_TRUE(fs::is_regular_file(with("libsdl2") / "bin/SDL2.dll"));
    EXPECT_TRUE(fs::is_regular_file(with("libsdl2") / "lib/libSDL2.dll.a"));
    for (const auto& [pkg, lib] : {std::pair{"libvpx", "libvpx"}, {"opus", "libopus"}, {"libogg", "libogg"},
                                   {"opusfile", "libopusfile"}, {"libzip", "libzip"}, {"zlib", "libz"}}) {
        EXPECT_TRUE(fs::is_regular_file(with(pkg) / "lib" / (std::string(lib) + ".a"))) << pkg;
        // The libraries other than SDL2 must have no import library, so they can only link
        // statically.
        EXPECT_FALSE(fs::exists(with(pkg) / "lib" / (std::string(lib) + ".dll.a"))) << pkg;
    }
}

INSTANTIATE_TEST_SUITE_P(Arches, WindepsCache, testing::Values("x86_64", "i686"));

// A copy of the real cache, spoiled one way per case: the prefixes are
// refused, naming the library, until it is built again.
TEST(WindepsCacheCopy, HalfBuiltOrOutdatedLibrariesDoNotCount) {
    const ShellResult real = Prefixes("x86_64", Cache());
    ASSERT_EQ(real.status, 0) << real.output;
    const std::vector<fs::path> prefixes = Split(real.output);
    // The process id keeps concurrent runs apart.
    const fs::path temp = fs::temp_directory_path() / ("windeps-test-" + std::to_string(::getpid()));
    const fs::path arch = temp / "mingw/x86_64";

    const struct {
        const char* what;
        void (*spoil)(const fs::path& prefix);
    } cases[] = {
        {"intact", [](const fs::path&) {}},
        {"no stamp (stopped half-way)", [](const fs::path& p) { fs::remove(p / ".complete"); }},
        {"stamp of another recipe", [](const fs::path& p) { WriteFile(p / ".complete", "0123456789abcdef\n"); }},
        {"no prefix", [](const fs::path& p) { fs::remove_all(p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(temp);
        fs::create_directories(arch);
        // A fresh copy for each case, so no case's damage carries into the next.
        for (const fs::path& p : prefixes) fs::copy(p, arch / p.filename(), fs::copy_options::recursive);
        // The third prefix is the one damaged in every case.
        const fs::path spoiled = arch / prefixes.at(2).filename();
        c.spoil(spoiled);
        const ShellResult r = Prefixes("x86_64", temp);
        if (std::string(c.what) == "intact") {
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_THAT(r.output, HasSubstr(spoiled.string()));
        } else {
            EXPECT_NE(r.status, 0) << r.output;
            const std::string name = spoiled.filename().string();
            // The package is the folder name up to its first '-', as the script names it.
            EXPECT_THAT(r.output, HasSubstr(name.substr(0, name.find('-')) + " for x86_64 is not built yet"));
        }
    }
    fs::remove_all(temp);
}

TEST(WindepsCacheCopy, UnknownArchitectureIsRefused) {
    // Each is empty, unknown, or more than one architecture.
    for (const char* arch : {"", "arm64", "x86_64;i686", "x86_64 i686", "-x"}) {
        SCOPED_TRACE(arch);
        const ShellResult r = Prefixes(arch, Cache());
        EXPECT_NE(r.status, 0);
        EXPECT_THAT(r.output, HasSubstr("--prefixes needs one of: x86_64 i686"));
    }
}

// Its paths go into pkg-config files and compiler flags: a cache folder they
// would split is refused before anything is made in it.
TEST(WindepsCacheCopy, CacheFolderThatFlagsWouldSplitIsRefused) {
    const fs::path base = fs::temp_directory_path() / ("windeps-test-" + std::to_string(::getpid()));
    for (const char* name : {"with blank", "with\ttab", "with;semicolon"}) {
        SCOPED_TRACE(name);
        const fs::path cache = base / name;
        // Checked both with no arguments and with --prefixes; in both the folder must not be
        // created.
        for (const std::string& args : {std::string(), std::string(" --prefixes x86_64")}) {
            const ShellResult r =
                Shell("GLARVEX_CACHE=" + Quote(cache.string()) + " " + Quote(kWindeps) + args);
            EXPECT_NE(r.status, 0) << r.output;
            EXPECT_THAT(r.output, HasSubstr("the cache folder must not contain blanks or ';'"));
            EXPECT_FALSE(fs::exists(cache));
        }
    }
}

}  // namespace
