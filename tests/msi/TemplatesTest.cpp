// The 37 template installer databases as the build leaves them, read with
// tools no one here wrote: msiinfo, msidump, msiextract, gcab and cabextract.
// Each must hold every row and stream the exporter's edits look for, name its
// language, install eight files from eight one-file cabinets, and share its
// SDL2 libraries with every other screen saver installed.

#include "MsiTestSupport.h"
#include "../support/VersionResource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

using namespace msitest;

struct Language {
    std::string id;
    std::string lcid;
};

std::ostream& operator<<(std::ostream& out, const Language& l) { return out << l.id; }

// In the order of the installer language table.
const std::vector<Language> Languages = {
    {"ar_SA", "1025"}, {"bg_BG", "1026"}, {"ca_ES", "1027"}, {"hr_HR", "1050"}, {"cs_CZ", "1029"},
    {"da_DK", "1030"}, {"nl_NL", "1043"}, {"en_US", "1033"}, {"et_EE", "1061"}, {"fi_FI", "1035"},
    {"fr_FR", "1036"}, {"de_DE", "1031"}, {"el_GR", "1032"}, {"he_IL", "1037"}, {"hu_HU", "1038"},
    {"it_IT", "1040"}, {"ja_JP", "1041"}, {"ko_KR", "1042"}, {"lv_LV", "1062"}, {"lt_LT", "1063"},
    {"nb_NO", "1044"}, {"pl_PL", "1045"}, {"pt_BR", "1046"}, {"pt_PT", "2070"}, {"ro_RO", "1048"},
    {"ru_RU", "1049"}, {"sr_Latn_CS", "2074"}, {"zh_CN", "2052"}, {"sk_SK", "1051"}, {"sl_SI", "1060"},
    {"es_ES", "3082"}, {"sv_SE", "1053"}, {"th_TH", "1054"}, {"zh_HK", "3076"}, {"zh_TW", "1028"},
    {"tr_TR", "1055"}, {"uk_UA", "1058"},
};

// File key -> the cabinet stream that carries it.
const std::map<std::string, std::string> CabinetOfFile = {
    {"audioFile", "audioFile.cab"},       {"videoFile", "videoFile.cab"}, {"screenSaverFile32", "thrity2Bit.cab"},
    {"screenSaverFile64", "sixty4Bit.cab"}, {"SDL64Bitdll", "sdl64.cab"},   {"SDL32Bitdll", "sdl32.cab"},
    {"settingsFile", "settingsFile.cab"}, {"aboutFile", "aboutFile.cab"},
};

// Rows the edits update, delete or depend on, by table and leading key cells.
const std::vector<std::pair<std::string, std::vector<std::string>>> RequiredRows = {
    {"Property", {"ProductName"}},
    {"Property", {"Manufacturer"}},
    {"Property", {"ProductCode"}},
    {"Property", {"ProductVersion"}},
    {"Property", {"UpgradeCode"}},
    {"Directory", {"INSTALLFOLDER"}},
    {"Directory", {"CommonAppDataProductNameFolder"}},
    {"Directory", {"CompanyInstallFolder"}},
    {"Component", {"ReadOnlyVideoFile"}},
    {"Component", {"ReadOnlyAudioFile"}},
    {"Component", {"SettingsFileComponent"}},
    {"Component", {"screenSaverFile64Component"}},
    {"Component", {"ScreensaverRegistryEntry64"}},
    {"Component", {"screenSaverFile32Component"}},
    {"Component", {"ScreensaverRegistryEntry32"}},
    {"Control", {"LicenseAgreementDlg", "LicenseText"}},
    {"ControlEvent", {"WelcomeDlg", "Next", "NewDialog", "LicenseAgreementDlg"}},
    {"ControlEvent", {"SetupTypeDlg", "Back", "NewDialog", "LicenseAgreementDlg"}},
    {"Binary", {"WixUI_Bmp_Banner"}},
    {"Binary", {"WixUI_Bmp_Dialog"}},
    {"Dialog", {"WelcomeDlg"}},
    {"Dialog", {"LicenseAgreementDlg"}},
    {"Dialog", {"SetupTypeDlg"}},
};

// The components whose ids every export renews (one installer series each).
const std::vector<std::string> SeriesComponents = {
    "ReadOnlyVideoFile",          "ReadOnlyAudioFile",          "SettingsFileComponent",     "screenSaverFile64Component",
    "ScreensaverRegistryEntry64", "screenSaverFile32Component", "ScreensaverRegistryEntry32",
};

// Component attribute bits (msidbComponentAttributes...).
constexpr int SharedDllRefCount = 0x8;
constexpr int SixtyFourBit = 0x100;

