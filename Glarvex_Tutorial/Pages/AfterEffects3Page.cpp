/*
 * Third and last step of this path: opening the export settings; the empty note adds no line, and
 * Next Step leads to chooseOutputOS.
 */
#include "Pages.h"

namespace glarvex_tutorial {

swiftui::Element AfterEffects3Page::body() const
{
    const GoTo go = goTo;
    return StepLayout("HowToGetToExportSettings", {480, 270}, "Step 3. Go to the export settings window",
                      {"1. Click on the \"Screen Saver\" format"},
                      "",
                      [go] { go(Page::chooseOutputOS); });
}

} // namespace glarvex_tutorial
