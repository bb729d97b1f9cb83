// The exporthost program end to end, checked with tools no one here wrote:
// ffmpeg makes the source files, ffprobe reads what the exporter received.
#include "exporthost/MediaFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace exporthost;

namespace {

// Reads the whole file as bytes. A file that cannot be opened gives an empty string.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Result {
    // The code stays -1 when the process did not exit normally, for example when a signal killed
    // it.
    int code = -1;
    std::string out;
    std::string err;
};

class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder name joins the process id with the test name, so concurrent runs and
        // different tests never share files. TearDown deletes the folder together with every
        // output written into it.
        dir = std::filesystem::temp_directory_path() /
              ("exporthost_cli_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Runs a shell command line; standard output and error go to files.
    Result Shell(const std::string& command)
    {
        const std::string out = (dir / "stdout").string(), err = (dir / "stderr").string();
        // The command runs in a subshell, so the redirections cover every part of a pipe or &&
        // chain. Standard input comes from /dev/null, so nothing waits on the terminal. Every call
        // overwrites the same two files, which are read back before Shell returns.
        const int status = std::system(("(" + command + ") >" + out + " 2>" + err + " </dev/null").c_str());
        return Result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
    }
    // EXPORTHOST_PATH and TEST_PLUGIN_PATH are string-literal macros, which is why the cases below
    // can splice them directly into literals.
    Result Host(const std::string& args) { return Shell(std::string(EXPORTHOST_PATH) + " " + args); }
    // Only standard output is returned. With -v error, ffprobe writes nothing else there but the
    // requested entries.
    std::string Probe(const std::string& args) { return Shell("ffprobe -v error " + args).out; }
    std::string Plugin() const { return std::string("--plugin ") + TEST_PLUGIN_PATH; }

    std::filesystem::path dir;
};

}  // namespace

TEST_F(CliTest, PrintsThePanelAndRefusesBadUsage)
{
    // The panel command lists each parameter with its id, range and value. --set and --press are
    // applied first, so the Mode value and the File name left by pressing TEST_BROWSE both show up
    // in the listing.
    const Result panel = Host("panel " + Plugin() + " --source 64x48@25,5.1 --set TEST_MODE=Best --press TEST_BROWSE");
    ASSERT_EQ(panel.code, 0) << panel.err;
    EXPECT_NE(panel.out.find("Width [ADBEVideoWidth]: 64 (range 16..8192)"), std::string::npos) << panel.out;
    EXPECT_NE(panel.out.find("Channels [ADBEAudioNumChannels]: 3"), std::string::npos) << panel.out;
    EXPECT_NE(panel.out.find("Bitrate [TEST_BITRATE]: 100 (slider 1..1000)\n"), std::string::npos) << panel.out;
    EXPECT_NE(panel.out.find("File [TEST_NAME]: \"/picked/file.rtf\""), std::string::npos) << panel.out;

    struct Case {
        const char* args;
        const char* message;
    };
    // Every usage error must exit with code 2 and name the problem on standard error. The rows
    // cover a missing command or plug-in, an unloadable plug-in, an unknown command, bad --set
    // values, a malformed --source, exports with no output or nothing to export, unreadable
    // inputs, and malformed N=RESULT options. An eleven-digit count is refused the same way as
    // text.
    const Case cases[] = {
        {"", "no command"},
        {"panel", "--plugin PATH is required"},
        {"panel --plugin /nonexistent.so", "cannot load plug-in"},
        {"dance --plugin " TEST_PLUGIN_PATH, "unknown command dance"},
        {"panel --plugin " TEST_PLUGIN_PATH " --set TEST_MODE=9", "not one of its listed values"},
        {"panel --plugin " TEST_PLUGIN_PATH " --set NOPE=1", "no parameter NOPE"},
        {"panel --plugin " TEST_PLUGIN_PATH " --set =1", "--set expects ID=VALUE"},
        {"panel --plugin " TEST_PLUGIN_PATH " --source 64x48", "expected WxH@NUM/DEN"},
        {"export --plugin " TEST_PLUGIN_PATH, "export needs --output"},
        {"export --plugin " TEST_PLUGIN_PATH " --output x --no-audio --no-video", "leave nothing to export"},
        {"export --plugin " TEST_PLUGIN_PATH " --output x --video /nonexistent.y4m", "cannot open"},
        {"panel --plugin " TEST_PLUGIN_PATH " --preset /nonexistent.txt", "cannot open the preset"},
        {"export --plugin " TEST_PLUGIN_PATH " --output x --audio-answer 2", "--audio-answer expects N=RESULT"},
        {"export --plugin " TEST_PLUGIN_PATH " --output x --audio-answer two=1", "--audio-answer expects N=RESULT"},
        {"export --plugin " TEST_PLUGIN_PATH " --output x --loop-end 10=cancel", "--loop-end expects N=RESULT"},
        {"export --plugin " TEST_PLUGIN_PATH " --output x --loop-end 99999999999=1", "--loop-end expects N=RESULT"},
    };
    for (const Case& c : cases) {
        const Result r = Host(c.args);
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    }
}

