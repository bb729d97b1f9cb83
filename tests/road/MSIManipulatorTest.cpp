// The installer builder over a small template database made for the test with
// msibuild: the tables and rows the edits touch, nothing else. Results are
// read back with msiinfo and the cabinets checked with cabextract.
#include "MSIManipulator.h"

#include "../support/ToolRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using pndw::MSIManipulator;
using testing::HasSubstr;
using testing::MatchesRegex;
using namespace testtools;

namespace {

// Every entry under `folder`, relative, sorted.
std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A template with exactly the rows the installer builder edits.
void MakeTemplate(const fs::path& path) {
    const std::vector<std::string> statements = {
        "CREATE TABLE `Property` (`Property` CHAR(72) NOT NULL, `Value` LONGCHAR NOT NULL PRIMARY KEY `Property`)",
        "CREATE TABLE `Directory` (`Directory` CHAR(72) NOT NULL, `Directory_Parent` CHAR(72), "
        "`DefaultDir` CHAR(255) NOT NULL PRIMARY KEY `Directory`)",
        "CREATE TABLE `Component` (`Component` CHAR(72) NOT NULL, `ComponentId` CHAR(38), "
        "`Directory_` CHAR(72) NOT NULL PRIMARY KEY `Component`)",
        "CREATE TABLE `File` (`File` CHAR(72) NOT NULL, `Component_` CHAR(72) NOT NULL, "
        "`FileName` CHAR(255) NOT NULL, `FileSize` LONG NOT NULL, `Sequence` SHORT NOT NULL PRIMARY KEY `File`)",
        "CREATE TABLE `Control` (`Dialog_` CHAR(72) NOT NULL, `Control` CHAR(50) NOT NULL, `Text` LONGCHAR "
        "PRIMARY KEY `Dialog_`, `Control`)",
        "CREATE TABLE `ControlEvent` (`Dialog_` CHAR(72) NOT NULL, `Control_` CHAR(50) NOT NULL, "
        "`Event` CHAR(50) NOT NULL, `Argument` CHAR(255) NOT NULL, `Condition` CHAR(255), `Ordering` SHORT "
        "PRIMARY KEY `Dialog_`, `Control_`, `Event`, `Argument`, `Condition`)",
        "CREATE TABLE `Binary` (`Name` CHAR(72) NOT NULL, `Data` OBJECT NOT NULL PRIMARY KEY `Name`)",
    };
    // The whole template is built by one msibuild call, with each CREATE and INSERT statement
    // passed quoted after its own -q flag, so the tables exist before any row that is inserted
    // into them.
    std::string command = "msibuild " + Quote(path.string());
    for (const auto& s : statements) command += " -q " + Quote(s);
    // Column lists for the insert helper below, so every insert names all columns of its table in
    // the same order as the values it is given.
    const std::map<std::string, std::string> columns = {
        {"Property", "`Property`, `Value`"},
        {"Directory", "`Directory`, `Directory_Parent`, `DefaultDir`"},
        {"File", "`File`, `Component_`, `FileName`, `FileSize`, `Sequence`"},
        {"Component", "`Component`, `ComponentId`, `Directory_`"},
        {"Control", "`Dialog_`, `Control`, `Text`"},
        {"ControlEvent", "`Dialog_`, `Control_`, `Event`, `Argument`, `Condition`, `Ordering`"}};
    // Appends one INSERT to the msibuild command; columns.at throws for a table missing from the
    // map, such as Binary, which therefore starts with no rows.
    auto insert = [&](const std::string& table, const std::string& values) {
        command += " -q " + Quote("INSERT INTO `" + table + "` (" + columns.at(table) + ") VALUES (" + values + ")");
    };
    for (const char* property : {"ProductName", "Manufacturer", "ProductCode", "ProductVersion", "UpgradeCode"}) {
        // Each of the five properties starts as the literal 'template', so any other value read
        // back later was written by the builder.
        insert("Property", std::string("'") + property + "', 'template'");
    }
    // TARGETDIR is inserted by hand because it has no Directory_Parent, while the helper always
    // lists all three Directory columns.
    command += " -q " + Quote("INSERT INTO `Directory` (`Directory`, `DefaultDir`) VALUES ('TARGETDIR', 'SourceDir')");
    for (const char* dir : {"INSTALLFOLDER", "CommonAppDataProductNameFolder", "CompanyInstallFolder"}) {
        // The three folders hang under TARGETDIR with a DefaultDir of the short|long form
        // 'tmpl|Template'; the tests later check which of these are rewritten.
        insert("Directory", std::string("'") + dir + "', 'TARGETDIR', 'tmpl|Template'");
    }
    const std::map<std::string, std::string> files = {
        {"audioFile", "ReadOnlyAudioFile"},          {"videoFile", "ReadOnlyVideoFile"},
        {"screenSaverFile32", "screenSaverFile32Component"}, {"screenSaverFile64", "screenSaverFile64Component"},
        {"SDL64Bitdll", "screenSaverFile64Component"}, {"SDL32Bitdll", "screenSaverFile32Component"},
        {"settingsFile", "SettingsFileComponent"}};
    int sequence = 1;
    // std::map walks its keys in byte order, uppercase first, so Sequence runs SDL32Bitdll=1,
    // SDL64Bitdll=2, audioFile=3, screenSaverFile32=4, screenSaverFile64=5, settingsFile=6,
    // videoFile=7; every FileName starts as 'tmplname|<key>' with size 1.
    for (const auto& [file, component] : files) {
        insert("File", "'" + file + "', '" + component + "', 'tmplname|" + file + "', 1, " + std::to_string(sequence++));
    }
    for (const char* component : {"ReadOnlyVideoFile", "ReadOnlyAudioFile", "SettingsFileComponent",
                                  "screenSaverFile64Component", "ScreensaverRegistryEntry64",
                                  "screenSaverFile32Component", "ScreensaverRegistryEntry32"}) {
        // All seven components share one fixed id in the template, so the uniqueness check in the
        // full-sequence test only passes if the builder gives each component its own.
        insert("Component", std::string("'") + component + "', '{00000000-0000-0000-0000-000000000000}', 'INSTALLFOLDER'");
    }
    // The licence control and the two NewDialog events that lead to LicenseAgreementDlg are the
    // rows that SetLicense and DisableLicense act on.
    insert("Control", "'LicenseAgreementDlg', 'LicenseText', 'template licence'");
    insert("ControlEvent", "'WelcomeDlg', 'Next', 'NewDialog', 'LicenseAgreementDlg', 'NOT Installed', 1");
    insert("ControlEvent", "'SetupTypeDlg', 'Back', 'NewDialog', 'LicenseAgreementDlg', '1', 1");
    Tool(command);
}

// Rows of one table as exported by msiinfo: key (first column) -> columns.
MsiTable ExportTable(const fs::path& db, const std::string& table) { return MsiTableByKey(db.string(), table); }

// Matches a braced, uppercase, version-4 GUID: the third group starts with 4 and the fourth with
// 8, 9, A or B.
const char* kGuid = R"(\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\})";

class MSIManipulatorTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The template is built once per suite run in a folder named by process id, so concurrent
        // runs of the test binary use separate folders.
        templateDir = fs::temp_directory_path() / ("msimanip-template-" + std::to_string(getpid()));
        // Clears anything left under the same name by an earlier process with a reused pid before
        // the template is rebuilt.
        fs::remove_all(templateDir);
        fs::create_directories(templateDir);
        MakeTemplate(templateDir / "en_US.msi");
    }
    static void TearDownTestSuite() { fs::remove_all(templateDir); }

    void SetUp() override {
        // Each test works in its own folder, named by pid and test name, which is removed in
        // TearDown together with every file the test made.
        dir = fs::temp_directory_path() /
              ("msimanip-" + std::to_string(getpid()) + "-" +
               std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        templatePath = (templateDir / "en_US.msi").string();
        // base has no extension; the cabinets, the settings file and the installer are all named
        // from it, such as Clip.msi and Clip.json.
        base = (dir / "Clip").string();
        msiPath = base + ".msi";
    }
    void TearDown() override { fs::remove_all(dir); }

    // A small source file of `size` bytes with its own content.
    std::string Source(const std::string& name, std::size_t size) {
        std::string content(size, '\0');
        // Each byte is 'a' + (i*7 + name length) % 26, so content depends on the name's length;
        // for "sdl32" (length 5) the bytes start 'f', 'm', 't'.
        for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + (i * 7 + name.size()) % 26);
        const fs::path path = dir / name;
        WriteFile(path, content);
        return path.string();
    }

    // The cabinet stream `stream` of `db`, extracted and tested by cabextract.
    std::string CheckCabinet(const fs::path& db, const std::string& stream, const std::string& fileKey,
                             const std::string& expected) {
        const fs::path cab = dir / ("extracted-" + stream);
        // msiinfo extract writes the named stream to stdout, and the shell redirect captures it as
        // a .cab file in the test folder.
        Tool("msiinfo extract " + Quote(db.string()) + " " + stream + " > " + Quote(cab.string()));
        // cabextract -t tests the cabinet and lists its members; the member name must be the File
        // table key.
        EXPECT_THAT(Tool("cabextract -t " + Quote(cab.string())), HasSubstr(fileKey));
        const fs::path out = dir / ("out-" + stream);
        fs::create_directories(out);
        Tool("cabextract -q -d " + Quote(out.string()) + " " + Quote(cab.string()));
        // The extracted member is read back under its file key and compared byte for byte with the
        // source.
        const std::string content = ReadFile(out / fileKey);
        EXPECT_EQ(content, expected) << stream;
        return content;
    }

    // Static and inline, so all tests in the suite share the one template folder set up in
    // SetUpTestSuite.
    static inline fs::path templateDir;
    fs::path dir;
    std::string templatePath, base, msiPath;
};

