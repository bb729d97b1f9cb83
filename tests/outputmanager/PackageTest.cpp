// The output manager driven as the export road drives it, with a hand-made
// parameter snapshot and export record, the real bundle resources of the
// build (this program lies in a bundle layout whose Resources are the plug-in
// bundle's), and the real packing tools. Archives are read back with unzip,
// isoinfo and msiinfo.
#include "Support.h"

#include "LanguageIDs.h"
#include "OutputManager.h"
#include "UserCancelException.h"

#include "cocoa/Bundle.h"
#include "ui/Script.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>
#include <sys/stat.h>
#include <set>

namespace {

using namespace om_test;
using pndw::OutputManager;
using namespace std::chrono_literals;

const std::string kVideo = "DKIF video bytes \x01\x02\x03";
const std::string kAudio = "OggS audio bytes \xff\xfe";

std::string ResourcesFolder() {
    static const char anchor = 0;
    return cocoa::Bundle::bundleForAddress(&anchor).resourceURL().path();
}

// Entries of a zip as zipinfo lists them: name -> "permissions method".
std::map<std::string, std::string> ZipEntries(const std::string& zip) {
    std::map<std::string, std::string> entries;
    for (const std::string& line : Lines(Capture("unzip -Zl '" + zip + "'"))) {
        if (line.size() < 10 || (line[0] != '-' && line[0] != 'd' && line[0] != 'l')) {
            continue;
        }
        std::istringstream fields(line);
        std::string perms, version, os, size, type, csize, method, date, time, name;
        fields >> perms >> version >> os >> size >> type >> csize >> method >> date >> time;
        std::getline(fields >> std::ws, name);
        entries[name] = perms.substr(0, 1) + " " + method;
    }
    return entries;
}

// The package tree every export lays out, for the saver data folder `name`,
// relative to the package folder; media as given.
std::vector<std::string> ExpectedPackage(const std::string& name, bool video, bool audio) {
    std::vector<std::string> tree;
    for (const std::string& entry : Tree(ResourcesFolder() + "/Hatchway.app")) {
        tree.push_back("Hatchway.app/" + entry);
    }
    for (const std::string& entry : Tree(ResourcesFolder() + "/Driftreel.saver")) {
        tree.push_back(".secretData/Driftreel.saver/" + entry);
    }
    tree.insert(tree.end(), {"Hatchway.app/", ".secretData/", ".secretData/Driftreel.saver/",
                             ".secretData/" + name + "/", ".secretData/" + name + "/.isAScreenSaver/"});
    if (video) {
        tree.push_back(".secretData/" + name + "/videoFile");
    }
    if (audio) {
        tree.push_back(".secretData/" + name + "/audioFile");
    }
    std::sort(tree.begin(), tree.end());
    return tree;
}

class Export : public ::testing::Test {
protected:
    void SetUp() override {
        params.languageSelected.assign(37, false);
        params.languageSelected[7] = true;
        params.selectedLanguages = {7};
        params.playAudioByDefault = true;
        params.macOutput = true;
        params.fitMode = pndw::SCR_Footer_Fit;
        record.exporterPluginID = 5;
        record.exportVideo = 1;
        record.exportAudio = 1;
        host.Reset();
    }

    std::unique_ptr<OutputManager> Make() {
        return std::make_unique<OutputManager>(params, &record, base, videoPath, audioPath);
    }

    // The package folder an export lays out, found from where its media go:
    // inside the export's own folder, never beside the outputs.
    std::string Package() const {
        const fs::path package = fs::path(videoPath).parent_path().parent_path().parent_path();
        const std::string own = package.parent_path().parent_path().filename().string();
        EXPECT_EQ(package.parent_path().parent_path().parent_path(), temp.str());
        EXPECT_EQ(own.rfind(".screensaver-export-", 0), 0u) << own;
        EXPECT_EQ(package.parent_path().filename(), "package");
        return package.string();
    }

    // What the encoders would do: write the media at the (rewritten) paths.
    void WriteMedia() {
        if (record.exportVideo == 1) {
            WriteFile(videoPath, kVideo);
        }
        if (record.exportAudio == 1) {
            WriteFile(audioPath, kAudio);
        }
    }

