/*
 * Keeps the in-process script: a queue of answers, plus a list of every dialog, open dialog and
 * window shown, all behind one mutex. Answers have a one-line text form read by Parse and written
 * by ToLine. That form is also used by the answer file named in GLARVEX_UI_SCRIPT, which
 * TakeFromFile consumes one line per dialog. AppendRecord writes each shown item to the record
 * file in a keyword-per-line format that ReadRecordFile parses back. The ui::detail functions at
 * the end take the next answer, with the in-process queue first when Begin has been called, match
 * it against a request, and record the result. Answers queued before Begin are discarded by Begin.
 */
#include "ui/Script.h"

#include "ui/ScriptState.h"

#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace ui::script {
namespace {

// Guards the in-process script; dialogs already run one at a time, but tests
// may queue answers from another thread.
struct State {
    std::mutex mutex;
    // Decides where answers come from: the queue while true, the answer file otherwise.
    bool active = false;
    std::deque<Answer> queue;
    // Filled on every record, scripted or not. Only Begin clears it, so tests can still read it
    // after End.
    std::vector<Shown> shown;
};

State& GlobalState()
{
    static State state;
    return state;
}

const char* EnvPath(const char* name)
{
    const char* value = std::getenv(name);
    // A variable that is unset or set to an empty string counts as absent.
    return (value && *value) ? value : nullptr;
}

// Return and Escape are written by name, so that answer and record lines contain no control
// characters.
std::string KeyName(const std::string& key)
{
    if (key == kKeyReturn)
        return "Return";
    if (key == kKeyEscape)
        return "Escape";
    return key;
}

// Backslash is escaped first so the output is unambiguous. Escaping tab and newline keeps one
// field per line and leaves tab free as the separator between button fields and dragged paths. For
// example, a tab inside a title is written as backslash followed by t.
std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\033': out += "\\e"; break;
        default: out += c;
        }
    }
    return out;
}

const char* StyleName(DialogStyle style)
{
    switch (style) {
    case DialogStyle::Informational: return "informational";
    case DialogStyle::Critical: return "critical";
    case DialogStyle::Warning: break;
    }
    return "warning";
}

// Any unknown name gives Warning, the same fallback StyleName uses.
DialogStyle StyleNamed(const std::string& name)
{
    if (name == "informational")
        return DialogStyle::Informational;
    if (name == "critical")
        return DialogStyle::Critical;
    return DialogStyle::Warning;
}

// Always returns at least one part. "a<tab><tab>b" gives "a", "", "b", and an empty string gives
// one empty part.
std::vector<std::string> SplitAtTabs(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t tab = text.find('\t', start);
        parts.push_back(text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return parts;
        start = tab + 1;
    }
}

// Reverses Escape. An unknown escape yields the character itself, so "x\q" gives "xq". A lone
// backslash at the very end is kept as is.
std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (text[++i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'e': out += '\033'; break;
        default: out += text[i];
        }
    }
    return out;
}

void AppendRecord(const Shown& shown)
{
    State& state = GlobalState();
    {
        // Only the in-memory list is changed under the lock; the file is written after the lock is
        // released.
        std::lock_guard lock(state.mutex);
        state.shown.push_back(shown);
    }
    const char* path = EnvPath("GLARVEX_UI_RECORD");
    if (!path)
        return;
    // The file is opened in append mode for each record, so several processes sharing it add
    // records one after another.
    std::ofstream out(path, std::ios::app);
    // A window record is checked first, then an open dialog; anything else is an alert.
    out << (shown.isWindow ? "window" : shown.isOpenPanel ? "open" : "dialog") << "\n";
    out << "title " << Escape(shown.title) << "\n";
    if (shown.isWindow) {
        out << "text " << Escape(shown.text) << "\n";
        if (shown.dragged) {
            out << "answer drag ";
            for (size_t i = 0; i < shown.dragged->size(); ++i)
                out << (i ? "\t" : "") << Escape((*shown.dragged)[i]);
            out << "\n";
        } else {
            out << "answer close\n";
        }
    } else if (shown.isOpenPanel) {
        out << "types";
        for (const auto& type : shown.allowedFileTypes)
            out << " " << Escape(type);
        out << "\n";
        // Only one path is written; a missing path is written as the word cancel.
        out << "answer " << (shown.answerPath ? Escape(*shown.answerPath) : "cancel") << "\n";
    } else {
        out << "message " << Escape(shown.message) << "\n";
        out << "informative " << Escape(shown.informative) << "\n";
        out << "style " << StyleName(shown.style) << "\n";
        for (const auto& button : shown.buttons)
            out << "button " << Escape(button.title) << "\t" << Escape(button.keyEquivalent) << "\n";
        // The default and cancel indices are -1 when the dialog has no such button.
        out << "default " << shown.defaultButton << "\n";
        out << "cancel " << shown.cancelButton << "\n";
        out << "answer " << shown.answerIndex << "\n";
    }
    out << "end\n";
}

