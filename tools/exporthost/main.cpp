// exporthost: the stand-in editor on the command line. Prints an exporter's
// settings panel, summary and output settings, saves presets and runs exports
// with a progress bar. See README.md.
#include "exporthost/Console.h"
#include "exporthost/Host.h"
#include "exporthost/MediaFiles.h"
#include "exporthost/PanelPrinter.h"
#include "exporthost/Plugin.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace exporthost;

namespace {

// Exit status for bad options and for exceptions during a run. Plug-in results go through ExitCode
// instead.
constexpr int kUsageError = 2;

const char* const kUsage =
    "usage:\n"
    "  exporthost panel           --plugin PATH [options]\n"
    "  exporthost summary         --plugin PATH [options]\n"
    "  exporthost output-settings --plugin PATH [options]\n"
    "  exporthost save-preset     --plugin PATH [options] --output FILE\n"
    "  exporthost export          --plugin PATH --output DIR/NAME.screensaver [options]\n"
    "options:\n"
    "  --preset FILE            start from a saved preset instead of the defaults\n"
    "  --set ID=VALUE           set a value as the user would (repeatable)\n"
    "  --press ID               press a button (repeatable)\n"
    "  --source SPEC            the sequence: WxH@NUM/DEN[,PARN/PARD][,mono|stereo|5.1]\n"
    "                           [,upper|lower|progressive][:SECONDS]\n"
    "  --sample SPEC            same as --source (the built-in sample sequence)\n"
    "  --video F.y4m            video of the sequence (8-bit 4:2:0)\n"
    "  --audio F.wav            audio of the sequence (48000 Hz, 16-bit or float, 1/2/6 channels)\n"
    "  --no-audio | --no-video  export (or describe) one of the two only\n"
    "host answers (for trying failures):\n"
    "  --audio-answer N=RESULT  the N-th audio request answers RESULT (repeatable;\n"
    "                           1 is a user cancel, other non-zero values are errors)\n"
    "  --loop-end N=RESULT      the video render loop ends at frame N answering RESULT\n"
    "  --output-as-given        hand --output over exactly as typed, not as a full path\n";

// The parsed command line. Sets and presses keep the order given, and Run replays them in that
// order.
struct Options {
    std::string command;
    std::string plugin;
    std::string preset;
    std::string output;
    std::string source;
    std::string video;
    std::string audio;
    std::vector<std::pair<std::string, std::string>> sets;
    std::vector<std::string> presses;
    // Keyed by call number, so a later --audio-answer for the same call replaces the earlier one.
    std::map<uint32_t, prResult> audioAnswers;
    // Holds a single loop end: the last --loop-end given wins.
    std::optional<HostScript::LoopEnd> loopEnd;
    bool exportVideo = true;
    bool exportAudio = true;
    bool outputAsGiven = false;
};

// "N=RESULT": a call or frame number and the host's answer there.
std::pair<uint32_t, prResult> CallAndAnswer(const std::string& option, const std::string& text)
{
    // N must be decimal and fill everything before '='. RESULT is read with base 0, so hex with 0x
    // and negative numbers work; for example, "2=-1" gives call 2 answering -1. A parse exception,
    // leftover text or N above UINT32_MAX all fall through to the one invalid_argument below.
    const auto eq = text.find('=');
    try {
        size_t used = 0;
        // eq > 0 rejects a missing number such as "=5".
        if (eq != std::string::npos && eq > 0) {
            const unsigned long number = std::stoul(text.substr(0, eq), &used);
            if (used == eq && number <= UINT32_MAX) {
                const std::string answerText = text.substr(eq + 1);
                const long answer = std::stol(answerText, &used, 0);
                if (used == answerText.size())
                    return {static_cast<uint32_t>(number), static_cast<prResult>(answer)};
            }
        }
    } catch (const std::exception&) {
    }
    throw std::invalid_argument(option + " expects N=RESULT, got " + text);
}

// argv[1] is taken as the command, and the options may follow in any order. A repeated
// single-value option keeps its last value.
Options ParseOptions(int argc, char** argv)
{
    if (argc < 2)
        throw std::invalid_argument("no command");
    Options o;
    o.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the next argument and advances i so the loop skips it. An option at the end
        // with no value throws.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--plugin") o.plugin = value();
        else if (arg == "--preset") o.preset = value();
        else if (arg == "--output") o.output = value();
        else if (arg == "--source" || arg == "--sample") o.source = value();
        else if (arg == "--video") o.video = value();
        else if (arg == "--audio") o.audio = value();
        else if (arg == "--press") o.presses.push_back(value());
        else if (arg == "--no-audio") o.exportAudio = false;
        else if (arg == "--no-video") o.exportVideo = false;
        else if (arg == "--output-as-given") o.outputAsGiven = true;
        else if (arg == "--audio-answer") {
            const auto [call, answer] = CallAndAnswer(arg, value());
            o.audioAnswers[call] = answer;
        } else if (arg == "--loop-end") {
            const auto [frame, answer] = CallAndAnswer(arg, value());
            o.loopEnd = HostScript::LoopEnd{0, frame, answer};
        } else if (arg == "--set") {
            const std::string s = value();
            const auto eq = s.find('=');
            if (eq == std::string::npos || eq == 0)
                throw std::invalid_argument("--set expects ID=VALUE, got " + s);
            // Splits at the first '=' only, so values may contain '=' and may be empty.
            o.sets.emplace_back(s.substr(0, eq), s.substr(eq + 1));
        } else
            throw std::invalid_argument("unknown option " + arg);
    }
    if (o.plugin.empty())
        throw std::invalid_argument("--plugin PATH is required");
    if (!o.exportAudio && !o.exportVideo)
        throw std::invalid_argument("--no-audio and --no-video leave nothing to export");
    // These exclude each other because MakeSource chooses files whenever --video or --audio is
    // given.
    if (!o.source.empty() && (!o.video.empty() || !o.audio.empty()))
        throw std::invalid_argument("--sample/--source and --video/--audio exclude each other");
    if ((o.command == "export" || o.command == "save-preset") && o.output.empty())
        throw std::invalid_argument(o.command + " needs --output");
    // The editor hands the plug-in the full path its save dialog gives,
    // whatever folder it runs in (unless a host that does not is tried).
    if (o.command == "export" && !o.outputAsGiven)
        o.output = AbsoluteOutputPath(o.output);
    return o;
}