    ui::script::ScopedScript script;
    TempFolder temp;
    const std::string base = temp / "Clip";
    std::string videoPath = base + ".video";
    std::string audioPath = base + ".audio";
    pndw::ExportParamHandler params;
    exDoExportRec record{};
    FakeProgressHost& host = FakeProgressHost::Instance();
};

TEST_F(Export, ZipPackageHoldsTheLayoutStoredAndMovesTheFolderIntoIt) {
    params.macOutputMode = 0;
    auto manager = Make();
    // The encoders write straight into the saver data folder.
    const std::string package = Package();
    EXPECT_EQ(videoPath, package + "/.secretData/Clip/videoFile");
    EXPECT_EQ(audioPath, package + "/.secretData/Clip/audioFile");
    WriteMedia();
    EXPECT_EQ(Tree(package), ExpectedPackage("Clip", true, true));
    // Only macOS output: no raw .scr file, no installer, nothing else but the
    // export's own temporary folder, holding its lock file and the package,
    // and the file that holds the name.
    for (std::string entry : Tree(temp.str())) {
        if (entry == pndw::ExportWorkFolder::HoldFileName("Clip")) {
            continue;
        }
        ASSERT_EQ(entry.rfind(".screensaver-export-", 0), 0u) << entry;
        entry.replace(20, 6, "XXXXXX");
        EXPECT_TRUE(entry == ".screensaver-export-XXXXXX/" || entry == ".screensaver-export-XXXXXX/lock" ||
                    entry.rfind(".screensaver-export-XXXXXX/package/", 0) == 0)
            << entry;
    }
    // Symbolic links go into the archive as links.
    fs::create_symlink("videoFile", package + "/.secretData/Clip/link");

    manager->PostRender(5, &host.suite);

    EXPECT_EQ(host.captions, std::vector<std::u16string>{u"Creating .zip. This may take a while."});
    EXPECT_FALSE(fs::exists(package));  // moved into the archive
    EXPECT_FALSE(fs::exists(temp / "Clip"));
    const std::string zip = temp / "Clip.zip";
    int status = -1;
    Capture("unzip -tq '" + zip + "'", &status);
    EXPECT_EQ(status, 0);
    // The archive has the mode any new file of the user's gets.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(static_cast<mode_t>(fs::status(zip).permissions() & fs::perms::all), 0666 & ~mask);
    const auto entries = ZipEntries(zip);
    std::vector<std::string> expected;
    for (const std::string& entry : ExpectedPackage("Clip", true, true)) {
        expected.push_back("Clip/" + entry);
    }
    expected.push_back("Clip/");
    expected.push_back("Clip/.secretData/Clip/link");
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> names;
    for (const auto& [name, how] : entries) {
        names.push_back(name);
        EXPECT_EQ(how.substr(2), "stor") << name;
    }
    EXPECT_EQ(names, expected);
    EXPECT_EQ(entries.at("Clip/.secretData/Clip/link"), "l stor");
    EXPECT_EQ(entries.at("Clip/.secretData/Clip/.isAScreenSaver/"), "d stor");
    EXPECT_EQ(Capture("unzip -p '" + zip + "' Clip/.secretData/Clip/videoFile"), kVideo);
    EXPECT_EQ(Capture("unzip -p '" + zip + "' Clip/.secretData/Clip/audioFile"), kAudio);

    manager.reset();
    EXPECT_EQ(Tree(temp.str()), std::vector<std::string>{"Clip.zip"});
}

TEST_F(Export, DiskImageIsNamedAfterTheScreenSaverAndHoldsThePackage) {
    params.macOutputMode = 1;
    auto manager = Make();
    WriteMedia();
    manager->PostRender(5, &host.suite);

    EXPECT_EQ(host.captions, std::vector<std::u16string>{u"Creating .dmg. This may take a while."});
    const std::string image = temp / "Clip.dmg";
    ASSERT_TRUE(fs::exists(image));
    EXPECT_NE(Capture("isoinfo -d -i '" + image + "'").find("Volume id: Clip\n"), std::string::npos);
    std::vector<std::string> listed = Lines(Capture("isoinfo -R -f -i '" + image + "'"));
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected;
    for (std::string entry : ExpectedPackage("Clip", true, true)) {
        if (entry.back() == '/') {
            entry.pop_back();
        }
        expected.push_back("/" + entry);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(Capture("isoinfo -R -i '" + image + "' -x /.secretData/Clip/videoFile"), kVideo);
    EXPECT_EQ(Capture("isoinfo -R -i '" + image + "' -x /.secretData/Clip/audioFile"), kAudio);

    // The disk image tool leaves the folder; the output manager removes it.
    EXPECT_TRUE(fs::exists(Package()));
    manager.reset();
    EXPECT_EQ(Tree(temp.str()), std::vector<std::string>{"Clip.dmg"});
}

class HowToUseNote : public Export, public ::testing::WithParamInterface<int> {};

TEST_P(HowToUseNote, ShowsAfterPackingWithoutAudioToo) {
    params.macOutputMode = GetParam();
    params.showHelp = true;
    record.exportAudio = 0;
    auto manager = Make();
    WriteMedia();
    EXPECT_EQ(Tree(Package()), ExpectedPackage("Clip", true, false));
    manager->PostRender(5, &host.suite);

    const auto shown = ui::script::ShownSoFar();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].informative, OutputManager::HowToUseText("Clip", GetParam() == 1));
    const std::string start = GetParam() == 1 ? "Done!\nHow to use:\n1. Double click the Clip.dmg file\n2. Double"
                                              : "Done!\nHow to use:\n1. Double click the Clip.zip file\n2. Open";
    EXPECT_EQ(shown[0].informative.rfind(start, 0), 0u) << shown[0].informative;
    ASSERT_EQ(shown[0].buttons.size(), 1u);
    EXPECT_EQ(shown[0].buttons[0].title, "Ok");
    EXPECT_EQ(shown[0].buttons[0].keyEquivalent, "\r");
    // Every mode but 1 packs a zip archive.
    EXPECT_EQ(fs::exists(temp / "Clip.zip"), GetParam() != 1);
    EXPECT_EQ(fs::exists(temp / "Clip.dmg"), GetParam() == 1);
    if (GetParam() != 1) {
        const auto entries = ZipEntries(temp / "Clip.zip");
        EXPECT_TRUE(entries.count("Clip/.secretData/Clip/videoFile"));
        EXPECT_FALSE(entries.count("Clip/.secretData/Clip/audioFile"));
    } else {
        const std::string listing = Capture("isoinfo -R -f -i '" + temp / "Clip.dmg" + "'");
        EXPECT_NE(listing.find("/.secretData/Clip/videoFile"), std::string::npos);
        EXPECT_EQ(listing.find("audioFile"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, HowToUseNote, ::testing::Values(0, 1, 2, -1),
                         [](const auto& info) {
                             return info.param == 1   ? "DiskImage"
                                    : info.param == 0 ? "Zip"
                                    : info.param > 1  ? "OtherModeAsZip"
                                                      : "NegativeModeAsZip";
                         });

// An item of the user's named like the screen saver beside the outputs is
// none of the export's business: the package is laid out in the export's own
// folder, so nothing is asked and the item stays as it was.
class ItemNamedLikeThePackage : public Export, public ::testing::WithParamInterface<bool> {};

TEST_P(ItemNamedLikeThePackage, IsNeverAskedAboutAndStaysAsItWas) {
    const bool folder = GetParam();
    if (folder) {
        fs::create_directories(temp / "Clip/.secretData/Clip");
        WriteFile(temp / "Clip/.secretData/Clip/videoFile", "the user's");
    } else {
        WriteFile(temp / "Clip", "the user's");
    }
    auto expected = Tree(temp.str());
    expected.push_back("Clip.zip");
    std::sort(expected.begin(), expected.end());
    auto manager = Make();
    EXPECT_EQ(Tree(Package()), ExpectedPackage("Clip", false, false));
    WriteMedia();
    manager->PostRender(5, &host.suite);
    manager.reset();
    EXPECT_TRUE(ui::script::ShownSoFar().empty());
    EXPECT_EQ(Tree(temp.str()), expected);
    EXPECT_EQ(ReadFile(temp / (folder ? "Clip/.secretData/Clip/videoFile" : "Clip")), "the user's");
    EXPECT_EQ(Capture("unzip -p '" + temp / "Clip.zip" + "' Clip/.secretData/Clip/videoFile"), kVideo);
}

INSTANTIATE_TEST_SUITE_P(Items, ItemNamedLikeThePackage, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Folder" : "File"; });

// An archive of the name from an earlier export is offered for replacing
// before anything renders; agreed to, it stays whole until the new archive is
// whole and takes its place in one step, so a failed export leaves it as it
// was. A folder of that name goes only then.
class EarlierArchive : public Export, public ::testing::WithParamInterface<int> {};

TEST_P(EarlierArchive, StaysUntilTheNewOneTakesItsPlace) {
    params.macOutputMode = GetParam();
    const fs::path archive = temp / (GetParam() == 1 ? "Clip.dmg" : "Clip.zip");
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "render fails" : "export ends well");
        for (const bool folder : {false, true}) {
            SCOPED_TRACE(folder ? "folder" : "file");
            fs::remove_all(archive);
            if (folder) {
                fs::create_directories(archive / "inside");
            } else {
                WriteFile(archive, "earlier archive");
            }
            ui::script::Queue(ui::script::Answer::Button("Replace"));
            auto manager = Make();
            EXPECT_TRUE(folder ? fs::is_directory(archive / "inside") : ReadFile(archive) == "earlier archive");
            WriteMedia();
            if (!fails) {
                manager->PostRender(5, &host.suite);
            }
            manager.reset();
            if (fails) {
                EXPECT_TRUE(folder ? fs::is_directory(archive / "inside") : ReadFile(archive) == "earlier archive");
            } else {
                ASSERT_TRUE(fs::is_regular_file(archive));
                const std::string check = GetParam() == 1 ? "isoinfo -R -i '" + archive.string() +
                                                                "' -x /.secretData/Clip/videoFile"
                                                          : "unzip -p '" + archive.string() +
                                                                "' Clip/.secretData/Clip/videoFile";
                EXPECT_EQ(Capture(check), kVideo);
            }
            // Nothing else: no package folder, no working file.
            const std::string name = archive.filename().string();
            const std::vector<std::string> expected =
                fails && folder ? std::vector<std::string>{name + "/", name + "/inside/"}
                                : std::vector<std::string>{name};
            EXPECT_EQ(Tree(temp.str()), expected);
        }
    }
    const auto shown = ui::script::ShownSoFar();
    ASSERT_EQ(shown.size(), 4u);
    for (const auto& dialog : shown) {
        EXPECT_EQ(dialog.informative, "\nWould you like to replace the directory ? ");
        ASSERT_EQ(dialog.buttons.size(), 2u);
        EXPECT_EQ(dialog.buttons[0].title, "Replace");
        EXPECT_EQ(dialog.buttons[1].title, "Cancel");
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, EarlierArchive, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 1 ? "DiskImage" : "Zip"; });

class StopDuringPacking : public Export, public ::testing::WithParamInterface<int> {};

TEST_P(StopDuringPacking, TerminatesTheToolAndStillEndsWell) {
    params.macOutputMode = GetParam();
    params.showHelp = true;
    host.Reset(1, exResult_Cancel);  // the host asks to stop at the first tick
    auto manager = Make();
    WriteMedia();
    // A large (sparse) video keeps the tool busy for seconds.
    fs::resize_file(videoPath, 1ull << 30);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(manager->PostRender(5, &host.suite));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_GE(host.progress.size(), 1u);
    EXPECT_LE(host.progress.size(), 5u);
    // The note is still shown; the archive is missing or partial.
    EXPECT_EQ(ui::script::ShownSoFar().size(), 1u);
    // Both tools remove an archive they did not finish.
    EXPECT_FALSE(fs::exists(temp / (GetParam() == 1 ? "Clip.dmg" : "Clip.zip")));
    manager.reset();
    EXPECT_TRUE(Tree(temp.str()).empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, StopDuringPacking, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 1 ? "DiskImage" : "Zip"; });

struct FailingToolCase {
    const char* name;
    int mode;
    const char* archive;
    const char* tool;
    int status;
};

class FailingTool : public Export, public ::testing::WithParamInterface<FailingToolCase> {};

TEST_P(FailingTool, IsAnErrorNamingTheArchiveAndTheExitStatus) {
    const FailingToolCase& c = GetParam();
    params.macOutputMode = c.mode;
    params.showHelp = true;
    // An unusable file where the tool makes its archive, in the export's own
    // folder, makes the tool fail on its own (zip: not a zip file; hdiutil:
    // the image exists).
    auto manager = Make();
    const std::string work = fs::path(Package()).parent_path().parent_path().string();
    WriteFile(work + (c.mode == 1 ? "/archive.dmg" : "/archive.zip"), "not an archive");
    WriteMedia();
    try {
        manager->PostRender(5, &host.suite);
        ADD_FAILURE() << "a failing tool was reported as success";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Couldn't create the archive " + temp / c.archive + "\n\tTool: " + c.tool +
                                             "\n\tExit status: " + std::to_string(c.status));
    }
    EXPECT_TRUE(ui::script::ShownSoFar().empty());  // no "Done!" note
    manager.reset();
    EXPECT_TRUE(Tree(temp.str()).empty());
}

// An item that takes the archive's name while the export runs, after nobody
// was asked about it, is never replaced: the export fails with the
// platform's "file exists" detail and the item stays as it was.
TEST_P(FailingTool, AnItemThatTookTheArchivesNameMeanwhileStays) {
    const FailingToolCase& c = GetParam();
    params.macOutputMode = c.mode;
    params.showHelp = true;
    auto manager = Make();
    WriteFile(temp / c.archive, "the user's");
    WriteMedia();
    try {
        manager->PostRender(5, &host.suite);
        ADD_FAILURE() << "an archive that could not take its name was reported as success";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("Couldn't create the archive " + temp / c.archive + "\n", 0), 0u) << text;
        EXPECT_NE(text.find("already exists"), std::string::npos) << text;
    }
    EXPECT_TRUE(ui::script::ShownSoFar().empty());
    manager.reset();
    EXPECT_EQ(ReadFile(temp / c.archive), "the user's");
    EXPECT_EQ(Tree(temp.str()), std::vector<std::string>{c.archive});
}

