// The Windows build exports the sample through exporthost.exe under Wine:
// installers for two languages, both raw .scr files and the macOS zip. Each
// output is read with tools nobody here wrote (msidump, msiinfo, cabextract,
// unzip, vpxdec, opusinfo, md5sum) and the installers are compared table by
// table with the macOS build's export of the same sample and settings.
#include "WindowsExport.h"

#include "RawScr.h"

#include "../support/ToolRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <signal.h>
#include <unistd.h>

namespace {

using namespace winplugin;
using testtools::Quote;
using testtools::ReadFile;
using testtools::Tool;

const std::vector<std::string> kLanguageFolders{"English, United States", "German, Germany"};
// The files whose cabinets an export replaces (File keys).
const std::vector<std::string> kReplacedFiles{"screenSaverFile64", "screenSaverFile32", "SDL64Bitdll", "SDL32Bitdll",
                                              "videoFile",         "audioFile",         "settingsFile"};

// Both builds, same sample, same settings: both languages, every output.
const std::vector<std::pair<std::string, std::string>> kSettings{
    {"WIN_OUTPUT_CHBOX", "1"}, {"WIN_OUTPUT_SCR_CHBOX", "1"}, {"MAC_OUTPUT_CHBOX", "1"},
    {"de_DE", "1"},            {"INS_PRODUCT_NAME", "Wine Export"}, {"INS_MANUFACTURE", "Glarvex Tests"}};

struct Made {
    fs::path windows, mac;
    winetest::RunResult windowsRun;
    NativeRun macRun;
};

// One export through each build for the whole program.
const Made& Exports() {
    static const Made made = [] {
        Made m;
        m.windows = winetest::WorkDir() / "winplugin-export" / "windows";
        m.mac = winetest::WorkDir() / "winplugin-export" / "mac";
        Export request;
        request.folder = m.windows;
        request.settings = kSettings;
        m.windowsRun = ExportWindows(request);
        request.folder = m.mac;
        // The macOS build also has a zip/dmg choice and a closing note.
        request.settings.insert(request.settings.end(), {{"INS_M_OUT_MODE", "0"}, {"REG_SHELP_CHBOX", "0"}});
        m.macRun = ExportMac(request);
        return m;
    }();
    return made;
}

class WindowsExport : public testing::Test {
protected:
    void SetUp() override {
        const Made& m = Exports();
        ASSERT_TRUE(m.windowsRun.Succeeded()) << m.windowsRun.Describe();
        ASSERT_TRUE(m.macRun.run.Succeeded()) << m.macRun.run.Describe() << m.macRun.dialogs;
        ASSERT_TRUE(m.macRun.dialogs.empty()) << m.macRun.dialogs;
    }
};

// Every file and folder below `folder`, relative, sorted.
std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(WindowsExport, MakesExactlyTheTickedOutputsAndLeavesNoIntermediateFile) {
    EXPECT_THAT(Listing(Exports().windows),
                testing::ElementsAre("Clip.zip", "Clip_32_bit.scr", "Clip_64_bit.scr", "English, United States",
                                     "English, United States/Clip.msi", "German, Germany", "German, Germany/Clip.msi"));
}

// --- installers, table by table -------------------------------------------------------

// msidump's tables of an installer: table name -> the idt text's rows (after
// the three header lines), sorted, since the two libraries keep rows in
// their own order.
using Tables = std::map<std::string, std::vector<std::string>>;

Tables DumpTables(const fs::path& msi, const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    Tool("msidump -t -d " + Quote(dir.string()) + " " + Quote(msi.string()));
    Tables tables;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".idt") continue;
        std::istringstream lines(ReadFile(entry.path()));
        std::vector<std::string> rows;
        std::string line;
        for (int header = 0; header < 3 && std::getline(lines, line); ++header) {
            rows.push_back("#" + line);  // the column names and types stay first
        }
        std::vector<std::string> body;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            body.push_back(line);
        }
        std::sort(body.begin(), body.end());
        rows.insert(rows.end(), body.begin(), body.end());
        tables[entry.path().stem().string()] = rows;
    }
    return tables;
}