TEST_F(MSIManipulatorTest, WholeEditSequenceMakesAFinishedInstaller) {
    const std::string engine64 = Source("engine64", 40000), engine32 = Source("engine32", 300),
                      sdl64 = Source("sdl64", 65536), sdl32 = Source("sdl32", 12),
                      video = Source("Clip.video", 5000), audio = Source("Clip.audio", 1000),
                      banner = Source("banner.bmp", 64);
    {
        // Each FileToCab builds its cabinet file when it is constructed, before any installer
        // exists; the installer only takes it in through SetCab.
        MSIManipulator::FileToCab e64(engine64, base + ".engine64.cab", MSIManipulator::CabType::Engine64);
        MSIManipulator::FileToCab s32(sdl32, base + ".sdl32.cab", MSIManipulator::CabType::SDL32);
        MSIManipulator::FileToCab e32(engine32, base + ".engine32.cab", MSIManipulator::CabType::Engine32);
        MSIManipulator::FileToCab s64(sdl64, base + ".sdl64.cab", MSIManipulator::CabType::SDL64);
        // size is the byte count of the source file, not of the cabinet.
        EXPECT_EQ(e64.size, 40000u);
        EXPECT_EQ(s64.fileKey, "SDL64Bitdll");

        MSIManipulator installer(templatePath, msiPath);
        // The four engine and SDL cabinets are set in an order unlike their creation order; the
        // stream checks below still find each one under its own stream name.
        for (const auto* cab : {&e64, &s32, &e32, &s64}) installer.SetCab(*cab);
        // The flags are video, audio and play audio, in the order the settings-flags test passes
        // them.
        installer.SetSettings(base + ".json", true, true, true);
        installer.SetProductName("Bob's Saver");
        installer.SetManufatererName("You");
        installer.DisableLicense();
        // CreateNewGUIDS makes the codes and SetGUIDS writes them into the database; the Property
        // and Component checks below depend on this pair running in that order.
        installer.CreateNewGUIDS();
        installer.SetGUIDS();
        installer.SetBannerImage(banner);

        // The video and audio cabinets are made and set after the other edits, so SetCab is also
        // exercised late in the sequence, just before Finished.
        MSIManipulator::FileToCab v(video, base + "videoFile.cab", MSIManipulator::CabType::VideoFile);
        MSIManipulator::FileToCab a(audio, base + "audioFile.cab", MSIManipulator::CabType::AudioFile);
        installer.SetCab(v);
        installer.SetCab(a);
        // Finished runs inside the block, so the FileToCab objects, which delete their cabinets
        // when destroyed, stay alive until the installer has been written.
        installer.Finished();
    }
    // Every temporary file is gone; only the installer stays.
    std::vector<std::string> left;
    // Only the seven sources and Clip.msi may remain: the cabinets, Clip.json and the hidden
    // working file must all be gone after the block.
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
    EXPECT_THAT(left, testing::UnorderedElementsAre("Clip.msi", "engine64", "engine32", "sdl64", "sdl32",
                                                    "Clip.video", "Clip.audio", "banner.bmp"));

    const auto files = ExportTable(msiPath, "File");
    struct Expected {
        const char* key;
        std::string longName;
        std::string size;
    };
    // Both engines take the product name with an .sCr extension, the SDL rows keep their template
    // names, and the settings file is 41 bytes.
    for (const Expected& e : {Expected{"audioFile", "audioFile", "1000"}, Expected{"videoFile", "videoFile", "5000"},
                              Expected{"screenSaverFile64", "Bob's Saver.sCr", "40000"},
                              Expected{"screenSaverFile32", "Bob's Saver.sCr", "300"},
                              Expected{"SDL64Bitdll", "tmplname|SDL64Bitdll", "65536"},
                              Expected{"SDL32Bitdll", "tmplname|SDL32Bitdll", "12"},
                              Expected{"settingsFile", "settings.json", "41"}}) {
        ASSERT_TRUE(files.count(e.key)) << e.key;
        const auto& row = files.at(e.key);
        // When an expected name has no '|', the row must hold eight lowercase letters, a bar, then
        // the name with dots escaped; "Bob's Saver.sCr" becomes the regex "[a-z]{8}\|Bob's
        // Saver\.sCr".
        if (e.longName.find('|') == std::string::npos) {
            EXPECT_THAT(row[2], MatchesRegex("[a-z]{8}\\|" + std::regex_replace(e.longName, std::regex("\\."), "\\."))) << e.key;
        } else {
            EXPECT_EQ(row[2], e.longName) << e.key;
        }
        // Column 3 is FileSize, exported as text, so the sizes are compared as strings.
        EXPECT_EQ(row[3], e.size) << e.key;
    }

    CheckCabinet(msiPath, "sixty4Bit.cab", "screenSaverFile64", ReadFile(engine64));
    CheckCabinet(msiPath, "thrity2Bit.cab", "screenSaverFile32", ReadFile(engine32));
    CheckCabinet(msiPath, "sdl64.cab", "SDL64Bitdll", ReadFile(sdl64));
    CheckCabinet(msiPath, "sdl32.cab", "SDL32Bitdll", ReadFile(sdl32));
    CheckCabinet(msiPath, "videoFile.cab", "videoFile", ReadFile(video));
    CheckCabinet(msiPath, "audioFile.cab", "audioFile", ReadFile(audio));
    // The explicit length 41 is needed because the literal holds \x00 bytes, and without it the
    // string would stop at the first zero.
    const std::string settings = CheckCabinet(
        msiPath, "settingsFile.cab", "settingsFile",
        std::string("\x40\xA3\x81\x01\x40\xA4\x81\x01\x40\xA5\x81\x00\x40\xA6\x82\x08\x00\x40\xA7\x81\x20"
                    "\x40\xA8\x81\x01\x40\xA9\x81\x01\x40\xAA\x81\x00\x40\xAB\x81\x03\x40\xAC\x81\x01",
                    41));

    const auto properties = ExportTable(msiPath, "Property");
    EXPECT_EQ(properties.at("ProductName")[1], "Bob's Saver");
    EXPECT_EQ(properties.at("Manufacturer")[1], "You");
    // The template's 'template' version reads back as 1.0.0 after this edit sequence.
    EXPECT_EQ(properties.at("ProductVersion")[1], "1.0.0");
    EXPECT_THAT(properties.at("ProductCode")[1], MatchesRegex(kGuid));
    EXPECT_THAT(properties.at("UpgradeCode")[1], MatchesRegex(kGuid));
    // The product code and the upgrade code must both be fresh GUIDs and must differ from each
    // other.
    EXPECT_NE(properties.at("ProductCode")[1], properties.at("UpgradeCode")[1]);
    const auto components = ExportTable(msiPath, "Component");
    ASSERT_EQ(components.size(), 7u);
    std::vector<std::string> ids;
    for (const auto& [key, row] : components) {
        EXPECT_THAT(row[1], MatchesRegex(kGuid)) << key;
        ids.push_back(row[1]);
    }
    // std::unique returns end() only when the sorted list has no adjacent equal ids, so all seven
    // component ids must be distinct.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end()) << "component ids repeat";

    const auto directories = ExportTable(msiPath, "Directory");
    // Only the long part of DefaultDir takes the product or manufacturer name; the short part must
    // still be eight lowercase letters.
    EXPECT_THAT(directories.at("INSTALLFOLDER")[2], MatchesRegex("[a-z]{8}\\|Bob's Saver"));
    EXPECT_THAT(directories.at("CompanyInstallFolder")[2], MatchesRegex("[a-z]{8}\\|You"));

    const std::string events = Tool("msiinfo export " + Quote(msiPath) + " ControlEvent");
    // The events pointing to LicenseAgreementDlg must all be gone, and WelcomeDlg's Next must now
    // open SetupTypeDlg.
    EXPECT_THAT(events, Not(HasSubstr("LicenseAgreementDlg")));
    EXPECT_THAT(events, HasSubstr("WelcomeDlg\tNext\tNewDialog\tSetupTypeDlg"));
    EXPECT_THAT(Tool("msiinfo export " + Quote(msiPath) + " Binary"), HasSubstr("WixUI_Bmp_Banner"));
    // The summary information stream carries the product name as Subject and the manufacturer as
    // Author.
    const std::string summary = Tool("msiinfo suminfo " + Quote(msiPath));
    EXPECT_THAT(summary, HasSubstr("Subject: Bob's Saver"));
    EXPECT_THAT(summary, HasSubstr("Author: You"));
}

