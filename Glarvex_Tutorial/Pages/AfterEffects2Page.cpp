/*
 * Second step of this path: picking the screen-saver export format, with a note for when it is
 * missing, then on to afterEffects3.
 */
#include "Pages.h"

namespace glarvex_tutorial {

swiftui::Element AfterEffects2Page::body() const
{
    // Copied so the Next Step closure owns its action and does not depend on this view object
    // staying alive.
    const GoTo go = goTo;
    return StepLayout("ScreenSaver", {300, 150}, "Step 2. Select the Screen Saver as your export format",
                      {"1. Click on the arrow under the \"Format Settings\"", "2. Click on \"Screen Saver\""},
                      "If you don't see \"Screen Saver\", then something went wrong with the installation. Try "
                      "installing again, perhaps the plugin was installed to the wrong hard drive?",
                      [go] { go(Page::afterEffects3); });
}

} // namespace glarvex_tutorial