// Fresh GUIDs and fresh random short names ("abcdefgh|") are expected to
// differ between any two exports.
std::string Normalized(const std::string& row) {
    static const std::regex guid("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
    static const std::regex shortName("(^|\t)[a-z]{8}\\|");
    return std::regex_replace(std::regex_replace(row, guid, "{GUID}"), shortName, "$1");
}

std::vector<std::string> Cells(const std::string& row) {
    std::vector<std::string> cells;
    std::stringstream fields(row);
    for (std::string field; std::getline(fields, field, '\t');) cells.push_back(field);
    if (!row.empty() && row.back() == '\t') cells.emplace_back();
    return cells;
}

const std::string* Find(const std::vector<std::string>& rows, const std::string& key) {
    for (const std::string& row : rows) {
        if (row.compare(0, key.size() + 1, key + "\t") == 0) return &row;
    }
    return nullptr;
}

// The MD5 of a file as Windows Installer's MsiFileHash holds it: the digest
// read as four little-endian 32-bit words, each stored as a signed integer.
std::vector<std::string> HashParts(const fs::path& file) {
    const std::string hex = Tool("md5sum " + Quote(file.string())).substr(0, 32);
    std::vector<std::string> parts;
    for (int word = 0; word < 4; ++word) {
        std::uint32_t value = 0;
        for (int byte = 3; byte >= 0; --byte) {
            value = value << 8 | static_cast<std::uint32_t>(std::stoul(hex.substr((word * 4 + byte) * 2, 2), nullptr, 16));
        }
        parts.push_back(std::to_string(static_cast<std::int32_t>(value)));
    }
    return parts;
}

// The files of an installer's cabinets, by File key (cabextract unpacks the
// streams msiinfo takes out).
fs::path UnpackCabinets(const fs::path& msi, const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir / "files");
    std::istringstream streams(Tool("msiinfo streams " + Quote(msi.string())));
    for (std::string stream; std::getline(streams, stream);) {
        if (stream.size() < 4 || stream.substr(stream.size() - 4) != ".cab") continue;
        const fs::path cab = dir / stream;
        Tool("msiinfo extract " + Quote(msi.string()) + " " + Quote(stream) + " > " + Quote(cab.string()));
        Tool("cabextract -q -d " + Quote((dir / "files").string()) + " " + Quote(cab.string()));
    }
    return dir / "files";
}

