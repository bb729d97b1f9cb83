// MSIDatabase against a fresh copy of the built English template: every edit
// is committed, the copy is dumped whole (every table, stream and summary
// property, as msiinfo export prints them), and the test states
// exactly which cells, rows, streams and summary properties may differ from
// the template. Anything else that changed fails the test.

#include "MSIDatabase.h"
#include "Cabinet.h"
#include "MsiTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

// libmsi 0.101 loses a few bytes each time summary information is written:
// twenty bytes in libmsi_summary_info_persist, and the summary text it read in
// libmsi_database_new once that is replaced. Neither is ours to free; every
// object this code owns is checked by OwnersReleaseEveryLibraryObject below.
// GLib has no frame pointers, so the leak checker needs the slow unwinder to
// see these functions on the allocating stack.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this hook at start-up and reads one suppression per line; each "leak:"
    // entry drops any leak report whose allocating stack contains a function of that name.
    return "leak:libmsi_summary_info_persist\n"
           "leak:libmsi_database_new\n";
}
// AddressSanitizer reads this hook at start-up; without these options the suppressions above may
// not match, because the fast unwinder stops before it reaches the GLib frames.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

namespace {

using namespace msitest;
using pndw_msiManipulation::MSIDatabase;
using pndw_msiManipulation::MSIRecord;
using pndw_msiManipulation::MSIView;
using pndw_msiManipulation::ProcessLastError;
using pndw_msiManipulation::SummaryInformationPropertyId;

// Pattern for the short-name half of a long/short file or directory name: eight lower-case letters
// and a literal bar. Expectations put it in front of the long name, for example "[a-z]{8}\|My
// Saver".
const std::string ShortName = "[a-z]{8}\\|";
// Registry-form GUID in upper case: the third group must start with 4 (version 4), and the fourth
// group must start with 8, 9, A or B (the variant). With the brace at index 0, that variant digit
// sits at index 20.
const std::string GuidPattern = "\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}";

// Gives the what() text of a std::exception so tests can compare messages word for word. When
// nothing is thrown it returns a sentinel that no expected message equals. Exceptions not derived
// from std::exception pass through.
std::string ThrownText(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

// The message libmsi itself gives for a statement, asked of the library
// directly, so the wrapper's "error: " text can be checked word for word.
std::string LibraryMessageFor(const std::string& msiPath, const std::string& sql) {
    // The database is opened read-only, so asking for the message leaves the file unchanged;
    // callers pass the pristine template.
    GError* error = nullptr;
    LibmsiDatabase* db = libmsi_database_new(msiPath.c_str(), LIBMSI_DB_FLAGS_READONLY, nullptr, &error);
    std::string message;
    // No query is made when the database did not open; the open error, if any, is reported below
    // instead.
    LibmsiQuery* query = db ? libmsi_query_new(db, sql.c_str(), &error) : nullptr;
    // Execution runs only when preparing the query succeeded; some errors (bad syntax, missing
    // table) already surface at preparation.
    if (query != nullptr && error == nullptr) {
        libmsi_query_execute(query, nullptr, &error);
    }
    // An empty result means the statement succeeded, which is why callers assert that the message
    // is non-empty before comparing.
    if (error != nullptr) {
        message = error->message;
        g_clear_error(&error);
    }
    if (query != nullptr) {
        // The query is closed before its last reference is dropped, and the database is released
        // after its query.
        libmsi_query_close(query, nullptr);
        g_object_unref(query);
    }
    if (db != nullptr) {
        g_object_unref(db);
    }
    return message;
}

// --------------------------------------------------------------------------
// The statics

TEST(MSIDatabaseStatics, GuidsAreVersion4InRegistryFormAndDiffer) {
    // seen catches duplicate GUIDs across the draws; variants collects the digit at index 20 of
    // each.
    std::set<std::string> seen;
    std::set<char> variants;
    for (int i = 0; i < 400; ++i) {
        std::string guid = MSIDatabase::CreateGUIDString();
        ASSERT_EQ(guid.size(), 38u) << guid;
        ASSERT_TRUE(std::regex_match(guid, std::regex(GuidPattern))) << guid;
        variants.insert(guid[20]);
        seen.insert(guid);
    }
    // 400 distinct values means no two draws collided.
    EXPECT_EQ(seen.size(), 400u);
    // Every variant digit occurs: the draw covers 8 to B, not a fixed value.
    EXPECT_EQ(variants, (std::set<char>{'8', '9', 'A', 'B'}));
}

// Each name is checked against ShortName; its letters are pooled to check the range of letters
// drawn.
TEST(MSIDatabaseStatics, ShortNamesAreEightLowerCaseLettersAndABar) {
    std::set<std::string> seen;
    std::set<char> letters;
    for (int i = 0; i < 500; ++i) {
        std::string name = MSIDatabase::GenerateShortFileName();
        ASSERT_TRUE(std::regex_match(name, std::regex(ShortName))) << name;
        // end() - 1 leaves out the trailing bar, so only the eight letters are pooled.
        letters.insert(name.begin(), name.end() - 1);
        seen.insert(name);
    }
    // 500 distinct names means no two draws were equal.
    EXPECT_EQ(seen.size(), 500u);
    // The whole alphabet is drawn from, both ends included.
    EXPECT_EQ(letters.size(), 26u);
}

// --------------------------------------------------------------------------
// Edits: one row per operation, with everything it may change.

struct EditCase {
    // Becomes the test's name suffix through the generator in INSTANTIATE_TEST_SUITE_P, so it may
    // hold only letters, digits and underscores.
    std::string name;
    // Runs on the freshly opened copy; the test commits afterwards, so the edit itself does not
    // commit.
    std::function<void(MSIDatabase&, const ScratchDir&)> edit;
    // Builds the list of allowed differences from the template. It takes the scratch directory so
    // it can make reference files, as SettingsCabinet does.
    std::function<std::vector<Expectation>(const ScratchDir&)> expected;
    // Optional; when set, it runs after the snapshot comparison with the scratch directory and the
    // edited installer's path.
    std::function<void(const ScratchDir&, const std::string& msiPath)> extraCheck = nullptr;
};

// Lets gtest print a failing parameter by its name rather than as raw bytes.
std::ostream& operator<<(std::ostream& out, const EditCase& c) { return out << c.name; }

// 9 header bytes plus 32 'x' make 41 bytes, the FileSize the SettingsCabinet case expects.
const std::string Settings41 = std::string("\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01", 9) + std::string(32, 'x');

// A stream of a few megabytes with every byte value in it.
std::string LargeStream() {
    // 3 MiB plus 7 bytes (3145735), so the size is not a multiple of any block size.
    std::string bytes(3 * 1024 * 1024 + 7, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        // 131 is odd, so i * 131 runs through all 256 byte values in every 256 bytes. i / 4096
        // shifts the pattern each 4 KiB: at i = 1 the byte is 131, and at i = 4096 it is (536576 +
        // 1) & 0xff = 1.
        bytes[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
    }
    // Built afresh on each call, so the write and the expectation compare the same bytes.
    return bytes;
}

// Each case lists exactly the cells, rows and streams its edit may change; ExpectOnlyChanges fails
// on any other difference from the template.
std::vector<EditCase> EditCases() {
    // Fixed GUIDs in version-4 form, so the expected cells can be compared literally.
    const std::string upgrade = "{11111111-2222-4333-8444-555555555555}";
    const std::string guidA = "{0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3}";
    const std::string guidB = "{99999999-8888-4777-A666-555555555555}";
    // The licence holds a quote and braces, the characters most likely to break a statement built
    // from text.
    const std::string licence = R"({\rtf1\ansi Bob's licence: use it {\b well}.\par})";
    // Expected cell values are patterns, as the escaped dots show; Literal is used where the text
    // holds pattern characters such as braces or backslashes.
    return {
        {"PropertyValue",
         [](MSIDatabase& db, const ScratchDir&) { db.SetMSIProperty("ProductName", "My Saver"); },
         [](const ScratchDir&) { return std::vector<Expectation>{Cells("Property", {"ProductName"}, {{"Value", "My Saver"}})}; }},
        {"ValueByKeyColumn",
         [](MSIDatabase& db, const ScratchDir&) { db.SetMSIValue("Property", "Property", "Manufacturer", "Pondwick"); },
         [](const ScratchDir&) { return std::vector<Expectation>{Cells("Property", {"Manufacturer"}, {{"Value", "Pondwick"}})}; }},
        {"QuoteInValueIsStoredAsWritten",
         [](MSIDatabase& db, const ScratchDir&) { db.SetMSIProperty("ProductName", "x' WHERE Property='Manufacturer"); },
         [](const ScratchDir&) {
             // The value is stored exactly as written, quotes included, and no other Property row
             // changes. The next case's key with a quote in it matches no row, so its list is
             // empty.
             return std::vector<Expectation>{
                 Cells("Property", {"ProductName"}, {{"Value", Literal("x' WHERE Property='Manufacturer")}})};
         }},
        {"QuoteInKeyMatchesNoRow",
         [](MSIDatabase& db, const ScratchDir&) { db.SetMSIProperty("x' OR Property<>'y", "changed"); },
         [](const ScratchDir&) { return std::vector<Expectation>{}; }},
        {"DirectoryName",
         [](MSIDatabase& db, const ScratchDir&) { db.SetDirectoryName("INSTALLFOLDER", "My Saver"); },
         [](const ScratchDir&) {
             // The renamed directory gets a short name drawn afresh in front of the new long name.
             return std::vector<Expectation>{Cells("Directory", {"INSTALLFOLDER"}, {{"DefaultDir", ShortName + "My Saver"}})};
         }},
        {"ScreensaverName",
         [](MSIDatabase& db, const ScratchDir&) { db.ChangeScreensaverName("Ocean Waves.sCr"); },
         [](const ScratchDir&) {
             // Both the 64-bit and the 32-bit screensaver rows take the new name, each with its
             // own short name.
             return std::vector<Expectation>{
                 Cells("File", {"screenSaverFile64"}, {{"FileName", ShortName + "Ocean Waves\\.sCr"}}),
                 Cells("File", {"screenSaverFile32"}, {{"FileName", ShortName + "Ocean Waves\\.sCr"}})};
         }},
        {"FileInfo",
         [](MSIDatabase& db, const ScratchDir&) { db.ChangeFileInfo("audioFile", "audioFile", 123456); },
         [](const ScratchDir&) {
             // ChangeFileInfo rewrites both the name, with a new short name, and the size of the
             // one row.
             return std::vector<Expectation>{
                 Cells("File", {"audioFile"}, {{"FileName", ShortName + "audioFile"}, {"FileSize", "123456"}})};
         }},
        {"FileInfoLargestSize",
         [](MSIDatabase& db, const ScratchDir&) { db.ChangeFileInfo("videoFile", "videoFile", 2147483647u); },
         [](const ScratchDir&) {
             // 2147483647 is 2^31 - 1, the largest signed 32-bit value; it must come back as
             // written.
             return std::vector<Expectation>{
                 Cells("File", {"videoFile"}, {{"FileName", ShortName + "videoFile"}, {"FileSize", "2147483647"}})};
         }},
        {"OutputFileSize",
         [](MSIDatabase& db, const ScratchDir&) { db.ChangeOutputFileSize("SDL64Bitdll", 1048576); },
         [](const ScratchDir&) { return std::vector<Expectation>{Cells("File", {"SDL64Bitdll"}, {{"FileSize", "1048576"}})}; }},
        {"FileHashKeepsTheTemplateRows",
         [](MSIDatabase& db, const ScratchDir& dir) {
             // The empty expectation means every table, stream and summary property equals the
             // template after the hash call for this key.
             WriteFile(dir.File("audio"), "new audio");
             db.ChangeFileHash(dir.File("audio"), "audioFile");
         },
         [](const ScratchDir&) { return std::vector<Expectation>{}; }},
        {"ComponentGuid",
         [guidA, guidB](MSIDatabase& db, const ScratchDir&) {
             // Both overloads are exercised: key and GUID as two strings, then as a tuple.
             db.SetComponentGUID("ReadOnlyVideoFile", guidA);
             db.SetComponentGUID(std::make_tuple(std::string("ScreensaverRegistryEntry32"), guidB));
         },
         [guidA, guidB](const ScratchDir&) {
             return std::vector<Expectation>{Cells("Component", {"ReadOnlyVideoFile"}, {{"ComponentId", Literal(guidA)}}),
                                             Cells("Component", {"ScreensaverRegistryEntry32"}, {{"ComponentId", Literal(guidB)}})};
         }},
        {"VersioningLeavesTheUpgradeTable",
         [upgrade](MSIDatabase& db, const ScratchDir&) { db.SetVersioning(upgrade, "1.2.3"); },
         [upgrade](const ScratchDir&) {
             // Only these two Property cells may change; any change to the Upgrade table would
             // fail the comparison.
             return std::vector<Expectation>{Cells("Property", {"ProductVersion"}, {{"Value", "1\\.2\\.3"}}),
                                             Cells("Property", {"UpgradeCode"}, {{"Value", Literal(upgrade)}})};
         }},
        {"PackageCode",
         [guidA](MSIDatabase& db, const ScratchDir&) { db.SetPackageCode(guidA); },
         [guidA](const ScratchDir&) {
             // Summary property 9 is the revision number, which holds the package code.
             return std::vector<Expectation>{Cells("_SummaryInformation", {"9"}, {{"Value", Literal(guidA)}})};
         }},
        {"SummaryProperty",
         [](MSIDatabase& db, const ScratchDir&) { db.SetSummaryInfoProperty(SummaryInformationPropertyId::Author, "Ann"); },
         [](const ScratchDir&) { return std::vector<Expectation>{Cells("_SummaryInformation", {"4"}, {{"Value", "Ann"}})}; }},
        {"ProductNameWithQuote",
         [](MSIDatabase& db, const ScratchDir&) { db.SetProductName("Bob's Saver"); },
         [](const ScratchDir&) {
             // One call changes seven cells: the Property value, both directory names, both
             // screensaver file names, the Subject (3) and the Comments text (6).
             return std::vector<Expectation>{
                 Cells("Property", {"ProductName"}, {{"Value", "Bob's Saver"}}),
                 Cells("Directory", {"INSTALLFOLDER"}, {{"DefaultDir", ShortName + "Bob's Saver"}}),
                 Cells("Directory", {"CommonAppDataProductNameFolder"}, {{"DefaultDir", ShortName + "Bob's Saver"}}),
                 Cells("File", {"screenSaverFile64"}, {{"FileName", ShortName + "Bob's Saver\\.sCr"}}),
                 Cells("File", {"screenSaverFile32"}, {{"FileName", ShortName + "Bob's Saver\\.sCr"}}),
                 Cells("_SummaryInformation", {"3"}, {{"Value", "Bob's Saver"}}),
                 Cells("_SummaryInformation", {"6"},
                       {{"Value", "This installer database contains the logic and data required to install Bob's Saver"}})};
         }},
        {"ManufacturerWithQuote",
         [](MSIDatabase& db, const ScratchDir&) { db.SetManufactuererName("Bob's Pictures"); },
         [](const ScratchDir&) {
             // The manufacturer reaches three places: the Property value, the company folder and
             // the Author (4).
             return std::vector<Expectation>{
                 Cells("Property", {"Manufacturer"}, {{"Value", "Bob's Pictures"}}),
                 Cells("Directory", {"CompanyInstallFolder"}, {{"DefaultDir", ShortName + "Bob's Pictures"}}),
                 Cells("_SummaryInformation", {"4"}, {{"Value", "Bob's Pictures"}})};
         }},
        // Summary strings are in the code page of the installer's language
        // (1252 here), which holds "É" as the byte 0xC9.
        {"WesternNameInItsCodePage",
         [](MSIDatabase& db, const ScratchDir&) { db.SetProductName("Écran"); },
         [](const ScratchDir&) {
             // The tables hold UTF-8, while the summary strings hold the code-page byte 0xC9 for
             // "É".
             return std::vector<Expectation>{
                 Cells("Property", {"ProductName"}, {{"Value", "Écran"}}),
                 Cells("Directory", {"INSTALLFOLDER"}, {{"DefaultDir", ShortName + "Écran"}}),
                 Cells("Directory", {"CommonAppDataProductNameFolder"}, {{"DefaultDir", ShortName + "Écran"}}),
                 Cells("File", {"screenSaverFile64"}, {{"FileName", ShortName + "Écran\\.sCr"}}),
                 Cells("File", {"screenSaverFile32"}, {{"FileName", ShortName + "Écran\\.sCr"}}),
                 Cells("_SummaryInformation", {"3"}, {{"Value", Literal("\xC9" "cran")}}),
                 Cells("_SummaryInformation", {"6"},
                       {{"Value", Literal("This installer database contains the logic and data required to install "
                                          "\xC9" "cran")}})};
         }},
        // Letters the language's code page cannot hold: the summary strings
        // stay whole, as UTF-8 under the code page 65001.
        {"NonAsciiNames",
         [](MSIDatabase& db, const ScratchDir&) { db.SetProductName("Écran 日本語"); },
         [](const ScratchDir&) {
             // Property 1 of the summary holds the code page, which changes to 65001 once the name
             // does not fit 1252.
             return std::vector<Expectation>{
                 Cells("_SummaryInformation", {"1"}, {{"Value", "65001"}}),
                 Cells("Property", {"ProductName"}, {{"Value", "Écran 日本語"}}),
                 Cells("Directory", {"INSTALLFOLDER"}, {{"DefaultDir", ShortName + "Écran 日本語"}}),
                 Cells("Directory", {"CommonAppDataProductNameFolder"}, {{"DefaultDir", ShortName + "Écran 日本語"}}),
                 Cells("File", {"screenSaverFile64"}, {{"FileName", ShortName + "Écran 日本語\\.sCr"}}),
                 Cells("File", {"screenSaverFile32"}, {{"FileName", ShortName + "Écran 日本語\\.sCr"}}),
                 Cells("_SummaryInformation", {"3"}, {{"Value", "Écran 日本語"}}),
                 Cells("_SummaryInformation", {"6"},
                       {{"Value", "This installer database contains the logic and data required to install Écran 日本語"}})};
         }},
        {"LicenseText",
         [licence](MSIDatabase& db, const ScratchDir&) { db.SetLicenseText(licence); },
         [licence](const ScratchDir&) {
             // The whole rich text, quotes and braces included, lands in the one Control cell.
             return std::vector<Expectation>{Cells("Control", {"LicenseAgreementDlg", "LicenseText"}, {{"Text", Literal(licence)}})};
         }},
        {"LicenseFromFile",
         [licence](MSIDatabase& db, const ScratchDir& dir) {
             WriteFile(dir.File("eula.rtf"), licence);
             db.SetLicenseTextFromFilePath(dir.File("eula.rtf"));
         },
         [licence](const ScratchDir&) {
             // Reading the same text from a file must store the same cell as passing it directly.
             return std::vector<Expectation>{Cells("Control", {"LicenseAgreementDlg", "LicenseText"}, {{"Text", Literal(licence)}})};
         }},
        {"DisableEULA",
         [](MSIDatabase& db, const ScratchDir&) { db.DisableEULA(); },
         [](const ScratchDir&) {
             // Two events leading to the licence dialog go, and two that skip it come in; nothing
             // else in ControlEvent may change.
             return std::vector<Expectation>{
                 Removed("ControlEvent", {"WelcomeDlg", "Next", "NewDialog", "LicenseAgreementDlg", "NOT Installed AND NOT PATCH", "1"}),
                 Removed("ControlEvent", {"SetupTypeDlg", "Back", "NewDialog", "LicenseAgreementDlg", "NOT Installed", "1"}),
                 Added("ControlEvent", {"WelcomeDlg", "Next", "NewDialog", "SetupTypeDlg", "NOT Installed AND NOT PATCH", "1"}),
                 // The statement gives the condition as the number 1; the
                 // library stores a number in this text column as no value,
                 // which the installer treats as "always" for the only Back
                 // event of the dialog.
                 Added("ControlEvent", {"SetupTypeDlg", "Back", "NewDialog", "WelcomeDlg", "1?", "1"})};
         }},
        {"CabinetStreamReplaced",
         [](MSIDatabase& db, const ScratchDir& dir) {
             // A stream of several megabytes with every byte value, to check that large binary
             // data is written whole.
             WriteFile(dir.File("video.cab"), LargeStream());
             db.replaceCabFile("videoFile.cab", dir.File("video.cab"));
         },
         [](const ScratchDir&) {
             // The dump carries the stream data as a fingerprint, so the expectation applies
             // Fingerprint to the expected bytes.
             return std::vector<Expectation>{Cells("_Streams", {"videoFile.cab"}, {{"Data", Literal(Fingerprint(LargeStream()))}})};
         }},
        {"NewStreamInserted",
         [](MSIDatabase& db, const ScratchDir& dir) {
             // The content has a NUL in the middle, so the stream must be written by length and
             // not as a C string.
             WriteFile(dir.File("extra"), std::string("a\0b", 3));
             db.SetStreamFromFilePath("_Streams", "extra.cab", dir.File("extra"));
         },
         [](const ScratchDir&) {
             // A new _Streams row is allowed; the dot in its name is escaped because the name
             // column is a pattern too.
             return std::vector<Expectation>{Added("_Streams", {"extra\\.cab", Literal(Fingerprint(std::string("a\0b", 3)))})};
         }},
        {"BannerReplacedTwiceLeavesOneRow",
         [](MSIDatabase& db, const ScratchDir& dir) {
             // The banner is set twice in a row, so the second write must replace the first rather
             // than add a row.
             WriteFile(dir.File("one.bmp"), "BM first");
             WriteFile(dir.File("two.bmp"), "BM second");
             db.SetBinaryFromFilePath("WixUI_Bmp_Banner", dir.File("one.bmp"));
             db.SetBinaryFromFilePath("WixUI_Bmp_Banner", dir.File("two.bmp"));
         },
         [](const ScratchDir&) {
             // The Binary row and its backing stream, named "Binary." plus the key, must both hold
             // the second image.
             return std::vector<Expectation>{
                 Cells("Binary", {"WixUI_Bmp_Banner"}, {{"Data", Literal(Fingerprint("BM second"))}}),
                 Cells("_Streams", {"Binary.WixUI_Bmp_Banner"}, {{"Data", Literal(Fingerprint("BM second"))}})};
         },
         [](const ScratchDir&, const std::string& msiPath) {
             // The export lists one row per line; counting lines whose first field is the key
             // catches a duplicate row that the cell comparison could miss.
             CommandResult binary = RunTool("msiinfo export " + Quote(msiPath) + " Binary");
             ASSERT_EQ(binary.status, 0);
             int banners = 0;
             for (const auto& line : Split(binary.output, '\n')) {
                 banners += SplitFields(line)[0] == "WixUI_Bmp_Banner" ? 1 : 0;
             }
             EXPECT_EQ(banners, 1);
             // Reading the stream back gives the exact bytes of the second file.
             EXPECT_EQ(RunTool("msiinfo extract " + Quote(msiPath) + " Binary.WixUI_Bmp_Banner").output, "BM second");
         }},
        {"DialogImage",
         [](MSIDatabase& db, const ScratchDir& dir) {
             // The dialog image goes through the same call as the banner, under a different key.
             WriteFile(dir.File("dialog.bmp"), "BM dialog");
             db.SetBinaryFromFilePath("WixUI_Bmp_Dialog", dir.File("dialog.bmp"));
         },
         [](const ScratchDir&) {
             return std::vector<Expectation>{Cells("Binary", {"WixUI_Bmp_Dialog"}, {{"Data", Literal(Fingerprint("BM dialog"))}}),
                                             Cells("_Streams", {"Binary.WixUI_Bmp_Dialog"}, {{"Data", Literal(Fingerprint("BM dialog"))}})};
         }},
        {"SettingsCabinet",
         [](MSIDatabase& db, const ScratchDir& dir) {
             // "Clip..cab" is the temporary cabinet; the extra check below requires it to be gone
             // after the call.
             WriteFile(dir.File("Clip.json"), Settings41);
             db.ChangeCabFile(dir.File("Clip.json"), dir.File("Clip..cab"), "settingsFile.cab", "settingsFile", "settings.json");
         },
         [](const ScratchDir& dir) {
             // The cabinet the writer makes of the same file under the same name.
             WriteFile(dir.File("reference.json"), Settings41);
             // The writer is expected to produce the same bytes for the same file and name, so
             // this reference cabinet is compared with the stored stream.
             MSIDatabase::ConvertFileToCab(dir.File("reference.json"), dir.File("reference.cab"), "settingsFile");
             return std::vector<Expectation>{
                 Cells("_Streams", {"settingsFile.cab"}, {{"Data", Literal(Fingerprint(ReadFile(dir.File("reference.cab"))))}}),
                 Cells("File", {"settingsFile"}, {{"FileName", ShortName + "settings\\.json"}, {"FileSize", "41"}})};
         },
         [](const ScratchDir& dir, const std::string&) {
             // The temporary cabinet is removed and the input file is kept.
             EXPECT_FALSE(fs::exists(dir.File("Clip..cab"))) << "the temporary cabinet is deleted";
             EXPECT_TRUE(fs::exists(dir.File("Clip.json"))) << "the source is left alone";
         }},
    };
}

// The template is dumped once for the whole suite, and every case compares its own edited copy
// against that dump.
class MSIDatabaseEdit : public ::testing::TestWithParam<EditCase> {
protected:
    static void SetUpTestSuite() {
        // The directory name carries the process id, so concurrent runs of the suite do not share
        // a dump directory.
        ScratchDirForSuite() = std::make_unique<std::string>(
            (fs::temp_directory_path() / ("glarvex-msi-template-" + std::to_string(getpid()))).string());
        // Snapshot of the unedited English template; each case below copies the same template
        // file.
        TemplateSnapshot() = TakeSnapshot(TemplatePath("en_US"), *ScratchDirForSuite());
    }
    // Removes the suite's dump directory once every case has run.
    static void TearDownTestSuite() { fs::remove_all(*ScratchDirForSuite()); }
    // A function-local static avoids depending on the order in which file-scope objects are
    // initialized.
    static std::unique_ptr<std::string>& ScratchDirForSuite() {
        static std::unique_ptr<std::string> dir;
        return dir;
    }
    // Filled by SetUpTestSuite, which must run before any case reads it.
    static Snapshot& TemplateSnapshot() {
        static Snapshot snapshot;
        return snapshot;
    }
};

// Each case gets its own scratch copy, so the edits never touch the template the snapshot came
// from.
TEST_P(MSIDatabaseEdit, ChangesExactlyWhatItShould) {
    const EditCase& c = GetParam();
    ScratchDir dir;
    const std::string msi = dir.File("Clip.msi");
    fs::copy_file(TemplatePath("en_US"), msi);
    {
        MSIDatabase db(msi);
        c.edit(db, dir);
        db.Commit();
    }
    Snapshot after = TakeSnapshot(msi, dir.File("dump"));
    // Fails on any difference between the two dumps that c.expected does not list.
    ExpectOnlyChanges(TemplateSnapshot(), after, c.expected(dir));
    if (c.extraCheck) {
        c.extraCheck(dir, msi);
    }
}

// Cases are built once at registration; each test is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(Operations, MSIDatabaseEdit, ::testing::ValuesIn(EditCases()),
                         [](const ::testing::TestParamInfo<EditCase>& info) { return info.param.name; });

// --------------------------------------------------------------------------
// Behaviour across edits

class MSIDatabaseOnTemplate : public ::testing::Test {
protected:
    // Each test starts from a fresh copy of the English template in its own scratch directory.
    void SetUp() override { fs::copy_file(TemplatePath("en_US"), msi); }
    // dir is declared before msi, so it is built first and msi can take its path from it.
    ScratchDir dir;
    std::string msi = dir.File("Clip.msi");
};

TEST_F(MSIDatabaseOnTemplate, EachDirectoryRenameDrawsANewShortName) {
    // Each round opens, renames, commits and releases the database, then reads the cell back from
    // the saved file.
    const std::string sql = "SELECT DefaultDir FROM Directory WHERE Directory='INSTALLFOLDER'";
    std::set<std::string> values;
    for (int i = 0; i < 3; ++i) {
        {
            MSIDatabase db(msi);
            db.SetDirectoryName("INSTALLFOLDER", "My Saver");
            db.Commit();
        }
        std::string value = QueryString(msi, sql);
        EXPECT_TRUE(std::regex_match(value, std::regex(ShortName + "My Saver"))) << value;
        values.insert(value);
    }
    // Three distinct values means each rename drew a new short name instead of keeping the
    // previous one.
    EXPECT_EQ(values.size(), 3u);
}

// The summary information of a Japanese installer: strings in code page 932
// as long as it holds them all; once one does not fit, every string this
// layer wrote goes in again as UTF-8 under 65001 (the Subject written before
// included), the template's own strings left as they were.
TEST(MSIDatabaseSummary, JapaneseInstallerWritesItsCodePageOrUtf8) {
    // The expected 932 bytes below are compared as written against what the export prints.
    const std::string product = "日本語セーバー", company = "株式会社テスト";
    const std::string productCp932 = "\x93\xfa\x96\x7b\x8c\xea\x83\x5a\x81\x5b\x83\x6f\x81\x5b";
    const std::string companyCp932 = "\x8a\x94\x8e\xae\x89\xef\x8e\xd0\x83\x65\x83\x58\x83\x67";
    const std::string comments = "This installer database contains the logic and data required to install ";
    struct Case {
        const char* name;
        std::string author;
        std::map<std::string, std::string> summary;  // property id -> bytes
    };
    // In the second case the author does not fit 932, so product, author and comments all switch
    // to UTF-8 and property 1 becomes 65001. Property 7, the template's own, stays "x64;1041".
    const Case cases[] = {
        {"all in 932", company,
         {{"1", "932"}, {"3", productCp932}, {"4", companyCp932}, {"6", comments + productCp932}, {"7", "x64;1041"}}},
        {"author outside 932", "Zoë", {{"1", "65001"}, {"3", product}, {"4", "Zoë"}, {"6", comments + product}, {"7", "x64;1041"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string msi = dir.File("Clip.msi");
        fs::copy_file(TemplatePath("ja_JP"), msi);
        {
            MSIDatabase db(msi);
            db.SetProductName(product);
            db.SetManufactuererName(c.author);
            db.Commit();
        }
        CommandResult exported = RunTool("msiinfo export " + Quote(msi) + " _SummaryInformation");
        ASSERT_EQ(exported.status, 0);
        std::map<std::string, std::string> summary;
        for (const auto& line : Split(exported.output, '\n')) {
            const auto fields = SplitFields(line);
            // Only lines with exactly two tab-separated fields are taken as id and value; any
            // other line is skipped.
            if (fields.size() == 2) summary[fields[0]] = fields[1];
        }
        for (const auto& [id, bytes] : c.summary) {
            EXPECT_EQ(summary[id], bytes) << "property " << id;
        }
    }
}

// The code page of each installer language, as Windows gives it, from the
// language its template names.
TEST(MSIDatabaseSummary, CodePageOfTheTemplatesLanguage) {
    // Each entry pairs a template property with its code page. For "x64;1041" the language 1041
    // gives 932. In "Intel;1058,1033" the first language, 1058, decides (1251). A zero, missing or
    // non-numeric language falls back to 1252.
    const std::pair<const char*, unsigned> templates[] = {
        {"x64;1041", 932},  {"x64;1033", 1252}, {"x64;1049", 1251}, {"x64;1032", 1253}, {"x64;2052", 936},
        {"x64;3076", 950},  {"x64;1028", 950},  {"x64;1042", 949},  {"x64;1054", 874},  {"x64;1037", 1255},
        {"x64;1025", 1256}, {"x64;1055", 1254}, {"x64;1061", 1257}, {"x64;2074", 1250}, {"x64;1045", 1250},
        {"Intel;1058,1033", 1251}, {"x64;0", 1252}, {"x64", 1252}, {"", 1252}, {"x64;abc", 1252},
    };
    for (const auto& [property, codePage] : templates) {
        // The two statics are composed: the language parsed from the property, then its code page.
        EXPECT_EQ(MSIDatabase::CodePageOfLanguage(MSIDatabase::LanguageOfTemplate(property)), codePage) << property;
    }
}

// Every stream put in is remembered for the read-back with its table, size
// and content digest: cabinets in _Streams, bitmaps in Binary.
TEST_F(MSIDatabaseOnTemplate, StreamsPutInAreRememberedForTheReadBack) {
    // Both streams are written before one commit, so the record must hold an entry for each.
    WriteFile(dir.File("banner.bmp"), "BM banner");
    WriteFile(dir.File("video.cab"), LargeStream());
    MSIDatabase db(msi);
    db.SetBinaryFromFilePath("WixUI_Bmp_Banner", dir.File("banner.bmp"));
    db.replaceCabFile("videoFile.cab", dir.File("video.cab"));
    db.Commit();
    // The map is keyed by the name passed in: the banner is under its Binary key, not under
    // "Binary.WixUI_Bmp_Banner".
    const auto& written = db.WrittenStreams();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written.at("WixUI_Bmp_Banner").table, "Binary");
    // "BM banner" is 9 bytes.
    EXPECT_EQ(written.at("WixUI_Bmp_Banner").size, 9u);
    EXPECT_EQ(written.at("videoFile.cab").table, "_Streams");
    EXPECT_EQ(written.at("videoFile.cab").size, LargeStream().size());
    // sha256sum of the same bytes.
    EXPECT_EQ(written.at("WixUI_Bmp_Banner").sha256,
              RunTool("sha256sum " + Quote(dir.File("banner.bmp"))).output.substr(0, 64));
    // Checking the saved file against the recorded streams, with no optional argument, must not
    // throw.
    EXPECT_NO_THROW(MSIDatabase::CheckSavedFile(msi, std::nullopt, written));
}

TEST_F(MSIDatabaseOnTemplate, LicenseFileIsStoredByteForByte) {
    // A real rich-text file: line ends, tabs, quotes and braces.
    const std::string rtf = "{\\rtf1\\ansi\\deff0\r\n{\\fonttbl{\\f0 Tahoma;}}\r\n\\f0\tBob's \"terms\"\\par\r\n}\r\n";
    WriteFile(dir.File("eula.rtf"), rtf);
    {
        MSIDatabase db(msi);
        db.SetLicenseTextFromFilePath(dir.File("eula.rtf"));
        db.Commit();
    }
    // The stored cell equals the file byte for byte; plain ASCII needs no conversion.
    EXPECT_EQ(QueryString(msi, "SELECT Text FROM Control WHERE Dialog_='LicenseAgreementDlg' AND Control='LicenseText'"), rtf);
}

// What a database does when it is released: the owner of an installer
// database must commit before it lets go (the installer builder does so in its
// destructor), or the library takes the file away.
TEST_F(MSIDatabaseOnTemplate, ReleaseKeepsOnlyWhatWasCommitted) {
    {
        // The second value is set after the last commit, so releasing the database drops it.
        MSIDatabase db(msi);
        db.SetMSIProperty("ProductName", "Committed");
        db.Commit();
        db.SetMSIProperty("ProductName", "Never committed");
    }
    EXPECT_EQ(QueryString(msi, "SELECT Value FROM Property WHERE Property='ProductName'"), "Committed");

    // A second copy, released without any commit at all.
    fs::copy_file(TemplatePath("en_US"), dir.File("Other.msi"));
    {
        MSIDatabase db(dir.File("Other.msi"));
        db.SetProductName("Never Saved");
    }
    // With no commit the file itself is gone, not just the edits.
    EXPECT_FALSE(fs::exists(dir.File("Other.msi"))) << "released without any commit, the file is removed";
}

TEST_F(MSIDatabaseOnTemplate, CopiesShareTheOpenDatabase) {
    {
        MSIDatabase db(msi);
        // A copy holds the same library handle rather than opening the file again.
        MSIDatabase copy = db;
        EXPECT_EQ(copy.get(), db.get());
        copy.SetMSIProperty("Manufacturer", "Through the copy");
        // An edit made through the copy is saved by committing through the original.
        db.Commit();
    }
    EXPECT_EQ(QueryString(msi, "SELECT Value FROM Property WHERE Property='Manufacturer'"), "Through the copy");
}

// Every database, query and record the wrapper makes is finalized when its
// owner goes, on success and when a statement fails.
TEST_F(MSIDatabaseOnTemplate, OwnersReleaseEveryLibraryObject) {
    int alive = 0;
    // Counts live objects: each watched object adds one, and its weak-reference callback takes one
    // away when the object is finalized.
    auto watch = [&alive](gpointer object) {
        ++alive;
        g_object_weak_ref(G_OBJECT(object), [](gpointer counter, GObject*) { --*static_cast<int*>(counter); }, &alive);
    };
    {
        MSIDatabase db(msi);
        watch(db.get());
        {
            // The record is watched but the view is not, so only the record is counted in this
            // block.
            MSIRecord record(1);
            watch(record.get());
            record.SetString(1, "Watched");
            MSIView view(db.get(), "UPDATE Property SET Value=? WHERE Property='ProductName'");
            view.Execute(record);
        }
        // Only the database is still counted once the record's owner has gone.
        EXPECT_EQ(alive, 1) << "record released with its owner";
        {
            // A copy and then a move of that copy must not release the handle the original still
            // holds.
            MSIDatabase copy = db;
            MSIDatabase moved = std::move(copy);
            (void)moved;
        }
        EXPECT_EQ(alive, 1) << "the copies leave the shared database open";
        // A failing statement throws here, and the database must still be released normally at the
        // end of the scope.
        EXPECT_THROW(db.RunMSISQL("UPDATE NoSuchTable SET Value='x'"), std::runtime_error);
        db.SetProductName("Watched");
        db.Commit();
    }
    // The database is finalized once its last owner is gone.
    EXPECT_EQ(alive, 0);
}

// --------------------------------------------------------------------------
// Failures, with their texts word for word

TEST(ProcessLastErrorTest, NoErrorIsFalseAndAnErrorThrowsAndIsCleared) {
    GError* error = nullptr;
    // A null error and a null pointer to an error both mean success.
    EXPECT_FALSE(ProcessLastError(&error));
    EXPECT_FALSE(ProcessLastError(nullptr));

    error = g_error_new_literal(LIBMSI_RESULT_ERROR, LIBMSI_RESULT_FUNCTION_FAILED, "something broke");
    // The message is prefixed with "error: ", and the error is cleared, so the caller's pointer is
    // null again.
    EXPECT_EQ(ThrownText([&] { ProcessLastError(&error); }), "error: something broke");
    EXPECT_EQ(error, nullptr);
}

TEST_F(MSIDatabaseOnTemplate, OpeningWhatIsNoDatabaseFails) {
    WriteFile(dir.File("text.msi"), "not a database");
    // A missing file, a file that is not a database and a directory all give the same message.
    for (const std::string& path : {dir.File("missing.msi"), dir.File("text.msi"), dir.path}) {
        // Opening happens in the constructor, so a failed open throws there.
        EXPECT_EQ(ThrownText([&] { MSIDatabase db(path); }), "could not create database") << path;
    }
}

TEST_F(MSIDatabaseOnTemplate, StatementErrorsCarryTheLibraryMessage) {
    struct Case {
        const char* sql;
    } cases[] = {
        {"UPDATE NoSuchTable SET Value='x' WHERE Property='ProductName'"}, // a table the template lacks
        {"UPDATE Property SET NoSuchColumn='x'"},                          // a column it lacks
        {"THIS IS NOT SQL"},
        {"INSERT INTO Property (Property, Value) VALUES ('ProductName', 'twice')"}, // duplicate key
    };
    MSIDatabase db(msi);
    for (const auto& c : cases) {
        std::string message = LibraryMessageFor(TemplatePath("en_US"), c.sql);
        // A statement that unexpectedly succeeded would make the comparison meaningless, so an
        // empty message stops the test.
        ASSERT_FALSE(message.empty()) << c.sql;
        EXPECT_EQ(ThrownText([&] { db.RunMSISQL(c.sql); }), "error: " + message) << c.sql;
    }
}

TEST_F(MSIDatabaseOnTemplate, RecordErrors) {
    // The library makes records of at most 65534 fields.
    EXPECT_EQ(ThrownText([] { MSIRecord tooLarge(65535); }), "could not create record");

    // Fields are numbered from 1, so field 3 is out of range for a record of 2 fields.
    MSIRecord record(2);
    EXPECT_EQ(ThrownText([&] { record.SetString(3, "Bob's Saver"); }),
              "error setting string in MSIRecord: field = 3 inputString = Bob's Saver");
    // A missing stream source fails in the record, and the message names the field and the path.
    EXPECT_EQ(ThrownText([&] { record.SetStream(2, dir.File("missing.bin")); }),
              "error setting stream in MSIRecord: field = 2 binary = " + dir.File("missing.bin"));

    MSIDatabase db(msi);
    // Setting a binary from a missing file reports the record's message, with field 2 as the data
    // field.
    EXPECT_EQ(ThrownText([&] { db.SetBinaryFromFilePath("WixUI_Bmp_Banner", dir.File("missing.bmp")); }),
              "error setting stream in MSIRecord: field = 2 binary = " + dir.File("missing.bmp"));
}

TEST_F(MSIDatabaseOnTemplate, MissingLicenseFile) {
    MSIDatabase db(msi);
    // The message ends with the path exactly as it was passed in.
    EXPECT_EQ(ThrownText([&] { db.SetLicenseTextFromFilePath(dir.File("eula.rtf")); }),
              "Could not open License (.rtf) file \n\t"
              "Try checking that the file exists and is not in use\n\t"
              "If you typed in the filename manually, try using the browse button\n\t"
              "File: " + dir.File("eula.rtf"));
}

// A licence is a regular file of at most 16 MiB: a folder, a device or a
// larger file is refused before anything reaches the database; text that is
// not UTF-8 is taken as Windows-1252, so the database always gets UTF-8.
TEST_F(MSIDatabaseOnTemplate, LicenseFileMustBeAFileOfAtMost16MiB) {
    const std::string big = dir.File("big.rtf");
    { std::ofstream(big, std::ios::binary); }
    fs::resize_file(big, MSIDatabase::MaxInputFileSize + 1);
    MSIDatabase db(msi);
    // The over-long file, a directory and a device all give the same refusal.
    for (const std::string& path : {big, dir.File(""), std::string("/dev/zero")}) {
        EXPECT_EQ(ThrownText([&] { db.SetLicenseTextFromFilePath(path); }),
                  "Could not use License (.rtf) file \n\t"
                  "It must be a file of at most 16 MiB\n\t"
                  "Try choosing the file again with the browse button\n\t"
                  "File: " + path);
    }
    // The library saves strings of up to 131071 bytes: one more and its
    // string table no longer loads. Measured after the conversion to UTF-8.
    WriteFile(big, std::string(MSIDatabase::MaxStoredStringSize - 1, 'a') + "\xE9");
    EXPECT_EQ(ThrownText([&] { db.SetLicenseTextFromFilePath(big); }),
              "Could not use License (.rtf) file \n\t"
              "Its text is longer than an installer can hold (131071 bytes)\n\t"
              "Try a shorter licence, or one without pictures\n\t"
              "File: " + big);
    // One 'a' fewer gives exactly 131071 bytes after conversion, the largest accepted.
    WriteFile(big, std::string(MSIDatabase::MaxStoredStringSize - 2, 'a') + "\xE9");
    db.SetLicenseTextFromFilePath(big);
    db.Commit();
    const std::string stored =
        QueryString(msi, "SELECT Text FROM Control WHERE Dialog_='LicenseAgreementDlg' AND Control='LicenseText'");
    EXPECT_EQ(stored.size(), MSIDatabase::MaxStoredStringSize);
    // The final 0xE9 was converted from Windows-1252 to the UTF-8 pair C3 A9.
    EXPECT_EQ(stored.substr(stored.size() - 3), "a\xC3\xA9");
}

TEST(TextAsUtf8, KeepsUtf8AndConvertsWindows1252) {
    struct Case {
        std::string in, out;
    };
    // Valid UTF-8 is returned unchanged. Any other input is converted byte by byte from
    // Windows-1252: 0x80 becomes the euro sign, 0x9F becomes "Ÿ", and 0x81, which 1252 leaves
    // unassigned, becomes U+0081.
    const Case cases[] = {
        {"", ""},
        {"plain ASCII", "plain ASCII"},
        {"\xC2\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC", "\xC2\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC"},
        {"\xA9", "\xC2\xA9"},
        {"\x80\x81\x9F\xFF", "\xE2\x82\xAC\xC2\x81\xC5\xB8\xC3\xBF"},
        // Not UTF-8: overlong, surrogate, past U+10FFFF, truncated.
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},
        {"ok \xE2\x82", "ok \xC3\xA2\xE2\x80\x9A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MSIDatabase::TextAsUtf8(c.in), c.out) << c.in;
    }
}

TEST_F(MSIDatabaseOnTemplate, SettingsCabinetFailures) {
    WriteFile(dir.File("Clip.json"), Settings41);
    MSIDatabase db(msi);

    EXPECT_EQ(ThrownText([&] {
                  // A missing input fails before the cabinet is written, so no cabinet file is
                  // left behind.
                  db.ChangeCabFile(dir.File("missing.json"), dir.File("a.cab"), "settingsFile.cab", "settingsFile", "settings.json");
              }),
              "couldn't open fileInput");
    EXPECT_FALSE(fs::exists(dir.File("a.cab")));

    EXPECT_EQ(ThrownText([&] {
                  // The cabinet path points into a folder that does not exist, so the cabinet
                  // cannot be created.
                  db.ChangeCabFile(dir.File("Clip.json"), dir.File("no/such/folder/a.cab"), "settingsFile.cab", "settingsFile",
                                   "settings.json");
              }),
              "couldn't open dummyCabFile");
}

TEST(MSIDatabaseFailures, TemporaryCabinetIsDeletedWhenALaterStepFails) {
    ScratchDir dir;
    // A database without a File table: the stream goes in, the File update fails.
    const std::string msi = dir.File("bare.msi");
    // Only the Extra table is created, so any statement on File fails with a library error.
    ASSERT_EQ(RunTool("msibuild " + Quote(msi) + " -q \"CREATE TABLE Extra (Id CHAR(10) NOT NULL PRIMARY KEY Id)\"").status, 0);
    WriteFile(dir.File("Clip.json"), Settings41);

    MSIDatabase db(msi);
    std::string text = ThrownText(
        [&] { db.ChangeCabFile(dir.File("Clip.json"), dir.File("Clip..cab"), "settingsFile.cab", "settingsFile", "settings.json"); });
    // rfind at position 0 tests for a prefix: the message must begin with "error: ".
    EXPECT_EQ(text.rfind("error: ", 0), 0u) << text;
    // The temporary cabinet is removed even though a later step threw.
    EXPECT_FALSE(fs::exists(dir.File("Clip..cab")));
}

TEST(MSIDatabaseFailures, ViewOfABadStatement) {
    ScratchDir dir;
    const std::string msi = dir.File("Clip.msi");
    fs::copy_file(TemplatePath("en_US"), msi);
    MSIDatabase db(msi);
    const std::string sql = "SELECT * FROM NoSuchTable";
    // The expected message is asked of the library on the same file, before the view is made.
    std::string message = LibraryMessageFor(msi, sql);
    ASSERT_FALSE(message.empty());
    // A bad SELECT already fails when the view is constructed, and it carries the library's
    // message.
    EXPECT_EQ(ThrownText([&] { MSIView view(db.get(), sql); }), "error: " + message);
}

} // namespace
