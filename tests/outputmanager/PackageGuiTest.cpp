// The two windows the macOS package puts before a person, shown for real under
// a display (Xvfb in the test run): the prompt to replace an existing package
// folder and the "How to use" note after packing. A helper thread plays the
// person: it waits for the window, takes a screenshot of it (saved to
// tests/outputmanager/screenshots in the build folder) and presses a key.
#include "Support.h"

#include "OutputManager.h"
#include "UserCancelException.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

namespace {

using namespace om_test;
using pndw::OutputManager;
using namespace std::chrono_literals;

std::string WaitForWindow(const std::string& title) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        std::string id = Capture("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -n1");
        if (!id.empty() && id.back() == '\n') {
            id.pop_back();
        }
        if (!id.empty()) {
            return id;
        }
        std::this_thread::sleep_for(100ms);
    }
    return {};
}

// Waits for the alert window, saves its picture, then presses `key` in it.
std::future<void> PressWhenShown(std::string key, std::string screenshot) {
    return std::async(std::launch::async, [key, screenshot] {
        const std::string id = WaitForWindow("Alert");
        if (id.empty()) {
            std::fprintf(stderr, "no alert window appeared\n");
            std::abort();  // the alert would wait forever
        }
        std::this_thread::sleep_for(300ms);  // let it draw
        // The first window of a process takes a while to paint: a picture of
        // one flat colour is tiny, so take it again until it shows something.
        for (int tries = 0; tries < 50; ++tries) {
            Capture("import -window " + id + " '" + screenshot + "'");
            std::error_code error;
            if (fs::file_size(screenshot, error) > 1000) {
                break;
            }
            std::this_thread::sleep_for(200ms);
        }
        Capture("xdotool windowfocus --sync " + id + " key --clearmodifiers " + key);
    });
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

    auto person = PressWhenShown("Escape", shots + "/replace_prompt.png");
    EXPECT_THROW(OutputManager::TryToCreateDirectory(fileManager, folder), pndw::UserCancelException);
    person.get();
    EXPECT_EQ(ReadFile(temp / "Clip/keep"), "old");

    person = PressWhenShown("Return", shots + "/replace_prompt_again.png");
    OutputManager::TryToCreateDirectory(fileManager, folder);
    person.get();
    EXPECT_TRUE(fs::is_directory(temp / "Clip"));
    EXPECT_TRUE(fs::is_empty(temp / "Clip"));
    EXPECT_GT(fs::file_size(shots + "/replace_prompt.png"), 1000u);
}

// The note after a real packing, closed with Return.
TEST_F(PackageWindows, HowToUseNoteAfterPacking) {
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
            auto person = PressWhenShown("Return", shots + (mode == 1 ? "/note_disk_image.png" : "/note_zip.png"));
            FakeProgressHost::Instance().Reset();
            manager.PostRender(1, &FakeProgressHost::Instance().suite);
            person.get();
        }
        EXPECT_TRUE(fs::exists(base + (mode == 1 ? ".dmg" : ".zip")));
    }
}

} // namespace