// Takes the first answer line of the answer file and writes the rest back, so
// that every module and process sharing the file sees one queue.
std::optional<Answer> TakeFromFile(const char* path)
{
    std::ifstream in(path);
    // A missing answer file gives nullopt, the same result as an empty queue.
    if (!in)
        return std::nullopt;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    in.close();

    std::optional<Answer> taken;
    size_t next = 0;
    // Blank lines are skipped, and the loop stops at the first non-blank line. An unreadable line
    // throws before the file is rewritten, so the file stays as it was.
    while (next < lines.size() && !taken) {
        const std::string& line = lines[next++];
        if (line.empty())
            continue;
        taken = Answer::Parse(line);
        if (!taken)
            throw std::logic_error("ui script: cannot read answer line \"" + line + "\"");
    }
    // The file is rewritten with only the non-blank lines left after the one taken. For example, a
    // blank line, then button:OK, then index:1 returns Button("OK") and leaves only index:1 in the
    // file.
    std::ofstream out(path, std::ios::trunc);
    for (size_t i = next; i < lines.size(); ++i)
        if (!lines[i].empty())
            out << lines[i] << "\n";
    return taken;
}

} // namespace

// Each factory fills only the field its kind uses and leaves the others zero or empty.
Answer Answer::Key(std::string key) { return {Kind::Key, std::move(key), 0, {}}; }
Answer Answer::Button(std::string title) { return {Kind::Button, std::move(title), 0, {}}; }
Answer Answer::Index(int index) { return {Kind::Index, {}, index, {}}; }
Answer Answer::Path(std::string path) { return {Kind::Path, std::move(path), 0, {}}; }
Answer Answer::Cancel() { return {Kind::Cancel, {}, 0, {}}; }
Answer Answer::Drag(std::vector<std::string> paths) { return {Kind::Drag, {}, 0, std::move(paths)}; }
Answer Answer::Close() { return {Kind::Close, {}, 0, {}}; }