// An installer is built under a hidden temporary name beside its target and
// appears under the target name only once finished: a half-made one never
// carries the final name, and goes away with its object.
TEST_F(MSIManipulatorTest, UnfinishedInstallerIsDeletedWhenItGoesAway) {
    const auto before = Listing(dir);
    std::string working;
    {
        MSIManipulator installer(templatePath, msiPath);
        installer.SetProductName("Half made");
        // WorkingPath names the file being edited; the target path must not exist while the
        // installer is still unfinished.
        working = installer.WorkingPath();
        EXPECT_FALSE(fs::exists(msiPath));
        EXPECT_TRUE(fs::is_regular_file(working));
        EXPECT_EQ(fs::path(working).parent_path(), fs::path(msiPath).parent_path());
        // The hidden name is a dot, the target's file name, a dot and six lowercase letters, for
        // example ".Clip.msi.qwerty".
        EXPECT_THAT(fs::path(working).filename().string(), MatchesRegex("\\.Clip\\.msi\\.[a-z]{6}"));
    }
    EXPECT_FALSE(fs::exists(msiPath));
    EXPECT_FALSE(fs::exists(working));
    // A recursive listing, equal to the one taken before, shows that nothing was left anywhere
    // under the test folder.
    EXPECT_EQ(Listing(dir), before);
}