// The one host of this process, for the interrupt handler.
Host* g_host = nullptr;

// Reached from the SIGINT callback only while an InterruptHandler exists. It only asks the host to
// cancel and leaves the export to end by itself.
void OnInterrupt()
{
    if (g_host != nullptr)
        g_host->RequestCancel();
}

// Draws the progress bar on standard error: redrawn in place on a terminal,
// one line per caption otherwise.
class ProgressBar {
public:
    // Checks once whether standard error is a terminal; the mode stays fixed for the bar's life.
    ProgressBar() : tty_(StandardErrorIsTerminal()) {}
    // Ends a drawn line, so later output starts on a fresh line.
    ~ProgressBar() { Finish(); }

    void Show(const std::string& caption, float fraction)
    {
        // A negative fraction keeps the previous one, so the caption can change without moving the
        // bar. Values above 1 are clamped.
        if (fraction >= 0.0f)
            fraction_ = std::min(1.0f, fraction);
        // Without a terminal, each new caption is printed once and fraction changes print nothing,
        // which keeps logs short.
        if (!tty_) {
            if (caption != caption_)
                std::fprintf(stderr, "%s\n", caption.c_str());
            caption_ = caption;
            return;
        }
        caption_ = caption;
        const int width = 30;
        // Rounds to the nearest cell. For example, 0.5 fills 15 of 30 cells and shows 50%; 0.016
        // fills 0 cells (0.48 + 0.5 truncates to 0) and shows 2%.
        const int filled = static_cast<int>(fraction_ * width + 0.5f);
        std::string bar(static_cast<size_t>(filled), '#');
        bar.append(static_cast<size_t>(width - filled), '.');
        // \r returns to the line start, and the caption is padded or cut to 40 columns, so each
        // redraw covers the previous one completely.
        std::fprintf(stderr, "\r%-40.40s [%s] %3d%%", caption_.c_str(), bar.c_str(), static_cast<int>(fraction_ * 100 + 0.5f));
        std::fflush(stderr);
        drawn_ = true;
    }
    void Finish()
    {
        if (drawn_)
            std::fprintf(stderr, "\n");
        drawn_ = false;
    }

private:
    bool tty_;
    bool drawn_ = false;
    float fraction_ = 0.0f;
    std::string caption_;
};

// Keeps the low 8 bits as the process status. For example, 1 stays 1 and -1 becomes 255.
int ExitCode(prResult result) { return static_cast<int>(static_cast<uint32_t>(result) & 0xFF); }

int Fail(const std::string& what, prResult result)
{
    std::fprintf(stderr, "exporthost: %s answered %d\n", what.c_str(), static_cast<int>(result));
    return ExitCode(result);
}

// Files take precedence. Otherwise the sample sequence uses the default Timeline, or the --source
// spec when one is given.
std::unique_ptr<Source> MakeSource(const Options& o)
{
    if (!o.video.empty() || !o.audio.empty())
        return std::make_unique<FileSource>(o.video, o.audio);
    Timeline t;
    if (!o.source.empty())
        t = ParseTimeline(o.source);
    return std::make_unique<SampleSource>(t);
}

