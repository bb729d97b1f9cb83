#pragma once

#include "appkit/Window.h"

namespace glarvex_tutorial {

// The one window of the app: closing it ends the app.
class MainWindowController final : public appkit::WindowController, public appkit::WindowDelegate {
public:
    using appkit::WindowController::WindowController;
    void windowWillClose() override;
};

} // namespace glarvex_tutorial