// Each installer gets its own temporary file, made exclusively: a link or a
// file already at a likely name is never opened.
TEST_F(MSIManipulatorTest, WorkingFilesAreNewFilesOfTheirOwn) {
    MSIManipulator first(templatePath, msiPath);
    // The second installer is never finished; it is destroyed at the end of the test, so Other.msi
    // must never appear.
    MSIManipulator second(templatePath, (dir / "Other.msi").string());
    EXPECT_NE(first.WorkingPath(), second.WorkingPath());
    EXPECT_FALSE(fs::is_symlink(first.WorkingPath()));
    first.SetProductName("First");
    first.Finished();
    // After Finished, the working file has been moved to the target, so nothing remains under its
    // hidden name.
    EXPECT_FALSE(fs::exists(first.WorkingPath()));
    EXPECT_EQ(ExportTable(msiPath, "Property").at("ProductName")[1], "First");
    EXPECT_FALSE(fs::exists(dir / "Other.msi"));
}

// A file that appears at the target name while the installer is built is
// the user's: finishing fails with the cause and leaves that file alone.
TEST_F(MSIManipulatorTest, FinishingNeverReplacesAFileThatAppearedMeanwhile) {
    std::string working;
    {
        MSIManipulator installer(templatePath, msiPath);
        working = installer.WorkingPath();
        installer.SetProductName("Late");
        // A file written to the target after construction stands for one that appears while the
        // installer is being built.
        WriteFile(msiPath, "the user's own");
        try {
            installer.Finished();
            ADD_FAILURE() << "finished over an existing file";
        } catch (const std::runtime_error& error) {
            EXPECT_THAT(error.what(), testing::StartsWith("Couldn't save the installer " + msiPath +
                                                          "\n\tCouldn't move it into place: "));
            // The message has three parts: which installer, the move failure with its cause, and a
            // hint, separated by newline-tab.
            EXPECT_THAT(error.what(), HasSubstr("\n\tCheck that the disk has free space and retry the export."));
        }
    }
    EXPECT_EQ(ReadFile(msiPath), "the user's own");
    // The working file is removed even though Finished threw and the move never happened.
    EXPECT_FALSE(fs::exists(working));
}