TEST_F(CliTest, SummaryOutputSettingsAndPresetRoundTrip)
{
    const std::string preset = (dir / "preset.txt").string();
    // save-preset writes the panel's values to a file. The next three commands load them back with
    // --preset.
    ASSERT_EQ(Host("save-preset " + Plugin() + " --source 96x64@30000/1001 --set TEST_MODE=2 --output " + preset).code, 0);
    const Result summary = Host("summary " + Plugin() + " --preset " + preset);
    EXPECT_EQ(summary.code, 0);
    // The summary must match exactly, including the empty line at the end.
    EXPECT_EQ(summary.out, "96x64\nchannels 2\n\n");
    const Result settings = Host("output-settings " + Plugin() + " --preset " + preset + " --no-audio");
    EXPECT_EQ(settings.code, 0);
    // 8475667200 ticks per frame at 30000/1001 fps works out to 254016000000 ticks per second.
    EXPECT_NE(settings.out.find("video: 96x64, 8475667200 ticks per frame (29.970 fps)"), std::string::npos)
        << settings.out;
    // With --no-audio, every audio field reports 0.
    EXPECT_NE(settings.out.find("audio: 0 Hz, sample type 0, channel type 0"), std::string::npos) << settings.out;
    const Result panel = Host("panel " + Plugin() + " --preset " + preset);
    EXPECT_NE(panel.out.find("Mode [TEST_MODE]: 2 \"Best\""), std::string::npos) << panel.out;
}

TEST_F(CliTest, ExportsTheSampleSequenceAtTheOutputSize)
{
    const std::string out = (dir / "Clip").string();
    // --sample takes a size, a frame rate, a channel layout and, after the colon, a length in
    // seconds. The --set options override the output's width, height and frame rate.
    const Result r = Host("export " + Plugin() + " --output " + out + ".testout --sample 64x48@25,5.1:2 " +
                          "--set ADBEVideoWidth=40 --set ADBEVideoHeight=30 --set ADBEVideoFPS=30000/1001");
    ASSERT_EQ(r.code, 0) << r.err;
    // Standard error is a file here, not a terminal, so each caption comes out as a plain line.
    EXPECT_NE(r.err.find("Test audio\nTest video\n"), std::string::npos) << r.err;  // captions, no terminal
    EXPECT_NE(r.err.find("export of " + out + ".testout answered 0"), std::string::npos) << r.err;
    // 2 s at 29.97 fps is 59.94 frame times: 60 frames, each repeat written out.
    EXPECT_EQ(Probe("-count_frames -show_entries stream=width,height,nb_read_frames -of csv=p=0 " + out + ".y4m"),
              "40,30,60\n");
    // Two seconds of 5.1 audio at 48000 Hz.
    EXPECT_EQ(Probe("-show_entries stream=sample_rate,channels,duration -of csv=p=0 " + out + ".wav"),
              "48000,6,2.000000\n");
}

