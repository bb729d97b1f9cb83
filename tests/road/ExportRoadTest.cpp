// Whole exports: the stand-in editor loads the built ScreenSaverMac module and
// runs selector 9 over a small sample sequence. Every output is checked with
// tools nobody here wrote (msiinfo, msidump, msiextract, cabextract, vpxdec,
// ffprobe, opusinfo, unzip); dialogs are recorded through the alert stand-in's
// record file, so "at most one alert" is counted, not assumed.
#include "exporthost/Host.h"
#include "exporthost/Plugin.h"
#include "exporthost/Source.h"

#include "../support/AlertRecord.h"
#include "../support/ToolRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace exporthost;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;
using namespace testtools;

namespace {

const std::string kBundle = GLARVEX_BINARY_DIR "/ScreenSaverMac.bundle";
const std::string kPlugin = kBundle + "/Contents/MacOS/ScreenSaverMac";
const std::string kResources = kBundle + "/Contents/Resources";
const char* kGuid = R"(\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\})";
const std::string kSettingsAudioVideo(
    "\x40\xA3\x81\x01\x40\xA4\x81\x01\x40\xA5\x81\x00\x40\xA6\x82\x08\x00\x40\xA7\x81\x20"
    "\x40\xA8\x81\x01\x40\xA9\x81\x01\x40\xAA\x81\x00\x40\xAB\x81\x03\x40\xAC\x81\x01",
    41);

// --- small helpers --------------------------------------------------------------------

// Every file and folder under `dir`, relative, sorted.
std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    if (!fs::exists(dir)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        names.push_back(fs::relative(entry.path(), dir).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// One table exported by msiinfo: key (first column) -> columns.
using Table = MsiTable;
Table ExportTable(const std::string& db, const std::string& table) { return MsiTableByKey(db, table); }

std::string SummaryValue(const std::string& db, const std::string& label) {
    std::istringstream lines(Tool("msiinfo suminfo " + Quote(db)));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(label + ": ", 0) == 0) return line.substr(label.size() + 2);
    }
    return {};
}

// The GUIDs an export renews: product, upgrade and package codes and the
// seven component ids of the series.
std::vector<std::string> GuidsOf(const std::string& db) {
    const Table properties = ExportTable(db, "Property");
    std::vector<std::string> guids{properties.at("ProductCode")[1], properties.at("UpgradeCode")[1],
                                   SummaryValue(db, "Revision number (UUID)")};
    const Table components = ExportTable(db, "Component");
    for (const char* key : {"ReadOnlyVideoFile", "ReadOnlyAudioFile", "SettingsFileComponent", "screenSaverFile64Component",
                            "ScreensaverRegistryEntry64", "screenSaverFile32Component", "ScreensaverRegistryEntry32"}) {
        guids.push_back(components.count(key) ? components.at(key)[1] : std::string());
    }
    return guids;
}

// The element list of a raw .scr footer: id -> number value.
std::map<unsigned, std::uint64_t> ParseFooter(const std::string& footer) {
    std::map<unsigned, std::uint64_t> elements;
    std::size_t at = 0;
    while (at + 3 <= footer.size() && static_cast<unsigned char>(footer[at]) == 0x40) {
        const unsigned id = static_cast<unsigned char>(footer[at + 1]);
        const unsigned size = static_cast<unsigned char>(footer[at + 2]) & 0x7F;
        std::uint64_t value = 0;
        for (unsigned i = 0; i < size; ++i) value = (value << 8) | static_cast<unsigned char>(footer[at + 3 + i]);
        elements[id] = value;
        at += 3 + size;
    }
    return elements;
}

// What a raw .scr file carries after its engine build.
struct ScrParts {
    std::string engine, audio, video, marker, footer;
};
ScrParts SplitScr(const std::string& scr) {
    ScrParts parts;
    if (scr.size() < 1036) return parts;
    parts.footer = scr.substr(scr.size() - 1024);
    parts.marker = scr.substr(scr.size() - 1036, 12);
    const auto footer = ParseFooter(parts.footer);
    const std::uint64_t videoSize = footer.count(196) ? footer.at(196) : 0;
    const std::uint64_t audioSize = footer.count(194) ? footer.at(194) : 0;
    const std::size_t mediaEnd = scr.size() - 1036;
    parts.video = scr.substr(mediaEnd - videoSize, videoSize);
    parts.audio = scr.substr(mediaEnd - videoSize - audioSize, audioSize);
    parts.engine = scr.substr(0, mediaEnd - videoSize - audioSize);
    return parts;
}

// Frame rate fields of an IVF header as this product writes them: the
// denominator in the rate field and the numerator in the scale field.
std::pair<std::uint32_t, std::uint32_t> IvfRate(const std::string& ivf) {
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(ivf[at])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(ivf[at + 1])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(ivf[at + 2])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(ivf[at + 3])) << 24;
    };
    return {u32(16), u32(20)};
}

// One dialog from the alert stand-in's record file.
struct Dialog {
    std::string informative;
    std::vector<std::string> buttons;
};

using testtools::UnescapeRecorded;

std::vector<Dialog> ReadDialogs(const fs::path& record) {
    std::vector<Dialog> dialogs;
    std::ifstream in(record);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "dialog") dialogs.emplace_back();
        if (dialogs.empty()) continue;
        if (line.rfind("informative ", 0) == 0) dialogs.back().informative = UnescapeRecorded(line.substr(12));
        if (line.rfind("button ", 0) == 0) dialogs.back().buttons.push_back(UnescapeRecorded(line.substr(7)));
    }
    return dialogs;
}

// --- the fixture --------------------------------------------------------------------------

using Settings = std::vector<std::pair<std::string, std::string>>;

// Every output on, English only, no closing note: the baseline of each test.
const Settings kEveryOutput{{"MAC_OUTPUT_CHBOX", "1"}, {"INS_M_OUT_MODE", "0"}, {"WIN_OUTPUT_CHBOX", "1"},
                            {"WIN_OUTPUT_SCR_CHBOX", "1"}, {"REG_SHELP_CHBOX", "0"}, {"en_US", "1"}};

class ExportRoad : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("exportroad-" + std::to_string(getpid()) + "-" +
               std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        out = dir / "out";
        fs::create_directories(out);
        record = dir / "dialogs.txt";
        setenv("GLARVEX_UI_RECORD", record.c_str(), 1);
        unsetenv("GLARVEX_UI_SCRIPT");
        unsetenv("DISPLAY");
        timeline.width = 64;
        timeline.height = 48;
        timeline.ticksPerFrame = TicksPerFrame(30000, 1001);
        timeline.duration = kTicksPerSecond;
    }
    void TearDown() override {
        unsetenv("GLARVEX_UI_RECORD");
        if (!HasFailure()) fs::remove_all(dir);
    }

    // One export of the sample sequence to out/Clip.screensaver.
    prResult Export(const Settings& settings, const std::function<void(Host&)>& script = {},
                    ExportRequest request = {}) {
        Host host;
        host.SetSource(std::make_unique<SampleSource>(timeline));
        Plugin plugin(kPlugin);
        Session session(host, plugin);
        EXPECT_EQ(session.Open(), exResult_Success);
        for (const auto& [id, value] : settings) session.SetValue(id, value);
        if (script) script(host);
        if (request.outputPath.empty()) request.outputPath = (out / "Clip.screensaver").string();
        const prResult result = session.Export(request);
        lastRecord = host.Record();
        return result;
    }

    static Settings With(Settings base, const Settings& more) {
        for (const auto& [id, value] : more) {
            auto it = std::find_if(base.begin(), base.end(), [&](const auto& p) { return p.first == id; });
            if (it != base.end()) it->second = value;
            else base.emplace_back(id, value);
        }
        return base;
    }

    std::vector<Dialog> Dialogs() const { return ReadDialogs(record); }

    std::string Msi() const { return (out / "Clip.msi").string(); }

    fs::path dir, out, record;
    Timeline timeline;
    HostRecord lastRecord;
};

// --- everything at once ----------------------------------------------------------------

