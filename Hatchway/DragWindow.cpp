/*
 * Gives the drag window a fixed title and otherwise keeps the base controller's loading.
 */
#include "DragWindow.h"

std::string DragWindow::windowTitleForDocumentDisplayName(const std::string&)
{
    return "Hatchway";
}

void DragWindow::windowDidLoad()
{
    cocoa::WindowController::windowDidLoad();
}