// cancel and close must match the whole line; every other kind is picked by its prefix. button:
// and path: take the rest verbatim, even when it is empty. drag: needs at least one character
// after the prefix. key: accepts Return, Escape or exactly one character, so key:ab is rejected.
// Unknown lines give nullopt.
std::optional<Answer> Answer::Parse(const std::string& line)
{
    auto rest = [&](size_t prefix) { return line.substr(prefix); };
    if (line == "cancel")
        return Cancel();
    if (line == "close")
        return Close();
    if (line.rfind("drag:", 0) == 0) {
        if (rest(5).empty())
            return std::nullopt;
        return Drag(SplitAtTabs(rest(5)));
    }
    if (line.rfind("key:", 0) == 0) {
        std::string key = rest(4);
        if (key == "Return")
            return Key(kKeyReturn);
        if (key == "Escape")
            return Key(kKeyEscape);
        if (key.size() == 1)
            return Key(key);
        return std::nullopt;
    }
    if (line.rfind("button:", 0) == 0)
        return Button(rest(7));
    if (line.rfind("path:", 0) == 0)
        return Path(rest(5));
    if (line.rfind("index:", 0) == 0) {
        try {
            size_t used = 0;
            // stoi throws on text that is not a number or is out of range; that is caught and
            // gives nullopt.
            int index = std::stoi(rest(6), &used);
            // The whole rest must be the number: index:2 gives 2, but index:2x is rejected because
            // stoi stopped early.
            if (used == rest(6).size())
                return Index(index);
        } catch (const std::exception&) {
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Writes the same line form Parse reads; dragged paths are joined with tabs, the separator Parse
// splits on.
std::string Answer::ToLine() const
{
    switch (kind) {
    case Kind::Key: return "key:" + KeyName(text);
    case Kind::Button: return "button:" + text;
    case Kind::Index: return "index:" + std::to_string(index);
    case Kind::Path: return "path:" + text;
    case Kind::Cancel: return "cancel";
    case Kind::Close: return "close";
    case Kind::Drag: {
        std::string line = "drag:";
        for (size_t i = 0; i < paths.size(); ++i)
            line += (i ? "\t" : "") + paths[i];
        return line;
    }
    }
    // Reached only for a value outside the enum, since every kind returns inside the switch.
    return "cancel";
}

void Begin()
{
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    state.active = true;
    // Clears answers and the shown list, so each test starts with neither.
    state.queue.clear();
    state.shown.clear();
}

void End()
{
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    state.active = false;
    // The shown list is kept so it can be inspected after End.
    state.queue.clear();
}

bool Active()
{
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    return state.active;
}

void Queue(Answer answer)
{
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    state.queue.push_back(std::move(answer));
}

std::vector<Shown> ShownSoFar()
{
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    // Returns a copy, made under the lock.
    return state.shown;
}

// A missing file gives an empty result. Each line is classified by its leading keyword. Fields
// gather into current, which is pushed on end. A malformed number in default, cancel or an alert's
// answer makes stoi throw.
std::vector<Shown> ReadRecordFile(const std::string& path)
{
    std::ifstream in(path);
    std::vector<Shown> all;
    Shown current;
    auto value = [](const std::string& line, size_t prefix) {
        // Skips the keyword and the one space after it; "title Hello" with prefix 5 gives "Hello",
        // and a bare keyword gives "".
        return line.size() > prefix ? line.substr(prefix + 1) : std::string();
    };
    for (std::string line; std::getline(in, line);) {
        if (line == "dialog" || line == "open" || line == "window") {
            // Starting each record from a fresh Shown keeps fields from carrying over from the
            // previous record.
            current = Shown{};
            current.isOpenPanel = line == "open";
            current.isWindow = line == "window";
        } else if (line == "end") {
            all.push_back(current);
        } else if (line.rfind("title", 0) == 0) {
            current.title = Unescape(value(line, 5));
        } else if (line.rfind("message", 0) == 0) {
            current.message = Unescape(value(line, 7));
        } else if (line.rfind("informative", 0) == 0) {
            current.informative = Unescape(value(line, 11));
        } else if (line.rfind("style", 0) == 0) {
            current.style = StyleNamed(value(line, 5));
        } else if (line.rfind("text", 0) == 0) {
            current.text = Unescape(value(line, 4));
        } else if (line.rfind("button", 0) == 0) {
            std::string field = value(line, 6);
            size_t tab = field.find('\t');
            current.buttons.push_back({Unescape(field.substr(0, tab)),
                                       tab == std::string::npos ? "" : Unescape(field.substr(tab + 1))});
        } else if (line.rfind("default", 0) == 0) {
            current.defaultButton = std::stoi(value(line, 7));
        } else if (line.rfind("cancel", 0) == 0) {
            current.cancelButton = std::stoi(value(line, 6));
        } else if (line.rfind("types", 0) == 0) {
            std::istringstream types(value(line, 5));
            for (std::string type; types >> type;)
                current.allowedFileTypes.push_back(Unescape(type));
        } else if (line.rfind("answer", 0) == 0) {
            std::string answer = value(line, 6);
            if (current.isWindow) {
                // For a window, any answer other than "drag …" (in practice "close") leaves
                // dragged empty.
                if (answer.rfind("drag ", 0) == 0) {
                    std::vector<std::string> paths;
                    for (const auto& path : SplitAtTabs(answer.substr(5)))
                        paths.push_back(Unescape(path));
                    current.dragged = std::move(paths);
                } else {
                    current.dragged.reset();
                }
            } else if (current.isOpenPanel) {
                if (answer == "cancel")
                    current.answerPath.reset();
                else
                    current.answerPath = Unescape(answer);
            } else {
                current.answerIndex = std::stoi(answer);
            }
        }
    }
    return all;
}

} // namespace ui::script

namespace ui::detail {

using script::Answer;

bool Scripted()
{
    // True in either scripted mode, even when no answer is left.
    return script::Active() || script::EnvPath("GLARVEX_UI_SCRIPT") != nullptr;
}

std::optional<Answer> NextScriptedAnswer()
{
    auto& state = script::GlobalState();
    {
        std::lock_guard lock(state.mutex);
        // While the in-process script is active it takes precedence: an empty queue gives nullopt,
        // and the answer file is not consulted.
        if (state.active) {
            if (state.queue.empty())
                return std::nullopt;
            Answer answer = state.queue.front();
            state.queue.pop_front();
            return answer;
        }
    }
    // The lock is released before the file is read.
    if (const char* path = script::EnvPath("GLARVEX_UI_SCRIPT"))
        return script::TakeFromFile(path);
    return std::nullopt;
}

// Converts an answer into a button index. When titles or keys repeat, the first matching button
// wins. Any answer that does not fit throws logic_error.
int ResolveDialogAnswer(const DialogRequest& request, const Answer& answer)
{
    const auto& buttons = request.buttons;
    switch (answer.kind) {
    case Answer::Kind::Key:
        for (size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i].keyEquivalent == answer.text)
                return static_cast<int>(i);
        throw std::logic_error("ui script: no button answers the key " + script::KeyName(answer.text));
    case Answer::Kind::Button:
        for (size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i].title == answer.text)
                return static_cast<int>(i);
        throw std::logic_error("ui script: no button titled \"" + answer.text + "\"");
    case Answer::Kind::Index:
        if (answer.index < 0 || answer.index >= static_cast<int>(buttons.size()))
            throw std::logic_error("ui script: no button " + std::to_string(answer.index));
        return answer.index;
    case Answer::Kind::Path:
    case Answer::Kind::Cancel:
    case Answer::Kind::Drag:
    case Answer::Kind::Close:
        // These kinds answer an open dialog or a window, not an alert, so they fall through to the
        // throw.
        break;
    }
    throw std::logic_error("ui script: \"" + answer.ToLine() + "\" does not answer an alert");
}

std::optional<std::vector<std::string>> ResolveOpenAnswer(const Answer& answer)
{
    // A scripted path always yields a one-element list, whether or not multiple selection is
    // allowed.
    if (answer.kind == Answer::Kind::Path)
        return std::vector<std::string>{answer.text};
    if (answer.kind == Answer::Kind::Cancel)
        return std::nullopt;
    throw std::logic_error("ui script: \"" + answer.ToLine() + "\" does not answer an open dialog");
}

void RecordDialog(const DialogRequest& request, int chosen)
{
    script::Shown shown;
    shown.title = request.title;
    shown.message = request.message;
    shown.informative = request.informative;
    shown.style = request.style;
    shown.buttons = request.buttons;
    shown.defaultButton = DefaultButtonIndex(request);
    shown.cancelButton = CancelButtonIndex(request);
    shown.answerIndex = chosen;
    script::AppendRecord(shown);
}

void RecordOpenFile(const OpenFileRequest& request,
                    const std::optional<std::vector<std::string>>& chosen)
{
    script::Shown shown;
    shown.isOpenPanel = true;
    shown.title = request.title;
    shown.allowedFileTypes = request.allowedFileTypes;
    // Only the first chosen path is recorded; nullopt or an empty list is recorded as cancel.
    if (chosen && !chosen->empty())
        shown.answerPath = chosen->front();
    script::AppendRecord(shown);
}

void RecordWindow(const std::string& title, const std::string& text,
                  const std::optional<std::vector<std::string>>& dragged)
{
    script::Shown shown;
    shown.isWindow = true;
    shown.title = title;
    shown.text = text;
    // nullopt is recorded as a close, and a path list as a drag.
    shown.dragged = dragged;
    script::AppendRecord(shown);
}

} // namespace ui::detail
