/*
 * Implements the drag destination. draggingEntered passes every file URL on the drag's pasteboard
 * to the stored block as soon as the drag enters. prepareForDragOperation and performDragOperation
 * accept the drop without doing anything more.
 */
#include "DragNSWindow.h"

#include <algorithm>
#include <cstdio>

using namespace cocoa;

NSDragOperation DragNSWindow::draggingEntered(const DraggingInfo& sender)
{
    std::printf("draggingEntered\n");
    const Pasteboard& pasteboard = sender.draggingPasteboard();
    const auto& types = pasteboard.types();
    if (std::find(types.begin(), types.end(), NSFilenamesPboardType) != types.end()) {
        // The block ends the application, so only the first file gets further
        // than this.
        for (const URL& file : pasteboard.readURLObjects()) {
            // With no block set, the files pass without effect.
            if (fileDragged)
                fileDragged(file);
        }
    }
    // Answered whether or not the drag carries file names.
    return NSDragOperationGeneric;
}

bool DragNSWindow::prepareForDragOperation(const DraggingInfo&)
{
    std::printf("pepare for drag");
    return true;
}

bool DragNSWindow::performDragOperation(const DraggingInfo&)
{
    std::printf("perform for drag");
    return true;
}