TEST_F(WindowsExport, InstallersEqualTheMacOSBuildsTableByTableButForTheWindowsOnlyEdits) {
    const fs::path work = winetest::WorkDir() / "winplugin-export" / "tables";
    for (const std::string& language : kLanguageFolders) {
        SCOPED_TRACE(language);
        const fs::path windowsMsi = Exports().windows / language / "Clip.msi";
        const fs::path macMsi = Exports().mac / language / "Clip.msi";
        const Tables windows = DumpTables(windowsMsi, work / "windows");
        const Tables mac = DumpTables(macMsi, work / "mac");
        const Tables original = DumpTables(fs::path(GLARVEX_BINARY_DIR) / "templates" /
                                               (language == kLanguageFolders[0] ? "en_US.msi" : "de_DE.msi"),
                                           work / "template");

        std::set<std::string> names;
        for (const auto& [name, rows] : windows) names.insert(name);
        for (const auto& [name, rows] : mac) names.insert(name);
        ASSERT_GT(names.size(), 30u);
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(windows.count(name)) << "only the macOS build's installer has it";
            ASSERT_TRUE(mac.count(name)) << "only the Windows build's installer has it";
            if (name == "Upgrade" || name == "MsiFileHash") continue;  // below
            std::vector<std::string> w, m;
            for (const auto& row : windows.at(name)) w.push_back(Normalized(row));
            for (const auto& row : mac.at(name)) m.push_back(Normalized(row));
            EXPECT_EQ(w, m);
        }

        // Upgrade: the macOS build keeps the template's rules, the Windows
        // build rewrites them for the product's own upgrade code and version.
        EXPECT_EQ(mac.at("Upgrade"), original.at("Upgrade"));
        const std::string upgradeCode = Cells(*Find(windows.at("Property"), "UpgradeCode")).at(1);
        const std::string version = Cells(*Find(windows.at("Property"), "ProductVersion")).at(1);
        std::vector<std::string> upgrade(windows.at("Upgrade").begin() + 3, windows.at("Upgrade").end());
        EXPECT_THAT(upgrade, testing::UnorderedElementsAre(
                                 upgradeCode + "\t\t" + version + "\t\t1\t\tWIX_UPGRADE_DETECTED",
                                 upgradeCode + "\t" + version + "\t\t\t2\t\tWIX_DOWNGRADE_DETECTED"));
        EXPECT_NE(upgradeCode, Cells(*Find(mac.at("Property"), "UpgradeCode")).at(1));

        // The libraries keep the template's version (that of the files packed),
        // so file versioning protects a newer SDL2.dll in the system folder.
        for (const char* key : {"SDL64Bitdll", "SDL32Bitdll"}) {
            const std::string version = Cells(*Find(original.at("File"), key)).at(4);
            EXPECT_THAT(version, testing::MatchesRegex("[0-9]+(\\.[0-9]+){3}")) << key;
            EXPECT_EQ(Cells(*Find(windows.at("File"), key)).at(4), version) << key;
        }

        // MsiFileHash: the macOS build keeps the template's rows; the Windows
        // build's row of each replaced file is the MD5 of the file installed.
        EXPECT_EQ(mac.at("MsiFileHash"), original.at("MsiFileHash"));
        const fs::path files = UnpackCabinets(windowsMsi, work / "cabinets");
        for (const std::string& key : kReplacedFiles) {
            SCOPED_TRACE(key);
            const std::string* row = Find(windows.at("MsiFileHash"), key);
            ASSERT_NE(row, nullptr);
            const std::vector<std::string> cells = Cells(*row);
            ASSERT_EQ(cells.size(), 6u);
            EXPECT_EQ(cells[1], "0");
            EXPECT_EQ(std::vector<std::string>(cells.begin() + 2, cells.end()), HashParts(files / key));
        }
        // The file it did not replace keeps the template's hash.
        EXPECT_EQ(*Find(windows.at("MsiFileHash"), "aboutFile"), *Find(original.at("MsiFileHash"), "aboutFile"));
    }
}

// What an installer carries, file by file, against what the export rendered:
// the engines and libraries are the templates folder's, the media are the
// zip's, the File table's sizes are the files'.
TEST_F(WindowsExport, CabinetsHoldTheTemplatesFilesAndTheExportsMedia) {
    const fs::path work = winetest::WorkDir() / "winplugin-export" / "media";
    fs::remove_all(work);
    fs::create_directories(work);
    const fs::path templates = TemplatesFolder();
    const std::map<std::string, fs::path> fromTemplates{{"screenSaverFile64", templates / "engine64"},
                                                        {"screenSaverFile32", templates / "engine32"},
                                                        {"SDL64Bitdll", templates / "sdl64"},
                                                        {"SDL32Bitdll", templates / "sdl32"}};
    const fs::path zip = Exports().windows / "Clip.zip";
    for (const std::string& language : kLanguageFolders) {
        SCOPED_TRACE(language);
        const fs::path msi = Exports().windows / language / "Clip.msi";
        const fs::path files = UnpackCabinets(msi, work / language);
        for (const auto& [key, source] : fromTemplates) {
            EXPECT_TRUE(ReadFile(files / key) == ReadFile(source)) << key;
        }
        for (const std::string medium : {"videoFile", "audioFile"}) {
            EXPECT_TRUE(ReadFile(files / medium) ==
                        Tool("unzip -p " + Quote(zip.string()) + " " + Quote(".secretData/Clip/" + medium)))
                << medium;
        }
        const testtools::MsiTable fileTable = testtools::MsiTableByKey(msi.string(), "File");
        for (const std::string& key : kReplacedFiles) {
            ASSERT_TRUE(fileTable.count(key)) << key;
            EXPECT_EQ(fileTable.at(key).at(3), std::to_string(fs::file_size(files / key))) << key;
        }
        // The settings file is the macOS build's, byte for byte.
        const fs::path macFiles = UnpackCabinets(Exports().mac / language / "Clip.msi", work / (language + "-mac"));
        EXPECT_TRUE(ReadFile(files / "settingsFile") == ReadFile(macFiles / "settingsFile"));
    }
    // The media are what the tools read as VP8 video and Opus audio: the
    // video decodes to the very pictures of the macOS build's, the audio is
    // two seconds of stereo Opus.
    const fs::path video = work / "videoFile.ivf";
    const fs::path macVideo = work / "macVideoFile.ivf";
    const fs::path audio = work / "audioFile.opus";
    Tool("unzip -p " + Quote(zip.string()) + " .secretData/Clip/videoFile > " + Quote(video.string()));
    Tool("unzip -p " + Quote((Exports().mac / "Clip.zip").string()) + " Clip/.secretData/Clip/videoFile > " +
         Quote(macVideo.string()));
    Tool("unzip -p " + Quote(zip.string()) + " .secretData/Clip/audioFile > " + Quote(audio.string()));
    const std::string decoded = Tool("vpxdec --codec=vp8 --md5 " + Quote(video.string()));
    EXPECT_EQ(decoded, Tool("vpxdec --codec=vp8 --md5 " + Quote(macVideo.string())));
    EXPECT_THAT(Tool("vpxdec --codec=vp8 --summary -o /dev/null " + Quote(video.string())),
                testing::ContainsRegex("[1-9][0-9]* decoded frames"));
    const std::string opus = Tool("opusinfo " + Quote(audio.string()));
    EXPECT_THAT(opus, testing::HasSubstr("Channels: 2"));
    EXPECT_THAT(opus, testing::ContainsRegex("Playback length: 0m:0(1\\.9|2\\.0)"));
}