TEST_F(ExportRoad, EveryOutputFromOneExport) {
    ASSERT_EQ(Export(kEveryOutput), exResult_Success);
    EXPECT_TRUE(Dialogs().empty());
    // Only the outputs: no cabinet, settings file, intermediate media or package folder.
    EXPECT_EQ(Listing(out), (std::vector<std::string>{"Clip.msi", "Clip.zip", "Clip_32_bit.scr", "Clip_64_bit.scr"}));

    // The media as the encoders wrote them, taken back out of the macOS package.
    const fs::path unzipped = dir / "unzipped";
    Tool("unzip -q " + Quote((out / "Clip.zip").string()) + " -d " + Quote(unzipped.string()));
    const fs::path data = unzipped / "Clip/.secretData/Clip";
    const std::string video = ReadFile(data / "videoFile"), audio = ReadFile(data / "audioFile");
    ASSERT_GT(video.size(), 32u);
    ASSERT_GT(audio.size(), 0u);
    EXPECT_THAT(Tool("vpxdec --md5 " + Quote((data / "videoFile").string())), MatchesRegex("[0-9a-f]{32}  -\n"));
    const std::string probe = Tool("ffprobe -v error -show_streams " + Quote((data / "audioFile").string()));
    EXPECT_THAT(probe, HasSubstr("codec_name=opus"));
    EXPECT_THAT(probe, HasSubstr("sample_rate=48000"));
    EXPECT_THAT(probe, HasSubstr("channels=2"));
    EXPECT_THAT(Tool("opusinfo " + Quote((data / "audioFile").string())), Not(HasSubstr("WARNING")));

    // The installer opens in the database tools.
    const std::string msi = Msi();
    fs::create_directories(dir / "dump");
    Tool("msidump -d " + Quote((dir / "dump").string()) + " " + Quote(msi));
    // File rows: eight-letter short names, the right long names and sizes.
    const std::string engine64 = ReadFile(kResources + "/engine64.txt");
    const std::string engine32 = ReadFile(kResources + "/engine32.txt");
    const Table files = ExportTable(msi, "File");
    const std::string sdl64 = ReadFile(kResources + "/sdl64.txt");
    const std::string sdl32 = ReadFile(kResources + "/sdl32.txt");
    struct Row {
        const char* key;
        const char* longName;  // nullptr: the template's name stays
        std::size_t size;
    };
    for (const Row& r : {Row{"videoFile", "videoFile", video.size()}, Row{"audioFile", "audioFile", audio.size()},
                         Row{"settingsFile", "settings.json", 41}, Row{"screenSaverFile64", "Clip.sCr", engine64.size()},
                         Row{"screenSaverFile32", "Clip.sCr", engine32.size()},
                         Row{"SDL64Bitdll", nullptr, sdl64.size()}, Row{"SDL32Bitdll", nullptr, sdl32.size()}}) {
        ASSERT_TRUE(files.count(r.key)) << r.key;
        if (r.longName) {
            EXPECT_THAT(files.at(r.key)[2], MatchesRegex(std::string("[a-z]{8}\\|") + r.longName)) << r.key;
        }
        EXPECT_EQ(files.at(r.key)[3], std::to_string(r.size)) << r.key;
    }
    // The libraries keep the version the template gives them (that of the
    // very files packed), so file versioning protects a newer one installed.
    const Table templateFiles = ExportTable(kResources + "/en_US.txt", "File");
    for (const char* key : {"SDL64Bitdll", "SDL32Bitdll"}) {
        EXPECT_THAT(files.at(key)[4], MatchesRegex("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+")) << key;
        EXPECT_EQ(files.at(key)[4], templateFiles.at(key)[4]) << key;
    }

    // Every cabinet stream is a sound cabinet.
    for (const char* stream : {"audioFile.cab", "videoFile.cab", "thrity2Bit.cab", "sixty4Bit.cab", "sdl64.cab",
                               "sdl32.cab", "settingsFile.cab"}) {
        const fs::path cab = dir / stream;
        Tool("msiinfo extract " + Quote(msi) + " " + stream + " > " + Quote(cab.string()));
        EXPECT_THAT(Tool("cabextract -t " + Quote(cab.string())), HasSubstr("All done, no errors")) << stream;
    }

    // Names and fresh GUIDs (none of the template's).
    const Table properties = ExportTable(msi, "Property");
    EXPECT_EQ(properties.at("ProductName")[1], "Clip");
    EXPECT_EQ(properties.at("Manufacturer")[1], "You");
    EXPECT_EQ(properties.at("ProductVersion")[1], "1.0.0");
    const Table directories = ExportTable(msi, "Directory");
    EXPECT_THAT(directories.at("INSTALLFOLDER")[2], MatchesRegex("[a-z]{8}\\|Clip"));
    EXPECT_THAT(directories.at("CommonAppDataProductNameFolder")[2], MatchesRegex("[a-z]{8}\\|Clip"));
    EXPECT_THAT(directories.at("CompanyInstallFolder")[2], MatchesRegex("[a-z]{8}\\|You"));
    const std::vector<std::string> guids = GuidsOf(msi);
    ASSERT_EQ(guids.size(), 10u);
    const std::vector<std::string> templateGuids = GuidsOf(kResources + "/en_US.txt");
    for (const std::string& guid : guids) {
        EXPECT_THAT(guid, MatchesRegex(kGuid));
        EXPECT_THAT(templateGuids, Not(testing::Contains(guid)));
    }
    EXPECT_EQ(std::set<std::string>(guids.begin(), guids.end()).size(), guids.size());
    // The SDL2 libraries' components stay the template's, id and attributes:
    // every screen saver installed shares them.
    const Table components = ExportTable(msi, "Component");
    const Table templateComponents = ExportTable(kResources + "/en_US.txt", "Component");
    EXPECT_EQ(components.size(), templateComponents.size());
    for (const char* key : {"SDL64BitdllComponent", "SDL32BitdllComponent"}) {
        ASSERT_TRUE(components.count(key)) << key;
        EXPECT_EQ(components.at(key), templateComponents.at(key)) << key;
    }

    // Both raw .scr files: engine build, audio, video, marker, footer.
    const ScrParts scr64 = SplitScr(ReadFile(out / "Clip_64_bit.scr"));
    const ScrParts scr32 = SplitScr(ReadFile(out / "Clip_32_bit.scr"));
    EXPECT_EQ(scr64.engine, ReadFile(kResources + "/engine64SCR.txt"));
    EXPECT_EQ(scr32.engine, ReadFile(kResources + "/engine32SCR.txt"));
    EXPECT_EQ(scr64.audio, audio);
    EXPECT_EQ(scr64.video, video);
    EXPECT_EQ(scr64.marker, std::string("\0\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 12));
    EXPECT_EQ(scr32.audio + scr32.video + scr32.marker + scr32.footer,
              scr64.audio + scr64.video + scr64.marker + scr64.footer);
    const auto footer = ParseFooter(scr64.footer);
    EXPECT_EQ(footer.at(196), video.size());
    EXPECT_EQ(footer.at(194), audio.size());
    EXPECT_EQ(footer.at(193), audio.size() + video.size() + 1036);
    EXPECT_EQ(footer.at(195), video.size() + 1036);
    EXPECT_EQ(footer.at(198), 1u);
    EXPECT_EQ(footer.at(199), 1u);
    EXPECT_EQ(footer.at(197), 1u);  // Stretch, the panel's default
    EXPECT_EQ(footer.at(244), 1u);
}

// msiextract reads the cabinets through libgcab, which verifies the CFDATA
// checksums of every block.
// The cabinets carry checksum 0, which the cabinet format allows ("not
// supplied") and Windows Installer accepts; msiextract's cabinet library
// rejects such blocks, so each cabinet stream is taken out with msiinfo and
// unpacked with cabextract, and the File table names what it holds.
TEST_F(ExportRoad, InstallerUnpacksIntoTheProductFiles) {
    ASSERT_EQ(Export(With(kEveryOutput, {{"WIN_OUTPUT_SCR_CHBOX", "0"}})), exResult_Success);
    const fs::path unzipped = dir / "unzipped";
    Tool("unzip -q " + Quote((out / "Clip.zip").string()) + " -d " + Quote(unzipped.string()));
    const fs::path data = unzipped / "Clip/.secretData/Clip";
    const std::string video = ReadFile(data / "videoFile"), audio = ReadFile(data / "audioFile");
    const std::string msi = Msi();

    // msiextract reads the tables and lists every file under its long name.
    const std::string listed = Tool("msiextract -l " + Quote(msi));
    for (const char* name : {"Clip.sCr", "settings.json", "videoFile", "audioFile", "About.txt"}) {
        EXPECT_THAT(listed, HasSubstr(name));
    }

    const fs::path extracted = dir / "extracted";
    fs::create_directories(extracted);
    std::istringstream streams(Tool("msiinfo streams " + Quote(msi)));
    std::string stream;
    int cabinets = 0;
    while (std::getline(streams, stream)) {
        if (stream.size() < 4 || stream.substr(stream.size() - 4) != ".cab") continue;
        const fs::path cab = dir / stream;
        Tool("msiinfo extract " + Quote(msi) + " " + Quote(stream) + " > " + Quote(cab.string()));
        Tool("cabextract -q -d " + Quote(extracted.string()) + " " + Quote(cab.string()));
        ++cabinets;
    }
    EXPECT_EQ(cabinets, 8);

    // File key -> long name ("short|long").
    std::map<std::string, std::vector<std::string>> byName;
    for (const auto& [key, row] : ExportTable(msi, "File")) {
        const std::string fileName = row.at(2);
        const std::string longName = fileName.substr(fileName.find('|') + 1);
        ASSERT_TRUE(fs::exists(extracted / key)) << key;
        byName[longName].push_back(ReadFile(extracted / key));
    }
    ASSERT_TRUE(byName.count("Clip.sCr"));
    const std::string engine64 = ReadFile(kResources + "/engine64.txt");
    const std::string engine32 = ReadFile(kResources + "/engine32.txt");
    EXPECT_THAT(byName["Clip.sCr"], testing::Contains(engine64));
    EXPECT_THAT(byName["Clip.sCr"], testing::Contains(engine32));
    EXPECT_EQ(byName["settings.json"], std::vector<std::string>{kSettingsAudioVideo});
    EXPECT_EQ(byName["videoFile"], std::vector<std::string>{video});
    EXPECT_EQ(byName["audioFile"], std::vector<std::string>{audio});
}

TEST_F(ExportRoad, TwoLanguagesGetTheirOwnFoldersAndGUIDs) {
    ASSERT_EQ(Export(With(kEveryOutput, {{"MAC_OUTPUT_CHBOX", "0"}, {"WIN_OUTPUT_SCR_CHBOX", "0"},
                                         {"fr_FR", "1"}})),
              exResult_Success);
    EXPECT_EQ(Listing(out), (std::vector<std::string>{"English, United States", "English, United States/Clip.msi",
                                                      "French, France", "French, France/Clip.msi"}));
    const std::string english = (out / "English, United States/Clip.msi").string();
    const std::string french = (out / "French, France/Clip.msi").string();
    EXPECT_EQ(ExportTable(english, "Property").at("ProductLanguage")[1], "1033");
    EXPECT_EQ(ExportTable(french, "Property").at("ProductLanguage")[1], "1036");
    const std::vector<std::string> a = GuidsOf(english), b = GuidsOf(french);
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_NE(a[i], b[i]) << "GUID " << i;
    }
}

TEST_F(ExportRoad, SecondExportStopsAtTheTemplateCopy) {
    const Settings windowsOnly = With(kEveryOutput, {{"MAC_OUTPUT_CHBOX", "0"}, {"WIN_OUTPUT_SCR_CHBOX", "0"}});
    ASSERT_EQ(Export(windowsOnly), exResult_Success);
    const std::string first = ReadFile(Msi());

    EXPECT_EQ(Export(windowsOnly), exResult_ExportFailed);
    const auto dialogs = Dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_THAT(dialogs[0].informative,
                testing::StartsWith("Press the support button to go to support page\n"
                                    "Couldn't copy the template msi file.\n\t"
                                    "If this problem persists, try repairing or reinstalling the plugin \n\t"
                                    "Error Code: "));
    EXPECT_THAT(dialogs[0].informative, HasSubstr("\n\t Width: 64"));
    EXPECT_EQ(ReadFile(Msi()), first);
    EXPECT_EQ(Listing(out), std::vector<std::string>{"Clip.msi"});
}

TEST_F(ExportRoad, RawScrSecondExportOverwrites) {
    const Settings scrOnly = With(kEveryOutput, {{"MAC_OUTPUT_CHBOX", "0"}, {"WIN_OUTPUT_CHBOX", "0"}});
    ASSERT_EQ(Export(scrOnly), exResult_Success);
    const std::string first64 = ReadFile(out / "Clip_64_bit.scr");
    ASSERT_EQ(Export(scrOnly), exResult_Success);
    EXPECT_EQ(ReadFile(out / "Clip_64_bit.scr").size(), first64.size());
    EXPECT_EQ(SplitScr(ReadFile(out / "Clip_64_bit.scr")).engine, ReadFile(kResources + "/engine64SCR.txt"));
    EXPECT_EQ(Listing(out), (std::vector<std::string>{"Clip_32_bit.scr", "Clip_64_bit.scr"}));
}

TEST_F(ExportRoad, UnopenableScrWritesTheErrorFile) {
    fs::create_directory(out / "Clip_64_bit.scr");
    ASSERT_EQ(Export(With(kEveryOutput, {{"MAC_OUTPUT_CHBOX", "0"}, {"WIN_OUTPUT_CHBOX", "0"}})),
              exResult_Success);
    EXPECT_EQ(ReadFile(out / "Clip.video.error.txt"),
              "Could not open _64_bit file for writing\nCould not save 64 bit scr file\n");
    EXPECT_EQ(SplitScr(ReadFile(out / "Clip_32_bit.scr")).engine, ReadFile(kResources + "/engine32SCR.txt"));
    EXPECT_TRUE(Dialogs().empty());
}

// --- failures leave nothing half-made -----------------------------------------------------

// Puts a value into the host's store as a hand-edited preset would, past the
// panel's own checks.
void SetRawValue(Host& host, const char* id, std::int64_t value) {
    exParamValues values{};
    host.Params().GetValue(0, id, &values);
    values.value.intValue = static_cast<std::int32_t>(value);
    values.value.timeValue = value;
    host.Params().Change(0, id, &values);
}

struct FailureCase {
    const char* label;
    Settings settings;
    std::function<void(Host&)> script;
    const char* alert;  // nullptr: no alert at all
    bool encodersMade;
};

class ExportFailure : public ExportRoad, public testing::WithParamInterface<FailureCase> {};

TEST_P(ExportFailure, AnswersFailedAndLeavesNothing) {
    const FailureCase& c = GetParam();
    std::ofstream(out / "Clip.txt") << "the user's";
    std::ofstream(out / "Clip_64_bit.scr") << "an earlier export's";
    EXPECT_EQ(Export(With(kEveryOutput, c.settings), c.script), exResult_ExportFailed);
    const auto dialogs = Dialogs();
    if (c.alert == nullptr) {
        EXPECT_TRUE(dialogs.empty());
    } else {
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_THAT(dialogs[0].informative,
                    testing::StartsWith(std::string("Press the support button to go to support page\n") + c.alert));
        EXPECT_THAT(dialogs[0].informative, HasSubstr("\n\t playAudioByDefault: "));
        EXPECT_EQ(dialogs[0].buttons.size(), 2u);
    }
    if (!c.encodersMade) {
        EXPECT_EQ(lastRecord.renderersMade, 0u);
        EXPECT_EQ(lastRecord.loopRuns, 0u);
    }
    // The folder holds what it held before: no installer, cabinet, settings
    // file, package folder, media or begun raw .scr file; the user's file as it was.
    EXPECT_EQ(Listing(out), (std::vector<std::string>{"Clip.txt", "Clip_64_bit.scr"}));
    EXPECT_EQ(ReadFile(out / "Clip.txt"), "the user's");
    EXPECT_EQ(ReadFile(out / "Clip_64_bit.scr"), "an earlier export's");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportFailure,
    testing::Values(
        FailureCase{"cancelWhileAudioRenders", {},
                    [](Host& h) { h.Script().audioAnswers[2] = exResult_Cancel; }, nullptr, true},
        FailureCase{"audioRenderError", {},
                    [](Host& h) { h.Script().audioAnswers[2] = exResult_Fail; }, "", true},
        // The panel offers no such value; a preset edited by hand could hold it.
        FailureCase{"unknownEncodingMode", {}, [](Host& h) { SetRawValue(h, "VPX_ENCODING_MODE", 7); },
                    "Unrecognized Encoding Mode.\n\tThis should never happen.\n\t"
                    "But if you are reading this, it clearly did happen.\n\t"
                    "Contact support and we will fix this problem as soon as possible.Mode: 7",
                    true},
        FailureCase{"missingBanner", {{"INS_BANN_CHBOX", "1"}, {"INS_BANN_TEXT", "/nonexistent/banner.bmp"}}, {},
                    "Couldn't open the banner image\n\t"
                    "Try checking that the file exists and is not open in another program.\n\t"
                    "If you typed in the file path manually, try using the browse button.\n\t"
                    "File: /nonexistent/banner.bmp",
                    false},
        // A licence or a bitmap must be a file of at most 16 MiB: a folder or
        // a device that never ends is refused before the installer is saved.
        FailureCase{"licenceIsAFolder", {{"INS_LICE_CHBOX", "1"}, {"INS_LICE_TEXT", "/tmp"}}, {},
                    "Could not use License (.rtf) file \n\tIt must be a file of at most 16 MiB\n\t"
                    "Try choosing the file again with the browse button\n\tFile: /tmp",
                    false},
        FailureCase{"licenceIsADevice", {{"INS_LICE_CHBOX", "1"}, {"INS_LICE_TEXT", "/dev/zero"}}, {},
                    "Could not use License (.rtf) file \n\tIt must be a file of at most 16 MiB\n\t"
                    "Try choosing the file again with the browse button\n\tFile: /dev/zero",
                    false},
        FailureCase{"bannerIsAFolder", {{"INS_BANN_CHBOX", "1"}, {"INS_BANN_TEXT", "/tmp"}}, {},
                    "Couldn't use the banner image\n\tIt must be a file of at most 16 MiB.\n\t"
                    "Try choosing the file again with the browse button.\n\tFile: /tmp",
                    false},
        FailureCase{"dialogImageIsADevice", {{"INS_DIAL_CHBOX", "1"}, {"INS_DIAL_TEXT", "/dev/zero"}}, {},
                    "Couldn't use the dialog image\n\tIt must be a file of at most 16 MiB.\n\t"
                    "Try choosing the file again with the browse button.\n\tFile: /dev/zero",
                    false},
        FailureCase{"noOutputChosen",
                    {{"MAC_OUTPUT_CHBOX", "0"}, {"WIN_OUTPUT_CHBOX", "0"}, {"WIN_OUTPUT_SCR_CHBOX", "0"}}, {},
                    "Neither Mac or Windows is selected for output!\nPlease select at least one operating system.",
                    false},
        FailureCase{"noLanguage", {{"en_US", "0"}}, {},
                    "No languages selected!\n Please go to Installer->Languages and check at least one language.",
                    false},
        FailureCase{"zeroTicksPerFrame", {},
                    [](Host& h) { SetRawValue(h, "ADBEVideoFPS", 0); },
                    "The sequence has no valid frame rate.", false},
        // Slower than a frame per 1001 s: the numerator would truncate to 0.
        FailureCase{"oneFrameEvery2000Seconds", {},
                    [](Host& h) { SetRawValue(h, "ADBEVideoFPS", kTicksPerSecond * 2000); },
                    "The sequence has no valid frame rate.", false}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.label; });

TEST_F(ExportRoad, OutputPathTooShortForItsExtension) {
    Host host;
    host.SetSource(std::make_unique<SampleSource>(timeline));
    Plugin plugin(kPlugin);
    Session session(host, plugin);
    ASSERT_EQ(session.Open(), exResult_Success);
    exDoExportRec rec{};
    rec.exporterPluginID = host.ExporterID();
    rec.privateData = session.PrivateData();
    rec.exportAudio = 1;
    rec.exportVideo = 1;
    rec.endTime = timeline.duration;
    rec.fileObject = host.AddFileObject("a.scr");
    EXPECT_EQ(plugin.Call(exSelExport, host.StdParms(), &rec), exResult_ExportFailed);
    const auto dialogs = Dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_THAT(dialogs[0].informative, HasSubstr("The output file path is not valid."));
    EXPECT_EQ(host.Record().renderersMade, 0u);
}

// An output named "." or ".." (the editor appends ".screensaver") would make
// the package folder the output folder or its parent, which the replace
// prompt would then remove. Such names are refused with one alert before
// anything is written or removed; a prompt never appears.
TEST_F(ExportRoad, NamesThatMakeThePackageTheOutputFolderOrAboveAreRefused) {
    struct Case {
        const char* label;
        std::string outputPath;
        const char* name;
    };
    fs::create_directories(out / "sub");
    fs::create_symlink("..", out / "Up");
    const std::vector<Case> cases{
        {"dot", (out / "..screensaver").string(), "."},
        {"dotDot", (out / "sub" / "...screensaver").string(), ".."},
        {"linkToTheParent", (out / "Up.screensaver").string(), "Up"},
    };
    std::ofstream(out / "keep.txt") << "the user's";
    std::ofstream(out / "sub" / "keep.txt") << "the user's";
    for (const Case& c : cases) {
        fs::remove(record);
        const auto before = Listing(dir);
        ExportRequest request;
        request.outputPath = c.outputPath;
        EXPECT_EQ(Export(kEveryOutput, {}, request), exResult_ExportFailed) << c.label;
        const auto dialogs = Dialogs();
        ASSERT_EQ(dialogs.size(), 1u) << c.label;
        EXPECT_THAT(dialogs[0].informative,
                    HasSubstr(std::string("Couldn't use \"") + c.name + "\" as the name of the screen saver.\n\t"
                              "Its folder would be the output folder or a folder that holds it."))
            << c.label;
        EXPECT_EQ(lastRecord.renderersMade, 0u) << c.label;
        EXPECT_EQ(lastRecord.loopRuns, 0u) << c.label;
        auto after = Listing(dir);
        auto expected = before;
        expected.erase(std::remove(expected.begin(), expected.end(), "dialogs.txt"), expected.end());
        after.erase(std::remove(after.begin(), after.end(), "dialogs.txt"), after.end());
        EXPECT_EQ(after, expected) << c.label;
        EXPECT_EQ(ReadFile(out / "keep.txt"), "the user's");
    }
}

// --- what the road hands the encoders -------------------------------------------------------

// A user's files at the names the export's intermediate files once had are
// never written, followed or deleted: neither a file "Clip.json" nor links
// such as "Clip.engine64.cab" or "Clip.video" pointing outside the folder.
TEST_F(ExportRoad, UsersFilesAtIntermediateNamesAreLeftAlone) {
    const fs::path outside = dir / "outside.txt";
    std::ofstream(outside) << "outside the output folder";
    const std::vector<std::string> names{"Clip.json", "Clip..cab", "Clip.sdl32.cab", "Clip.audio"};
    for (const std::string& name : names) std::ofstream(out / name) << "the user's " << name;
    for (const char* link : {"Clip.engine64.cab", "Clip.video", "Clip.videoFile.cab"}) {
        fs::create_symlink(outside, out / link);
    }
    const auto before = Listing(out);
    ASSERT_EQ(Export(With(kEveryOutput, {{"MAC_OUTPUT_CHBOX", "0"}})), exResult_Success);
    EXPECT_TRUE(Dialogs().empty());
    for (const std::string& name : names) EXPECT_EQ(ReadFile(out / name), "the user's " + name);
    EXPECT_EQ(ReadFile(outside), "outside the output folder");
    auto expected = before;
    for (const char* made : {"Clip.msi", "Clip_32_bit.scr", "Clip_64_bit.scr"}) expected.push_back(made);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(out), expected);
    // The installer's media are the encoders' own, not the linked file.
    const Table files = ExportTable(Msi(), "File");
    EXPECT_NE(files.at("videoFile")[3], std::to_string(fs::file_size(outside)));
}

