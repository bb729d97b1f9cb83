// A template put through the whole sequence of edits an export makes, then
// opened with msitools as a user's installer would be: the files unpack under
// the product's names with the exported contents, every cabinet reads back,
// and the summary information names the product.

#include "MSIDatabase.h"
#include "MsiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace {

using namespace msitest;
using pndw_msiManipulation::MSIDatabase;

struct Payload {
    std::string fileKey;
    std::string stream;
    std::string content;
};

class EditedInstaller : public ::testing::TestWithParam<std::string> {};

TEST_P(EditedInstaller, UnpacksTheExportedFilesUnderTheProductName) {
    ScratchDir dir;
    const std::string msi = dir.File("Bob's Saver.msi");
    fs::copy_file(TemplatePath(GetParam()), msi);

    const std::vector<Payload> engines = {
        {"screenSaverFile64", "sixty4Bit.cab", "64-bit engine"},
        {"SDL32Bitdll", "sdl32.cab", "32-bit SDL"},
        {"screenSaverFile32", "thrity2Bit.cab", "32-bit engine"},
        {"SDL64Bitdll", "sdl64.cab", "64-bit SDL"},
    };
    const std::vector<Payload> media = {
        {"videoFile", "videoFile.cab", std::string("DKIF\0\0 video", 12)},
        {"audioFile", "audioFile.cab", "OggS audio"},
    };
    const std::string settings = "settings bytes";
    const std::string upgradeCode = MSIDatabase::CreateGUIDString();
    const std::string packageCode = MSIDatabase::CreateGUIDString();
    WriteFile(dir.File("banner.bmp"), "BM banner");

    {
        MSIDatabase db(msi);
        for (const auto& p : engines) {
            WriteFile(dir.File(p.fileKey), p.content);
            auto size = MSIDatabase::ConvertFileToCab(dir.File(p.fileKey), dir.File(p.stream), p.fileKey);
            db.replaceCabFile(p.stream, dir.File(p.stream));
            db.ChangeOutputFileSize(p.fileKey, size);
            db.ChangeFileHash(dir.File(p.fileKey), p.fileKey);
        }
        WriteFile(dir.File("Clip.json"), settings);
        db.ChangeCabFile(dir.File("Clip.json"), dir.File("Clip..cab"), "settingsFile.cab", "settingsFile", "settings.json");
        db.SetProductName("Bob's Saver");
        db.SetManufactuererName("Bob's Pictures");
        db.DisableEULA();
        db.SetMSIProperty("ProductCode", MSIDatabase::CreateGUIDString());
        db.SetPackageCode(packageCode);
        db.SetVersioning(upgradeCode, "1.0.0");
        for (const char* component : {"ReadOnlyVideoFile", "ReadOnlyAudioFile", "SettingsFileComponent", "screenSaverFile64Component",
                                      "ScreensaverRegistryEntry64", "screenSaverFile32Component", "ScreensaverRegistryEntry32"}) {
            db.SetComponentGUID(component, MSIDatabase::CreateGUIDString());
        }
        db.SetBinaryFromFilePath("WixUI_Bmp_Banner", dir.File("banner.bmp"));
        for (const auto& p : media) {
            WriteFile(dir.File(p.fileKey), p.content);
            auto size = MSIDatabase::ConvertFileToCab(dir.File(p.fileKey), dir.File(p.stream), p.fileKey);
            db.replaceCabFile(p.stream, dir.File(p.stream));
            db.ChangeFileInfo(p.fileKey, p.fileKey, size);
        }
        db.Commit();
    }

    CommandResult list = RunTool("msiextract -l " + Quote(msi));
    ASSERT_EQ(list.status, 0);
    std::vector<std::string> listed = Split(list.output, '\n');
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"Bob's Pictures/Bob's Saver/About.txt", "Bob's Pictures/Bob's Saver/audioFile",
                                                "Bob's Pictures/Bob's Saver/videoFile",
                                                "Bob's Saver.sCr", "Bob's Saver.sCr", "Bob's Saver/settings.json", "SDL2.dll",
                                                "SDL2.dll"}));

    // Each cabinet stream holds its one file under the File key with the
    // exported bytes. (Read with cabextract: msiextract and gcab 1.5 refuse
    // data blocks without a checksum, which the cabinet format allows and the
    // cabinet writer leaves out, so they list these installers but do not
    // unpack them.)
    std::vector<Payload> all = engines;
    all.insert(all.end(), media.begin(), media.end());
    all.push_back({"settingsFile", "settingsFile.cab", settings});
    for (const auto& p : all) {
        const std::string cab = dir.File("check-" + p.stream);
        ASSERT_EQ(RunTool("msiinfo extract " + Quote(msi) + " " + p.stream + " > " + Quote(cab)).status, 0);
        EXPECT_EQ(RunTool("cabextract -q -t " + Quote(cab)).status, 0) << p.stream;
        EXPECT_EQ(RunTool("gcab -t " + Quote(cab)).output, p.fileKey + "\n") << p.stream;
        EXPECT_EQ(RunTool("cabextract -q -p " + Quote(cab)).output, p.content) << p.stream;
    }

    // The File rows name each file as installed, with its size.
    Snapshot after = TakeSnapshot(msi, dir.File("dump"));
    const Table& files = after.at("File");
    for (const auto& p : all) {
        const auto* row = FindRow(files, {p.fileKey});
        ASSERT_NE(row, nullptr) << p.fileKey;
        EXPECT_EQ((*row)[files.Column("FileSize")], std::to_string(p.content.size())) << p.fileKey;
    }
    const std::string shortName = "[a-z]{8}\\|";
    for (const auto& [key, name] : std::vector<std::pair<std::string, std::string>>{
             {"screenSaverFile64", "Bob's Saver\\.sCr"}, {"screenSaverFile32", "Bob's Saver\\.sCr"},
             {"videoFile", "videoFile"}, {"audioFile", "audioFile"}, {"settingsFile", "settings\\.json"},
             {"SDL64Bitdll", "SDL2\\.dll"}, {"SDL32Bitdll", "SDL2\\.dll"}}) {
        const std::string fileName = (*FindRow(files, {key}))[files.Column("FileName")];
        const bool renamed = key != "SDL64Bitdll" && key != "SDL32Bitdll";
        EXPECT_TRUE(std::regex_match(fileName, std::regex((renamed ? shortName : "") + name))) << key << ": " << fileName;
    }

    CommandResult summary = RunTool("msiinfo suminfo " + Quote(msi));
    ASSERT_EQ(summary.status, 0);
    EXPECT_NE(summary.output.find("Subject: Bob's Saver\n"), std::string::npos) << summary.output;
    EXPECT_NE(summary.output.find("Author: Bob's Pictures\n"), std::string::npos);
    EXPECT_NE(summary.output.find("Comments: This installer database contains the logic and data required to install Bob's Saver\n"),
              std::string::npos);
    EXPECT_NE(summary.output.find("Revision number (UUID): " + packageCode + "\n"), std::string::npos);

    // The licence page is out of the way: Next on the welcome page goes on to
    // the setup type, whose Back returns to the welcome page.
    CommandResult events = RunTool("msiinfo export " + Quote(msi) + " ControlEvent");
    EXPECT_EQ(events.output.find("LicenseAgreementDlg\tNOT Installed"), std::string::npos);
    EXPECT_NE(events.output.find("WelcomeDlg\tNext\tNewDialog\tSetupTypeDlg\t"), std::string::npos);
    EXPECT_NE(events.output.find("SetupTypeDlg\tBack\tNewDialog\tWelcomeDlg\t"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Languages, EditedInstaller, ::testing::Values("en_US", "ja_JP", "sr_Latn_CS"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
