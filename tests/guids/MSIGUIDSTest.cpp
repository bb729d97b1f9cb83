/*
 * Tests pndw::MSIGUIDS, which holds a version, an upgrade code and seven named components with one
 * GUID each. It saves them as an update file: a signature line, the version, the upgrade code,
 * then the seven component GUIDs in a fixed order. The UpdateFile fixture gives each test a fresh
 * temporary folder and a file path inside it. SeriesAt writes placeholder codes such as "{U}" and
 * "{1}", so tests can see which line fills which field. Other tests cover CreateNew, save and load
 * round trips, refused files and the version-raising rules.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>

#include "MSIGUIDS.h"

namespace {

namespace fs = std::filesystem;
using pndw::MSIGUIDS;

// The first line of an update file must match this exactly; a trailing "\r", a leading space or
// any other text is refused.
const std::string Signature = "NJHICESFTGLNMLMIOJ";
// This is the exact message of the runtime_error that LoadFromFile throws for a wrong first line,
// an empty file or a missing file.
const std::string NotAnUpdateFile =
    "Selected update file is not a valid update file.\n\t"
    "It may be damaged or corrupt.\n\t"
    "Try using the Update Recovery Tool to recover the update file from a created .msi file";

// GetComponents returns the components in this order, and the same order maps to the last seven
// lines of the file.
const char* const ComponentKeys[] = {"ReadOnlyVideoFile",          "ReadOnlyAudioFile",
                                     "SettingsFileComponent",      "screenSaverFile64Component",
                                     "ScreensaverRegistryEntry64", "screenSaverFile32Component",
                                     "ScreensaverRegistryEntry32"};

// "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}", X upper-case hex, Y one of 8, 9, A, B.
bool IsGuid(const std::string& text) {
    // 38 characters are 32 hex digits, four dashes and two braces.
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') {
        return false;
    }
    for (std::size_t i = 1; i < 37; ++i) {
        // The dash offsets count the opening brace, so the groups of 8-4-4-4-12 digits start at 1,
        // 10, 15, 20 and 25.
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash != (text[i] == '-')) {
            return false;
        }
        if (!dash && std::string("0123456789ABCDEF").find(text[i]) == std::string::npos) {
            return false;
        }
    }
    // Index 15 opens the third group and index 20 the fourth; in "{0123ABCD-EF01-4234-8678-…}"
    // they hold '4' and '8'.
    return text[15] == '4' && std::string("89AB").find(text[20]) != std::string::npos;
}

class UpdateFile : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "guids_test_XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in the buffer itself, so pattern names the created folder
        // afterwards; ASSERT stops the test if creation fails.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        path = (dir / "series.update").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    // The temporary ofstream is closed at the end of the statement, so the content is on disk
    // before any load.
    void WriteFile(const std::string& content) const { std::ofstream(path, std::ios::binary) << content; }

    std::string ReadFile() const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // A series holding `version`, read from an update file.
    MSIGUIDS SeriesAt(const std::string& version) const {
        // The placeholders are not GUIDs; LoadFromFile keeps each line as written, as
        // LinePositionGivesTheComponent confirms.
        WriteFile(Signature + "\n" + version + "\n{U}\n{1}\n{2}\n{3}\n{4}\n{5}\n{6}\n{7}\n");
        MSIGUIDS guids;
        guids.LoadFromFile(path);
        return guids;
    }

    static const std::string& Version(const MSIGUIDS& guids) { return std::get<0>(guids.GetVersionAndUpgradeCode()); }

    fs::path dir;
    std::string path;
};

TEST_F(UpdateFile, FreshSeriesHasTheKeysAndNoGuids) {
    const MSIGUIDS guids;
    // A default-constructed object holds version 1.0.0 and empty codes.
    EXPECT_EQ(guids.GetVersionAndUpgradeCode(), std::make_tuple(std::string("1.0.0"), std::string("")));
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(guids.GetComponents()[i], std::make_tuple(std::string(ComponentKeys[i]), std::string("")));
    }
}

TEST_F(UpdateFile, CreateNewMakesEightDistinctVersionFourGuids) {
    MSIGUIDS guids = SeriesAt("7.7.7");
    guids.CreateNew();
    // CreateNew resets the version to 1.0.0 even after 7.7.7 was loaded.
    EXPECT_EQ(Version(guids), "1.0.0");
    std::set<std::string> seen{std::get<1>(guids.GetVersionAndUpgradeCode())};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(std::get<0>(guids.GetComponents()[i]), ComponentKeys[i]);
        seen.insert(std::get<1>(guids.GetComponents()[i]));
    }
    // Eight distinct entries means the upgrade code and all seven component GUIDs differ from each
    // other.
    EXPECT_EQ(seen.size(), 8u);
    for (const std::string& guid : seen) {
        EXPECT_TRUE(IsGuid(guid)) << guid;
    }
}

TEST(GuidForm, CheckerRefusesNearMisses) {
    EXPECT_TRUE(IsGuid("{0123ABCD-EF01-4234-8678-9ABCDEF01234}"));
    // Each near miss breaks one rule: lower-case hex, version digit 5, variant C, no braces, a
    // short last group, or a missing dash.
    for (const char* text : {"{0123abcd-EF01-4234-8678-9ABCDEF01234}", "{0123ABCD-EF01-5234-8678-9ABCDEF01234}",
                             "{0123ABCD-EF01-4234-C678-9ABCDEF01234}", "0123ABCD-EF01-4234-8678-9ABCDEF01234",
                             "{0123ABCD-EF01-4234-8678-9ABCDEF0123}", "{0123ABCDEEF01-4234-8678-9ABCDEF01234}"}) {
        EXPECT_FALSE(IsGuid(text)) << text;
    }
}

TEST_F(UpdateFile, SaveWritesTenLinesAndLoadReadsThemBack) {
    MSIGUIDS saved;
    saved.CreateNew();
    saved.IncrementVersion();
    // An older, longer file at the same path is replaced, not overwritten in part.
    WriteFile(std::string(2000, 'x'));
    saved.SaveToFile(path);

    std::string expected = Signature + "\n1.0.1\n" + std::get<1>(saved.GetVersionAndUpgradeCode()) + "\n";
    for (const auto& component : saved.GetComponents()) {
        expected += std::get<1>(component) + "\n";
    }
    EXPECT_EQ(ReadFile(), expected);

    MSIGUIDS loaded;
    loaded.LoadFromFile(path);
    EXPECT_EQ(loaded.GetVersionAndUpgradeCode(), saved.GetVersionAndUpgradeCode());
    EXPECT_EQ(loaded.GetComponents(), saved.GetComponents());
}

TEST_F(UpdateFile, SaveIntoAMissingFolderReportsNothing) {
    MSIGUIDS guids;
    guids.CreateNew();
    const fs::path unwritable = dir / "no such folder" / "series.update";
    // A folder that does not exist makes SaveToFile neither throw nor create the file.
    EXPECT_NO_THROW(guids.SaveToFile(unwritable.string()));
    EXPECT_FALSE(fs::exists(unwritable));
}

TEST_F(UpdateFile, LinePositionGivesTheComponent) {
    const MSIGUIDS guids = SeriesAt("3.2.1");
    EXPECT_EQ(guids.GetVersionAndUpgradeCode(), std::make_tuple(std::string("3.2.1"), std::string("{U}")));
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(guids.GetComponents()[i],
                  std::make_tuple(std::string(ComponentKeys[i]), "{" + std::to_string(i + 1) + "}"));
    }
}

TEST_F(UpdateFile, WrongFirstLineIsRefused) {
    const struct {
        const char* what;
        std::string content; // "<missing>": no file at all
    } cases[] = {
        {"windows line end", Signature + "\r\n1.0.0\r\n"},
        {"other text", "NJHICESFTGLNMLMIOK\n1.0.0\n"},
        {"leading space", " " + Signature + "\n"},
        {"empty file", ""},
        {"missing file", "<missing>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing first means the missing-file case never sees a file left over from the previous
        // case.
        fs::remove(path);
        if (c.content != "<missing>") {
            WriteFile(c.content);
        }
        MSIGUIDS guids;
        try {
            guids.LoadFromFile(path);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), NotAnUpdateFile);
        }
        // A refused load leaves the object at its default version.
        EXPECT_EQ(Version(guids), "1.0.0");
    }
}

TEST_F(UpdateFile, VersionSteps) {
    // Patch 65530 and minor 255 carry only when matched exactly; larger values are just raised.
    // For example, 1.255.65530 resets the patch and the minor and raises the major, giving 2.0.0.
    // Digits are read out of any surrounding text.
    const std::pair<const char*, const char*> steps[] = {
        {"1.0.0", "1.0.1"},
        {"1.0.65530", "1.1.0"},
        {"1.255.65530", "2.0.0"},
        {"2.3.65531", "2.3.65532"},   // above the carry value: simply raised
        {"1.256.65530", "1.257.0"},   // likewise for the minor
        {"254.255.65530", "255.0.0"},
        {"255.255.65529", "255.255.65530"},
        {"0.0.0", "0.0.1"},
        {"01.002.0003", "1.2.4"},     // no leading zeros afterwards
        {"1.2.3 beta", "1.2.4"},      // the whole text becomes the three numbers
        {"release v4.5.6-rc", "4.5.7"},
    };
    for (const auto& [from, to] : steps) {
        MSIGUIDS guids = SeriesAt(from);
        guids.IncrementVersion();
        EXPECT_EQ(Version(guids), to) << from;
        // Raising the version never touches the upgrade code.
        EXPECT_EQ(std::get<1>(guids.GetVersionAndUpgradeCode()), "{U}");
    }
}

TEST_F(UpdateFile, VersionStepFailures) {
    // The major cannot pass 255, so 255.255.65530 is refused. Text with fewer than three numbers,
    // or with no numbers, is an invalid version.
    const std::pair<const char*, std::string> failures[] = {
        {"255.255.65530", "could not update version, already at max verion: 255.255.65530"},
        {"1.0", "Invalid update file version number: 1.0"},
        {"", "Invalid update file version number: "},
        {"a.b.c", "Invalid update file version number: a.b.c"},
    };
    for (const auto& [version, message] : failures) {
        SCOPED_TRACE(version);
        MSIGUIDS guids = SeriesAt(version);
        try {
            guids.IncrementVersion();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
        // A refused step leaves the version text as it was.
        EXPECT_EQ(Version(guids), version);
    }

    MSIGUIDS huge = SeriesAt("1.0.99999999999");
    // A number too large to convert throws std::out_of_range rather than the runtime_error above.
    EXPECT_THROW(huge.IncrementVersion(), std::out_of_range);
    EXPECT_EQ(Version(huge), "1.0.99999999999");
}

TEST_F(UpdateFile, EachDatabaseOfASeriesTakesTheNextVersion) {
    MSIGUIDS first;
    first.CreateNew();
    first.SaveToFile(path);

    // Two installer databases in turn: load, raise, save.
    MSIGUIDS databases[2];
    for (MSIGUIDS& database : databases) {
        // Each database loads the version the previous one saved, so the series steps 1.0.0 →
        // 1.0.1 → 1.0.2.
        database.LoadFromFile(path);
        database.IncrementVersion();
        database.SaveToFile(path);
    }
    EXPECT_EQ(Version(databases[0]), "1.0.1");
    EXPECT_EQ(Version(databases[1]), "1.0.2");
    for (const MSIGUIDS& database : databases) {
        // Across the series only the version changes; the upgrade code and the component GUIDs
        // stay those made by CreateNew.
        EXPECT_EQ(std::get<1>(database.GetVersionAndUpgradeCode()), std::get<1>(first.GetVersionAndUpgradeCode()));
        EXPECT_EQ(database.GetComponents(), first.GetComponents());
    }
    MSIGUIDS last;
    last.LoadFromFile(path);
    EXPECT_EQ(Version(last), "1.0.2");
}

} // namespace