// The saved file is read back before it is moved into place: what the
// library reports as saved must be there, every stream (cabinets and
// bitmaps) byte for byte.
TEST_F(MSIManipulatorTest, ReadBackFindsWhatWasWritten) {
    using pndw_msiManipulation::MSIDatabase;
    using pndw_msiManipulation::WrittenStream;
    MSIManipulator installer(templatePath, msiPath);
    installer.SetProductName("Checked");
    const MSIManipulator::FileToCab cab(Source("engine64", 40000), (dir / "e.cab").string(),
                                        MSIManipulator::CabType::Engine64);
    installer.SetCab(cab);
    const std::string banner = Source("banner.bmp", 300);
    installer.SetBannerImage(banner);
    installer.Finished();
    // Expected cabinet size for this source: 40000 + 61 + 17 (the key's length) + 16 = 40094
    // bytes.
    const std::uint64_t cabSize = 40000 + 61 + std::string("screenSaverFile64").size() + 8 * 2;
    // StreamOfFile records a stream's table, size and SHA-256 from a file on disk; the cabinet
    // file still exists here because cab is alive.
    const WrittenStream cabinet = MSIDatabase::StreamOfFile("_Streams", cab.cabPath);
    const WrittenStream bitmap = MSIDatabase::StreamOfFile("Binary", banner);
    ASSERT_EQ(cabinet.size, cabSize);
    // A correct name and correct streams must pass; CheckSavedFile takes an optional product name
    // and a map from stream name to expected content.
    EXPECT_NO_THROW(MSIDatabase::CheckSavedFile(msiPath, std::string("Checked"),
                                                {{"sixty4Bit.cab", cabinet}, {"WixUI_Bmp_Banner", bitmap}}));
    // Same size, one byte other.
    std::string otherBytes = ReadFile(banner);
    // Flipping the low bit of one byte keeps the size at 300 while changing the hash, so the check
    // must compare content, not only size.
    otherBytes[150] = static_cast<char>(otherBytes[150] ^ 1);
    WriteFile(dir / "other.bmp", otherBytes);
    const WrittenStream otherBitmap = MSIDatabase::StreamOfFile("Binary", (dir / "other.bmp").string());
    struct Case {
        std::optional<std::string> name;
        std::map<std::string, WrittenStream> streams;
        const char* message;
    };
    // The cases cover a wrong name, a size one byte too big, a stream that does not exist, equal
    // size with other bytes, and a bitmap that was never set; where the rest of the text varies,
    // only a prefix is checked.
    const Case cases[] = {
        {std::string("Other"), {}, "Its product name reads back as \"Checked\" instead of \"Other\""},
        {std::nullopt, {{"sixty4Bit.cab", {"_Streams", cabSize + 1, cabinet.sha256}}},
         "Its stream sixty4Bit.cab reads back with "},
        {std::nullopt, {{"missing.cab", {"_Streams", 1, cabinet.sha256}}},
         "Its stream missing.cab reads back with 0 bytes instead of 1"},
        {std::nullopt, {{"WixUI_Bmp_Banner", otherBitmap}},
         "Its stream Binary.WixUI_Bmp_Banner reads back with other bytes than were put in (300 bytes)"},
        {std::nullopt, {{"WixUI_Bmp_Dialog", bitmap}}, "Its stream Binary.WixUI_Bmp_Dialog reads back with "},
    };
    for (const Case& c : cases) {
        try {
            // Passing std::nullopt as the name skips the name check, so each stream case fails
            // only on its stream.
            MSIDatabase::CheckSavedFile(msiPath, c.name, c.streams);
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& error) {
            EXPECT_THAT(error.what(), testing::StartsWith(c.message));
        }
    }
}

