// The two windows the macOS package puts before a person, shown for real under
// a display (Xvfb in the test run): the prompt to replace an existing package
// folder and the "How to use" note after packing. A helper thread plays the
// person: it waits for the window, reads back what it shows, takes a
// screenshot of it (saved to tests/outputmanager/screenshots in the build
// folder) and presses a key.
#include "RealDialog.h"
#include "Support.h"

#include "ErrorDisplay.h"

#include "OutputManager.h"
#include "UserCancelException.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace {

using namespace om_test;
using pndw::OutputManager;
using testtools::AnswerWhenShown;
using testtools::ExpectShown;
using testtools::ShownWindow;

// The prompt for a package folder `name` that is already in `folder`.
ShownWindow ReplacePrompt(const std::string& name, const std::string& folder) {
    return {0,
            "Alert",
            {"\u201C" + name + "\u201D couldn\u2019t be created in the folder \u201C" + folder +
                 "\u201D because an item with the same name already exists.",
             "\nWould you like to replace the directory ? "},
            {"Cancel", "Replace"},
            "Replace"};
}

ShownWindow HowToUseNote(const std::vector<std::string>& steps) {
    std::string text = "Done!\nHow to use:\n";
    for (const std::string& step : steps) {
        text += step + "\n";
    }
    text += "\nUse the screen saver options button to switch between screen savers.\n\n";
    text += std::string("[For a custom icon visit ") + pndw::ErrorDisplay::kSupportPageURL +
            "; for everything else see the user's guide.]\n";
    return {0, "Alert", {text}, {"Ok"}, "Ok"};
}

class PackageWindows : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') {
            GTEST_SKIP() << "no display";
        }
        if (Capture("command -v xdotool").empty() || Capture("command -v import").empty()) {
            GTEST_SKIP() << "xdotool or ImageMagick is not installed";
        }
        unsetenv("GLARVEX_UI_SCRIPT");
        unsetenv("GLARVEX_UI_RECORD");
        shots = std::string(GLARVEX_BINARY_DIR) + "/tests/outputmanager/screenshots";
        fs::create_directories(shots);
    }

    TempFolder temp;
    std::string shots;
};

// Escape chooses "Cancel": the folder stays; Return chooses "Replace".
TEST_F(PackageWindows, ReplacePromptAnswersToItsKeys) {
    fs::create_directory(temp / "Clip");
    WriteFile(temp / "Clip/keep", "old");
    cocoa::FileManager& fileManager = cocoa::FileManager::defaultManager();
    const cocoa::URL folder = cocoa::URL::fileURLWithPath(temp / "Clip");

    const ShownWindow prompt = ReplacePrompt("Clip", fs::path(temp.str()).filename().string());

    auto person = AnswerWhenShown("Alert", "Escape", shots + "/replace_prompt.png");
    EXPECT_THROW(OutputManager::TryToCreateDirectory(fileManager, folder), pndw::UserCancelException);
    ExpectShown(person.get(), prompt);
    EXPECT_EQ(ReadFile(temp / "Clip/keep"), "old");

    person = AnswerWhenShown("Alert", "Return", shots + "/replace_prompt_again.png");
    OutputManager::TryToCreateDirectory(fileManager, folder);
    ExpectShown(person.get(), prompt);
    EXPECT_TRUE(fs::is_directory(temp / "Clip"));
    EXPECT_TRUE(fs::is_empty(temp / "Clip"));
}

// The note after a real packing, closed with Return.
TEST_F(PackageWindows, HowToUseNoteAfterPacking) {
    const std::map<int, ShownWindow> notes = {
        {0, HowToUseNote({"1. Double click the Clip.zip file", "2. Open the folder named Clip",
                          "3. Double click \"Hatchway.app\""})},
        {1, HowToUseNote({"1. Double click the My Saver.dmg file", "2. Double click \"Hatchway.app\""})},
    };
    for (const int mode : {0, 1}) {
        pndw::ExportParamHandler params;
        params.languageSelected.assign(37, false);
        params.selectedLanguages = {7};
        params.macOutput = true;
        params.macOutputMode = mode;
        params.showHelp = true;
        exDoExportRec record{};
        record.exportVideo = 1;
        const std::string base = temp / (mode == 1 ? "My Saver" : "Clip");
        std::string videoPath = base + ".video";
        std::string audioPath = base + ".audio";
        {
            OutputManager manager(params, &record, base, videoPath, audioPath);
            WriteFile(videoPath, "video");
            auto person =
                AnswerWhenShown("Alert", "Return", shots + (mode == 1 ? "/note_disk_image.png" : "/note_zip.png"));
            FakeProgressHost::Instance().Reset();
            manager.PostRender(1, &FakeProgressHost::Instance().suite);
            ExpectShown(person.get(), notes.at(mode));
        }
        EXPECT_TRUE(fs::exists(base + (mode == 1 ? ".dmg" : ".zip")));
    }
}

} // namespace