// A video render that ends early, cancelled or failed, ends the export:
// nothing is packaged with video cut short under full-length audio. A cancel
// ends it quietly, an error with one alert naming it; the folder holds what
// it held before.
TEST_F(ExportRoad, VideoRenderEndedEarlyEndsTheExport) {
    struct Case {
        const char* label;
        prResult answer;
        const char* alert;  // nullptr: no alert
    };
    timeline.duration = 2 * kTicksPerSecond;
    for (const Case& c : {Case{"cancel", exResult_Cancel, nullptr},
                          Case{"error", exResult_Fail,
                               "Error rendering the video.\n\tThis is an internal error, contact support\n\t"
                               "Error Code: "}}) {
        fs::remove(record);
        std::ofstream(out / "Clip.txt") << "the user's";
        EXPECT_EQ(Export(kEveryOutput, [&c](Host& h) { h.Script().loopEnd = HostScript::LoopEnd{0, 20, c.answer}; }),
                  exResult_ExportFailed)
            << c.label;
        const auto dialogs = Dialogs();
        if (c.alert == nullptr) {
            EXPECT_TRUE(dialogs.empty()) << c.label;
        } else {
            ASSERT_EQ(dialogs.size(), 1u) << c.label;
            EXPECT_THAT(dialogs[0].informative,
                        testing::StartsWith(std::string("Press the support button to go to support page\n") + c.alert))
                << c.label;
        }
        EXPECT_EQ(lastRecord.loopRuns, 1u);
        EXPECT_EQ(Listing(out), std::vector<std::string>{"Clip.txt"}) << c.label;
    }
}

