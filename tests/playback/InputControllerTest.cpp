/*
 * Checks that InputController and PreviewInputController decide from one poll of SDL's event queue
 * whether the screen saver ends, and that each ShouldQuit call drains every pending event. The Run
 * mode controller ends on a quit request, a key or button press, the wheel, touch and gesture
 * events, or a seventh mouse motion counted across its polls. Volume keys, key and button
 * releases, and window and joystick events leave it running. The Preview controller ends only on a
 * quit request.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "InputController.h"

namespace {

using pndw_videoplayer::InputController;
using pndw_videoplayer::PreviewInputController;

SDL_Event Key(Uint32 type, SDL_Keycode key) {
    SDL_Event event{};
    event.type = type;
    event.key.keysym.sym = key;
    return event;
}
SDL_Event Plain(Uint32 type) {
    SDL_Event event{};
    event.type = type;
    return event;
}
const SDL_Event kMotion = Plain(SDL_MOUSEMOTION);

class Input : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError(); }
    static void TearDownTestSuite() { SDL_Quit(); }
    // Flushing here keeps events left by a failed case from being read by the next test's first
    // poll.
    void SetUp() override { SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT); }

    static void Push(const std::vector<SDL_Event>& events) {
        for (SDL_Event event : events) ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
    // With a null array and SDL_PEEKEVENT, SDL_PeepEvents counts the queued events without
    // removing them.
    static int Pending() { return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT); }
};

// Each row: the events of one poll; whether the Run mode and the Preview mode
// controller end the screen saver.
struct PollCase {
    const char* name;
    std::vector<SDL_Event> events;
    bool runQuits, previewQuits;
};

TEST_F(Input, OnePollOfEvents) {
    const PollCase cases[] = {
        {"nothing pending", {}, false, false},
        {"quit request", {Plain(SDL_QUIT)}, true, true},
        {"any key", {Key(SDL_KEYDOWN, SDLK_a)}, true, false},
        {"escape", {Key(SDL_KEYDOWN, SDLK_ESCAPE)}, true, false},
        {"volume up", {Key(SDL_KEYDOWN, SDLK_VOLUMEUP)}, false, false},
        {"volume down", {Key(SDL_KEYDOWN, SDLK_VOLUMEDOWN)}, false, false},
        {"key released", {Key(SDL_KEYUP, SDLK_a)}, false, false},
        {"button pressed", {Plain(SDL_MOUSEBUTTONDOWN)}, true, false},
        {"button released", {Plain(SDL_MOUSEBUTTONUP)}, false, false},
        {"wheel", {Plain(SDL_MOUSEWHEEL)}, true, false},
        {"finger down", {Plain(SDL_FINGERDOWN)}, true, false},
        {"finger up", {Plain(SDL_FINGERUP)}, true, false},
        {"finger motion", {Plain(SDL_FINGERMOTION)}, true, false},
        {"dollar gesture", {Plain(SDL_DOLLARGESTURE)}, true, false},
        {"dollar record", {Plain(SDL_DOLLARRECORD)}, true, false},
        {"multi gesture", {Plain(SDL_MULTIGESTURE)}, true, false},
        {"window event", {Plain(SDL_WINDOWEVENT)}, false, false},
        {"joystick button", {Plain(SDL_JOYBUTTONDOWN)}, false, false},
        {"six motions", std::vector<SDL_Event>(6, kMotion), false, false},
        {"seven motions", std::vector<SDL_Event>(7, kMotion), true, false},
        {"quit among others", {Plain(SDL_KEYUP), Plain(SDL_QUIT), Plain(SDL_KEYUP), kMotion}, true, true},
    };
    // The same events are pushed twice, once for each controller, because the first ShouldQuit
    // consumes them. The Pending check after each call shows that even a poll that decides to quit
    // early, as in "quit among others", reads to the end of the queue.
    for (const PollCase& c : cases) {
        SCOPED_TRACE(c.name);
        InputController run;
        Push(c.events);
        EXPECT_EQ(run.ShouldQuit(), c.runQuits);
        EXPECT_EQ(Pending(), 0) << "every event is drained";
        PreviewInputController preview;
        Push(c.events);
        EXPECT_EQ(preview.ShouldQuit(), c.previewQuits);
        EXPECT_EQ(Pending(), 0);
    }
}

TEST_F(Input, MotionsCountOverTheWholeCycle) {
    InputController run;
    // Each poll carries one motion plus events that never end Run mode, so the count reaches 6
    // over six polls without quitting. The empty poll between them returns false without resetting
    // the count, and the seventh motion, alone in its poll, ends the cycle.
    for (int motion = 1; motion <= 6; ++motion) {
        Push({kMotion, Key(SDL_KEYDOWN, SDLK_VOLUMEUP), Plain(SDL_MOUSEBUTTONUP)});
        EXPECT_FALSE(run.ShouldQuit()) << motion;
        EXPECT_FALSE(run.ShouldQuit()) << "no events, no answer";
    }
    Push({kMotion});
    EXPECT_TRUE(run.ShouldQuit());
    // A new cycle's controller counts from 0 again.
    InputController next;
    Push(std::vector<SDL_Event>(6, kMotion));
    EXPECT_FALSE(next.ShouldQuit());
}

} // namespace