// SDL2.dll of each architecture: one file in its system folder for every
// screen saver installed, so a component of its own whose id is fixed in
// every template (no export renews it) and counted in the shared-DLL
// registry; the last screen saver removed takes it away.
struct SharedLibrary {
    std::string file;
    std::string component;
    std::string id;
    std::string directory;
    int attributes;
    std::string packed;  // the bundle resource the exporter packs in its place
};
const std::vector<SharedLibrary> SharedLibraries = {
    {"SDL64Bitdll", "SDL64BitdllComponent", "{3B097BF1-5559-4590-B881-CD97E77EBE02}", "System64Folder",
     SharedDllRefCount | SixtyFourBit, "sdl64.txt"},
    {"SDL32Bitdll", "SDL32BitdllComponent", "{AB4580FC-59B9-41A6-A424-FAC98543F19D}", "SystemFolder", SharedDllRefCount,
     "sdl32.txt"},
};

std::string Cell(const Table& table, const std::vector<std::string>& row, const std::string& column) {
    return row.at(table.Column(column));
}

class TemplateDatabase : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override {
        path = TemplatePath(GetParam().id);
        ASSERT_TRUE(fs::exists(path)) << path;
        snapshot = TakeSnapshot(path, dir.File("dump"));
    }
    ScratchDir dir;
    std::string path;
    Snapshot snapshot;
};

TEST_P(TemplateDatabase, OpensInMsiinfoAndNamesItsLanguage) {
    CommandResult tables = RunTool("msiinfo tables " + Quote(path));
    ASSERT_EQ(tables.status, 0);
    for (const char* table : {"Property", "Directory", "File", "Component", "Registry", "Media", "Control", "ControlEvent",
                              "Dialog", "Binary", "MsiFileHash", "Upgrade"}) {
        EXPECT_NE(tables.output.find(std::string(table) + "\n"), std::string::npos) << table;
    }

    const Table& property = snapshot.at("Property");
    const auto* language = FindRow(property, {"ProductLanguage"});
    ASSERT_NE(language, nullptr);
    EXPECT_EQ(Cell(property, *language, "Value"), GetParam().lcid);

    const Table& summary = snapshot.at("_SummaryInformation");
    const auto* templateRow = FindRow(summary, {"7"});
    ASSERT_NE(templateRow, nullptr);
    EXPECT_EQ((*templateRow)[1], "x64;" + GetParam().lcid);

    // Strings are UTF-8, so any name a user types fits.
    EXPECT_NE(RunTool("msiinfo export " + Quote(path) + " _ForceCodepage").output.find("65001"), std::string::npos);
}

TEST_P(TemplateDatabase, HoldsEveryRowTheEditsExpect) {
    for (const auto& [table, key] : RequiredRows) {
        ASSERT_TRUE(snapshot.count(table)) << table;
        EXPECT_NE(FindRow(snapshot.at(table), key), nullptr) << table << ": " << RowText(key);
    }
    const Table& files = snapshot.at("File");
    const Table& hashes = snapshot.at("MsiFileHash");
    for (const auto& [key, cabinet] : CabinetOfFile) {
        EXPECT_NE(FindRow(files, {key}), nullptr) << key;
        EXPECT_NE(FindRow(hashes, {key}), nullptr) << key;
    }
    EXPECT_EQ(files.rows.size(), 8u);

    // The upgrade rules of a major upgrade: older versions found, newer refused.
    const Table& upgrade = snapshot.at("Upgrade");
    std::set<std::string> actions;
    for (const auto& row : upgrade.rows) {
        actions.insert(Cell(upgrade, row, "ActionProperty"));
    }
    EXPECT_EQ(actions, (std::set<std::string>{"WIX_UPGRADE_DETECTED", "WIX_DOWNGRADE_DETECTED"}));
}

TEST_P(TemplateDatabase, WritesTheEngineRegistryValuesInBothViews) {
    const Table& registry = snapshot.at("Registry");
    std::map<std::string, std::set<std::string>> namesByComponent;
    for (const auto& row : registry.rows) {
        EXPECT_EQ(Cell(registry, row, "Root"), "2") << "HKEY_LOCAL_MACHINE";
        EXPECT_EQ(Cell(registry, row, "Key"), "Software\\Pondwick\\Kestrelplay\\[ProductName]");
        namesByComponent[Cell(registry, row, "Component_")].insert(Cell(registry, row, "Name"));
        // Each value names its installed file, the about document included.
        const std::map<std::string, std::string> fileOfValue = {{"settingsFilePath", "[#settingsFile]"},
                                                                 {"audioFilePath", "[#audioFile]"},
                                                                 {"videoFilePath", "[#videoFile]"},
                                                                 {"aboutFilePath", "[#aboutFile]"}};
        const std::string name = Cell(registry, row, "Name");
        ASSERT_TRUE(fileOfValue.count(name)) << name;
        EXPECT_EQ(Cell(registry, row, "Value"), fileOfValue.at(name)) << name;
    }
    const std::set<std::string> values = {"settingsFilePath", "audioFilePath", "videoFilePath", "aboutFilePath"};
    EXPECT_EQ(namesByComponent["ScreensaverRegistryEntry64"], values);
    EXPECT_EQ(namesByComponent["ScreensaverRegistryEntry32"], values);
}

