// What both builds put into an installer beside the tables: the user's own
// setup bitmaps (Binary streams) and the summary information in the code page
// of the installer's language. Each build exports the sample (the Windows
// build under Wine, the macOS build natively); each installer is read with
// msiinfo and with Windows Installer itself (winprobe.exe under Wine).
#include "WindowsExport.h"

#include "../support/ToolRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

using namespace winplugin;
using testtools::Quote;
using testtools::ReadFile;
using testtools::Tool;

// The one installer an export with a single language makes.
fs::path OnlyInstaller(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().extension() == ".msi") found.push_back(entry.path());
    }
    EXPECT_EQ(found.size(), 1u) << folder;
    return found.empty() ? fs::path() : found.front();
}

// An export through each build with the same settings; `paths` are settings
// whose value is a file of the test's, given to each build in its own form.
struct BothBuilds {
    fs::path windowsInstaller, macInstaller;
};

BothBuilds ExportBoth(const std::string& name, std::vector<std::pair<std::string, std::string>> settings,
                      const std::vector<std::pair<std::string, fs::path>>& paths = {}) {
    BothBuilds made;
    Export request;
    request.folder = winetest::WorkDir() / ("winplugin-" + name) / "windows";
    request.settings = settings;
    for (const auto& [id, path] : paths) request.settings.emplace_back(id, winetest::ToWindows(path));
    const winetest::RunResult windows = ExportWindows(request);
    EXPECT_TRUE(windows.Succeeded()) << windows.Describe();
    made.windowsInstaller = OnlyInstaller(request.folder);

    request.folder = winetest::WorkDir() / ("winplugin-" + name) / "mac";
    request.settings = settings;
    for (const auto& [id, path] : paths) request.settings.emplace_back(id, path.string());
    request.settings.insert(request.settings.end(), {{"INS_M_OUT_MODE", "0"}, {"REG_SHELP_CHBOX", "0"}});
    const NativeRun mac = ExportMac(request);
    EXPECT_TRUE(mac.run.Succeeded()) << mac.run.Describe() << mac.dialogs;
    EXPECT_TRUE(mac.dialogs.empty()) << mac.dialogs;
    made.macInstaller = OnlyInstaller(request.folder);
    return made;
}

// --- bitmaps ------------------------------------------------------------------------------

// The banner and the welcome bitmap the user chose are what the installer's
// dialogs show: the Binary rows hold their bytes, in both builds, and the
// saved installer reads them back through Windows Installer too.
TEST(InstallerBitmaps, BothBuildsCarryTheUsersBannerAndWelcomeBitmap) {
    const fs::path dir = winetest::WorkDir() / "winplugin-bitmaps-sources";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path banner = dir / "Banner.bmp", dialog = dir / "Welcome.bmp";
    Tool("convert -size 493x58 xc:'#c03030' -type TrueColor bmp3:" + Quote(banner.string()));
    Tool("convert -size 493x312 gradient:'#30c030-#3030c0' -type TrueColor bmp3:" + Quote(dialog.string()));
    const BothBuilds made = ExportBoth("bitmaps", {{"WIN_OUTPUT_CHBOX", "1"}, {"INS_BANN_CHBOX", "1"}, {"INS_DIAL_CHBOX", "1"}},
                                       {{"INS_BANN_TEXT", banner}, {"INS_DIAL_TEXT", dialog}});
    for (const fs::path& msi : {made.windowsInstaller, made.macInstaller}) {
        SCOPED_TRACE(msi.string());
        for (const auto& [row, source] : {std::pair{"WixUI_Bmp_Banner", banner}, std::pair{"WixUI_Bmp_Dialog", dialog}}) {
            const fs::path extracted = dir / (std::string(row) + ".read");
            Tool("msiinfo extract " + Quote(msi.string()) + " Binary." + row + " > " + Quote(extracted.string()));
            EXPECT_TRUE(ReadFile(extracted) == ReadFile(source)) << row << " is not the user's bitmap";
            EXPECT_EQ(Probe({"check-stream", winetest::ToWindows(msi), "Binary", row, winetest::ToWindows(source)}),
                      std::vector<std::string>{"done"})
                << row;
        }
    }
}