TEST_F(CliTest, ExportsFromY4mAndWavFilesMadeByFfmpeg)
{
    const std::string video = (dir / "in.y4m").string(), audio = (dir / "in.wav").string();
    // -nostdin keeps ffmpeg away from the terminal. The source is 12 frames of a 33x17 test
    // pattern.
    ASSERT_EQ(Shell("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=33x17:rate=25 -frames:v 12 -pix_fmt yuv420p " + video).code, 0);
    // Each of the six channels holds a constant from 0.1 to 0.6 in ffmpeg's 5.1 order, stored as
    // 16-bit PCM.
    ASSERT_EQ(Shell("ffmpeg -nostdin -v error -f lavfi -i 'aevalsrc=0.1|0.2|0.3|0.4|0.5|0.6:s=48000:d=0.3:c=5.1' "
                    "-c:a pcm_s16le " + audio).code, 0);
    // The readers agree with ffprobe and map the file's channel order to the host's.
    Y4mReader reader(video);
    // A newline is appended so the count matches ffprobe's csv line.
    EXPECT_EQ(std::to_string(reader.FrameCount()) + "\n",
              Probe("-count_frames -show_entries stream=nb_read_frames -of csv=p=0 " + video));
    const WavAudio wav = ReadWav(audio);
    // The WAV order FL FR FC LFE BL BR is mapped to the host's L R Ls Rs C LFE, so 0.5 and 0.6
    // move up and 0.3 and 0.4 move to the end. The 1e-4 tolerance allows for 16-bit rounding.
    const float hostOrder[6] = {0.1f, 0.2f, 0.5f, 0.6f, 0.3f, 0.4f};
    for (int c = 0; c < 6; ++c)
        EXPECT_NEAR(wav.samples[c][100], hostOrder[c], 1e-4) << c;

    const std::string out = (dir / "FromFiles.testout").string();
    // No --set is given, so the output takes its size and rate from the source files.
    const Result r = Host("export " + Plugin() + " --output " + out + " --video " + video + " --audio " + audio);
    ASSERT_EQ(r.code, 0) << r.err;
    // The exporter took the size from the source and got every frame back.
    EXPECT_EQ(Probe("-count_frames -show_entries stream=width,height,nb_read_frames -of csv=p=0 " +
                    (dir / "FromFiles.y4m").string()),
              "33,17,12\n");
    // The sequence is as long as its video (12 frames at 25 fps, 0.48 s); the
    // 0.3 s of audio is followed by silence.
    EXPECT_EQ(Probe("-show_entries stream=channels,duration -of csv=p=0 " + (dir / "FromFiles.wav").string()),
              "6,0.480000\n");
    // The exporter's frames equal the source's pixels: compare with ffmpeg.
    const std::string a = Shell("ffmpeg -nostdin -v error -i " + video + " -f rawvideo -pix_fmt yuv420p - | md5sum").out;
    // Both files are decoded to raw yuv420p and piped to md5sum. md5sum names its input "-" in
    // both cases, so the two lines are equal only when the hashes are.
    const std::string b = Shell("ffmpeg -nostdin -v error -i " + (dir / "FromFiles.y4m").string() +
                                " -f rawvideo -pix_fmt yuv420p - | md5sum").out;
    EXPECT_EQ(a, b);
}

TEST_F(CliTest, CtrlCCancelsAnExportAndTheExitCodeIsThePluginsAnswer)
{
    const std::string out = (dir / "Long.testout").string();
    // A long export; the first progress caption shows it is running.
    const std::string errPath = (dir / "stderr").string();
    // The test forks instead of using Shell, so the signal reaches the exporthost process itself
    // while it is still running.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child redirects its streams before execl, so the parent can watch the captions in
        // the file.
        freopen(errPath.c_str(), "w", stderr);
        freopen("/dev/null", "w", stdout);
        // A 3600-second sample keeps the export running long after the signal arrives.
        execl(EXPORTHOST_PATH, EXPORTHOST_PATH, "export", "--plugin", TEST_PLUGIN_PATH, "--output", out.c_str(),
              "--sample", "640x480@25:3600", nullptr);
        // The child reaches this exit only if execl failed.
        _exit(127);
    }
    // The parent polls up to 200 times at 50 ms, about 10 s in total, for the first caption. It
    // sends the signal either way once the polling ends.
    for (int i = 0; i < 200 && Slurp(errPath).find("Test audio") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // SIGINT is the signal Ctrl-C sends on a terminal.
    kill(child, SIGINT);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 99);  // the test exporter answers 99 to a cancel
    const std::string err = Slurp(errPath);
    EXPECT_NE(err.find("cancelled by the user"), std::string::npos) << err;
    EXPECT_NE(err.find("answered 99"), std::string::npos) << err;
}

