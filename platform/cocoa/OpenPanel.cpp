/*
 * Copies the panel's settings into a ui::OpenFileRequest and shows it. The chosen paths are kept
 * only when at least one was picked; otherwise the result is Cancel and URLs() is empty.
 */
#include "cocoa/OpenPanel.h"

#include "ui/Dialog.h"

namespace cocoa {

long OpenPanel::runModal()
{
    ui::OpenFileRequest request;
    request.title = title_;
    request.allowedFileTypes = allowedFileTypes_;
    request.canChooseFiles = canChooseFiles_;
    request.canChooseDirectories = canChooseDirectories_;
    request.allowsMultipleSelection = allowsMultipleSelection_;
    urls_.clear();
    auto chosen = ui::RunOpenFile(request);
    if (!chosen || chosen->empty())
        return NSModalResponseCancel;
    urls_ = std::move(*chosen);
    // Keeps just the first path when multiple selection is off.
    if (!allowsMultipleSelection_ && urls_.size() > 1)
        urls_.resize(1);
    return NSModalResponseOK;
}

} // namespace cocoa