struct RateCase {
    const char* label;
    std::int64_t num, den;
    std::uint32_t ivfRate, ivfScale;  // denominator, numerator as the IVF header holds them
};

class ExportFrameRate : public ExportRoad, public testing::WithParamInterface<RateCase> {};

TEST_P(ExportFrameRate, ReachesTheVideoFile) {
    timeline.ticksPerFrame = TicksPerFrame(GetParam().num, GetParam().den);
    ASSERT_EQ(Export(With(kEveryOutput, {{"MAC_OUTPUT_CHBOX", "0"}, {"WIN_OUTPUT_CHBOX", "0"}})), exResult_Success);
    const std::string video = SplitScr(ReadFile(out / "Clip_64_bit.scr")).video;
    ASSERT_GT(video.size(), 32u);
    EXPECT_EQ(IvfRate(video), std::make_pair(GetParam().ivfRate, GetParam().ivfScale));
}

INSTANTIATE_TEST_SUITE_P(Table, ExportFrameRate,
                         testing::Values(RateCase{"fps29_97", 30000, 1001, 1001, 30000},
                                         RateCase{"fps25", 25, 1, 1, 25}, RateCase{"fps60", 60, 1, 1, 60},
                                         RateCase{"fps12", 12, 1, 1001, 12012}),
                         [](const testing::TestParamInfo<RateCase>& info) { return info.param.label; });