INSTANTIATE_TEST_SUITE_P(Tools, FailingTool,
                         ::testing::Values(FailingToolCase{"Zip", 0, "Clip.zip", "/usr/bin/zip", 3},
                                           FailingToolCase{"DiskImage", 1, "Clip.dmg", "/usr/bin/hdiutil", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Export, NoOutputChosenFailsBeforeWritingAnything) {
    params.macOutput = false;
    try {
        Make();
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "Neither Mac or Windows is selected for output!\nPlease select at least one operating system.");
    }
    EXPECT_TRUE(Tree(temp.str()).empty());
}

std::vector<std::string> CabinetsUnder(const std::string& folder) {
    std::vector<std::string> cabs;
    for (const std::string& entry : Tree(folder)) {
        if (entry.size() > 4 && entry.substr(entry.size() - 4) == ".cab") {
            cabs.push_back(entry);
        }
    }
    return cabs;
}

TEST_F(Export, EveryOutputOneLanguage) {
    params.winOutput = true;
    params.winScrOutput = true;
    auto manager = Make();
    // After construction: the raw .scr files are being built aside (they
    // take their names once every output is complete), so is the installer
    // database (under a temporary name), and no temporary cabinet or
    // settings file is left.
    const std::string engine64 = ReadFile(ResourcesFolder() + "/engine64SCR.txt");
    const std::string engine32 = ReadFile(ResourcesFolder() + "/engine32SCR.txt");
    EXPECT_FALSE(fs::exists(temp / "Clip_64_bit.scr"));
    EXPECT_FALSE(fs::exists(temp / "Clip_32_bit.scr"));
    EXPECT_FALSE(fs::exists(temp / "Clip.msi"));
    EXPECT_TRUE(CabinetsUnder(temp.str()).empty());
    EXPECT_FALSE(fs::exists(temp / "Clip.json"));
    EXPECT_EQ(videoPath, Package() + "/.secretData/Clip/videoFile");
    WriteMedia();

    manager->PostRender(5, &host.suite);
    EXPECT_TRUE(fs::exists(temp / "Clip.msi"));
    EXPECT_TRUE(CabinetsUnder(temp.str()).empty());
    const auto entries = ZipEntries(temp / "Clip.zip");
    for (const auto& [name, how] : entries) {
        EXPECT_EQ(name.find(".cab"), std::string::npos) << name;
    }
    EXPECT_EQ(fs::file_size(temp / "Clip_64_bit.scr"), engine64.size() + kAudio.size() + kVideo.size() + 1036);
    EXPECT_EQ(ReadFile(temp / "Clip_32_bit.scr").substr(engine32.size(), kAudio.size() + kVideo.size()), kAudio + kVideo);

    manager.reset();
    // The finished installer database stays and holds the media cabinets.
    int status = -1;
    const std::string streams = Capture("msiinfo streams '" + temp / "Clip.msi" + "'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(streams.find("videoFile.cab"), std::string::npos);
    EXPECT_NE(streams.find("audioFile.cab"), std::string::npos);
    std::vector<std::string> expected = {"Clip.msi", "Clip.zip", "Clip_32_bit.scr", "Clip_64_bit.scr"};
    EXPECT_EQ(Tree(temp.str()), expected);
}

TEST_F(Export, SeveralLanguagesGetAFolderEachAndAreDeletedWhenRenderingFails) {
    params.macOutput = false;
    params.winOutput = true;
    params.selectedLanguages = {7, 10};
    auto manager = Make();
    // Without macOS output the media are intermediate files in the export's
    // own temporary folder.
    const fs::path own = fs::path(videoPath).parent_path();
    EXPECT_EQ(fs::path(videoPath).filename(), "videoFile");
    EXPECT_EQ(own.filename().string().rfind(".screensaver-export-", 0), 0u);
    EXPECT_EQ(fs::path(audioPath), own / "audioFile");
    // Being built in that folder under names of its own: none carries its
    // final name yet, and the language folders hold nothing meanwhile.
    EXPECT_FALSE(fs::exists(temp / "English, United States/Clip.msi"));
    EXPECT_FALSE(fs::exists(temp / "French, France/Clip.msi"));
    for (const char* language : {"English, United States", "French, France"}) {
        EXPECT_TRUE(Tree(temp / language).empty()) << language;
    }
    EXPECT_TRUE(fs::exists(own / "installer.7.msi"));
    EXPECT_TRUE(fs::exists(own / "installer.10.msi"));
    EXPECT_FALSE(fs::exists(temp / "Clip.msi"));
    EXPECT_TRUE(CabinetsUnder(temp.str()).empty());
    WriteMedia();

    // No PostRender: the video render failed. Nothing half-made stays.
    manager.reset();
    EXPECT_FALSE(fs::exists(temp / "English, United States/Clip.msi"));
    EXPECT_FALSE(fs::exists(temp / "French, France/Clip.msi"));
    // The language folders were made by this export and go with it.
    EXPECT_FALSE(fs::exists(temp / "English, United States"));
    EXPECT_FALSE(fs::exists(temp / "French, France"));
    EXPECT_FALSE(fs::exists(videoPath));
    EXPECT_FALSE(fs::exists(audioPath));
    EXPECT_TRUE(Tree(temp.str()).empty());
}

// A failed export leaves the output folder as it was: the raw .scr files it
// began, its installer and its package go again; files that were there
// before it stay.
// An earlier export's raw .scr files included: the new ones are built aside
// and only replace them once every output is complete.
TEST_F(Export, FailureBeforePackagingLeavesTheFolderAsItWas) {
    params.winOutput = true;
    params.winScrOutput = true;
    WriteFile(temp / "Clip.txt", "the user's");
    WriteFile(temp / "Clip_64_bit.scr", "an earlier export's");
    const auto before = Tree(temp.str());
    auto manager = Make();
    EXPECT_EQ(ReadFile(temp / "Clip_64_bit.scr"), "an earlier export's");
    WriteMedia();
    manager.reset();
    EXPECT_EQ(Tree(temp.str()), before);
    EXPECT_EQ(ReadFile(temp / "Clip.txt"), "the user's");
    EXPECT_EQ(ReadFile(temp / "Clip_64_bit.scr"), "an earlier export's");
}

TEST_F(Export, OnlyRawScrMakesNoInstallerAndNoPackage) {
    params.macOutput = false;
    params.winScrOutput = true;
    record.exportAudio = 0;
    auto manager = Make();
    WriteMedia();
    manager->PostRender(5, &host.suite);
    manager.reset();
    std::vector<std::string> expected = {"Clip_32_bit.scr", "Clip_64_bit.scr"};
    EXPECT_EQ(Tree(temp.str()), expected);
    EXPECT_EQ(fs::file_size(temp / "Clip_32_bit.scr"),
              ReadFile(ResourcesFolder() + "/engine32SCR.txt").size() + kVideo.size() + 1036);
    EXPECT_TRUE(host.captions.empty());
}

// Missing bundle resources, checked in table order. Each case runs this
// program again from a bundle of its own (a link to this program in
// Contents/MacOS, the chosen resources in Contents/Resources). Started with
// OM_PROBE_OUT set, the program only reports what GetBundledURLS threw into
// that file and exits before any test runs.
[[maybe_unused]] const bool kProbeRan = [] {
    const char* out = std::getenv("OM_PROBE_OUT");
    if (out == nullptr) {
        return false;
    }
    std::string result = "OK";
    try {
        const auto urls = OutputManager::GetBundledURLS();
        result += " " + urls->installerApp.path();
        // With a base path given, also lay out a macOS package from this bundle.
        if (const char* base = std::getenv("OM_PROBE_BASE")) {
            pndw::ExportParamHandler params;
            // OM_PROBE_SCR_ONLY: raw .scr files only, else a macOS package only.
            params.winScrOutput = std::getenv("OM_PROBE_SCR_ONLY") != nullptr;
            params.macOutput = !params.winScrOutput;
            exDoExportRec record{};
            const std::string basePath = base;
            std::string video = basePath + ".video";
            std::string audio = basePath + ".audio";
            OutputManager manager(params, &record, basePath, video, audio);
            // What the constructor made, while the manager still lives.
            result += " made:";
            for (std::string entry : Tree(fs::path(basePath).parent_path().string())) {
                if (entry.rfind(".screensaver-export-", 0) == 0) {
                    entry.replace(20, 6, "XXXXXX");
                }
                result += " " + entry;
            }
        }
    } catch (const std::runtime_error& e) {
        result = e.what();
    }
    WriteFile(out, result);
    std::_Exit(0);
}();

const std::vector<std::string>& AllResources() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all = {"Hatchway.app", "Driftreel.saver", "ScreenSaverInstaller.txt",
                                        "engine32.txt", "engine64.txt", "sdl32.txt", "sdl64.txt",
                                        "engine32SCR.txt", "engine64SCR.txt"};
        for (int i = 0; i < 37; ++i) {
            all.push_back(std::string(pndw::LanguageMaster::IndexToID(i)) + ".txt");
        }
        return all;
    }();
    return names;
}