TEST_F(MSIManipulatorTest, ExistingTargetIsNeverOverwritten) {
    // The target exists before the constructor runs; the constructor must throw rather than copy
    // the template over it.
    WriteFile(msiPath, "an earlier installer");
    try {
        MSIManipulator installer(templatePath, msiPath);
        FAIL() << "the copy over an existing installer succeeded";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), testing::StartsWith("Couldn't copy the template msi file.\n\t"
                                                      "If this problem persists, try repairing or reinstalling "
                                                      "the plugin \n\tError Code: "));
        // The message must be longer than the fixed text, so some error code follows "Error Code:
        // ".
        EXPECT_GT(std::string(error.what()).size(), std::string("Couldn't copy the template msi file.\n\t"
                                                                 "If this problem persists, try repairing or "
                                                                 "reinstalling the plugin \n\tError Code: ").size());
    }
    EXPECT_EQ(ReadFile(msiPath), "an earlier installer");
}

TEST_F(MSIManipulatorTest, MissingBitmapsFailWithTheirText) {
    MSIManipulator installer(templatePath, msiPath);
    const std::string missing = (dir / "nope.bmp").string();
    struct Case {
        // A pointer to member function lets one loop drive both image setters with the same
        // missing path.
        void (MSIManipulator::*set)(const std::string&);
        const char* what;
    };
    // Each setter's message names its image, and otherwise the text is the same.
    for (const Case& c : {Case{&MSIManipulator::SetBannerImage, "the banner image"},
                          Case{&MSIManipulator::SetDialogImage, "the dialog image"}}) {
        try {
            (installer.*c.set)(missing);
            ADD_FAILURE() << c.what;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      std::string("Couldn't open ") + c.what + "\n\t" +
                          "Try checking that the file exists and is not open in another program.\n\t" +
                          "If you typed in the file path manually, try using the browse button.\n\t" +
                          "File: " + missing);
        }
    }
}

TEST_F(MSIManipulatorTest, FileToCabOwnsItsCabinet) {
    const std::string source = Source("video", 32769);
    const std::string cabPath = base + "videoFile.cab";
    {
        // The cabinet is written at construction; the key comes from the CabType, here videoFile.
        MSIManipulator::FileToCab cab(source, cabPath, MSIManipulator::CabType::VideoFile);
        EXPECT_EQ(cab.size, 32769u);
        EXPECT_EQ(cab.fileKey, "videoFile");
        ASSERT_TRUE(fs::exists(cabPath));
        EXPECT_THAT(Tool("cabextract -t " + Quote(cabPath)), HasSubstr("videoFile"));
        // Moving hands the path to the new object, and the cabinet is gone once the block ends,
        // after both objects are destroyed.
        MSIManipulator::FileToCab moved(std::move(cab));
        EXPECT_EQ(moved.cabPath, cabPath);
    }
    EXPECT_FALSE(fs::exists(cabPath));

    try {
        MSIManipulator::FileToCab cab((dir / "absent").string(), cabPath, MSIManipulator::CabType::AudioFile);
        FAIL();
    } catch (const std::runtime_error& error) {
        // A missing source makes the constructor throw with the source path in the message.
        EXPECT_EQ(std::string(error.what()), "Can't open file: " + (dir / "absent").string());
    }
}

