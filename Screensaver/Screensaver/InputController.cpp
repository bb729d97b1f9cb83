/*
 * Reads SDL's event queue and decides whether the user has ended the run. The run-mode controller
 * quits on almost any input, and the preview controller quits only on a quit request.
 * QuitRequested peeks at the queue without taking events from it, and WaitForInput sleeps until
 * input arrives.
 */
#include "InputController.h"

#include <SDL.h>

namespace pndw_videoplayer {

bool InputController::ShouldQuit() {
    bool quit = false;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
        case SDL_QUIT:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEWHEEL:
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION:
        case SDL_DOLLARGESTURE:
        case SDL_DOLLARRECORD:
        case SDL_MULTIGESTURE:
            quit = true;
            break;
        case SDL_KEYDOWN:
            // Volume keys leave the run going, while every other key ends it.
            if (event.key.keysym.sym != SDLK_VOLUMEUP && event.key.keysym.sym != SDLK_VOLUMEDOWN) quit = true;
            break;
        case SDL_MOUSEMOTION:
            // The count lasts for this controller's life. With ForgivenMotions at 6, motions one
            // to six are only counted, and the seventh sets quit.
            if (motions < ForgivenMotions) {
                ++motions;
            } else {
                quit = true;
            }
            break;
        default:
            break;
        }
    }
    return quit;
}

bool PreviewInputController::ShouldQuit() {
    bool quit = false;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        // Every other event is taken from the queue and dropped.
        if (event.type == SDL_QUIT) quit = true;
    }
    return quit;
}

bool QuitRequested() {
    // SDL_HasEvent only looks at the queue, so events must be pumped first to be seen.
    SDL_PumpEvents();
    return SDL_HasEvent(SDL_QUIT) == SDL_TRUE;
}

void WaitForInput(std::uint32_t timeoutMs) {
    // With no event given, SDL leaves the one it waited for in the queue.
    SDL_WaitEventTimeout(nullptr, static_cast<int>(timeoutMs));
}

} // namespace pndw_videoplayer
