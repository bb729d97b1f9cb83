/*
 * Tests the script that answers ui dialogs. An answer has a one-line text form that Answer::Parse
 * reads and ToLine prints back. Answers come from the in-process queue or from the file named by
 * GLARVEX_UI_SCRIPT, one per dialog, in order; the file named by GLARVEX_UI_RECORD keeps what each
 * dialog showed, read back with ReadRecordFile. An answer that fits no button throws logic_error,
 * and an empty queue takes the default button or cancels an open dialog. Headless with no script,
 * RunDialog prints the question to stderr and picks the cancel button.
 */
#include "ui/Dialog.h"
#include "ui/Script.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;
using ui::script::Answer;

namespace {

// Ok answers Return, Support Escape, and a third button the letter "r".
ui::DialogRequest ThreeButtons()
{
    // The tab and the Escape character in the text check that both records keep control characters
    // as they were.
    ui::DialogRequest request;
    request.title = "Title";
    request.message = "Headline";
    request.informative = "Body\n\twith a tab and \033 escape";
    // Default button 0 (Return), cancel 1 (Escape), and "r" reaches the third.
    request.buttons = {{"Ok", ui::kKeyReturn}, {"Support", ui::kKeyEscape}, {"Other", "r"}};
    return request;
}

// Reads the whole file; a missing file gives an empty string.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Members are destroyed in reverse order, the script before the environment.
class ScriptedDialog : public testing::Test {
protected:
    void SetUp() override { env.Headless(); }
    ScopedEnvironment env;
    ui::script::ScopedScript script;
};

} // namespace

TEST(AnswerLines, ParseAndPrint)
{
    struct Case {
        const char* line;
        Answer::Kind kind;
        std::string text;
        int index;
    };
    // Named keys become their characters: "key:Return" parses to "\r" and prints back as
    // "key:Return".
    const Case cases[] = {
        {"key:Return", Answer::Kind::Key, "\r", 0},
        {"key:Escape", Answer::Kind::Key, "\033", 0},
        {"key:r", Answer::Kind::Key, "r", 0},
        {"button:Support", Answer::Kind::Button, "Support", 0},
        {"button:this user only", Answer::Kind::Button, "this user only", 0},
        {"index:2", Answer::Kind::Index, "", 2},
        {"path:/tmp/a b.rtf", Answer::Kind::Path, "/tmp/a b.rtf", 0},
        {"cancel", Answer::Kind::Cancel, "", 0},
    };
    for (const Case& c : cases) {
        auto answer = Answer::Parse(c.line);
        ASSERT_TRUE(answer) << c.line;
        EXPECT_EQ(answer->kind, c.kind) << c.line;
        EXPECT_EQ(answer->text, c.text) << c.line;
        EXPECT_EQ(answer->index, c.index) << c.line;
        EXPECT_EQ(answer->ToLine(), c.line);
    }
    // A key is one character or a name, so "key:ab" fails. Trailing junk after an index fails,
    // "cancelled" and "closed" are not taken as their shorter words, and "path" and "drag:" lack
    // what follows the colon.
    for (const char* bad : {"", "Return", "key:", "key:ab", "index:", "index:1x", "index:x", "cancelled", "path",
                            "drag:", "closed"})
        EXPECT_FALSE(Answer::Parse(bad)) << bad;
}

TEST(AnswerLines, DragsAndClosing)
{
    struct Case {
        const char* line;
        Answer::Kind kind;
        std::vector<std::string> paths;
    };
    // Paths in a drag are split at tabs only, so "/a b/one" keeps its space.
    const Case cases[] = {
        {"drag:/tmp/Clip/Hatchway.app", Answer::Kind::Drag, {"/tmp/Clip/Hatchway.app"}},
        {"drag:/a b/one\t/two", Answer::Kind::Drag, {"/a b/one", "/two"}},
        {"close", Answer::Kind::Close, {}},
    };
    for (const Case& c : cases) {
        auto answer = Answer::Parse(c.line);
        ASSERT_TRUE(answer) << c.line;
        EXPECT_EQ(answer->kind, c.kind) << c.line;
        EXPECT_EQ(answer->paths, c.paths) << c.line;
        EXPECT_EQ(answer->ToLine(), c.line);
    }
}

TEST_F(ScriptedDialog, AnswersPickTheirButton)
{
    struct Case {
        Answer answer;
        int chosen;
    };
    // All six are queued before any dialog runs, and each RunDialog takes the next one: e.g.
    // Key("r") reaches "Other", 2.
    const Case cases[] = {
        {Answer::Key(ui::kKeyReturn), 0}, {Answer::Key(ui::kKeyEscape), 1}, {Answer::Key("r"), 2},
        {Answer::Button("Support"), 1},   {Answer::Index(2), 2},           {Answer::Index(0), 0},
    };
    for (const Case& c : cases)
        ui::script::Queue(c.answer);
    for (const Case& c : cases)
        EXPECT_EQ(ui::RunDialog(ThreeButtons()), c.chosen) << c.answer.ToLine();

    const auto shown = ui::script::ShownSoFar();
    ASSERT_EQ(shown.size(), std::size(cases));
    EXPECT_EQ(shown[0].title, "Title");
    EXPECT_EQ(shown[0].message, "Headline");
    EXPECT_EQ(shown[0].informative, "Body\n\twith a tab and \033 escape");
    ASSERT_EQ(shown[0].buttons.size(), 3u);
    EXPECT_EQ(shown[0].buttons[1].title, "Support");
    EXPECT_EQ(shown[0].defaultButton, 0);
    EXPECT_EQ(shown[0].cancelButton, 1);
    // The second dialog was answered by Escape, so it records index 1.
    EXPECT_EQ(shown[1].answerIndex, 1);
}