TEST_P(TemplateDatabase, EachSdlLibraryIsASharedComponentOfItsOwn) {
    const Table& components = snapshot.at("Component");
    const Table& files = snapshot.at("File");
    const Table& features = snapshot.at("FeatureComponents");
    EXPECT_EQ(components.rows.size(), SeriesComponents.size() + SharedLibraries.size());
    for (const auto& library : SharedLibraries) {
        SCOPED_TRACE(library.component);
        const auto* component = FindRow(components, {library.component});
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(Cell(components, *component, "ComponentId"), library.id);
        EXPECT_EQ(Cell(components, *component, "Directory_"), library.directory);
        EXPECT_EQ(Cell(components, *component, "Attributes"), std::to_string(library.attributes));
        EXPECT_EQ(Cell(components, *component, "KeyPath"), library.file);
        EXPECT_EQ(Cell(components, *component, "Condition"), "");
        EXPECT_TRUE(std::find(SeriesComponents.begin(), SeriesComponents.end(), library.component) == SeriesComponents.end());

        // The library alone: no engine, medium or registry value goes with it.
        std::set<std::string> held;
        for (const auto& row : files.rows) {
            if (Cell(files, row, "Component_") == library.component) {
                held.insert(Cell(files, row, "File"));
            }
        }
        EXPECT_EQ(held, std::set<std::string>{library.file});
        for (const auto& row : snapshot.at("Registry").rows) {
            EXPECT_NE(Cell(snapshot.at("Registry"), row, "Component_"), library.component);
        }
        EXPECT_NE(FindRow(features, {"ScreenSaverFeature", library.component}), nullptr);
    }
    // Every other component is one the export renews, none shares an id.
    std::set<std::string> ids;
    for (const auto& row : components.rows) {
        ids.insert(Cell(components, row, "ComponentId"));
        const std::string key = Cell(components, row, "Component");
        const bool shared = key == SharedLibraries[0].component || key == SharedLibraries[1].component;
        EXPECT_TRUE(shared || std::find(SeriesComponents.begin(), SeriesComponents.end(), key) != SeriesComponents.end()) << key;
    }
    EXPECT_EQ(ids.size(), components.rows.size());
}

// Windows Installer's file versioning decides between our SDL2.dll and one
// already in the system folder by the File row's version: the row must carry
// the version of the library the exporter packs, as its version resource
// declares it.
TEST_P(TemplateDatabase, EachSdlLibraryCarriesTheVersionOfTheLibraryThePlugInPacks) {
    const Table& files = snapshot.at("File");
    for (const auto& library : SharedLibraries) {
        SCOPED_TRACE(library.file);
        const std::string packed = ReadFile(std::string(GLARVEX_BUNDLE_RESOURCES) + "/" + library.packed);
        const std::string version = testtools::FileVersionResource(packed);
        ASSERT_FALSE(version.empty()) << library.packed << " declares no version";
        const auto* row = FindRow(files, {library.file});
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(Cell(files, *row, "Version"), version);
    }
}