// --- the macOS package ------------------------------------------------------------------

// `unzip -Z` lines of an archive's entries: (name, method).
std::vector<std::pair<std::string, std::string>> ZipEntries(const fs::path& zip) {
    std::istringstream lines(Tool("unzip -Z " + Quote(zip.string())));
    std::vector<std::pair<std::string, std::string>> entries;
    static const std::regex entry("^[-dl][-rwxsStT]{9}\\s+\\S+\\s+\\S+\\s+\\d+\\s+\\S+\\s+(\\S+)\\s+\\S+\\s+\\S+\\s+(.*)$");
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, entry)) entries.emplace_back(match[2], match[1]);
    }
    return entries;
}

// `unzip -Z` modes of an archive's entries: name -> "drwxr-xr-x" and the like.
std::map<std::string, std::string> ZipModes(const fs::path& zip) {
    std::istringstream lines(Tool("unzip -Z " + Quote(zip.string())));
    std::map<std::string, std::string> modes;
    static const std::regex entry("^([-dl][-rwxsStT]{9})\\s+(?:\\S+\\s+){7}(.*)$");
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, entry)) modes[match[2]] = match[1];
    }
    return modes;
}

// The entries added to the template get the modes of the macOS build's
// package: folders rwxr-xr-x, files rw-r--r--, writable by nobody else.
TEST_F(WindowsExport, AddedEntriesHaveTheModesOfTheMacOSBuildsPackage) {
    const auto windows = ZipModes(Exports().windows / "Clip.zip");
    const auto mac = ZipModes(Exports().mac / "Clip.zip");
    for (const auto& [entry, mode] : std::vector<std::pair<std::string, std::string>>{
             {".secretData/Clip/", "drwxr-xr-x"},
             {".secretData/Clip/.isAScreenSaver/", "drwxr-xr-x"},
             {".secretData/Clip/audioFile", "-rw-r--r--"},
             {".secretData/Clip/videoFile", "-rw-r--r--"}}) {
        SCOPED_TRACE(entry);
        ASSERT_TRUE(windows.count(entry));
        ASSERT_TRUE(mac.count("Clip/" + entry));
        EXPECT_EQ(windows.at(entry), mode);
        EXPECT_EQ(windows.at(entry), mac.at("Clip/" + entry));
    }
}