// Runs the probe from a bundle holding every resource but `missing`;
// `prepare` may change the resources first, `base` asks for a package layout.
std::string ProbeWithout(const std::set<std::string>& missing,
                         const std::function<void(const std::string&)>& prepare = {},
                         const std::string& base = "", bool scrOnly = false) {
    TempFolder bundle;
    fs::create_directories(bundle / "Probe.bundle/Contents/MacOS");
    const std::string resources = bundle / "Probe.bundle/Contents/Resources";
    fs::create_directories(resources);
    for (const std::string& name : AllResources()) {
        if (missing.count(name) != 0) {
            continue;
        }
        if (name.find(".txt") == std::string::npos) {
            fs::create_directories(resources + "/" + name + "/Contents");
        } else {
            WriteFile(resources + "/" + name, "x");
        }
    }
    if (prepare) {
        prepare(resources);
    }
    const std::string program = bundle / "Probe.bundle/Contents/MacOS/ScreenSaverMac";
    fs::create_symlink(fs::read_symlink("/proc/self/exe"), program);
    const std::string out = bundle / "probe.txt";
    const std::string baseVariable = (base.empty() ? "" : "OM_PROBE_BASE='" + base + "' ") +
                                     (scrOnly ? "OM_PROBE_SCR_ONLY=1 " : "");
    Capture(baseVariable + "OM_PROBE_OUT='" + out + "' '" + program + "' >/dev/null 2>&1");
    return ReadFile(out);
}

