/*
 * Tests cocoa::URL values built from file paths: the normalized path, last component, parent,
 * appended components, extension, and the percent-escaped file URL string. A parameterized suite
 * traces one set of expectations over several inputs. Separate tests cover nil URLs from empty or
 * non-UTF-8 paths, relative paths resolved from the current folder, appending, and extensions.
 */
#include "cocoa/URL.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

using cocoa::URL;

// Expected values: the normalized path, its last component, the parent's path, and the file URL
// string.
struct PathCase {
    std::string input;
    std::string path;
    std::string last;
    std::string parent;
    std::string absolute;
};

class UrlFromPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(UrlFromPath, TakesThePathApartByComponents) {
    const PathCase& c = GetParam();
    const URL url = URL::fileURLWithPath(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url.path(), c.path);
    EXPECT_EQ(url.fileSystemRepresentation(), c.path);
    EXPECT_EQ(url.lastPathComponent(), c.last);
    EXPECT_EQ(url.URLByDeletingLastPathComponent().path(), c.parent);
    // The parent always reports a directory path, even when the input is "/".
    EXPECT_TRUE(url.URLByDeletingLastPathComponent().hasDirectoryPath());
    EXPECT_EQ(url.absoluteString(), c.absolute);
}

// A trailing slash appears only in the URL string, doubled slashes collapse, "/" is its own last
// component and parent, and spaces and non-ASCII bytes are percent-escaped byte by byte.
INSTANTIATE_TEST_SUITE_P(
    Paths, UrlFromPath,
    ::testing::Values(
        PathCase{"/a/b/Clip", "/a/b/Clip", "Clip", "/a/b", "file:///a/b/Clip"},
        PathCase{"/a/b/Clip.zip", "/a/b/Clip.zip", "Clip.zip", "/a/b", "file:///a/b/Clip.zip"},
        PathCase{"/a/b/Clip/", "/a/b/Clip", "Clip", "/a/b", "file:///a/b/Clip/"},
        PathCase{"//a///b//Clip", "/a/b/Clip", "Clip", "/a/b", "file:///a/b/Clip"},
        PathCase{"/Clip", "/Clip", "Clip", "/", "file:///Clip"},
        PathCase{"/", "/", "/", "/", "file:///"},
        PathCase{"/a/My Saver ü", "/a/My Saver ü", "My Saver ü", "/a", "file:///a/My%20Saver%20%C3%BC"},
        PathCase{"/a/b/.secretData", "/a/b/.secretData", ".secretData", "/a/b", "file:///a/b/.secretData"}));

TEST(Url, EmptyOrBrokenPathsGiveNil) {
    // An empty string and byte sequences that are not valid UTF-8 give a nil URL. Every accessor
    // on a nil URL returns an empty string or another nil URL.
    for (const std::string& bad : {std::string(), std::string("/a/\xff\xfe"), std::string("/a/\xc3")}) {
        const URL url = URL::fileURLWithPath(bad);
        EXPECT_FALSE(url);
        EXPECT_TRUE(url.isNil());
        EXPECT_EQ(url.path(), "");
        EXPECT_EQ(url.lastPathComponent(), "");
        EXPECT_FALSE(url.URLByDeletingLastPathComponent());
        EXPECT_FALSE(url.URLByAppendingPathComponent("x"));
    }
}

TEST(Url, RelativePathsAreTakenFromTheCurrentFolder) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // In the root folder the base is empty, so the expected path is "/Clip.zip" rather than
    // "//Clip.zip".
    const std::string base = std::string(cwd) == "/" ? "" : cwd;
    EXPECT_EQ(URL::fileURLWithPath("Clip.zip").path(), base + "/Clip.zip");
    EXPECT_EQ(URL::fileURLWithPath("x/Clip").lastPathComponent(), "Clip");
}

TEST(Url, AppendingComponents) {
    const URL folder = URL::fileURLWithPath("/tmp/x/Clip.zip").URLByDeletingLastPathComponent();
    const URL package = folder.URLByAppendingPathComponent("Clip");
    EXPECT_EQ(package.path(), "/tmp/x/Clip");
    // A component without a trailing slash gives a non-directory URL. A trailing slash or a true
    // second argument gives a directory URL, and the slash is dropped from path().
    EXPECT_FALSE(package.hasDirectoryPath());
    EXPECT_EQ(package.URLByAppendingPathComponent(".secretData/").path(), "/tmp/x/Clip/.secretData");
    EXPECT_TRUE(package.URLByAppendingPathComponent(".secretData/").hasDirectoryPath());
    EXPECT_TRUE(package.URLByAppendingPathComponent("data", true).hasDirectoryPath());
    EXPECT_EQ(package.URLByAppendingPathComponent("a/b").path(), "/tmp/x/Clip/a/b");
    // Appending an empty component yields a URL equal to the original.
    EXPECT_EQ(package.URLByAppendingPathComponent(""), package);
    EXPECT_EQ(package.URLByAppendingPathComponent("videoFile").absoluteString(), "file:///tmp/x/Clip/videoFile");
}

TEST(Url, PathExtension) {
    // The extension is the text after the last dot of the last component only. A name that starts
    // with a dot and has no other dot has none, a trailing dot gives an empty extension, and a dot
    // in a parent folder's name does not count.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/Driftreel.saver", "saver"},  {"/a/Driftreel.saver/", "saver"}, {"/a/Clip", ""},
        {"/a/b.c/Clip", ""},              {"/a/.secretData", ""},           {"/a/.isAScreenSaver", ""},
        {"/a/archive.tar.gz", "gz"},      {"/a/trailing.", ""},             {"/a/.hidden.saver", "saver"},
    };
    for (const auto& [path, extension] : cases) {
        EXPECT_EQ(URL::fileURLWithPath(path).pathExtension(), extension) << path;
    }
    // A default-constructed URL is nil, and its extension is empty.
    EXPECT_EQ(URL().pathExtension(), "");
}

} // namespace