TEST_P(TemplateDatabase, EveryFileHasItsOwnEmbeddedCabinet) {
    const Table& files = snapshot.at("File");
    const Table& media = snapshot.at("Media");
    ASSERT_EQ(media.rows.size(), 8u);
    const std::string streams = dir.File("dump/_Streams");
    std::string cabinets;
    for (const auto& [key, cabinet] : CabinetOfFile) {
        const auto* file = FindRow(files, {key});
        ASSERT_NE(file, nullptr) << key;
        // The installer takes a file from the first Media row whose last
        // sequence number reaches the file's own.
        int sequence = std::stoi(Cell(files, *file, "Sequence"));
        const std::vector<std::string>* chosen = nullptr;
        int best = 0;
        for (const auto& row : media.rows) {
            int last = std::stoi(Cell(media, row, "LastSequence"));
            if (last >= sequence && (chosen == nullptr || last < best)) {
                chosen = &row;
                best = last;
            }
        }
        ASSERT_NE(chosen, nullptr) << key;
        EXPECT_EQ(Cell(media, *chosen, "Cabinet"), "#" + cabinet) << key;

        // The stream is a cabinet with exactly that one file in it.
        const std::string cab = streams + "/" + cabinet;
        ASSERT_TRUE(fs::exists(cab)) << cabinet;
        EXPECT_EQ(RunTool("gcab -t " + Quote(cab)).output, key + "\n") << cabinet;
        cabinets += " " + Quote(cab);
    }

    // All eight pass cabextract's test and unpack; each file's size and hash
    // are those its File and MsiFileHash rows give.
    EXPECT_EQ(RunTool("cabextract -q -t" + cabinets).status, 0);
    const std::string unpacked = dir.File("unpacked");
    fs::create_directories(unpacked);
    ASSERT_EQ(RunTool("cabextract -q -d " + Quote(unpacked) + cabinets).status, 0);
    std::map<std::string, std::string> md5;
    for (const auto& line : Split(RunTool("cd " + Quote(unpacked) + " && md5sum *").output, '\n')) {
        if (line.size() > 34) {
            md5[line.substr(34)] = line.substr(0, 32);
        }
    }
    const Table& hashes = snapshot.at("MsiFileHash");
    for (const auto& [key, cabinet] : CabinetOfFile) {
        const auto* file = FindRow(files, {key});
        const auto* hash = FindRow(hashes, {key});
        ASSERT_TRUE(file != nullptr && hash != nullptr) << key;
        EXPECT_EQ(std::to_string(fs::file_size(unpacked + "/" + key)), Cell(files, *file, "FileSize")) << key;
        ASSERT_EQ(md5[key].size(), 32u) << key;
        for (int part = 0; part < 4; ++part) {
            // Each part is four digest bytes read as a little-endian number.
            std::string hex = md5[key].substr(part * 8, 8);
            auto value = static_cast<std::uint32_t>(
                std::stoul(hex.substr(6, 2) + hex.substr(4, 2) + hex.substr(2, 2) + hex.substr(0, 2), nullptr, 16));
            EXPECT_EQ(std::to_string(static_cast<std::int32_t>(value)), Cell(hashes, *hash, "HashPart" + std::to_string(part + 1)))
                << key;
        }
    }
}

TEST_P(TemplateDatabase, MsidumpAndMsiextractReadIt) {
    const std::string dump = dir.File("msidump");
    fs::create_directories(dump);
    ASSERT_EQ(RunTool("msidump -t -s -d " + Quote(dump) + " " + Quote(path)).status, 0);
    for (const char* table : {"File.idt", "Media.idt", "Property.idt", "ControlEvent.idt", "_Streams/settingsFile.cab"}) {
        EXPECT_TRUE(fs::exists(dump + "/" + table)) << table;
    }

    CommandResult list = RunTool("msiextract -l " + Quote(path));
    ASSERT_EQ(list.status, 0);
    std::vector<std::string> listed = Split(list.output, '\n');
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"SDL2.dll", "SDL2.dll", "Screen Saver.scr", "Screen Saver.scr",
                                                "Screen Saver/settings.json", "You/Screen Saver/About.txt",
                                                "You/Screen Saver/audioFile", "You/Screen Saver/videoFile"}));

    ASSERT_EQ(RunTool("msiextract -C " + Quote(dir.File("out")) + " " + Quote(path)).status, 0);
    EXPECT_TRUE(fs::exists(dir.File("out/You/Screen Saver/videoFile")));
    EXPECT_TRUE(fs::exists(dir.File("out/Screen Saver/settings.json")));

    // The about document is our text with Windows line ends, for Notepad.
    std::string about = ReadFile(std::string(GLARVEX_SOURCE_DIR) + "/templates/msi/About.txt");
    ASSERT_FALSE(about.empty());
    std::string crlf;
    for (char c : about) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    EXPECT_EQ(ReadFile(dir.File("out/You/Screen Saver/About.txt")), crlf);
}

INSTANTIATE_TEST_SUITE_P(Languages, TemplateDatabase, ::testing::ValuesIn(Languages),
                         [](const ::testing::TestParamInfo<Language>& info) { return info.param.id; });

TEST(TemplateDatabases, AllThirtySevenExistAndDifferInTheirLanguage) {
    ASSERT_EQ(Languages.size(), 37u);
    std::set<std::string> languages, contents;
    for (const auto& language : Languages) {
        const std::string path = TemplatePath(language.id);
        ASSERT_TRUE(fs::exists(path)) << path;
        CommandResult property = RunTool("msiinfo export " + Quote(path) + " Property");
        ASSERT_EQ(property.status, 0) << path;
        for (const auto& line : Split(property.output, '\n')) {
            auto fields = SplitFields(line);
            if (fields.size() == 2 && fields[0] == "ProductLanguage") {
                languages.insert(fields[1]);
            }
        }
        contents.insert(Fingerprint(ReadFile(path)));
    }
    EXPECT_EQ(languages.size(), 37u);
    EXPECT_EQ(contents.size(), 37u);
}

} // namespace
