// The macOS package through whole exports: the stand-in editor loads the built
// ScreenSaverMac module and runs the export selector over a short sample
// sequence. What the editor and the user see is checked: the export's answer,
// every dialog (through the alert stand-in's answer and record files, since
// the module carries its own copy of the dialog layer), and what is left in
// the output folder, read back with isoinfo, unzip, vpxdec and opusinfo.
#include "Support.h"

#include "../support/ToolRunner.h"

#include "exporthost/Host.h"
#include "exporthost/Plugin.h"
#include "exporthost/Source.h"
#include "ui/Script.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>

namespace {

using namespace om_test;
using namespace exporthost;
using namespace std::chrono_literals;

const std::string kPlugin = GLARVEX_BINARY_DIR "/ScreenSaverMac.bundle/Contents/MacOS/ScreenSaverMac";
const std::string kResources = GLARVEX_BINARY_DIR "/ScreenSaverMac.bundle/Contents/Resources";

using Settings = std::vector<std::pair<std::string, std::string>>;

using testtools::Quote;

// The note as the user reads it, up to its closing line.
std::string NoteStart(const std::string& name, bool diskImage) {
    std::string text = "Done!\nHow to use:\n1. Double click the " + name + (diskImage ? ".dmg" : ".zip") + " file\n";
    text += diskImage ? "2. Double click \"Hatchway.app\"\n"
                      : "2. Open the folder named " + name + "\n3. Double click \"Hatchway.app\"\n";
    return text + "\nUse the screen saver options button to switch between screen savers.\n\n[";
}

class MacPackageExport : public ::testing::Test {
protected:
    void SetUp() override {
        out = temp / "out";
        fs::create_directories(out);
        record = temp / "dialogs.txt";
        answers = temp / "answers.txt";
        setenv("GLARVEX_UI_RECORD", record.c_str(), 1);
        setenv("GLARVEX_UI_SCRIPT", answers.c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        timeline.width = 64;
        timeline.height = 48;
        timeline.ticksPerFrame = TicksPerFrame(30000, 1001);
        timeline.duration = kTicksPerSecond;
    }
    void TearDown() override {
        unsetenv("GLARVEX_UI_RECORD");
        unsetenv("GLARVEX_UI_SCRIPT");
    }

    // macOS output only, English, in the given mode, with or without the note.
    static Settings MacOnlySettings(int mode, bool showHelp) {
        return {{"MAC_OUTPUT_CHBOX", "1"},    {"INS_M_OUT_MODE", std::to_string(mode)},
                {"WIN_OUTPUT_CHBOX", "0"},    {"WIN_OUTPUT_SCR_CHBOX", "0"},
                {"REG_SHELP_CHBOX", showHelp ? "1" : "0"}, {"en_US", "1"}};
    }

    // One export of the sample sequence to out/Clip.screensaver; `answerLines`
    // answer the dialogs in order; `observe` watches captions and progress.
    prResult Export(const Settings& settings, const std::vector<std::string>& answerLines = {},
                    const std::function<void(Host&, const std::string&)>& observe = {}) {
        std::string script;
        for (const std::string& line : answerLines) {
            script += line + "\n";
        }
        WriteFile(answers, script);
        Host host;
        host.SetSource(std::make_unique<SampleSource>(timeline));
        if (observe) {
            host.SetProgressObserver([&host, &observe](const std::string& caption, float) { observe(host, caption); });
        }
        Plugin plugin(kPlugin);
        Session session(host, plugin);
        EXPECT_EQ(session.Open(), exResult_Success);
        for (const auto& [id, value] : settings) {
            session.SetValue(id, value);
        }
        ExportRequest request;
        request.outputPath = out + "/" + name + ".screensaver";
        request.exportAudio = exportAudio;
        const prResult result = session.Export(request);
        lastRecord = host.Record();
        return result;
    }

    std::vector<ui::script::Shown> Dialogs() const { return ui::script::ReadRecordFile(record); }

    TempFolder temp;
    std::string name = "Clip";  // the screen saver name of the next export
    bool exportAudio = true;
    std::string out, record, answers;
    Timeline timeline;
    HostRecord lastRecord;
};

// The package of a macOS-only export: nothing but the archive is left, and the
// media in it are whole files the real decoders read.
class MacOnly : public MacPackageExport, public ::testing::WithParamInterface<int> {};

TEST_P(MacOnly, LeavesOnlyTheArchiveWithDecodableMedia) {
    const bool diskImage = GetParam() == 1;
    ASSERT_EQ(Export(MacOnlySettings(GetParam(), false)), exResult_Success);
    EXPECT_TRUE(Dialogs().empty());
    EXPECT_EQ(Tree(out), std::vector<std::string>{diskImage ? "Clip.dmg" : "Clip.zip"});
    EXPECT_EQ(lastRecord.captions.back(),
              diskImage ? "Creating .dmg. This may take a while." : "Creating .zip. This may take a while.");

    const std::string archive = out + (diskImage ? "/Clip.dmg" : "/Clip.zip");
    // The user's archive is readable as any new file of theirs, not only by
    // the owner as the packing tools' scratch files are.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(archive.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    const std::string inside = diskImage ? "/.secretData/Clip/" : "Clip/.secretData/Clip/";
    for (const char* medium : {"videoFile", "audioFile"}) {
        const std::string extract = diskImage ? "isoinfo -R -i " + Quote(archive) + " -x " + inside + medium
                                              : "unzip -p " + Quote(archive) + " " + inside + medium;
        WriteFile(temp / medium, Capture(extract));
    }
    int status = -1;
    const std::string summary = Capture("vpxdec --summary -o /dev/null " + Quote(temp / "videoFile") + " 2>&1", &status);
    EXPECT_EQ(status, 0) << summary;
    int frames = 0;
    std::sscanf(summary.c_str(), "%d decoded frames", &frames);
    EXPECT_GT(frames, 0) << summary;
    const std::string info = Capture("opusinfo " + Quote(temp / "audioFile") + " 2>&1", &status);
    EXPECT_EQ(status, 0) << info;
    EXPECT_EQ(info.find("WARNING"), std::string::npos) << info;
}

INSTANTIATE_TEST_SUITE_P(Modes, MacOnly, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 1 ? "DiskImage" : "Zip"; });

// The disk image carries the very bytes the encoders wrote: the raw .scr
// files of the same export carry them too, after the engine build.
TEST_F(MacPackageExport, DiskImageMediaAreTheEncodersOutput) {
    Settings settings = MacOnlySettings(1, false);
    settings.emplace_back("WIN_OUTPUT_SCR_CHBOX", "1");
    ASSERT_EQ(Export(settings), exResult_Success);
    EXPECT_EQ(Tree(out), (std::vector<std::string>{"Clip.dmg", "Clip_32_bit.scr", "Clip_64_bit.scr"}));
    const std::string image = out + "/Clip.dmg";
    EXPECT_NE(Capture("isoinfo -d -i " + Quote(image)).find("Volume id: Clip\n"), std::string::npos);
    const std::string video = Capture("isoinfo -R -i " + Quote(image) + " -x /.secretData/Clip/videoFile");
    const std::string audio = Capture("isoinfo -R -i " + Quote(image) + " -x /.secretData/Clip/audioFile");
    ASSERT_GT(video.size(), 32u);
    ASSERT_GT(audio.size(), 0u);
    const std::string engine = ReadFile(kResources + "/engine64SCR.txt");
    const std::string scr = ReadFile(out + "/Clip_64_bit.scr");
    ASSERT_EQ(scr.size(), engine.size() + audio.size() + video.size() + 1036);
    EXPECT_TRUE(scr.compare(engine.size(), audio.size(), audio) == 0);
    EXPECT_TRUE(scr.compare(engine.size() + audio.size(), video.size(), video) == 0);
}

// Something of the user's named like the screen saver beside the outputs (a
// folder as the package unpacks to, or a file) is none of the export's
// business: the package is laid out in the export's own folder, so the
// export asks nothing, goes on whether or not anybody could be asked, and
// leaves the item as it was.
struct UsersItemCase {
    const char* name;
    bool folder;
    bool nobodyToAsk;  // no display, no script
};

class ItemNamedLikeThePackage : public MacPackageExport, public ::testing::WithParamInterface<UsersItemCase> {};

TEST_P(ItemNamedLikeThePackage, IsNeverAskedAboutAndStaysAsItWas) {
    const UsersItemCase& c = GetParam();
    if (c.folder) {
        fs::create_directories(out + "/Clip/.secretData/Clip");
        WriteFile(out + "/Clip/.secretData/Clip/videoFile", "the user's");
    } else {
        WriteFile(out + "/Clip", "the user's");
    }
    auto expected = Tree(out);
    expected.push_back("Clip.zip");
    std::sort(expected.begin(), expected.end());
    if (c.nobodyToAsk) {
        unsetenv("GLARVEX_UI_SCRIPT");
    }
    EXPECT_EQ(Export(MacOnlySettings(0, false)), exResult_Success);

    EXPECT_TRUE(Dialogs().empty());
    EXPECT_EQ(Tree(out), expected);
    EXPECT_EQ(ReadFile(out + (c.folder ? "/Clip/.secretData/Clip/videoFile" : "/Clip")), "the user's");
    EXPECT_NE(Capture("unzip -p " + Quote(out + "/Clip.zip") + " Clip/.secretData/Clip/videoFile"), "the user's");
}

INSTANTIATE_TEST_SUITE_P(Items, ItemNamedLikeThePackage,
                         ::testing::Values(UsersItemCase{"Folder", true, false}, UsersItemCase{"File", false, false},
                                           UsersItemCase{"FolderNobodyToAsk", true, true},
                                           UsersItemCase{"FileNobodyToAsk", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An archive left by an earlier export gets the replace prompt before
// anything is written. "Replace" puts a new archive with only this export's
// media in its place once that is whole; "Cancel" ends the export and leaves
// the archive as it was.
struct ArchiveCase {
    const char* label;
    int mode;
    const char* answer;  // nullptr: nobody to ask
    prResult result;
};

class ExistingArchive : public MacPackageExport, public ::testing::WithParamInterface<ArchiveCase> {};

TEST_P(ExistingArchive, IsReplacedWholeOnlyWhenTheUserSaysSo) {
    const ArchiveCase& c = GetParam();
    const bool diskImage = c.mode == 1;
    const std::string archive = out + (diskImage ? "/Clip.dmg" : "/Clip.zip");
    ASSERT_EQ(Export(MacOnlySettings(c.mode, false)), exResult_Success);
    const std::string first = ReadFile(archive);
    const auto before = Tree(out);
    fs::remove(record);

    exportAudio = false;
    if (c.answer == nullptr) {
        unsetenv("GLARVEX_UI_SCRIPT");
    }
    EXPECT_EQ(Export(MacOnlySettings(c.mode, false),
                     c.answer ? std::vector<std::string>{c.answer} : std::vector<std::string>{}),
              c.result);
    const auto dialogs = Dialogs();
    ASSERT_EQ(dialogs.size(), 1u);  // the prompt alone
    EXPECT_EQ(dialogs[0].message, std::string("\u201C") + (diskImage ? "Clip.dmg" : "Clip.zip") +
                                      "\u201D couldn\u2019t be created in the folder \u201Cout\u201D because an "
                                      "item with the same name already exists.");
    EXPECT_EQ(dialogs[0].informative, "\nWould you like to replace the directory ? ");
    ASSERT_EQ(dialogs[0].buttons.size(), 2u);
    EXPECT_EQ(dialogs[0].buttons[0].title, "Replace");
    EXPECT_EQ(dialogs[0].buttons[1].title, "Cancel");
    if (c.result != exResult_Success) {
        EXPECT_EQ(lastRecord.loopRuns, 0u);
        EXPECT_EQ(Tree(out), before);
        EXPECT_EQ(ReadFile(archive), first);
        return;
    }
    EXPECT_EQ(Tree(out), std::vector<std::string>{diskImage ? "Clip.dmg" : "Clip.zip"});
    if (!diskImage) {
        const std::string listing = Capture("unzip -Z1 " + Quote(archive));
        EXPECT_NE(listing.find("Clip/.secretData/Clip/videoFile\n"), std::string::npos) << listing;
        EXPECT_EQ(listing.find("audioFile"), std::string::npos) << listing;
    } else {
        const std::string listing = Capture("isoinfo -R -f -i " + Quote(archive));
        EXPECT_NE(listing.find("/.secretData/Clip/videoFile\n"), std::string::npos) << listing;
        EXPECT_EQ(listing.find("audioFile"), std::string::npos) << listing;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ExistingArchive,
    ::testing::Values(ArchiveCase{"ZipReplace", 0, "button:Replace", exResult_Success},
                      ArchiveCase{"ZipCancel", 0, "button:Cancel", exResult_ExportFailed},
                      ArchiveCase{"ZipNobodyToAsk", 0, nullptr, exResult_ExportFailed},
                      ArchiveCase{"DiskImageReplace", 1, "key:Return", exResult_Success},
                      ArchiveCase{"DiskImageCancel", 1, "key:Escape", exResult_ExportFailed}),
    [](const auto& info) { return std::string(info.param.label); });

// A screen saver name that starts with "-" reaches the packing tools as a
// name, never as an option: "--help" and "-@" (zip would read names from
// standard input and move them into the archive) make their archives, and a
// user's file beside them is left alone.
TEST_F(MacPackageExport, NamesThatLookLikeOptionsAreNames) {
    WriteFile(out + "/notes.txt", "the user's");
    struct Case {
        const char* name;
        int mode;
    };
    for (const Case& c : {Case{"--help", 0}, Case{"-@", 0}, Case{"-v", 1}}) {
        name = c.name;
        const std::string archive = out + "/" + c.name + (c.mode == 1 ? ".dmg" : ".zip");
        ASSERT_EQ(Export(MacOnlySettings(c.mode, false)), exResult_Success) << c.name;
        EXPECT_TRUE(Dialogs().empty()) << c.name;
        ASSERT_TRUE(fs::is_regular_file(archive)) << c.name;
        const std::string listing = c.mode == 1 ? Capture("isoinfo -R -f -i " + Quote(archive))
                                                : Capture("unzip -Z1 " + Quote(archive));
        EXPECT_NE(listing.find(std::string(c.mode == 1 ? "" : c.name) + "/.secretData/" + c.name + "/videoFile\n"),
                  std::string::npos)
            << listing;
        EXPECT_EQ(listing.find("notes.txt"), std::string::npos) << listing;
        EXPECT_EQ(ReadFile(out + "/notes.txt"), "the user's");
        EXPECT_FALSE(fs::exists(out + "/" + c.name)) << c.name;
    }
}

// The editor asks to stop while the tool packs: the tool is terminated, the
// note still shows and the export answers success.
// The export's own folder in `out`, where the package is laid out and the
// archive made ("" when there is none).
std::string OwnFolder(const std::string& out) {
    std::error_code error;
    for (fs::directory_iterator it(out, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().rfind(".screensaver-export-", 0) == 0) return it->path().string();
    }
    return "";
}

class StopWhilePacking : public MacPackageExport, public ::testing::WithParamInterface<int> {};

TEST_P(StopWhilePacking, EndsWellWithTheNote) {
    const bool diskImage = GetParam() == 1;
    bool stopAsked = false;
    const auto start = std::chrono::steady_clock::now();
    const prResult result = Export(MacOnlySettings(GetParam(), true), {}, [&](Host& host, const std::string& caption) {
        if (stopAsked || caption.rfind("Creating .", 0) != 0) {
            return;
        }
        // Large media keep the tool busy for seconds: a sparse gigabyte
        // beside the encoders' files.
        const std::string data = OwnFolder(out) + "/package/Clip/.secretData/Clip";
        ASSERT_TRUE(fs::is_directory(data));
        WriteFile(data + "/large", "");
        fs::resize_file(data + "/large", 1ull << 30);
        stopAsked = true;
        host.RequestCancel();
    });
    EXPECT_TRUE(stopAsked);
    EXPECT_EQ(result, exResult_Success);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    const auto dialogs = Dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].informative.rfind(NoteStart("Clip", diskImage), 0), 0u) << dialogs[0].informative;
    // The tool stopped before its archive was whole, and removed it.
    EXPECT_TRUE(Tree(out).empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, StopWhilePacking, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 1 ? "DiskImage" : "Zip"; });

// A tool that fails on its own is an error: 99, one alert naming the archive
// and the tool's exit status, no note. So is an item that takes the
// archive's name while the media render, after nobody was asked about it: it
// is never replaced.
struct FailingToolCase {
    const char* name;
    int mode;
    const char* archive;
    const char* tool;
    int status;
};

class FailingPackingTool : public MacPackageExport, public ::testing::WithParamInterface<FailingToolCase> {};

TEST_P(FailingPackingTool, AnswersFailedWithOneAlert) {
    const FailingToolCase& c = GetParam();
    for (const bool inOwnFolder : {true, false}) {
        SCOPED_TRACE(inOwnFolder ? "where the tool makes its archive" : "at the archive's name");
        fs::remove_all(out);
        fs::create_directories(out);
        fs::remove(record);
        // A file the tool cannot use where it makes the archive, or the
        // user's file at the archive's name, appearing while the media render.
        std::string unusable;
        EXPECT_EQ(Export(MacOnlySettings(c.mode, true), {},
                         [&](Host&, const std::string&) {
                             if (!unusable.empty() || OwnFolder(out).empty()) return;
                             unusable = inOwnFolder ? OwnFolder(out) + (c.mode == 1 ? "/archive.dmg" : "/archive.zip")
                                                    : out + "/" + c.archive;
                             WriteFile(unusable, "not an archive");
                         }),
                  exResult_ExportFailed);
        const auto dialogs = Dialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        const std::string expected = "Press the support button to go to support page\nCouldn't create the archive " +
                                     out + "/" + c.archive +
                                     (inOwnFolder ? "\n\tTool: " + std::string(c.tool) + "\n\tExit status: " +
                                                        std::to_string(c.status)
                                                  : "\n");
        EXPECT_EQ(dialogs[0].informative.rfind(expected, 0), 0u) << dialogs[0].informative;
        ASSERT_EQ(dialogs[0].buttons.size(), 2u);
        EXPECT_EQ(dialogs[0].buttons[1].title, "Support");
        if (inOwnFolder) {
            EXPECT_TRUE(Tree(out).empty());
        } else {
            EXPECT_NE(dialogs[0].informative.find("already exists"), std::string::npos) << dialogs[0].informative;
            EXPECT_EQ(Tree(out), std::vector<std::string>{c.archive});
            EXPECT_EQ(ReadFile(out + "/" + c.archive), "not an archive");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, FailingPackingTool,
                         ::testing::Values(FailingToolCase{"Zip", 0, "Clip.zip", "/usr/bin/zip", 3},
                                           FailingToolCase{"DiskImage", 1, "Clip.dmg", "/usr/bin/hdiutil", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