std::string Engine(const std::string& name) {
    return "Couldn't locate screen saver engine: \"" + name +
           "\"\n                                     in the plugin bundle.\n                                     Plugin may be corrupt or damaged. Try reinstalling the plugin.";
}

std::string Dependency(const std::string& name) {
    return "Couldn't locate dependency: \"" + name +
           "\"\n                                     in the plugin bundle.\n                                     Plugin may be corrupt or damaged. Try reinstalling the plugin.";
}

std::string Language(const std::string& englishName) {
    return "Couldn't locate windows template installer file: \"ScreenSaverInstaller\"\n                                                     in the plugin bundle, for the language: " +
           englishName + "\n                                         Plugin may be corrupt or damaged. Try reinstalling the plugin.";
}

struct MissingCase {
    std::set<std::string> missing;
    std::string message;
};

TEST(MissingResources, TheFirstMissingInTableOrderIsReportedWordForWord) {
    const std::vector<MissingCase> cases = {
        {{"Hatchway.app"},
         "Couldn't locate installer file: \"Hatchway.app\"\n                                     \n                                     \n                                     in the plugin bundle.\n                                     Plugin may be corrupt or damaged. Try reinstalling the plugin."},
        {{"Driftreel.saver"},
         "Couldn't locate saver file: \"Driftreel.saver\"\n                               \n                                     in the plugin bundle.\n                                     Plugin may be corrupt or damaged. Try reinstalling the plugin."},
        {{"ScreenSaverInstaller.txt"},
         "Couldn't locate windows template installer file: \"ScreenSaverInstaller\"\n                                     in the plugin bundle.\n                                     Plugin may be corrupt or damaged. Try reinstalling the plugin."},
        {{"engine32.txt"}, Engine("engine32")},
        {{"engine64.txt"}, Engine("engine64")},
        {{"sdl32.txt"}, Dependency("sdl32")},
        {{"sdl64.txt"}, Dependency("sdl64")},
        {{"engine32SCR.txt"}, Engine("engine32SCR")},
        {{"engine64SCR.txt"}, Engine("engine64SCR")},
        {{"ar_SA.txt"}, Language("Arabic, Saudi Arabia")},
        {{"en_US.txt"}, Language("English, United States")},
        {{"nb_NO.txt"}, Language("Norwegian (BokmAl), Norway")},
        {{"uk_UA.txt"}, Language("Ukrainian, Ukraine")},
        // Table order decides, not file name order.
        {{"sdl32.txt", "engine64.txt"}, Engine("engine64")},
        {{"uk_UA.txt", "Driftreel.saver"},
         "Couldn't locate saver file: \"Driftreel.saver\"\n                               \n                                     in the plugin bundle.\n                                     Plugin may be corrupt or damaged. Try reinstalling the plugin."},
        {{"fr_FR.txt", "en_US.txt"}, Language("English, United States")},
    };
    for (const MissingCase& c : cases) {
        EXPECT_EQ(ProbeWithout(c.missing), c.message) << *c.missing.begin();
    }
    // With everything there, the resources are found in the probe's own bundle.
    const std::string complete = ProbeWithout({});
    EXPECT_EQ(complete.rfind("OK ", 0), 0u) << complete;
    EXPECT_NE(complete.find("/Probe.bundle/Contents/Resources/Hatchway.app"), std::string::npos) << complete;
}

