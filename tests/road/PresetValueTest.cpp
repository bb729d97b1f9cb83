// Exports whose preset holds values the panel never offers, as a preset edited
// by hand can: the export is refused with one alert before any output is
// prepared or encoder started, and the output folder is left as it was. Only
// the refusal runs, so these need no rendering and no outside tools.
#include "exporthost/Host.h"
#include "exporthost/Plugin.h"
#include "exporthost/Source.h"
#include "ui/Script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace exporthost;

const std::string kPlugin = GLARVEX_BINARY_DIR "/ScreenSaverMac.bundle/Contents/MacOS/ScreenSaverMac";

class PresetValue : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(testing::TempDir()) / ("presetvalue-" + std::to_string(getpid()));
        fs::remove_all(dir);
        out = dir / "out";
        fs::create_directories(out);
        record = (dir / "dialogs.txt").string();
        answers = (dir / "answers.txt").string();
        setenv("GLARVEX_UI_RECORD", record.c_str(), 1);
        setenv("GLARVEX_UI_SCRIPT", answers.c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    void TearDown() override {
        unsetenv("GLARVEX_UI_RECORD");
        unsetenv("GLARVEX_UI_SCRIPT");
        fs::remove_all(dir);
    }

    // A macOS-only export of a short sample sequence, with `id` set to `value`
    // in the host's store past the panel's checks.
    prResult Export(const std::vector<std::pair<std::string, std::string>>& settings, const char* id,
                    std::int32_t value) {
        Timeline timeline;
        timeline.width = 32;
        timeline.height = 32;
        timeline.ticksPerFrame = TicksPerFrame(25, 1);
        timeline.duration = kTicksPerSecond / 5;
        Host host;
        host.SetSource(std::make_unique<SampleSource>(timeline));
        Plugin plugin(kPlugin);
        Session session(host, plugin);
        EXPECT_EQ(session.Open(), exResult_Success);
        for (const auto& [name, text] : settings) session.SetValue(name, text);
        exParamValues values{};
        host.Params().GetValue(0, id, &values);
        values.value.intValue = value;
        host.Params().Change(0, id, &values);
        // The alert is answered "Ok": its other button would open the support page.
        std::ofstream(answers) << "button:Ok\n";
        ExportRequest request;
        request.outputPath = (out / "Clip.screensaver").string();
        const prResult result = session.Export(request);
        renderersMade = host.Record().renderersMade;
        return result;
    }

    fs::path dir, out;
    std::string record, answers;
    std::size_t renderersMade = 0;
};

const std::vector<std::pair<std::string, std::string>> kMacOnlyFixedBitrate{
    {"MAC_OUTPUT_CHBOX", "1"}, {"WIN_OUTPUT_CHBOX", "0"},  {"WIN_OUTPUT_SCR_CHBOX", "0"},
    {"REG_SHELP_CHBOX", "0"},  {"en_US", "1"},             {"OPUS_AUTO_BITRATE", "0"}};

// The slider offers 1 to 512 kb/s. A value whose thousandfold does not fit
// in 32 bits, or one libopus would ignore (0, negative) or clamp, is refused.
TEST_F(PresetValue, OpusBitrateOutsideTheSliderIsRefused) {
    for (const std::int32_t kbps : {INT32_MAX, INT32_MIN, 2'147'484, -2'147'484, 0, -1, 513}) {
        SCOPED_TRACE(kbps);
        std::ofstream(out / "Clip.zip") << "an earlier export's";
        EXPECT_EQ(Export(kMacOnlyFixedBitrate, "OPUS_BITRATE_SLIDER", kbps), exResult_ExportFailed);
        const std::vector<ui::script::Shown> dialogs = ui::script::ReadRecordFile(record);
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_THAT(dialogs[0].informative,
                    testing::StartsWith("Press the support button to go to support page\n"
                                        "Couldn't use the audio bitrate\n\tIt must be between 1 and 512 kb/s.\n\t"
                                        "Try choosing the preset again or setting the audio bitrate again.\n\t"
                                        "Bitrate (kb/s): " + std::to_string(kbps)));
        EXPECT_THAT(dialogs[0].informative, testing::HasSubstr("\n\t opusBitrate: " + std::to_string(kbps) + "\n"));
        EXPECT_EQ(dialogs[0].answerIndex, 0); // "Ok"
        EXPECT_EQ(renderersMade, 0u);
        // Refused before the earlier package could be offered for replacing.
        EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
        std::ifstream earlier(out / "Clip.zip");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "an earlier export's");
        fs::remove(record);
    }
}

} // namespace
