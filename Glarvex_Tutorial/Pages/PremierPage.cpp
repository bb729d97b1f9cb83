/*
 * First step of this path: exporting the video from the File menu, without a note, then Next Step
 * leads to premierePro2.
 */
#include "Pages.h"

namespace glarvex_tutorial {

swiftui::Element PremierPage::body() const
{
    const GoTo go = goTo;
    return StepLayout("PremierExportMedia", {480, 270}, "Step 1. Export your video",
                      {"1. Click File.", "2. Go to Export", "3. Click Export Media (you can also press Command-M)"},
                      "",
                      [go] { go(Page::premierePro2); });
}

} // namespace glarvex_tutorial