// Every resource is checked on every export, before anything is written: an
// export of raw .scr files alone, which reads only the engine builds, still
// fails on a missing language template and copies nothing.
TEST(MissingResources, AreCheckedBeforeAnyOutputWhateverTheOutputs) {
    TempFolder out;
    EXPECT_EQ(ProbeWithout({"uk_UA.txt"}, {}, out / "Clip", true), Language("Ukrainian, Ukraine"));
    EXPECT_EQ(ProbeWithout({"Hatchway.app"}, {}, out / "Clip", true).rfind("Couldn't locate installer file: ", 0), 0u);
    EXPECT_TRUE(Tree(out.str()).empty());
    // With everything there the same export copies both engine builds; an
    // export that then ends without its outputs completed takes them away.
    const std::string probe = ProbeWithout({}, {}, out / "Clip", true);
    EXPECT_EQ(probe.rfind("OK ", 0), 0u);
    EXPECT_EQ(probe.substr(probe.find(" made:")), " made: .screensaver-export-XXXXXX/ "
                                                  ".screensaver-export-XXXXXX/32_bit.scr "
                                                  ".screensaver-export-XXXXXX/64_bit.scr "
                                                  ".screensaver-export-XXXXXX/lock " +
                                                      pndw::ExportWorkFolder::HoldFileName("Clip"));
    EXPECT_TRUE(Tree(out.str()).empty());
}

