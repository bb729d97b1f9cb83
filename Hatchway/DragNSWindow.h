#pragma once

// The drag window itself: the drag destination. A drag that carries file
// names reports each file to `fileDragged` as soon as it enters the window,
// without waiting for a drop.

#include "cocoa/URL.h"
#include "cocoa/Window.h"

#include <functional>

class DragNSWindow : public cocoa::Window {
public:
    using FileDragged = std::function<void(const cocoa::URL&)>;

    using cocoa::Window::Window;

    // Keeps its own copy of the block.
    void setFileDragged(FileDragged block) { fileDragged = std::move(block); }

    cocoa::NSDragOperation draggingEntered(const cocoa::DraggingInfo& sender) override;
    bool prepareForDragOperation(const cocoa::DraggingInfo& sender) override;
    bool performDragOperation(const cocoa::DraggingInfo& sender) override;

private:
    FileDragged fileDragged;
};
