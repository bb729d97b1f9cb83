#pragma once
// What the app's main interface holds: the application delegate, the main
// window with its controller (also the window's delegate, so closing the
// window quits) and the view controller that fills the window.

#include "appkit/Application.h"

namespace glarvex_tutorial {

appkit::MainInterface MainInterface();

} // namespace glarvex_tutorial
