/*
 * Greets the user and asks which processor the Mac has; Intel leads to intelMac and Apple Silicon
 * to appleSiliconMac, and only the first button also gets outer padding.
 */
#include "Pages.h"

namespace glarvex_tutorial {

using namespace swiftui;

Element WelcomePage::body() const
{
    const GoTo go = goTo;
    return VStack({
        Text("Welcome!", TextStyle::title),
        Text("This short tutorial will get you up to speed with Glarvex. So without further ado, let's begin..").padding(),
        Text("But first, a couple of quick questions..").padding(),
        Text("Are you using an Intel or Apple Silicon (like M1 or later) Mac?", TextStyle::title),
        HStack({
            Button(Text("Intel").padding(), [go] { go(Page::intelMac); }).padding(),
            Text("or"),
            Button(Text("Apple Silicon").padding(), [go] { go(Page::appleSiliconMac); }),
        }),
    });
}

} // namespace glarvex_tutorial
