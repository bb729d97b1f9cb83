#pragma once

// The controller of the drag window, loaded from the interface file
// "DragWindow" (whose window is a DragNSWindow).

#include "cocoa/Window.h"

class DragWindow : public cocoa::WindowController {
public:
    DragWindow() : cocoa::WindowController("DragWindow") {}

    std::string windowTitleForDocumentDisplayName(const std::string& displayName) override;
    void windowDidLoad() override;
};