// Layout failures carry the step's first sentence and the system error's
// detail; the half-built package folder is left as it is.
TEST(LayoutFailures, CopyOfTheInstallerApp) {
    TempFolder out;
    // A named pipe inside the app cannot be copied.
    const std::string message = ProbeWithout(
        {}, [](const std::string& resources) { mkfifo((resources + "/Hatchway.app/pipe").c_str(), 0644); },
        out / "Clip");
    // The package is laid out in the export's own folder.
    EXPECT_TRUE(std::regex_search(message, std::regex("^Couldn't copy Hatchway\\.app to " + out.str() +
                                                      "/\\.screensaver-export-[A-Za-z0-9]{6}/package/Clip/"
                                                      "Hatchway\\.app\nbecause \nyou could try \nerror code: ")))
        << message;
    EXPECT_NE(message.find("\nerror domain: NSCocoaErrorDomain\nerror description: "), std::string::npos);
    // The package folder this export began goes again: the folder is as it was.
    EXPECT_TRUE(Tree(out.str()).empty());
}

TEST_F(Export, ASaverDataFolderThatCollidesWithTheSaverBundleFails) {
    // The data folder .secretData/<name> is where the saver bundle went.
    const std::string collidingBase = temp / "Driftreel.saver";
    std::string video = collidingBase + ".video";
    std::string audio = collidingBase + ".audio";
    // In the package, laid out in the export's own folder.
    const std::string folder = "/package/Driftreel.saver/.secretData/Driftreel.saver";
    try {
        OutputManager manager(params, &record, collidingBase, video, audio);
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        EXPECT_TRUE(std::regex_search(
            message, std::regex("^Couldn't create temp directory " + temp.str() +
                                "/\\.screensaver-export-[A-Za-z0-9]{6}" + folder +
                                "\nbecause \nyou could try \nerror code: 516\nerror domain: NSCocoaErrorDomain"
                                "\nerror description: ")))
            << message;
        EXPECT_NE(message.find("already exists"), std::string::npos);
    }
    EXPECT_EQ(video, collidingBase + ".video");
    // The half-built package folder goes again.
    EXPECT_FALSE(fs::exists(temp / "Driftreel.saver"));
}

// Intermediate files (engine, SDL2 and settings cabinets, the settings file,
// the media cabinets, the media without a package) never appear under names
// of their own in the output folder, where a user's file of that name would be
// overwritten and deleted: they live in the export's own temporary folder,
// made exclusively and owner-only, and go with it. So do the installers
// while they are built, with the database library's scratch files beside
// them. The output folder only sees the outputs, that folder and the file
// that holds the name. The file system is watched while the calls run.
struct TemporaryCase {
    const char* name;
    bool macOutput;
    bool scrOutput;
    std::vector<std::int32_t> languages;
    int exportAudio;
    std::vector<std::string> madeByConstructor;  // in the output folder, in order
    std::vector<std::string> madeByPostRender;   // in the output folder
    std::vector<std::string> temporaryByPostRender;  // in the export's own folder
};