TEST_F(WindowsExport, ZipIsTheTemplatePlusTheSaverDataFolderStored) {
    const auto templateEntries = ZipEntries(TemplatesFolder() / "macOSTemplate.zip");
    const auto entries = ZipEntries(Exports().windows / "Clip.zip");
    ASSERT_FALSE(templateEntries.empty());
    ASSERT_EQ(entries.size(), templateEntries.size() + 4);
    EXPECT_TRUE(std::equal(templateEntries.begin(), templateEntries.end(), entries.begin()));
    const std::vector<std::pair<std::string, std::string>> added(entries.end() - 4, entries.end());
    EXPECT_THAT(added, testing::ElementsAre(testing::Pair(".secretData/Clip/", "stor"),
                                            testing::Pair(".secretData/Clip/.isAScreenSaver/", "stor"),
                                            testing::Pair(".secretData/Clip/audioFile", "stor"),
                                            testing::Pair(".secretData/Clip/videoFile", "stor")));
    // The template's own entries come through byte for byte, and the zip
    // passes unzip's own test.
    EXPECT_THAT(Tool("unzip -tq " + Quote((Exports().windows / "Clip.zip").string())), testing::HasSubstr("No errors"));
    EXPECT_TRUE(Tool("unzip -p " + Quote((Exports().windows / "Clip.zip").string()) + " Hatchway.app/Contents/Info.plist") ==
                Tool("unzip -p " + Quote((TemplatesFolder() / "macOSTemplate.zip").string()) +
                     " Hatchway.app/Contents/Info.plist"));
}

// The zip takes its name beside the outputs only once it is whole: an export
// stopped (and then killed) at the first sign of the zip being made, under
// any name, leaves the user's earlier zip of the name as it was; had the
// export got further, the zip there is the whole new one.
TEST(WindowsExportZip, AKilledExportLeavesNoPartOfAZipUnderItsName) {
    Export request;
    request.folder = winetest::WorkDir() / "winplugin-zip-killed";
    request.settings = {{"MAC_OUTPUT_CHBOX", "1"}, {"WIN_OUTPUT_CHBOX", "0"}, {"WIN_OUTPUT_SCR_CHBOX", "0"}};
    request.sample = "320x240@30/1:6";
    const std::string earlier = "an earlier export's zip";
    request.userFiles = {{"Clip.zip", earlier}};
    const fs::path zip = request.folder / "Clip.zip";
    // A zip being made: the user's earlier one changed, or one of the name
    // (or a library's scratch file after it) anywhere else below the folder.
    const auto begun = [&] {
        std::error_code error;
        for (fs::recursive_directory_iterator it(request.folder, error), end; !error && it != end;
             it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.rfind("Clip.zip", 0) != 0) continue;
            if (it->path() != zip) return true;
            std::ifstream in(zip, std::ios::binary);
            if (std::string(std::istreambuf_iterator<char>(in), {}) != earlier) return true;
        }
        return false;
    };
    winetest::Process dying = StartWindowsExport(request);
    ASSERT_TRUE(dying.Started());
    bool caught = false;
    for (int i = 0; i < 600000 && dying.Running() && !caught; ++i) {
        if (begun()) {
            caught = kill(-dying.Pid(), SIGSTOP) == 0;
        } else {
            usleep(500);
        }
    }
    ASSERT_TRUE(caught) << "the export ended before its zip was seen being made\n"
                        << dying.Wait(std::chrono::seconds(10)).Describe();
    std::ifstream in(zip, std::ios::binary);
    const std::string atItsName(std::istreambuf_iterator<char>(in), {});
    dying.Kill();
    if (atItsName != earlier) {
        // Only the whole new zip may have taken the name.
        EXPECT_THAT(Tool("unzip -tq " + Quote(zip.string()) + " 2>&1"), testing::HasSubstr("No errors"));
        EXPECT_THAT(Tool("unzip -Z1 " + Quote(zip.string()) + " 2>&1"),
                    testing::HasSubstr(".secretData/Clip/videoFile"));
    }
    std::ifstream after(zip, std::ios::binary);
    const std::string left(std::istreambuf_iterator<char>(after), {});
    EXPECT_TRUE(left == earlier || left == atItsName);
    for (const std::string& name : Listing(request.folder)) {
        // Nothing else of the export's under a name of the user's.
        EXPECT_TRUE(name == "Clip.zip" || name[0] == '.') << name;
    }
}

// --- raw .scr files ------------------------------------------------------------------------

