/*
 * Second step of this path: choosing the screen-saver format, with a note for when it is missing;
 * it ends at chooseOutputOS, like the afterEffects path.
 */
#include "Pages.h"

namespace glarvex_tutorial {

swiftui::Element Premier2Page::body() const
{
    const GoTo go = goTo;
    return StepLayout("ExportSettingsToScreenSaver", {480, 270}, "Step 2. Select Screen Saver as your export format",
                      {"1. Click the \"Format\" box", "2. Click on \"Screen Saver\""},
                      "If you don't see \"Screen Saver\", then something went wrong with the installation. Try "
                      "installing again, perhaps the plugin was installed to the wrong hard drive?",
                      [go] { go(Page::chooseOutputOS); });
}

} // namespace glarvex_tutorial