TEST_F(CliTest, DrawsAProgressBarOnATerminal)
{
    int master = -1;
    const std::string out = (dir / "Bar.testout").string();
    // forkpty gives the child a pseudo-terminal as its standard streams, so exporthost sees a
    // terminal. master is the parent's end of that terminal.
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(EXPORTHOST_PATH, EXPORTHOST_PATH, "export", "--plugin", TEST_PLUGIN_PATH, "--output", out.c_str(),
              "--sample", "32x32@25:1", nullptr);
        _exit(127);
    }
    std::string screen;
    char buffer[4096];
    // The loop reads until read returns 0 or an error. On Linux the master end fails with EIO once
    // the child closes its side, which ends the loop.
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
        screen.append(buffer, static_cast<size_t>(n));
    int status = 0;
    waitpid(child, &status, 0);
    close(master);
    EXPECT_EQ(WEXITSTATUS(status), 0) << screen;
    // On a terminal, each caption starts with a carriage return so it redraws the same line. The
    // finished bar is 30 '#' marks at 100%.
    EXPECT_NE(screen.find("\rTest audio"), std::string::npos) << screen;
    EXPECT_NE(screen.find("[##############################] 100%"), std::string::npos) << screen;
}

// The editor hands the plug-in the full path its save dialog gives, whatever
// folder it runs in: a relative --output is taken from the current folder,
// without "." or ".." components; a path that names no file is refused.
TEST_F(CliTest, HandsThePluginAFullPathForARelativeOutput)
{
    // Only sub is created. missing is never made, so "./missing/../Gone.testout" shows that ".."
    // is resolved on the text of the path, not through the file system.
    std::filesystem::create_directories(dir / "sub");
    struct Case {
        const char* output;
        const char* handedOver;  // relative to the folder it runs in; nullptr: a usage error
    };
    const Case cases[] = {
        {"Bare.testout", "Bare.testout"},
        {"./Dot.testout", "Dot.testout"},
        {"sub/../Up.testout", "Up.testout"},
        {"./missing/../Gone.testout", "Gone.testout"},
        {"sub/Deeper.testout", "sub/Deeper.testout"},
        {"-x.testout", "-x.testout"},
        {".", nullptr},
        {"..", nullptr},
        {"sub/", nullptr},
        {"sub/..", nullptr},
    };
    for (const Case& c : cases) {
        // The command cds into the test folder first, and the output is quoted so the shell passes
        // it unchanged. "-x.testout" follows --output, so it is read as a file name, not an
        // option.
        const Result r = Shell("cd '" + dir.string() + "' && " + EXPORTHOST_PATH + " export " + Plugin() +
                               " --sample 32x32@25:1 --output '" + c.output + "'");
        // Cases with no handed-over path must fail with code 2, and the message must echo the
        // output exactly as typed.
        if (c.handedOver == nullptr) {
            EXPECT_EQ(r.code, 2) << c.output << "\n" << r.err;
            EXPECT_NE(r.err.find(std::string("--output must name a file, got ") + c.output), std::string::npos)
                << c.output << "\n" << r.err;
            continue;
        }
        // The expected path is the test folder joined with the normalised relative name.
        const std::string absolute = (dir / c.handedOver).string();
        ASSERT_EQ(r.code, 0) << c.output << "\n" << r.err;
        EXPECT_NE(r.err.find("export of " + absolute + " answered 0"), std::string::npos) << c.output << "\n" << r.err;
        // The test exporter writes beside the output it was handed.
        const std::string stem = absolute.substr(0, absolute.size() - std::string(".testout").size());
        EXPECT_TRUE(std::filesystem::exists(stem + ".y4m")) << c.output;
    }
    // A host that hands over the path as typed, to try a plug-in with.
    const Result asTyped = Shell("cd '" + dir.string() + "' && " + EXPORTHOST_PATH + " export " + Plugin() +
                                 " --sample 32x32@25:1 --output-as-given --output Typed.testout");
    EXPECT_EQ(asTyped.code, 0) << asTyped.err;
    EXPECT_NE(asTyped.err.find("export of Typed.testout answered 0"), std::string::npos) << asTyped.err;
}