TEST_F(WindowsExport, RawScrFilesAreTheFrontsWithTheMediaMarkerAndFooter) {
    const fs::path zip = Exports().windows / "Clip.zip";
    const std::string audio = Tool("unzip -p " + Quote(zip.string()) + " .secretData/Clip/audioFile");
    const std::string video = Tool("unzip -p " + Quote(zip.string()) + " .secretData/Clip/videoFile");
    const auto& marker = pndw_videoplayer::ScrFooter::Marker();
    // The panel's default fit mode is stretch: footer value 1.
    const std::vector<std::uint8_t> footer =
        pndw_videoplayer::ScrFooter::BuildFooter(video.size(), audio.size(), true, true, 1);
    for (const auto& [scr, front] : {std::pair{"Clip_64_bit.scr", "engine64SCR"}, std::pair{"Clip_32_bit.scr", "engine32SCR"}}) {
        SCOPED_TRACE(scr);
        const std::string expected = ReadFile(TemplatesFolder() / front) + audio + video +
                                     std::string(marker.begin(), marker.end()) +
                                     std::string(footer.begin(), footer.end());
        EXPECT_TRUE(ReadFile(Exports().windows / scr) == expected);
    }
}

// The panel's fit mode 0 ("Fit") is stored as the footer's 2 in both files.
TEST(WindowsExportFit, FitModeZeroIsTheFootersFit) {
    Export request;
    request.folder = winetest::WorkDir() / "winplugin-fit";
    request.settings = {{"WIN_OUTPUT_CHBOX", "0"}, {"WIN_OUTPUT_SCR_CHBOX", "1"}, {"SCR_FIT_MODE", "0"}};
    const winetest::RunResult run = ExportWindows(request);
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    for (const char* scr : {"Clip_64_bit.scr", "Clip_32_bit.scr"}) {
        SCOPED_TRACE(scr);
        const std::string bytes = ReadFile(request.folder / scr);
        ASSERT_GT(bytes.size(), pndw_videoplayer::ScrFooter::FooterSize);
        const std::string footer = bytes.substr(bytes.size() - pndw_videoplayer::ScrFooter::FooterSize);
        // The fit mode element: id 197 (0x40 0xC5 in the element coding), one
        // byte of data, the value 2.
        EXPECT_NE(footer.find(std::string("\x40\xC5\x81\x02", 4)), std::string::npos);
    }
}

// --- names ----------------------------------------------------------------------------------

// Names with a quote and letters outside ASCII (and outside the 16-bit
// range) reach every output: the files are named by the output's name, the
// installers carry the product name, the zip's saver data folder is named
// like the screen saver, and no media is lost on the way.
TEST(WindowsExportNames, QuotesAndLettersOutsideAsciiReachEveryOutput) {
    const std::string name = "Bob's Cl\xC3\xAFp";
    const std::string product = "Zo\xC3\xAB's \xCE\x9A\xCE\xAD\xCF\x81\xCE\xBA\xCF\x85\xCF\x81\xCE\xB1 \xF0\x9F\x8E\xAC";
    Export request;
    request.folder = winetest::WorkDir() / "winplugin-names";
    request.name = name;
    request.settings = kSettings;
    request.settings.push_back({"INS_PRODUCT_NAME", product});
    const winetest::RunResult run = ExportWindows(request);
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    EXPECT_THAT(Listing(request.folder),
                testing::ElementsAre(name + ".zip", name + "_32_bit.scr", name + "_64_bit.scr", "English, United States",
                                     "English, United States/" + name + ".msi", "German, Germany",
                                     "German, Germany/" + name + ".msi"));
    const fs::path zip = request.folder / (name + ".zip");
    const std::string folder = ".secretData/" + name + "/";
    const auto entries = ZipEntries(zip);
    ASSERT_GE(entries.size(), 4u);
    EXPECT_EQ(entries[entries.size() - 2].first, folder + "audioFile");
    EXPECT_EQ(entries[entries.size() - 1].first, folder + "videoFile");
    for (const std::string& language : kLanguageFolders) {
        SCOPED_TRACE(language);
        const fs::path msi = request.folder / language / (name + ".msi");
        EXPECT_EQ(testtools::MsiTableByKey(msi.string(), "Property").at("ProductName").at(1), product);
        const fs::path files = UnpackCabinets(msi, winetest::WorkDir() / "winplugin-names-cabinets");
        for (const std::string medium : {"videoFile", "audioFile"}) {
            EXPECT_TRUE(ReadFile(files / medium) == Tool("unzip -p " + Quote(zip.string()) + " " + Quote(folder + medium)))
                << medium;
        }
    }
}

