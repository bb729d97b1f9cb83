/*
 * Closing the main window terminates the whole running application immediately.
 */
#include "MainWindowController.h"

#include "appkit/Application.h"

namespace glarvex_tutorial {

void MainWindowController::windowWillClose()
{
    appkit::RunningApplication::currentApplication().terminate();
}

} // namespace glarvex_tutorial
