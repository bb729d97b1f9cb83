// The exported installers under a real Windows Installer (Wine's msiexec):
// each one installs silently, puts every file where the product expects it,
// byte for byte what the export put into its cabinets, writes the registry
// key the engine reads in the 32-bit view, and takes everything away again;
// a newer SDL2.dll another program put into a system folder stays as it was.
#include "WineHarness.h"
#include "WineSample.h"

#include "../support/ToolRunner.h"
#include "../support/VersionResource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

namespace {

using namespace winetest;
using winesample::InPrefix;
using winesample::Installed;

// The files of an installer's cabinets, by File key, as cabextract unpacks
// them from the streams msiinfo takes out.
std::map<std::string, std::string> CabinetContents(const fs::path& msi, const fs::path& work) {
    using testtools::Quote;
    const fs::path unpacked = work / "unpacked";
    fs::remove_all(unpacked);
    fs::create_directories(unpacked);
    std::istringstream streams(testtools::Tool("msiinfo streams " + Quote(msi.string())));
    std::string stream;
    while (std::getline(streams, stream)) {
        if (stream.size() < 4 || stream.substr(stream.size() - 4) != ".cab") continue;
        const fs::path cab = work / "stream.cab";
        testtools::Tool("msiinfo extract " + Quote(msi.string()) + " " + Quote(stream) + " > " +
                        Quote(cab.string()));
        testtools::Tool("cabextract -q -d " + Quote(unpacked.string()) + " " + Quote(cab.string()));
    }
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::directory_iterator(unpacked)) {
        contents[entry.path().filename().string()] = testtools::ReadFile(entry.path());
    }
    return contents;
}

struct InstallCase {
    const char* label;
    winesample::ExportRequest request;
    Installed installed;  // product and manufacturer the installers carry
};

void PrintTo(const InstallCase& c, std::ostream* os) {
    *os << c.label;
}

class RealInstall : public testing::TestWithParam<InstallCase> {};

TEST_P(RealInstall, FilesAndKeyArriveExactlyAndLeave) {
    const InstallCase& c = GetParam();
    const Installed& product = c.installed;
    const fs::path work = WorkDir() / ("install-" + std::string(c.label));
    winesample::ExportRequest request = c.request;
    request.outputFolder = work / "out";
    const winesample::ExportResult exported = winesample::ExportInstallers(request);
    ASSERT_TRUE(exported.ok) << exported.log;
    ASSERT_EQ(exported.installers.size(), request.languages.size());

    // Where each file of the installer belongs, by File key.
    const std::map<std::string, std::string> placement{
        {"videoFile", product.ProgramFolder() + "\\videoFile"},
        {"audioFile", product.ProgramFolder() + "\\audioFile"},
        {"aboutFile", product.ProgramFolder() + "\\About.txt"},
        {"screenSaverFile64", product.ScreenSaver64()},
        {"screenSaverFile32", product.ScreenSaver32()},
        {"SDL64Bitdll", product.Sdl64()},
        {"SDL32Bitdll", product.Sdl32()},
        {"settingsFile", product.SettingsFile()},
    };
    const std::map<std::string, std::string> registry{
        {"videoFilePath", product.ProgramFolder() + "\\videoFile"},
        {"audioFilePath", product.ProgramFolder() + "\\audioFile"},
        {"aboutFilePath", product.ProgramFolder() + "\\About.txt"},
        {"settingsFilePath", product.SettingsFile()},
    };

    std::set<std::string> languages;
    for (const fs::path& msi : exported.installers) {
        SCOPED_TRACE(msi.string());
        languages.insert(testtools::MsiTableByKey(msi.string(), "Property").at("ProductLanguage").at(1));

        // Every file the installer carries is one this test knows the place of.
        std::set<std::string> keys;
        for (const auto& [key, row] : testtools::MsiTableByKey(msi.string(), "File")) keys.insert(key);
        std::set<std::string> placed;
        for (const auto& [key, path] : placement) placed.insert(key);
        EXPECT_EQ(keys, placed);
        const std::map<std::string, std::string> cabinets = CabinetContents(msi, work);
        for (const auto& [key, path] : placement) {
            ASSERT_TRUE(cabinets.count(key)) << key;
            ASSERT_FALSE(fs::exists(InPrefix(path))) << path << " is there before the installation";
        }
        ASSERT_FALSE(RegKeyExists(product.RegistryKey(), View::Reg32));

        const MsiResult installed = Install(msi);
        ASSERT_TRUE(installed.Succeeded()) << installed.Describe();
        for (const auto& [key, path] : placement) {
            const fs::path file = InPrefix(path);
            ASSERT_TRUE(fs::is_regular_file(file)) << path;
            const std::string bytes = testtools::ReadFile(file);
            EXPECT_TRUE(bytes == cabinets.at(key))
                << path << ": " << bytes.size() << " bytes installed, " << cabinets.at(key).size()
                << " in the cabinet of " << key;
        }
        EXPECT_EQ(RegValues(product.RegistryKey(), View::Reg32), registry);

        const MsiResult removed = Uninstall(msi);
        ASSERT_TRUE(removed.Succeeded()) << removed.Describe();
        for (const auto& [key, path] : placement) {
            EXPECT_FALSE(fs::exists(InPrefix(path))) << path << " is left after the removal";
        }
        EXPECT_FALSE(fs::exists(InPrefix(product.ProgramFolder())));
        EXPECT_FALSE(RegKeyExists(product.RegistryKey(), View::Reg32));
        EXPECT_FALSE(RegKeyExists(product.RegistryKey(), View::Reg64));
    }
    EXPECT_EQ(languages.size(), exported.installers.size());
}