// Files of the user's under the names the export's intermediate files would
// have beside the output are neither overwritten nor removed, and the
// export's own temporary folder is gone afterwards.
TEST(WindowsExportNames, TheUsersFilesBesideTheOutputStayAsTheyWere) {
    Export request;
    request.folder = winetest::WorkDir() / "winplugin-user-files";
    request.settings = kSettings;
    for (const char* name : {"Clip.json", "Clip..cab", "Clip.video", "Clip.audio", "Clip.engine64.cab", "Clip.engine32.cab",
                             "Clip.sdl64.cab", "Clip.sdl32.cab", "Clip.videoFile.cab", "Clip.audioFile.cab"}) {
        request.userFiles.emplace_back(name, std::string("the user's own ") + name);
    }
    const winetest::RunResult run = ExportWindows(request);
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    for (const auto& [name, content] : request.userFiles) {
        EXPECT_EQ(ReadFile(request.folder / name), content) << name;
    }
    for (const std::string& entry : Listing(request.folder)) {
        EXPECT_EQ(entry.find(".screensaver-export-"), std::string::npos) << entry;
    }
    EXPECT_TRUE(fs::is_regular_file(request.folder / "English, United States" / "Clip.msi"));
    EXPECT_TRUE(fs::is_regular_file(request.folder / "Clip.zip"));
}

// The editor hands the plug-in the full path its save dialog gives: a bare
// output name, run in a folder, exports every output into that folder (the
// installers' language folders included).
TEST(WindowsExportNames, ABareOutputNameExportsEveryOutputIntoTheCurrentFolder) {
    Export request;
    request.folder = winetest::WorkDir() / "winplugin-bare";
    request.workingDirectory = request.folder;
    request.output = "Clip.screensaver";
    request.settings = kSettings;
    winetest::Process exporting = StartWindowsExport(request);
    winetest::RunResult run;
    EXPECT_THAT(AnswerBoxes(exporting, run), testing::IsEmpty());
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    EXPECT_THAT(run.err, testing::HasSubstr("export of " + winetest::ToWindows(request.folder / "Clip.screensaver") +
                                            " answered 0"));
    EXPECT_THAT(Listing(request.folder),
                testing::ElementsAre("Clip.zip", "Clip_32_bit.scr", "Clip_64_bit.scr", "English, United States",
                                     "English, United States/Clip.msi", "German, Germany", "German, Germany/Clip.msi"));
}

// --- two exports of one output ------------------------------------------------------------

// What an export of every output delivered, as numbers another export of the
// same settings must match: the sizes of the raw .scr files and of the media
// in the zip, and the frames the video decodes to (vpxdec fails on a frame
// cut short).
std::map<std::string, std::string> Delivered(const fs::path& folder, const fs::path& unpacked) {
    fs::remove_all(unpacked);
    Tool("unzip -q " + Quote((folder / "Clip.zip").string()) + " -d " + Quote(unpacked.string()));
    std::map<std::string, std::string> facts;
    for (const char* name : {"Clip_64_bit.scr", "Clip_32_bit.scr"}) {
        facts[name] = std::to_string(fs::file_size(folder / name));
    }
    for (const char* name : {"videoFile", "audioFile"}) {
        facts[name] = std::to_string(fs::file_size(unpacked / ".secretData/Clip" / name));
    }
    const std::string summary = Tool("vpxdec --codec=vp8 --i420 -o /dev/null --summary " +
                                     Quote((unpacked / ".secretData/Clip/videoFile").string()));
    std::smatch frames;
    facts["frames"] = std::regex_search(summary, frames, std::regex("([0-9]+) decoded frames")) ? frames[1].str() : "";
    for (const std::string& language : kLanguageFolders) {
        facts[language] = std::to_string(fs::file_size(folder / language / "Clip.msi"));
    }
    return facts;
}