struct MediaCase {
    const char* label;
    bool video, audio;
};

class ExportMedia : public ExportRoad, public testing::WithParamInterface<MediaCase> {};

TEST_P(ExportMedia, OnlyTheExportedMediumTravels) {
    const MediaCase& c = GetParam();
    ExportRequest request;
    request.exportVideo = c.video;
    request.exportAudio = c.audio;
    ASSERT_EQ(Export(kEveryOutput, {}, request), exResult_Success);
    EXPECT_EQ(lastRecord.renderersMade, c.audio ? 1u : 0u);
    EXPECT_EQ(lastRecord.loopRuns, c.video ? 1u : 0u);

    // Settings file flags, and the template's row of the missing medium untouched.
    const std::string msi = Msi();
    const fs::path cab = dir / "settings.cab";
    Tool("msiinfo extract " + Quote(msi) + " settingsFile.cab > " + Quote(cab.string()));
    Tool("cabextract -q -d " + Quote(dir.string()) + " " + Quote(cab.string()));
    const std::string settings = ReadFile(dir / "settingsFile");
    ASSERT_EQ(settings.size(), 41u);
    EXPECT_EQ(settings[3], c.audio ? 1 : 0);
    EXPECT_EQ(settings[24], c.video ? 1 : 0);
    EXPECT_EQ(settings[28], c.video ? 1 : 0);
    const Table files = ExportTable(msi, "File");
    const Table template_ = ExportTable(kResources + "/en_US.txt", "File");
    const char* missing = c.video ? "audioFile" : "videoFile";
    EXPECT_EQ(files.at(missing), template_.at(missing));

    const auto footer = ParseFooter(SplitScr(ReadFile(out / "Clip_64_bit.scr")).footer);
    EXPECT_EQ(footer.at(198), c.video ? 1u : 0u);
    EXPECT_EQ(footer.at(199), c.audio ? 1u : 0u);
    EXPECT_EQ(footer.at(c.video ? 194 : 196), 0u);  // a medium not exported counts 0

    const fs::path unzipped = dir / "unzipped";
    Tool("unzip -q " + Quote((out / "Clip.zip").string()) + " -d " + Quote(unzipped.string()));
    EXPECT_EQ(fs::exists(unzipped / "Clip/.secretData/Clip/videoFile"), c.video);
    EXPECT_EQ(fs::exists(unzipped / "Clip/.secretData/Clip/audioFile"), c.audio);
    EXPECT_EQ(Listing(out), (std::vector<std::string>{"Clip.msi", "Clip.zip", "Clip_32_bit.scr", "Clip_64_bit.scr"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ExportMedia,
                         testing::Values(MediaCase{"audioOnly", false, true}, MediaCase{"videoOnly", true, false}),
                         [](const testing::TestParamInfo<MediaCase>& info) { return info.param.label; });

TEST_F(ExportRoad, OpusSliderIsHandedOnInKilobits) {
    timeline.duration = 2 * kTicksPerSecond;
    const Settings scrOnly = With(kEveryOutput, {{"MAC_OUTPUT_CHBOX", "0"}, {"WIN_OUTPUT_CHBOX", "0"},
                                                 {"OPUS_AUTO_BITRATE", "0"}, {"OPUS_BITRATE_SLIDER", "64"}});
    ASSERT_EQ(Export(scrOnly), exResult_Success);
    std::ofstream(dir / "a.ogg", std::ios::binary) << SplitScr(ReadFile(out / "Clip_64_bit.scr")).audio;
    // 64 kbit/s over two seconds: about 16 kB of packets. Had the slider value
    // reached libopus as 64 bit/s, libopus would clamp it to its 500 bit/s
    // floor and the file would hold a few hundred bytes.
    const auto size = fs::file_size(dir / "a.ogg");
    EXPECT_GT(size, 12000u);
    EXPECT_LT(size, 22000u);
    EXPECT_THAT(Tool("opusinfo " + Quote((dir / "a.ogg").string())), Not(HasSubstr("WARNING")));
}

// The slider's two ends are taken; with automatic bitrate the slider is not
// used, so no value of it stops the export (values outside the slider with
// automatic bitrate off are refused: see PresetValueTest).
TEST_F(ExportRoad, OpusSliderEndsAndAnUnusedSliderExport) {
    timeline.duration = kTicksPerSecond / 2;
    struct Case {
        const char* automatic;
        std::int32_t kbps;
    } cases[] = {{"0", 1}, {"0", 512}, {"1", INT32_MAX}, {"1", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kbps);
        fs::remove_all(out);
        fs::create_directories(out);
        const Settings scrOnly = With(kEveryOutput, {{"MAC_OUTPUT_CHBOX", "0"}, {"WIN_OUTPUT_CHBOX", "0"},
                                                     {"OPUS_AUTO_BITRATE", c.automatic}});
        EXPECT_EQ(Export(scrOnly, [&](Host& h) { SetRawValue(h, "OPUS_BITRATE_SLIDER", c.kbps); }), exResult_Success);
        EXPECT_TRUE(Dialogs().empty());
        EXPECT_FALSE(SplitScr(ReadFile(out / "Clip_64_bit.scr")).audio.empty());
    }
}

TEST_F(ExportRoad, SecondPassOnlyWithVariableBitRate) {
    // Two passes ticked: variable bitrate renders the sequence twice; a
    // quality mode (whose builder comes after WithVBRPass) once.
    struct Case {
        const char* mode;
        std::set<std::uint32_t> passes;
    };
    for (const Case& c : {Case{"0", {0, 1}}, Case{"1", {0}}}) {
        fs::remove_all(out);
        fs::create_directories(out);
        ASSERT_EQ(Export(With(kEveryOutput, {{"MAC_OUTPUT_CHBOX", "0"}, {"WIN_OUTPUT_CHBOX", "0"},
                                             {"VPX_SECOND_PASS", "1"}, {"VPX_ENCODING_MODE", c.mode}})),
                  exResult_Success)
            << c.mode;
        std::set<std::uint32_t> passes;
        for (const LoopCall& call : lastRecord.loopCalls) passes.insert(call.pass);
        EXPECT_EQ(passes, c.passes) << "mode " << c.mode;
        std::ofstream(dir / "v.ivf", std::ios::binary) << SplitScr(ReadFile(out / "Clip_64_bit.scr")).video;
        EXPECT_THAT(Tool("vpxdec --md5 " + Quote((dir / "v.ivf").string())), MatchesRegex("[0-9a-f]{32}  -\n"));
    }
}

// --- what the panel's installer settings do -------------------------------------------------

// The rows of one table whose column `column` holds `value`.
std::vector<std::vector<std::string>> RowsWhere(const std::string& db, const std::string& table, std::size_t column,
                                                const std::string& value) {
    std::vector<std::vector<std::string>> rows;
    for (auto& row : MsiRows(db, table)) {
        if (row.size() > column && row[column] == value) rows.push_back(std::move(row));
    }
    return rows;
}

// Product name, author, licence, both bitmaps and the fit mode, as a user
// sets them in the panel, end up where the installer and the raw .scr file
// keep them.
TEST_F(ExportRoad, InstallerSettingsReachTheOutputs) {
    const fs::path eula = dir / "eula.rtf", banner = dir / "banner.bmp", welcome = dir / "welcome.bmp";
    const std::string rtf = "{\\rtf1\\ansi Licence of Ann's saver, one line long.}";
    std::ofstream(eula, std::ios::binary) << rtf;
    std::ofstream(banner, std::ios::binary) << std::string(493, 'b');
    std::ofstream(welcome, std::ios::binary) << std::string(312, 'w');
    ASSERT_EQ(Export(With(kEveryOutput, {{"MAC_OUTPUT_CHBOX", "0"},
                                         {"INS_PRODUCT_NAME", "My Saver"},
                                         {"INS_MANUFACTURE", "Ann O'Neil"},
                                         {"INS_LICE_CHBOX", "1"},
                                         {"INS_LICE_TEXT", eula.string()},
                                         {"INS_BANN_CHBOX", "1"},
                                         {"INS_BANN_TEXT", banner.string()},
                                         {"INS_DIAL_CHBOX", "1"},
                                         {"INS_DIAL_TEXT", welcome.string()},
                                         {"SCR_FIT_MODE", "2"}})),
              exResult_Success);
    EXPECT_TRUE(Dialogs().empty());
    const std::string msi = Msi();

    const Table properties = ExportTable(msi, "Property");
    EXPECT_EQ(properties.at("ProductName")[1], "My Saver");
    EXPECT_EQ(properties.at("Manufacturer")[1], "Ann O'Neil");
    EXPECT_EQ(SummaryValue(msi, "Subject"), "My Saver");
    EXPECT_EQ(SummaryValue(msi, "Author"), "Ann O'Neil");
    EXPECT_EQ(SummaryValue(msi, "Comments"),
              "This installer database contains the logic and data required to install My Saver");
    const Table directories = ExportTable(msi, "Directory");
    EXPECT_THAT(directories.at("INSTALLFOLDER")[2], MatchesRegex("[a-z]{8}\\|My Saver"));
    EXPECT_THAT(directories.at("CommonAppDataProductNameFolder")[2], MatchesRegex("[a-z]{8}\\|My Saver"));
    EXPECT_THAT(directories.at("CompanyInstallFolder")[2], MatchesRegex("[a-z]{8}\\|Ann O'Neil"));
    const Table files = ExportTable(msi, "File");
    EXPECT_THAT(files.at("screenSaverFile64")[2], MatchesRegex("[a-z]{8}\\|My Saver\\.sCr"));
    EXPECT_THAT(files.at("screenSaverFile32")[2], MatchesRegex("[a-z]{8}\\|My Saver\\.sCr"));

    // The licence: the whole file in the licence control, and the dialog
    // still reached from the welcome dialog.
    const auto licence = RowsWhere(msi, "Control", 1, "LicenseText");
    ASSERT_EQ(licence.size(), 1u);
    ASSERT_GT(licence[0].size(), 9u);
    EXPECT_EQ(licence[0][9], rtf);
    EXPECT_FALSE(RowsWhere(msi, "ControlEvent", 3, "LicenseAgreementDlg").empty());

    // Each bitmap is one Binary row holding the file's bytes.
    for (const auto& [name, source] : {std::pair{"WixUI_Bmp_Banner", banner}, std::pair{"WixUI_Bmp_Dialog", welcome}}) {
        EXPECT_EQ(RowsWhere(msi, "Binary", 0, name).size(), 1u) << name;
        const fs::path extracted = dir / name;
        Tool("msiinfo extract " + Quote(msi) + " Binary." + name + " > " + Quote(extracted.string()));
        EXPECT_EQ(ReadFile(extracted), ReadFile(source)) << name;
    }

    // Crop in the panel (2) is Crop for players (3).
    EXPECT_EQ(ParseFooter(SplitScr(ReadFile(out / "Clip_64_bit.scr")).footer).at(197), 3u);
}

// A licence written by a program that saves raw bytes (Windows-1252, as .rtf
// files commonly hold them) is stored as the same letters in UTF-8; valid
// UTF-8 is stored byte for byte.
TEST_F(ExportRoad, LicenceThatIsNotUtf8IsReadAsWindows1252) {
    struct Case {
        std::string bytes, stored;
    };
    const Case cases[] = {
        {"{\\rtf1 \xA9 2024 Ren\xE9" "e, 5 \x80, \x93quoted\x94}",
         "{\\rtf1 \xC2\xA9 2024 Ren\xC3\xA9" "e, 5 \xE2\x82\xAC, \xE2\x80\x9Cquoted\xE2\x80\x9D}"},
        {"{\\rtf1 \xC2\xA9 2024 Ren\xC3\xA9" "e}", "{\\rtf1 \xC2\xA9 2024 Ren\xC3\xA9" "e}"},
        // A lone byte that only starts a UTF-8 sequence.
        {"{\\rtf1 \xC3}", "{\\rtf1 \xC3\x83}"},
    };
    const fs::path eula = dir / "eula.rtf";
    for (const Case& c : cases) {
        fs::remove_all(out);
        fs::create_directories(out);
        std::ofstream(eula, std::ios::binary) << c.bytes;
        ASSERT_EQ(Export(With(kEveryOutput, {{"MAC_OUTPUT_CHBOX", "0"}, {"WIN_OUTPUT_SCR_CHBOX", "0"},
                                             {"INS_LICE_CHBOX", "1"}, {"INS_LICE_TEXT", eula.string()}})),
                  exResult_Success)
            << c.bytes;
        const auto licence = RowsWhere(Msi(), "Control", 1, "LicenseText");
        ASSERT_EQ(licence.size(), 1u);
        ASSERT_GT(licence[0].size(), 9u);
        EXPECT_EQ(licence[0][9], c.stored);
    }
}

// Without a licence the welcome dialog's Next leads to the setup-type dialog
// and no event leads to the licence dialog.
TEST_F(ExportRoad, NoLicenceSkipsTheLicenceDialog) {
    ASSERT_EQ(Export(With(kEveryOutput, {{"MAC_OUTPUT_CHBOX", "0"}, {"WIN_OUTPUT_SCR_CHBOX", "0"}})),
              exResult_Success);
    const std::string msi = Msi();
    EXPECT_TRUE(RowsWhere(msi, "ControlEvent", 3, "LicenseAgreementDlg").empty());
    bool nextToSetupType = false, backToWelcome = false;
    for (const auto& row : RowsWhere(msi, "ControlEvent", 2, "NewDialog")) {
        nextToSetupType |= row[0] == "WelcomeDlg" && row[1] == "Next" && row[3] == "SetupTypeDlg";
        backToWelcome |= row[0] == "SetupTypeDlg" && row[1] == "Back" && row[3] == "WelcomeDlg";
    }
    EXPECT_TRUE(nextToSetupType);
    EXPECT_TRUE(backToWelcome);
}

// A name with a quote, a letter outside ASCII and one outside the 16-bit
// range (a surrogate pair at the host boundary) names every output and
// becomes the product name.
TEST_F(ExportRoad, OutputNameWithQuoteAndNonAsciiLetters) {
    const std::string name = "Bob's Cl\xC3\xAFp \xF0\x9F\x8E\xAC";
    ExportRequest request;
    request.outputPath = (out / (name + ".screensaver")).string();
    ASSERT_EQ(Export(kEveryOutput, {}, request), exResult_Success);
    EXPECT_TRUE(Dialogs().empty());
    EXPECT_EQ(Listing(out), (std::vector<std::string>{name + ".msi", name + ".zip", name + "_32_bit.scr",
                                                      name + "_64_bit.scr"}));
    const std::string msi = (out / (name + ".msi")).string();
    EXPECT_EQ(ExportTable(msi, "Property").at("ProductName")[1], name);
    EXPECT_THAT(ExportTable(msi, "File").at("screenSaverFile64")[2], testing::EndsWith("|" + name + ".sCr"));
    EXPECT_THAT(Tool("unzip -l " + Quote((out / (name + ".zip")).string())),
                HasSubstr(name + "/.secretData/" + name + "/videoFile"));
}

// Once loaded, the module stays: the GObject types its libraries register
// outlive any unload, and a plug-in loaded again after an unload crashed on
// its next installer. The host here unloads the plug-in after each session.
TEST_F(ExportRoad, ModuleStaysLoadedAfterTheHostLetsItGo) {
    ASSERT_EQ(Export(With(kEveryOutput, {{"MAC_OUTPUT_CHBOX", "0"}, {"WIN_OUTPUT_SCR_CHBOX", "0"}})),
              exResult_Success);
    void* stillThere = dlopen(kPlugin.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(stillThere, nullptr);
    if (stillThere != nullptr) dlclose(stillThere);
    fs::remove(Msi());
    EXPECT_EQ(Export(With(kEveryOutput, {{"MAC_OUTPUT_CHBOX", "0"}, {"WIN_OUTPUT_SCR_CHBOX", "0"}})),
              exResult_Success);
}

// The sample sequence, which looks at the output folder when the host is
// first asked for sound: the output manager has been built, no render has run.
class WatchingSource : public SampleSource {
public:
    WatchingSource(const Timeline& timeline, fs::path folder) : SampleSource(timeline), folder_(std::move(folder)) {}

    void RenderAudio(int64_t first, uint32_t count, PrAudioChannelType channelType, float* const* out) override {
        if (!seen_) {
            seen_ = true;
            for (const std::string& name : Listing(folder_)) {
                const fs::path path = folder_ / name;
                seenFiles_[name] = fs::is_regular_file(path) ? ReadFile(path) : std::string();
            }
        }
        SampleSource::RenderAudio(first, count, channelType, out);
    }

    // Every entry under the folder at that moment, with a regular file's bytes.
    const std::map<std::string, std::string>& SeenFiles() const { return seenFiles_; }

private:
    fs::path folder_;
    bool seen_ = false;
    std::map<std::string, std::string> seenFiles_;
};

// Between the output manager's construction and the renders: the installer
// and the raw .scr files are being built aside, the package folder is
// laid out and the encoders write into it; the engine, SDL2 and settings
// cabinets and the settings file are gone again.
TEST_F(ExportRoad, OutputsBeforeRenderingHoldNoTemporaryFiles) {
    Host host;
    auto source = std::make_unique<WatchingSource>(timeline, out);
    const WatchingSource& watcher = *source;
    host.SetSource(std::move(source));
    Plugin plugin(kPlugin);
    Session session(host, plugin);
    ASSERT_EQ(session.Open(), exResult_Success);
    for (const auto& [id, value] : kEveryOutput) session.SetValue(id, value);
    ExportRequest request;
    request.outputPath = (out / "Clip.screensaver").string();
    ASSERT_EQ(session.Export(request), exResult_Success);

    const auto& seen = watcher.SeenFiles();
    ASSERT_FALSE(seen.empty());
    for (const auto& [name, bytes] : seen) {
        EXPECT_THAT(name, Not(MatchesRegex(".*\\.(cab|json)"))) << "temporary file left by the constructor";
    }
    // The installer takes its name only once finished, after the renders;
    // until then it is built in the export's own folder, where the database
    // library keeps its scratch file too: nothing of theirs beside the outputs.
    EXPECT_FALSE(seen.count("Clip.msi"));
    const std::regex own("\\.screensaver-export-[A-Za-z0-9]{6}/(installer\\.7\\.msi|\\.gsf-save-[A-Za-z0-9]{6})");
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                            [&own](const auto& entry) { return std::regex_match(entry.first, own); }),
              2);
    for (const auto& [name, bytes] : seen) {
        EXPECT_THAT(name, Not(MatchesRegex("(\\.Clip\\.msi\\.|\\.gsf-save-).*"))) << "beside the outputs";
    }
    EXPECT_FALSE(seen.count("Clip.audio"));
    EXPECT_FALSE(seen.count("Clip.video"));
    // The raw .scr files are built aside and take their names only once
    // every output is complete.
    EXPECT_FALSE(seen.count("Clip_64_bit.scr"));
    EXPECT_FALSE(seen.count("Clip_32_bit.scr"));
    // The package is laid out in the export's own folder too: nothing of it
    // beside the outputs, where an export killed half-way would leave it.
    for (const char* entry : {"Clip/Hatchway.app", "Clip/.secretData/Driftreel.saver",
                              "Clip/.secretData/Clip/.isAScreenSaver", "Clip/.secretData/Clip/audioFile"}) {
        const std::regex inOwn("\\.screensaver-export-[A-Za-z0-9]{6}/package/" + std::string(entry));
        EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                                [&inOwn](const auto& seenEntry) { return std::regex_match(seenEntry.first, inOwn); }),
                  1)
            << entry;
    }
    for (const auto& [name, bytes] : seen) {
        EXPECT_NE(name.rfind("Clip/", 0), 0u) << "beside the outputs";
    }
}