// The read-back of the Windows build, over Windows Installer, compares a
// stream by its content, not only by its size: a row whose stream has the
// size of the file but other bytes is reported, and the report says which.
TEST(InstallerBitmaps, ReadBackOfTheWindowsBuildTellsOtherBytesOfTheSameSize) {
    const fs::path dir = winetest::WorkDir() / "winplugin-readback";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path msi = dir / "Template.msi";
    fs::copy_file(InstalledTemplates() / "en_US" / "ScreenSaverInstaller", msi);
    const fs::path same = dir / "same.bmp", other = dir / "other.bmp";
    Tool("msiinfo extract " + Quote(msi.string()) + " Binary.WixUI_Bmp_Banner > " + Quote(same.string()));
    std::string bytes = ReadFile(same);
    ASSERT_GT(bytes.size(), 100u);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
    testtools::WriteFile(other, bytes);
    struct Case {
        const char* table;
        const char* row;
        fs::path file;
        std::string answer;
    };
    const Case cases[] = {
        {"Binary", "WixUI_Bmp_Banner", same, "done"},
        {"Binary", "WixUI_Bmp_Banner", other,
         "Its stream Binary.WixUI_Bmp_Banner reads back with other bytes than were put in (" +
             std::to_string(bytes.size()) + " bytes)"},
        {"Binary", "NoSuchBitmap", same,
         "Its stream Binary.NoSuchBitmap reads back with 0 bytes instead of " + std::to_string(bytes.size())},
        {"_Streams", "sixty4Bit.cab", other, "Its stream sixty4Bit.cab reads back with "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.row + " " + c.file.filename().string());
        const std::vector<std::string> answer =
            Probe({"check-stream", winetest::ToWindows(msi), c.table, c.row, winetest::ToWindows(c.file)});
        ASSERT_EQ(answer.size(), 1u);
        EXPECT_THAT(answer[0], testing::StartsWith(c.answer));
    }
}

// --- summary information ------------------------------------------------------------------

// A locale of the system's for Wine to take its ANSI code page from: Japanese
// (932), compiled for the test into the build tree.
std::vector<std::pair<std::string, std::string>> JapaneseLocale() {
    const fs::path dir = winetest::WorkDir() / "locale";
    if (!fs::exists(dir / "ja_JP.UTF-8")) {
        fs::create_directories(dir);
        const testtools::ShellResult made =
            testtools::Shell("localedef -i ja_JP -f UTF-8 " + Quote((dir / "ja_JP.UTF-8").string()));
        EXPECT_TRUE(fs::exists(dir / "ja_JP.UTF-8")) << "localedef (Debian's locales package): " << made.output;
    }
    return {{"LOCPATH", dir.string()}, {"LC_ALL", "ja_JP.UTF-8"}};
}

// The summary information as msiinfo gives it, decoded from the code page it
// names (property 1): property id -> text.
std::map<std::string, std::string> SummaryThroughMsiinfo(const fs::path& msi) {
    const std::string command = "msiinfo export " + Quote(msi.string()) + " _SummaryInformation";
    std::string codePage;
    std::istringstream raw(Tool(command));
    for (std::string line; std::getline(raw, line);) {
        if (line.rfind("1\t", 0) == 0) codePage = line.substr(2);
    }
    EXPECT_FALSE(codePage.empty()) << "no code page in " << msi;
    std::map<std::string, std::string> properties;
    std::istringstream decoded(
        Tool(command + " | iconv -f " + (codePage == "65001" ? std::string("UTF-8") : "CP" + codePage) + " -t UTF-8"));
    for (std::string line; std::getline(decoded, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos) properties[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return properties;
}

// The same through Windows Installer's Unicode call, in a Japanese Wine.
std::map<std::string, std::string> SummaryThroughWindowsInstaller(const fs::path& msi) {
    std::map<std::string, std::string> properties;
    for (const std::string& line : Probe({"suminfo", winetest::ToWindows(msi)}, JapaneseLocale())) {
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos) properties[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return properties;
}

// A Japanese product by a Japanese company with a Japanese installer: the
// summary's Subject, Author and Comments read back as typed, through Windows
// Installer on a Japanese machine and through msiinfo, from both builds. The
// Windows build exports in Wine's default (Western) locale: what it writes
// does not depend on the code page of the machine that makes the installer.
TEST(InstallerSummary, JapaneseNamesReadBackAsTypedFromBothBuilds) {
    const std::string product = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x90\xE3\x83\xBC";
    const std::string author = "\xE6\xA0\xAA\xE5\xBC\x8F\xE4\xBC\x9A\xE7\xA4\xBE\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88";
    const BothBuilds made = ExportBoth("japanese", {{"WIN_OUTPUT_CHBOX", "1"},
                                                    {"en_US", "0"},
                                                    {"ja_JP", "1"},
                                                    {"INS_PRODUCT_NAME", product},
                                                    {"INS_MANUFACTURE", author}});
    const std::map<std::string, std::string> expected{
        {"1", "932"},
        {"3", product},
        {"4", author},
        {"6", "This installer database contains the logic and data required to install " + product},
        {"7", "x64;1041"}};
    for (const fs::path& msi : {made.windowsInstaller, made.macInstaller}) {
        SCOPED_TRACE(msi.string());
        const auto windowsInstaller = SummaryThroughWindowsInstaller(msi);
        const auto msiinfo = SummaryThroughMsiinfo(msi);
        for (const auto& [id, text] : expected) {
            EXPECT_EQ(windowsInstaller.count(id) ? windowsInstaller.at(id) : "(none)", text) << "property " << id;
            EXPECT_EQ(msiinfo.count(id) ? msiinfo.at(id) : "(none)", text) << "property " << id;
        }
    }
}

}  // namespace