TEST_F(MSIManipulatorTest, SettingsFileFollowsTheExportFlags) {
    struct Case {
        bool video, audio, playAudio;
        char hasAudio, hasVideo;
    };
    // hasAudio and hasVideo are the byte values expected in the settings file for each flag
    // combination.
    for (const Case& c : {Case{true, false, true, 0, 1}, Case{false, true, true, 1, 0},
                          Case{true, true, false, 1, 1}}) {
        // The previous case's installer is removed first, since the constructor refuses a target
        // that already exists.
        fs::remove(msiPath);
        {
            MSIManipulator installer(templatePath, msiPath);
            installer.SetSettings(base + ".json", c.video, c.audio, c.playAudio);
            installer.Finished();
        }
        // The settings file written under base + ".json" must be gone after Finished.
        EXPECT_FALSE(fs::exists(base + ".json"));
        EXPECT_FALSE(fs::exists(base + "..cab"));
        const fs::path cab = dir / "settings.cab";
        Tool("msiinfo extract " + Quote(msiPath) + " settingsFile.cab > " + Quote(cab.string()));
        // The settings cabinet unpacks to a member named settingsFile inside the test folder.
        Tool("cabextract -q -d " + Quote(dir.string()) + " " + Quote(cab.string()));
        const std::string bytes = ReadFile(dir / "settingsFile");
        ASSERT_EQ(bytes.size(), 41u);
        // Byte 3 follows the audio flag, byte 7 the play-audio flag, and bytes 24 and 28 the video
        // flag; the other bytes are not checked here.
        EXPECT_EQ(bytes[3], c.hasAudio);
        EXPECT_EQ(bytes[7], c.playAudio ? 1 : 0);
        EXPECT_EQ(bytes[24], c.hasVideo);
        EXPECT_EQ(bytes[28], c.hasVideo);
    }
}

}  // namespace

namespace {

// Finished commits at once, so a finished installer is on disk whole (and its
// streams leave memory) before the object goes away.
TEST_F(MSIManipulatorTest, FinishedInstallerIsOnDiskBeforeItGoesAway) {
    MSIManipulator installer(templatePath, msiPath);
    installer.SetProductName("Early");
    // Finished writes the installer out at once, so it can be read back while the object is still
    // alive.
    installer.Finished();
    EXPECT_EQ(ExportTable(msiPath, "Property").at("ProductName")[1], "Early");
}

}  // namespace