// A host that refused a suite the road calls gets one alert naming it and
// nothing made; the refused suite is never called through.
TEST_F(ExportRoad, RefusedSuiteEndsTheExportWithOneAlert) {
    struct Case {
        const char* suite;
        bool video, audio;
    };
    for (const Case& c : {Case{kPrSDKPPix2Suite, true, false}, Case{kPrSDKExporterUtilitySuite, true, false},
                          Case{kPrSDKSequenceAudioSuite, false, true}, Case{kPrSDKExportFileSuite, true, true},
                          Case{kPrSDKTimeSuite, true, true}}) {
        fs::remove(record);
        Host host;
        host.Script().refusedSuites = {c.suite};
        host.SetSource(std::make_unique<SampleSource>(timeline));
        Plugin plugin(kPlugin);
        Session session(host, plugin);
        ASSERT_EQ(session.Open(), exResult_Success) << c.suite;
        for (const auto& [id, value] : kEveryOutput) session.SetValue(id, value);
        ExportRequest request;
        request.outputPath = (out / "Clip.screensaver").string();
        request.exportVideo = c.video;
        request.exportAudio = c.audio;
        EXPECT_EQ(session.Export(request), exResult_ExportFailed) << c.suite;
        const auto dialogs = Dialogs();
        ASSERT_EQ(dialogs.size(), 1u) << c.suite;
        EXPECT_THAT(dialogs[0].informative, HasSubstr(std::string("The host did not provide \"") + c.suite + "\"."));
        EXPECT_EQ(host.Record().renderersMade, 0u) << c.suite;
        EXPECT_EQ(host.Record().loopRuns, 0u) << c.suite;
        EXPECT_TRUE(host.Record().faults.empty()) << c.suite;
        EXPECT_TRUE(Listing(out).empty()) << c.suite;
    }
}