class TemporaryFiles : public Export, public ::testing::WithParamInterface<TemporaryCase> {};

// Events of the given kind, with the random part of generated names masked.
std::vector<std::string> Masked(const std::vector<std::string>& events, char kind) {
    std::vector<std::string> kept;
    for (const std::string& event : events) {
        // A raw .scr file moved into the folder counts as made there (the
        // library's and the zip tool's own moves of their scratch files do not).
        const bool movedScr = event[0] == '>' && event.size() > 4 && event.compare(event.size() - 4, 4, ".scr") == 0;
        if (event[0] != kind && !(kind == '+' && movedScr)) {
            continue;
        }
        std::string name = event.substr(1);
        // The database library's own scratch file of a commit, which it
        // makes beside the installer being built.
        if (name.rfind(".gsf-save-", 0) == 0 || name.rfind("own/.gsf-save-", 0) == 0) {
            continue;
        }
        for (const std::string prefix : {".screensaver-export-", "own/zi"}) {
            if (name.rfind(prefix, 0) == 0 && name.size() >= prefix.size() + 6) {
                name.replace(prefix.size(), 6, "XXXXXX");
            }
        }
        kept.push_back(name);
    }
    return kept;
}

TEST_P(TemporaryFiles, LiveInTheExportsOwnFolderAndGoWithIt) {
    const TemporaryCase& c = GetParam();
    params.macOutput = c.macOutput;
    params.winOutput = true;
    params.winScrOutput = c.scrOutput;
    params.selectedLanguages = c.languages;
    record.exportAudio = c.exportAudio;
    // A user's files at the names the temporaries once had.
    for (const char* name : {"Clip.json", "Clip..cab", "Clip.engine64.cab", "Clip.video", "Clip.audio"}) {
        WriteFile(temp / name, "the user's");
    }
    FolderWatch watch;
    ASSERT_TRUE(watch.Add(temp.str()));

    auto manager = Make();
    const auto constructed = watch.Take();
    EXPECT_EQ(Masked(constructed, '+'), c.madeByConstructor);
    EXPECT_TRUE(Masked(constructed, '-').empty());
    std::string own;
    for (const std::string& entry : Tree(temp.str())) {
        if (entry.rfind(".screensaver-export-", 0) == 0 && entry.size() == 27) {
            own = temp / entry;
        }
    }
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
    // The constructor's temporaries are gone again; the raw .scr files and
    // the installers being built wait there, beside the folder's lock file
    // and the database library's scratch file of each installer, and so
    // does the macOS package (its content is checked above).
    std::vector<std::string> waiting = {"lock"};
    if (c.macOutput) {
        waiting.push_back("package/");
    }
    if (c.scrOutput) {
        waiting.insert(waiting.end(), {"32_bit.scr", "64_bit.scr"});
    }
    for (const std::int32_t language : c.languages) {
        waiting.push_back("installer." + std::to_string(language) + ".msi");
        waiting.push_back(".gsf-save-XXXXXX");
    }
    std::sort(waiting.begin(), waiting.end());
    std::vector<std::string> present;
    for (std::string entry : Tree(own)) {
        if (entry.rfind(".gsf-save-", 0) == 0) {
            entry.replace(10, std::string::npos, "XXXXXX");
        }
        if (entry.rfind("package/", 0) == 0 && entry != "package/") {
            continue;
        }
        present.push_back(entry);
    }
    std::sort(present.begin(), present.end());
    EXPECT_EQ(present, waiting);

    ASSERT_TRUE(watch.Add(own, "own/"));
    WriteMedia();
    watch.Take();
    manager->PostRender(5, &host.suite);
    const auto rendered = watch.Take();
    std::vector<std::string> outside, inside;
    for (const std::string& name : Masked(rendered, '+')) {
        (name.rfind("own/", 0) == 0 ? inside : outside).push_back(name);
    }
    EXPECT_EQ(outside, c.madeByPostRender);
    EXPECT_EQ(inside, c.temporaryByPostRender);

    manager.reset();
    EXPECT_FALSE(fs::exists(own));
    for (const char* name : {"Clip.json", "Clip..cab", "Clip.engine64.cab", "Clip.video", "Clip.audio"}) {
        EXPECT_EQ(ReadFile(temp / name), "the user's") << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, TemporaryFiles,
    ::testing::Values(
        TemporaryCase{"EveryOutput", true, true, {7}, 1,
                      // The package is laid out in the export's own folder.
                      {pndw::ExportWorkFolder::HoldFileName("Clip"), ".screensaver-export-XXXXXX/"},
                      // Moved in once complete, after the installer.
                      {"Clip.msi", "Clip_64_bit.scr", "Clip_32_bit.scr"},
                      // The zip tool's scratch archive as well.
                      {"own/videoFile.cab", "own/audioFile.cab", "own/ziXXXXXX"}},
        TemporaryCase{"TwoLanguagesWithoutAudio", false, false, {7, 10}, 0,
                      {pndw::ExportWorkFolder::HoldFileName("Clip"), ".screensaver-export-XXXXXX/",
                       "English, United States/", "French, France/"},
                      {},
                      {"own/videoFile.cab"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