TEST_F(ScriptedDialog, AnswersThatDoNotFitAreErrors)
{
    // Each answer fits no button of ThreeButtons: no button has "x" or is named "Nope", index 3
    // and -1 are out of range, and Path and Cancel are meant for open panels.
    for (const Answer& bad : {Answer::Key("x"), Answer::Button("Nope"), Answer::Index(3), Answer::Index(-1),
                              Answer::Path("/tmp/x"), Answer::Cancel()}) {
        ui::script::Queue(bad);
        EXPECT_THROW(ui::RunDialog(ThreeButtons()), std::logic_error) << bad.ToLine();
    }
    ui::DialogRequest none;
    // A request with no buttons is refused as invalid_argument.
    EXPECT_THROW(ui::RunDialog(none), std::invalid_argument);
    ui::script::Queue(Answer::Button("Ok"));
    // A Button answer does not fit an open panel.
    EXPECT_THROW(ui::RunOpenFile({}), std::logic_error);
}

// Nothing is queued, so each run takes its default.
TEST_F(ScriptedDialog, AnExhaustedScriptTakesTheDefaultButton)
{
    ui::DialogRequest request = ThreeButtons();
    std::swap(request.buttons[0], request.buttons[2]);  // the Return button is now the third
    // After the swap, Return sits on the third button, so the default is 2.
    EXPECT_EQ(ui::RunDialog(request), 2);
    request.buttons[2].keyEquivalent.clear();           // no default at all
    // With no Return key anywhere, the choice falls back to the first button.
    EXPECT_EQ(ui::RunDialog(request), 0);
    EXPECT_FALSE(ui::RunOpenFile({}));                   // an open dialog is cancelled
}

TEST_F(ScriptedDialog, OpenDialogAnswers)
{
    ui::script::Queue(Answer::Path("/tmp/licence.rtf"));
    ui::script::Queue(Answer::Cancel());
    ui::OpenFileRequest request;
    request.allowedFileTypes = {"rtf"};
    // A Path answer returns a list of that one path; a Cancel answer returns nothing.
    auto chosen = ui::RunOpenFile(request);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, std::vector<std::string>{"/tmp/licence.rtf"});
    EXPECT_FALSE(ui::RunOpenFile(request));
    const auto shown = ui::script::ShownSoFar();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[0].isOpenPanel);
    EXPECT_EQ(shown[0].allowedFileTypes, std::vector<std::string>{"rtf"});
    EXPECT_EQ(shown[0].answerPath, "/tmp/licence.rtf");
    // A cancelled panel records an empty answerPath.
    EXPECT_FALSE(shown[1].answerPath);
}

// The answer file is the queue that crosses module and process boundaries:
// each dialog takes its first line and leaves the rest; the record file reads
// back exactly what was shown.
TEST(AnswerFile, QueueAndRecordRoundTrip)
{
    ScopedEnvironment env;
    env.Headless();
    const ScratchDir scratch("ui_answer_file");
    const fs::path dir = scratch.path();
    const fs::path answers = dir / "answers";
    const fs::path record = dir / "record";
    // The blank second line is dropped along with the first answer. The path keeps its tab, since
    // only drags split at tabs.
    std::ofstream(answers) << "key:Escape\n\nbutton:Ok\npath:/tmp/with\ttab.bmp\n";
    env.Set("GLARVEX_UI_SCRIPT", answers.string());
    env.Set("GLARVEX_UI_RECORD", record.string());

    EXPECT_EQ(ui::RunDialog(ThreeButtons()), 1);
    // The rewritten file shows exactly what is left for later dialogs.
    EXPECT_EQ(ReadFile(answers), "button:Ok\npath:/tmp/with\ttab.bmp\n");
    EXPECT_EQ(ui::RunDialog(ThreeButtons()), 0);
    ui::OpenFileRequest open;
    open.title = "Pick";
    open.allowedFileTypes = {"bmp", "dib"};
    auto chosen = ui::RunOpenFile(open);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->front(), "/tmp/with\ttab.bmp");
    // All three answers are used up, so the file is empty.
    EXPECT_EQ(ReadFile(answers), "");
    // Empty file: defaults from now on, as without a person.
    EXPECT_EQ(ui::RunDialog(ThreeButtons()), 0);

    // Four dialogs ran, so four records, with Return and Escape stored as their characters.
    const auto shown = ui::script::ReadRecordFile(record.string());
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].informative, "Body\n\twith a tab and \033 escape");
    EXPECT_EQ(shown[0].message, "Headline");
    ASSERT_EQ(shown[0].buttons.size(), 3u);
    EXPECT_EQ(shown[0].buttons[0].keyEquivalent, "\r");
    EXPECT_EQ(shown[0].buttons[1].keyEquivalent, "\033");
    EXPECT_EQ(shown[0].buttons[2].title, "Other");
    EXPECT_EQ(shown[0].defaultButton, 0);
    EXPECT_EQ(shown[0].cancelButton, 1);
    EXPECT_EQ(shown[0].answerIndex, 1);
    EXPECT_EQ(shown[1].answerIndex, 0);
    EXPECT_TRUE(shown[2].isOpenPanel);
    EXPECT_EQ(shown[2].title, "Pick");
    EXPECT_EQ(shown[2].allowedFileTypes, (std::vector<std::string>{"bmp", "dib"}));
    EXPECT_EQ(shown[2].answerPath, "/tmp/with\ttab.bmp");
    EXPECT_EQ(shown[3].answerIndex, 0);
}