// The video an export renders into its own folder, once it has bytes.
bool RendersVideo(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path video = it->path() / "Clip.video";
        if (it->path().filename().string().rfind(".screensaver-export-", 0) == 0 && fs::exists(video, error) &&
            fs::file_size(video, error) > 0) {
            return true;
        }
    }
    return false;
}

// An export holds its output (its screen saver's name in its output folder)
// for its whole life. The first export is held (stopped) while it renders;
// a second export of the same name into the same folder, with the name
// spelled in other letter case as Windows names files, is refused with one
// box before it makes anything, and the first then ends with whole outputs.
// Once both have ended, the next export of the name works as before, and so
// does one after an export of the name was killed half-way.
TEST(WindowsExportTwice, ASecondExportOfARunningOutputIsRefusedWithOneBox) {
    Export first;
    first.folder = winetest::WorkDir() / "winplugin-twice";
    first.settings = kSettings;
    first.sample = "320x240@30/1:6";
    winetest::Process running = StartWindowsExport(first);
    ASSERT_TRUE(running.Started());
    for (int i = 0; i < 6000 && running.Running() && !RendersVideo(first.folder); ++i) usleep(10 * 1000);
    ASSERT_TRUE(RendersVideo(first.folder)) << running.Wait(std::chrono::seconds(10)).Describe();
    ASSERT_EQ(kill(-running.Pid(), SIGSTOP), 0);
    const std::vector<std::string> before = Listing(first.folder);

    Export second = first;
    second.keepFolder = true;
    second.name = "CLIP";
    winetest::Process refused = StartWindowsExport(second);
    winetest::RunResult refusedRun;
    const std::vector<std::string> boxes = AnswerBoxes(refused, refusedRun);
    EXPECT_EQ(refusedRun.exitCode, 99) << refusedRun.Describe();
    ASSERT_EQ(boxes.size(), 1u) << testing::PrintToString(boxes);
    EXPECT_THAT(boxes[0], testing::StartsWith(ErrorBoxStart(
                              "An export of the screen saver \"CLIP\" to this folder is already running.\n\t"
                              "Wait until it has ended, then retry the export.\n\t"
                              "Path: " + winetest::ToWindows(first.folder / "CLIP") + "\n")));
    EXPECT_EQ(Listing(first.folder), before);

    ASSERT_EQ(kill(-running.Pid(), SIGCONT), 0);
    winetest::RunResult firstRun;
    EXPECT_TRUE(AnswerBoxes(running, firstRun).empty());
    ASSERT_TRUE(firstRun.Succeeded()) << firstRun.Describe();
    const auto delivered = Delivered(first.folder, winetest::WorkDir() / "winplugin-twice-first");
    EXPECT_EQ(delivered.at("frames"), "90");  // 6 s at the panel's 15 frames per second

    Export third = first;
    third.keepFolder = true;
    const winetest::RunResult thirdRun = ExportWindows(third);
    ASSERT_TRUE(thirdRun.Succeeded()) << thirdRun.Describe();
    EXPECT_THAT(Listing(first.folder),
                testing::ElementsAre("Clip.zip", "Clip_32_bit.scr", "Clip_64_bit.scr", "English, United States",
                                     "English, United States/Clip.msi", "German, Germany", "German, Germany/Clip.msi"));
    EXPECT_EQ(Delivered(first.folder, winetest::WorkDir() / "winplugin-twice-third"), delivered);

    // An export killed half-way (kill -9) holds nothing any more: the next
    // export of the name goes on.
    Export killed = first;
    killed.keepFolder = true;
    winetest::Process dying = StartWindowsExport(killed);
    for (int i = 0; i < 6000 && dying.Running() && !RendersVideo(first.folder); ++i) usleep(10 * 1000);
    ASSERT_TRUE(RendersVideo(first.folder)) << dying.Wait(std::chrono::seconds(10)).Describe();
    dying.Kill();
    Export next = first;
    next.keepFolder = true;
    next.sample = "64x48@30/1:1";
    winetest::Process after = StartWindowsExport(next);
    winetest::RunResult afterRun;
    EXPECT_THAT(AnswerBoxes(after, afterRun), testing::IsEmpty());
    EXPECT_TRUE(afterRun.Succeeded()) << afterRun.Describe();
}

}  // namespace