winesample::ExportRequest Request(const char* name, const char* product, const char* manufacturer,
                                  std::vector<std::string> languages) {
    winesample::ExportRequest request;
    request.name = name;
    request.product = product;
    request.manufacturer = manufacturer;
    request.languages = std::move(languages);
    return request;
}

INSTANTIATE_TEST_SUITE_P(
    Installers, RealInstall,
    testing::Values(
        // The panel's defaults: the output's name is the product, "You" the author.
        InstallCase{"english_and_french", Request("Clip", "", "", {"en_US", "fr_FR"}), {"Clip", "You"}},
        InstallCase{"quote_and_letters_outside_ascii",
                    Request("Bob's Cl\xC3\xAFp & 100%", "Bob's Cl\xC3\xAFp Saver", "Zo\xC3\xAB O'Brien", {"de_DE"}),
                    {"Bob's Cl\xC3\xAFp Saver", "Zo\xC3\xAB O'Brien"}},
        // Greek letters and a character outside the 16-bit range.
        InstallCase{"greek_and_emoji",
                    Request("\xCE\x9A\xCE\xAD\xCF\x81\xCE\xBA\xCF\x85\xCF\x81\xCE\xB1",
                            "\xCE\x9A\xCE\xAD\xCF\x81\xCE\xBA\xCF\x85\xCF\x81\xCE\xB1 \xF0\x9F\x8E\xAC", "\xCE\x9D\xCE\xB5\xCF\x81\xCF\x8C", {"el_GR"}),
                    {"\xCE\x9A\xCE\xAD\xCF\x81\xCE\xBA\xCF\x85\xCF\x81\xCE\xB1 \xF0\x9F\x8E\xAC", "\xCE\x9D\xCE\xB5\xCF\x81\xCF\x8C"}}),
    [](const testing::TestParamInfo<InstallCase>& info) { return std::string(info.param.label); });

// Windows Installer's file versioning: the SDL2.dll of another program, of a
// higher version than ours, is in each system folder; installing one of our
// installers, and removing it again, leaves both as they were.
TEST(SharedLibrary, ANewerSdl2InTheSystemFoldersIsLeftAsItWas) {
    const Installed product{"Versioned Saver", "Glarvex Tests"};
    winesample::ExportRequest request = Request("Versioned", product.product.c_str(), product.manufacturer.c_str(),
                                                {"en_US"});
    request.outputFolder = WorkDir() / "install-newer-sdl2" / "out";
    const winesample::ExportResult exported = winesample::ExportInstallers(request);
    ASSERT_TRUE(exported.ok) << exported.log;
    ASSERT_EQ(exported.installers.size(), 1u);
    const fs::path msi = exported.installers.front();
    const testtools::MsiTable files = testtools::MsiTableByKey(msi.string(), "File");

    struct Library {
        const char* key;
        std::string path;  // in the system folder
        fs::path newer;    // another program's
    };
    const Library libraries[] = {{"SDL64Bitdll", product.Sdl64(), NEWER_SDL2_64},
                                 {"SDL32Bitdll", product.Sdl32(), NEWER_SDL2_32}};
    std::map<std::string, std::string> placed;  // path -> bytes
    // The other program's files go with the test, however it ends: the
    // other tests of this prefix start from empty system folders.
    struct Removal {
        const std::map<std::string, std::string>& placed;
        ~Removal() {
            for (const auto& [path, bytes] : placed) fs::remove(InPrefix(path));
        }
    } removal{placed};
    for (const Library& library : libraries) {
        SCOPED_TRACE(library.path);
        const std::string bytes = testtools::ReadFile(library.newer);
        const std::string theirs = testtools::FileVersionResource(bytes);
        const std::string ours = files.at(library.key).at(4);
        ASSERT_FALSE(theirs.empty());
        EXPECT_FALSE(ours.empty()) << "our row carries no version";
        if (!ours.empty()) {
            ASSERT_GT(testtools::VersionNumbers(theirs), testtools::VersionNumbers(ours));
        }
        const fs::path file = InPrefix(library.path);
        ASSERT_FALSE(fs::exists(file)) << "already there before the test";
        fs::create_directories(file.parent_path());
        fs::copy_file(library.newer, file);
        placed[library.path] = bytes;
    }

    const MsiResult installed = Install(msi);
    EXPECT_TRUE(installed.Succeeded()) << installed.Describe();
    for (const auto& [path, bytes] : placed) {
        EXPECT_TRUE(testtools::ReadFile(InPrefix(path)) == bytes) << path << " was replaced";
    }
    if (installed.Succeeded()) {
        const MsiResult removed = Uninstall(msi);
        EXPECT_TRUE(removed.Succeeded()) << removed.Describe();
        // Nor does the removal take them: they were never ours.
        for (const auto& [path, bytes] : placed) {
            EXPECT_TRUE(fs::exists(InPrefix(path)) && testtools::ReadFile(InPrefix(path)) == bytes)
                << path << " is gone or changed after the removal";
        }
    }
}

}  // namespace
