#pragma once

// The preview host window of the Preview mode: a child window of class
// "ScrClass" inside the window whose handle the system passed (the preview
// box of its settings page), for the preview renderer to draw into. Main
// thread only.

#include <windows.h>

#include <string>
#include <vector>

#include "Settings.h"

namespace pndw_videoplayer {

// Makes a child window of class "ScrClass" filling the window whose decimal
// handle is argument 2, and stores it in settings' previewWindow (0 when none
// was made; nothing happens with fewer than 3 arguments). Under Wine, which
// shows nothing drawn into that child, previewWindow is instead the picture
// window that stays over the child (PreviewPictureWindow). Argument 2 is read
// with std::stoull, whose std::invalid_argument or std::out_of_range end the
// program quietly.
void CreatePreviewHostWindow(int argc, const std::vector<std::wstring>& argv, HINSTANCE instance,
                             Settings& settings);

// The preview's quit request: the box is gone. Refused harmlessly while
// SDL's events are not running.
void RequestPreviewQuit();

} // namespace pndw_videoplayer
