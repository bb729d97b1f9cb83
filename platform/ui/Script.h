#pragma once

// Scripted dialogs for tests and for runs without a person.
//
// In-process: Begin() switches every dialog of this process to scripted mode;
// Queue() adds answers; Shown() reads back what was shown. End() leaves it.
//
// Across processes and modules: the environment variable GLARVEX_UI_SCRIPT
// names an answer file (one answer a line, taken from the top and removed as
// it is used); GLARVEX_UI_RECORD names a file to which every dialog is
// appended. An answer line is one of:
//   key:Return   key:Escape   key:<one character>   press the key
//   button:<title>                                 click the button with that title
//   index:<n>                                      click button n (0 = first)
//   path:<file>                                    confirm an open dialog with that file
//   cancel                                         cancel an open dialog
//   drag:<path>[\t<path>...]                      drag these files onto the window
//                                                 (they enter it, then are dropped)
//   close                                          close the window
// With an empty queue a dialog takes its default button and an open dialog is
// cancelled, as with no display at all.
//
// Record file: one block per dialog or window, fields escaped with \\ \n \t \r \e:
//   dialog | open | window
//   title <text>
//   message <text>            (dialog)
//   informative <text>        (dialog)
//   style warning | informational | critical   (dialog)
//   text <text>               (window)
//   button <title>\t<key>     (dialog, one line per button)
//   default <index>           (dialog)
//   cancel <index>            (dialog)
//   types <ext> <ext> ...     (open)
//   answer <index> | <path> | cancel                       (dialog, open)
//   answer drag <path>\t<path>... | answer close           (window; paths escaped)
//   end

#include "ui/Dialog.h"

#include <optional>
#include <string>
#include <vector>

namespace ui::script {

struct Answer {
    enum class Kind { Key, Button, Index, Path, Cancel, Drag, Close };
    Kind kind = Kind::Cancel;
    std::string text;  // key, title or path
    int index = 0;
    std::vector<std::string> paths;  // the files of a drag

    static Answer Key(std::string key);
    static Answer Button(std::string title);
    static Answer Index(int index);
    static Answer Path(std::string path);
    static Answer Cancel();
    static Answer Drag(std::vector<std::string> paths);
    static Answer Close();

    // Parses one answer-file line; nothing for an unknown form.
    static std::optional<Answer> Parse(const std::string& line);
    std::string ToLine() const;
};

// What one dialog or window showed and what it was answered.
struct Shown {
    bool isOpenPanel = false;
    bool isWindow = false;
    std::string title;
    std::string message;
    std::string informative;
    DialogStyle style = DialogStyle::Warning;  // dialog
    std::string text;                          // window
    std::vector<DialogButton> buttons;
    int defaultButton = -1;
    int cancelButton = -1;
    std::vector<std::string> allowedFileTypes;
    int answerIndex = -1;                    // dialog
    std::optional<std::string> answerPath;   // open panel; nothing = cancelled
    std::optional<std::vector<std::string>> dragged;  // window: the files dragged in; nothing = closed
};

void Begin();
void End();
bool Active();
void Queue(Answer answer);
std::vector<Shown> ShownSoFar();

// Parses a record file written through GLARVEX_UI_RECORD.
std::vector<Shown> ReadRecordFile(const std::string& path);

// Keeps a process scripted for one scope.
class ScopedScript {
public:
    ScopedScript() { Begin(); }
    ~ScopedScript() { End(); }
    ScopedScript(const ScopedScript&) = delete;
    ScopedScript& operator=(const ScopedScript&) = delete;
};

} // namespace ui::script