namespace {

// The licence text goes in whole and the licence dialog stays in the
// sequence; a licence file that cannot be read ends the export with its text.
TEST_F(MSIManipulatorTest, LicenceTextAndMissingLicence) {
    // The RTF text holds apostrophes, quotes, backslashes and a semicolon; the Control row's Text
    // column must read back equal to it, character for character.
    const std::string rtf = "{\\rtf1\\ansi Terms of use: don't 'quote' me;}";
    const fs::path rtfPath = dir / "eula.rtf";
    WriteFile(rtfPath, rtf);
    {
        MSIManipulator installer(templatePath, msiPath);
        installer.SetLicense(rtfPath.string());
        installer.Finished();
    }
    EXPECT_EQ(ExportTable(msiPath, "Control").at("LicenseAgreementDlg")[2], rtf);
    // With a licence set, WelcomeDlg's Next still opens the licence dialog.
    EXPECT_THAT(Tool("msiinfo export " + Quote(msiPath) + " ControlEvent"),
                HasSubstr("WelcomeDlg\tNext\tNewDialog\tLicenseAgreementDlg"));

    // Removes the installer from the first part, because the constructor below refuses an existing
    // target.
    fs::remove(msiPath);
    MSIManipulator installer(templatePath, msiPath);
    const std::string missing = (dir / "absent.rtf").string();
    try {
        installer.SetLicense(missing);
        ADD_FAILURE() << "a missing licence was accepted";
    } catch (const std::runtime_error& error) {
        // SetLicense throws on an unreadable file, and the message ends with the path.
        EXPECT_EQ(std::string(error.what()), "Could not open License (.rtf) file \n\t"
                                             "Try checking that the file exists and is not in use\n\t"
                                             "If you typed in the filename manually, try using the browse button\n\t"
                                             "File: " + missing);
    }
}

// Both bitmaps land in the Binary table under the names the installer's
// dialogs use, with the file's bytes.
TEST_F(MSIManipulatorTest, BitmapsReplaceTheTemplatesBinaries) {
    const std::string banner = Source("banner.bmp", 300), dialog = Source("dialog.bmp", 700);
    {
        MSIManipulator installer(templatePath, msiPath);
        installer.SetBannerImage(banner);
        installer.SetDialogImage(dialog);
        installer.Finished();
    }
    const auto binaries = ExportTable(msiPath, "Binary");
    // The template's Binary table starts empty, so exactly two rows means both images were added
    // and nothing else.
    EXPECT_EQ(binaries.size(), 2u);
    for (const auto& [name, source] : {std::pair{"WixUI_Bmp_Banner", banner}, std::pair{"WixUI_Bmp_Dialog", dialog}}) {
        ASSERT_TRUE(binaries.count(name)) << name;
        const fs::path extracted = dir / (std::string(name) + ".out");
        // Binary streams are named "Binary." followed by the row name.
        Tool("msiinfo extract " + Quote(msiPath) + " Binary." + name + " > " + Quote(extracted.string()));
        EXPECT_EQ(ReadFile(extracted), ReadFile(source)) << name;
    }
}

// The update-file road: each installer in turn loads the series, raises the
// version, writes it into its database and saves it back. The components get
// the ids of the file by line position; product and package codes are new for
// every database.
TEST_F(MSIManipulatorTest, UpdateFileCarriesTheSeriesForward) {
    const std::vector<std::string> keys = {"ReadOnlyVideoFile",          "ReadOnlyAudioFile",
                                           "SettingsFileComponent",      "screenSaverFile64Component",
                                           "ScreensaverRegistryEntry64", "screenSaverFile32Component",
                                           "ScreensaverRegistryEntry32"};
    const std::string upgrade = "{11111111-2222-4333-8444-555555555555}";
    std::vector<std::string> ids;
    // The update file is a first-line token, the version, the upgrade code, then the seven
    // component ids, one per line, in the order of keys.
    std::string file = "NJHICESFTGLNMLMIOJ\n1.0.0\n" + upgrade + "\n";
    for (int i = 0; i < 7; ++i) {
        // Builds ids such as {A0000000-0000-4000-8000-000000000000} for i = 0, each matching kGuid
        // and each distinct.
        ids.push_back("{A000000" + std::to_string(i) + "-0000-4000-8000-00000000000" + std::to_string(i) + "}");
        file += ids.back() + "\n";
    }
    const fs::path updateFile = dir / "series.txt";
    WriteFile(updateFile, file);

    const std::vector<std::string> targets = {(dir / "first.msi").string(), (dir / "second.msi").string()};
    // Each round loads the file saved by the round before, so the version goes 1.0.0, then 1.0.1,
    // then 1.0.2.
    for (const std::string& target : targets) {
        MSIManipulator installer(templatePath, target);
        installer.LoadGUIDsFromFile(updateFile.string());
        installer.IncrementVersion();
        installer.SetGUIDS();
        // SaveGUIDSToFile runs before Finished, so the file already holds the raised version when
        // the next installer loads it.
        installer.SaveGUIDSToFile(updateFile.string());
        installer.Finished();
    }

    std::vector<std::string> productCodes, packageCodes;
    for (std::size_t t = 0; t < targets.size(); ++t) {
        const auto properties = ExportTable(targets[t], "Property");
        EXPECT_EQ(properties.at("ProductVersion")[1], t == 0 ? "1.0.1" : "1.0.2");
        EXPECT_EQ(properties.at("UpgradeCode")[1], upgrade);
        EXPECT_THAT(properties.at("ProductCode")[1], MatchesRegex(kGuid));
        productCodes.push_back(properties.at("ProductCode")[1]);
        std::istringstream summary(Tool("msiinfo suminfo " + Quote(targets[t])));
        for (std::string line; std::getline(summary, line);) {
            // The prefix "Revision number (UUID): " is 24 characters long, so substr(24) leaves
            // only the package code.
            if (line.rfind("Revision number (UUID): ", 0) == 0) packageCodes.push_back(line.substr(24));
        }
        const auto components = ExportTable(targets[t], "Component");
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // Component ids are taken from the file by line position: the first id goes to
            // ReadOnlyVideoFile, and so on.
            EXPECT_EQ(components.at(keys[i])[1], ids[i]) << keys[i];
        }
    }
    ASSERT_EQ(packageCodes.size(), 2u);
    EXPECT_THAT(packageCodes[0], MatchesRegex(kGuid));
    EXPECT_NE(productCodes[0], productCodes[1]);
    EXPECT_NE(packageCodes[0], packageCodes[1]);
    // Each installer gets a new product code, and the kept upgrade code is never reused as one.
    EXPECT_NE(productCodes[0], upgrade);

    // After two rounds, only the version line has changed, and the product and package codes are
    // never written to the file.
    std::string expected = "NJHICESFTGLNMLMIOJ\n1.0.2\n" + upgrade + "\n";
    for (const std::string& id : ids) expected += id + "\n";
    EXPECT_EQ(ReadFile(updateFile), expected);
}

}  // namespace
