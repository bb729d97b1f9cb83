#pragma once

// A person at a real modal dialog of the test's own process (under Xvfb in
// the test run): a helper thread waits for the window, reads back what it
// shows from its widget tree, takes its picture and presses a key through the
// X server, while the main thread runs the dialog. The test then judges the
// window by what it showed: its title, texts and buttons word for word, and a
// picture that is not one flat colour.

#include "Picture.h"
#include "ShownWidgets.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace testtools {

// The share of a dialog's picture that its words and buttons cover is a few
// percent; a window that shows nothing has none.
inline constexpr double kDialogInk = 0.005;

struct SeenDialog {
    std::optional<ShownWindow> shown;  // nothing when its tree could not be read
    double ink = -1;                   // InkShare of its picture; -1 when none
};

// The first visible window titled `title`; "" when none came within a minute
// (the first window of a process on a busy machine takes a few seconds).
inline std::string WaitForDialogWindow(const std::string& title)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        std::string id =
            Shell("xdotool search --onlyvisible --name " + Quote("^" + title + "$") + " 2>/dev/null | head -n1").output;
        while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
            id.pop_back();
        if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos)
            return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

// Waits for the dialog titled `title`, reads it, saves its picture to
// `screenshot` and presses `key` in it.
inline std::future<SeenDialog> AnswerWhenShown(std::string title, std::string key, std::string screenshot)
{
    return std::async(std::launch::async, [=] {
        const std::string id = WaitForDialogWindow(title);
        if (id.empty()) {
            std::fprintf(stderr, "no window titled \"%s\" appeared\n", title.c_str());
            std::abort();  // the dialog would wait forever
        }
        SeenDialog seen;
        if (auto windows = ReadShownWindowsFromMainLoop()) {
            if (const ShownWindow* window = FindWindow(*windows, std::stoul(id)))
                seen.shown = *window;
        }
        // The first window of a process takes a while to paint: take the
        // picture again until it shows something, or give up after a while.
        for (int tries = 0; tries < 50 && seen.ink < kDialogInk; ++tries) {
            if (tries > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            Shell("import -window " + id + " " + Quote(screenshot));
            seen.ink = InkShareOf(screenshot);
        }
        Shell("xdotool windowfocus --sync " + id + " key --clearmodifiers " + key);
        return seen;
    });
}

// The dialog showed exactly these texts and buttons (in the order they stand
// on screen), under this title, and its picture shows something.
inline void ExpectShown(const SeenDialog& seen, const ShownWindow& expected)
{
    ASSERT_TRUE(seen.shown) << "the window of \"" << expected.title << "\" could not be read";
    EXPECT_EQ(seen.shown->title, expected.title);
    EXPECT_EQ(seen.shown->texts, expected.texts);
    EXPECT_EQ(seen.shown->buttons, expected.buttons);
    EXPECT_EQ(seen.shown->defaultButton, expected.defaultButton);
    EXPECT_GE(seen.ink, kDialogInk) << "the window of \"" << expected.title << "\" shows nothing";
}

} // namespace testtools