// --- paths, names, and what programs started meanwhile inherit ------------------------------

// The editor may name the output relative to its own working folder, as the
// stand-in editor's command line does. The packing tools run in the output
// folder: every path they are handed names the same item from there, the
// zip tool's scratch folder included.
class RelativeOutputPath : public ExportRoad, public testing::WithParamInterface<int> {};

TEST_P(RelativeOutputPath, PacksTheArchiveBesideTheOtherOutputs) {
    const bool diskImage = GetParam() == 1;
    const fs::path editorFolder = fs::current_path();
    fs::current_path(dir);
    ExportRequest request;
    request.outputPath = "out/Clip.screensaver";
    const prResult result = Export(With(kEveryOutput, {{"INS_M_OUT_MODE", diskImage ? "1" : "0"}}), {}, request);
    fs::current_path(editorFolder);
    EXPECT_EQ(result, exResult_Success);
    for (const Dialog& dialog : Dialogs()) ADD_FAILURE() << dialog.informative;
    const std::string archive = diskImage ? "Clip.dmg" : "Clip.zip";
    std::vector<std::string> expected{"Clip.msi", archive, "Clip_32_bit.scr", "Clip_64_bit.scr"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(out), expected);
    const std::string path = Quote((out / archive).string());
    EXPECT_THAT(diskImage ? Tool("isoinfo -R -f -i " + path) : Tool("unzip -Z1 " + path),
                HasSubstr(diskImage ? "/.secretData/Clip/videoFile\n" : "Clip/.secretData/Clip/videoFile\n"));
}

INSTANTIATE_TEST_SUITE_P(Modes, RelativeOutputPath, testing::Values(0, 1),
                         [](const auto& info) { return info.param == 1 ? "DiskImage" : "Zip"; });

// Long names. What the export makes under names of its own (the installers
// while they are built, the cabinets, the database library's scratch files)
// has short names in the export's own folder, so a screen saver's name is
// limited only by the names of the outputs themselves: at most 255 bytes for
// "<name>_64_bit.scr", "<name>.msi" and "<name>.zip", and for
// "<name>.video.error.txt", where raw .scr files report a failure without a
// package. A longer name is refused before anything is written, with one
// alert naming the output and the limit.
struct LongNameCase {
    const char* label;
    std::size_t length;
    Settings settings;
    const char* tooLong;  // the refused output's name after the screen saver's; nullptr: the export succeeds
};