// A line that does not parse stops the dialog with logic_error.
TEST(AnswerFile, AnUnreadableLineIsAnError)
{
    ScopedEnvironment env;
    env.Headless();
    const ScratchDir scratch("ui_bad_answers");
    const fs::path answers = scratch / "answers";
    std::ofstream(answers) << "press ok\n";
    env.Set("GLARVEX_UI_SCRIPT", answers.string());
    EXPECT_THROW(ui::RunDialog(ThreeButtons()), std::logic_error);
}

// Nobody can answer a question without a display: a choice is answered with
// its cancel button (Escape, else the last), never with a destructive
// default; a lone button is taken as it is.
TEST(NoDisplay, PrintsTheAlertAndAnswersAChoiceWithItsCancelButton)
{
    ScopedEnvironment env;
    env.Headless();
    struct Case {
        std::vector<ui::DialogButton> buttons;
        int chosen;
        const char* printed;
    };
    // The cancel is the Escape button, else the last one: "Replace" and "Cancel" give 1, and
    // "Stop" then "Go" gives "Go" even though it holds Return. A lone button is printed under
    // "[buttons]", with no cancel note.
    const Case cases[] = {
        {{{"Replace", ui::kKeyReturn}, {"Cancel", ""}}, 1,
         "\"Replace\" \"Cancel\" -> \"Cancel\" (no display to ask: cancelled)\n"},
        {{{"Cancel", ui::kKeyEscape}, {"Replace", ui::kKeyReturn}}, 0,
         "\"Cancel\" \"Replace\" -> \"Cancel\" (no display to ask: cancelled)\n"},
        {{{"Go", ui::kKeyReturn}, {"Back", ui::kKeyEscape}, {"Other", "r"}}, 1,
         "\"Go\" \"Back\" \"Other\" -> \"Back\" (no display to ask: cancelled)\n"},
        {{{"Stop", ""}, {"Go", ui::kKeyReturn}}, 1, "\"Stop\" \"Go\" -> \"Go\" (no display to ask: cancelled)\n"},
        {{{"Ok", ui::kKeyReturn}}, 0, "[buttons] \"Ok\" -> \"Ok\"\n"},
        {{{"Ok", ""}}, 0, "[buttons] \"Ok\" -> \"Ok\"\n"},
    };
    for (const Case& c : cases) {
        ui::DialogRequest request = ThreeButtons();
        request.buttons = c.buttons;
        testing::internal::CaptureStderr();
        const int chosen = ui::RunDialog(request);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(chosen, c.chosen) << c.printed;
        // The printed question also carries the message and the informative text.
        EXPECT_NE(printed.find("Headline"), std::string::npos);
        EXPECT_NE(printed.find("Body\n\twith a tab"), std::string::npos);
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    }

    testing::internal::CaptureStderr();
    EXPECT_FALSE(ui::RunOpenFile({}));
    // Ends the capture begun above; its text is not checked.
    testing::internal::GetCapturedStderr();
}

// A display that is named but not there cannot ask either, and says which it
// was, so a person looking at the output is not told there was no display.
TEST(NoDisplay, ADisplayThatCannotBeOpenedIsNamedAsSuch)
{
    ScopedEnvironment env;
    env.Headless();
    // A display that is named but cannot be opened: the choice still goes to Cancel, and the note
    // names the failed open rather than a missing display.
    env.Set("DISPLAY", ":65000");
    ui::DialogRequest request = ThreeButtons();
    request.buttons = {{"Replace", ui::kKeyReturn}, {"Cancel", ui::kKeyEscape}};
    testing::internal::CaptureStderr();
    EXPECT_EQ(ui::RunDialog(request), 1);
    EXPECT_FALSE(ui::RunOpenFile({}));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("-> \"Cancel\" (the display could not be opened: cancelled)\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("[open panel] the display could not be opened: cancelled\n"), std::string::npos) << printed;
}
