/*
 * First step of this path: queueing the composition for encoding, with no note, then Next Step
 * leads on to afterEffects2.
 */
#include "Pages.h"

namespace glarvex_tutorial {

swiftui::Element AfterEffectsPage::body() const
{
    const GoTo go = goTo;
    return StepLayout("AddToRenderQ", {480, 270}, "Step 1. Add your composition to the Media Encoder Queue",
                      {"1. Click File.", "2. Go to Export", "3. Click Add to Adobe Media Encoder Queue"},
                      "",
                      [go] { go(Page::afterEffects2); });
}

} // namespace glarvex_tutorial