const Settings kNoRawScr = {{"MAC_OUTPUT_CHBOX", "1"}, {"INS_M_OUT_MODE", "0"}, {"WIN_OUTPUT_CHBOX", "1"},
                            {"WIN_OUTPUT_SCR_CHBOX", "0"}, {"REG_SHELP_CHBOX", "0"}, {"en_US", "1"}};
const Settings kRawScrOnly = {{"MAC_OUTPUT_CHBOX", "0"}, {"WIN_OUTPUT_CHBOX", "0"}, {"WIN_OUTPUT_SCR_CHBOX", "1"}};

class LongName : public ExportRoad, public testing::WithParamInterface<LongNameCase> {};

TEST_P(LongName, WorksWhileTheNamesOfTheOutputsFit) {
    const LongNameCase& c = GetParam();
    const std::string name = "Clip" + std::string(c.length - 4, 'n');
    ExportRequest request;
    request.outputPath = (out / (name + ".screensaver")).string();
    const prResult result = Export(c.settings, {}, request);
    const auto dialogs = Dialogs();
    if (c.tooLong != nullptr) {
        EXPECT_EQ(result, exResult_ExportFailed);
        ASSERT_EQ(dialogs.size(), 1u);
        const std::string output = name + c.tooLong;
        EXPECT_THAT(dialogs[0].informative,
                    testing::StartsWith("Press the support button to go to support page\nCouldn't use \"" + name +
                                        "\" as the name of the screen saver.\n\tThe output \"" + output +
                                        "\" would get a name of " + std::to_string(output.size()) +
                                        " bytes; names in the output folder can have at most 255.\n\t"));
        EXPECT_EQ(lastRecord.renderersMade, 0u);
        EXPECT_EQ(lastRecord.loopRuns, 0u);
        EXPECT_TRUE(Listing(out).empty());
        return;
    }
    EXPECT_EQ(result, exResult_Success);
    for (const Dialog& dialog : dialogs) ADD_FAILURE() << dialog.informative;
    std::vector<std::string> expected;
    const auto ticked = [&c](const char* id) {
        return std::find(c.settings.begin(), c.settings.end(), std::pair<std::string, std::string>{id, "1"}) !=
               c.settings.end();
    };
    if (ticked("MAC_OUTPUT_CHBOX")) expected.push_back(name + ".zip");
    if (ticked("WIN_OUTPUT_CHBOX")) expected.push_back(name + ".msi");
    if (ticked("WIN_OUTPUT_SCR_CHBOX")) {
        expected.push_back(name + "_32_bit.scr");
        expected.push_back(name + "_64_bit.scr");
    }
    std::sort(expected.begin(), expected.end());
    // Nothing else, hidden or not.
    EXPECT_EQ(Listing(out), expected);
    if (ticked("WIN_OUTPUT_CHBOX")) {
        EXPECT_THAT(Tool("msiinfo streams " + Quote((out / (name + ".msi")).string())), HasSubstr("videoFile.cab"));
    }
    if (ticked("MAC_OUTPUT_CHBOX")) {
        EXPECT_THAT(Tool("unzip -Z1 " + Quote((out / (name + ".zip")).string())),
                    HasSubstr(name + "/.secretData/" + name + "/videoFile\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, LongName,
    testing::Values(LongNameCase{"EveryOutput240", 240, kEveryOutput, nullptr},
                    LongNameCase{"EveryOutput244", 244, kEveryOutput, nullptr},
                    LongNameCase{"EveryOutput245", 245, kEveryOutput, "_64_bit.scr"},
                    LongNameCase{"InstallerAndZip251", 251, kNoRawScr, nullptr},
                    LongNameCase{"InstallerAndZip252", 252, kNoRawScr, ".zip"},
                    LongNameCase{"RawScrOnly239", 239, kRawScrOnly, nullptr},
                    LongNameCase{"RawScrOnly240", 240, kRawScrOnly, ".video.error.txt"}),
    [](const auto& info) { return std::string(info.param.label); });

// The descriptor numbers a probe program wrote down once it ran, with the
// whole listing for a failure message.
std::vector<std::string> ProbedDescriptors(const fs::path& report, std::string* listing) {
    for (int i = 0; i < 400 && !fs::exists(report); ++i) usleep(50 * 1000);
    std::vector<std::string> numbers;
    std::ifstream in(report);
    for (std::string line; std::getline(in, line);) {
        *listing += line + "\n";
        numbers.push_back(line.substr(0, line.find(' ')));
    }
    return numbers;
}

// The descriptors of this process that point into `folder` (deleted files
// included) and that a started program would inherit.
std::vector<std::string> InheritableIn(const fs::path& folder) {
    std::vector<std::string> open;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = fs::read_symlink(entry.path(), error).string();
        const int flags = fcntl(std::atoi(entry.path().filename().c_str()), F_GETFD);
        if (!error && target.rfind(folder.string() + "/", 0) == 0 && flags >= 0 && !(flags & FD_CLOEXEC)) {
            open.push_back(target);
        }
    }
    return open;
}

// Whether the video the encoder writes into the macOS package (in the
// export's own folder under `folder`) is there yet.
bool VideoInPackageUnder(const fs::path& folder) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string path = it->path().string();
        const std::string tail = "/package/Clip/.secretData/Clip/videoFile";
        if (path.size() > tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0) return true;
    }
    return false;
}

// Starts the probe as an editor may start a program: without closing
// anything itself; waits for it.
void StartProbeAsTheEditorWould() {
    char* argv[] = {const_cast<char*>(FDPROBE_PATH), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, FDPROBE_PATH, nullptr, nullptr, argv, environ) == 0) waitpid(child, nullptr, 0);
}

// Programs started while the export has files open (the installer being
// built, the media being written, its own folder locked) inherit none of
// them: one the editor starts meanwhile without closing anything itself gets
// what it would have got without the export, and the browser that the error
// alert's Support button opens only the standard streams. What the database
// library keeps open after an export is not inherited either.
TEST_F(ExportRoad, ProgramsStartedMeanwhileInheritNothingOfTheExport) {
    // What the editor's programs inherit from the editor itself.
    const fs::path baselineReport = dir / "editor-before.txt";
    setenv("FDPROBE_OUT", baselineReport.c_str(), 1);
    StartProbeAsTheEditorWould();
    std::string baselineListing;
    const std::vector<std::string> baseline = ProbedDescriptors(baselineReport, &baselineListing);
    ASSERT_FALSE(baseline.empty());

    const fs::path report = dir / "editor-child.txt";
    setenv("FDPROBE_OUT", report.c_str(), 1);
    bool started = false;
    ASSERT_EQ(Export(kEveryOutput,
                     [&](Host& host) {
                         host.SetProgressObserver([&](const std::string&, float) {
                             if (started || !VideoInPackageUnder(out)) return;
                             started = true;
                             StartProbeAsTheEditorWould();
                         });
                     }),
              exResult_Success);
    ASSERT_TRUE(started);
    std::string listing;
    EXPECT_EQ(ProbedDescriptors(report, &listing), baseline) << listing << "without the export:\n" << baselineListing;
    EXPECT_EQ(InheritableIn(out), std::vector<std::string>{});

    // A failed export; the user asks for support. The browser is the probe,
    // found as xdg-open.
    fs::remove_all(out);
    fs::create_directories(out);
    fs::create_directories(dir / "bin");
    fs::create_symlink(FDPROBE_PATH, dir / "bin/xdg-open");
    const fs::path browserReport = dir / "browser.txt";
    setenv("FDPROBE_OUT", browserReport.c_str(), 1);
    WriteFile(dir / "answers.txt", "button:Support\n");
    setenv("GLARVEX_UI_SCRIPT", (dir / "answers.txt").c_str(), 1);
    const std::string path = getenv("PATH");
    setenv("PATH", (dir / "bin").c_str(), 1);
    const prResult failed =
        Export(kEveryOutput, [](Host& h) { h.Script().loopEnd = HostScript::LoopEnd{0, 20, exResult_Fail}; });
    setenv("PATH", path.c_str(), 1);
    unsetenv("GLARVEX_UI_SCRIPT");
    unsetenv("FDPROBE_OUT");
    EXPECT_EQ(failed, exResult_ExportFailed);
    ASSERT_EQ(Dialogs().size(), 1u);
    listing.clear();
    EXPECT_EQ(ProbedDescriptors(browserReport, &listing), (std::vector<std::string>{"0", "1", "2"})) << listing;
    EXPECT_EQ(InheritableIn(out), std::vector<std::string>{});
    EXPECT_TRUE(Listing(out).empty());
}

}  // namespace