// The source and the scripted answers are installed before the session opens. Sets are applied
// before presses, and all of these run before the command, so every command sees the same state.
int Run(const Options& o)
{
    Host host;
    // Lets OnInterrupt reach this host. The handler that calls it is installed only around the
    // Export call below.
    g_host = &host;
    host.SetSource(MakeSource(o));
    host.Script().audioAnswers = o.audioAnswers;
    host.Script().loopEnd = o.loopEnd;
    Plugin plugin(o.plugin);
    Session session(host, plugin);
    if (const prResult r = session.Open(o.preset); r != exResult_Success)
        return Fail("opening the exporter", r);
    // The first failed validation ends the run with its result. An invalid_argument from SetValue
    // is reported as a usage error instead.
    for (const auto& [id, value] : o.sets) {
        try {
            if (const prResult r = session.SetValue(id, value); r != exResult_Success)
                return Fail("validating " + id, r);
        } catch (const std::invalid_argument& e) {
            std::fprintf(stderr, "exporthost: %s\n", e.what());
            return kUsageError;
        }
    }
    // Button results are only reported; the run goes on.
    for (const std::string& id : o.presses)
        if (const prResult r = session.PressButton(id); r != exResult_Success)
            std::printf("button %s answered %d\n", id.c_str(), static_cast<int>(r));

    if (o.command == "panel") {
        std::fputs(PrintPanel(host.Params(), 0, kTicksPerSecond).c_str(), stdout);
        return 0;
    }
    if (o.command == "summary") {
        SummaryText s;
        // The texts are printed even when the result is a failure, and that result becomes the
        // exit status.
        const prResult r = session.GetSummary(s, o.exportVideo, o.exportAudio);
        std::printf("%s\n%s\n%s\n", s.video.c_str(), s.audio.c_str(), s.bitrate.c_str());
        return ExitCode(r);
    }
    if (o.command == "output-settings") {
        exQueryOutputSettingsRec rec{};
        const prResult r = session.QueryOutputSettings(rec, o.exportVideo, o.exportAudio);
        // Avoids dividing by zero when no frame rate is reported. For example, 8475667200 ticks
        // per frame gives 254016000000 / 8475667200 = 29.970 fps.
        const double fps = rec.outVideoFrameRate > 0
                               ? static_cast<double>(kTicksPerSecond) / static_cast<double>(rec.outVideoFrameRate)
                               : 0.0;
        std::printf("video: %dx%d, %lld ticks per frame (%.3f fps), pixel aspect %d/%d, field type %d\n",
                    rec.outVideoWidth, rec.outVideoHeight, static_cast<long long>(rec.outVideoFrameRate), fps,
                    rec.outVideoAspectNum, rec.outVideoAspectDen, rec.outVideoFieldType);
        std::printf("audio: %.0f Hz, sample type %d, channel type %d\n", rec.outAudioSampleRate,
                    rec.outAudioSampleType, rec.outAudioChannelType);
        std::printf("bitrate: %u kbit/s\n", rec.outBitratePerSecond);
        return ExitCode(r);
    }
    if (o.command == "save-preset") {
        host.Params().SavePreset(o.output);
        std::printf("preset saved to %s\n", o.output.c_str());
        return 0;
    }
    if (o.command == "export") {
        ProgressBar bar;
        // The observer holds the bar by reference, so it is removed again below before the bar
        // goes out of scope.
        host.SetProgressObserver([&bar](const std::string& caption, float f) { bar.Show(caption, f); });
        ExportRequest request;
        request.outputPath = o.output;
        request.exportVideo = o.exportVideo;
        request.exportAudio = o.exportAudio;
        prResult r = exResult_Success;
        {
            // SIGINT is routed to OnInterrupt only for the Export call. The handler's destructor
            // restores default Ctrl-C handling before the results are printed.
            const InterruptHandler interrupt(OnInterrupt);
            r = session.Export(request);
        }
        // Ends the bar's line first, so the status messages below do not overwrite it.
        bar.Finish();
        host.SetProgressObserver(nullptr);
        if (host.CancelRequested())
            std::fprintf(stderr, "exporthost: cancelled by the user\n");
        std::fprintf(stderr, "exporthost: export of %s answered %d\n", session.LastOutputPath().c_str(),
                     static_cast<int>(r));
        return ExitCode(r);
    }
    // An unknown command is detected only after the exporter was opened and the values applied.
    throw std::invalid_argument("unknown command " + o.command);
}

}  // namespace

// Option errors and invalid_argument from a run print the message with the usage text. Other
// exceptions print only the message. Both cases return kUsageError.
int exporthost::RunCommandLine(int argc, char** argv)
{
    Options options;
    try {
        options = ParseOptions(argc, argv);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "exporthost: %s\n%s", e.what(), kUsage);
        return kUsageError;
    }
    try {
        return Run(options);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "exporthost: %s\n%s", e.what(), kUsage);
        return kUsageError;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "exporthost: %s\n", e.what());
        return kUsageError;
    }
}
