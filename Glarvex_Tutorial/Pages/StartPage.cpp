/*
 * First page: the title and a Start button that moves to welcome.
 */
#include "Pages.h"

namespace glarvex_tutorial {

using namespace swiftui;

Element StartPage::body() const
{
    const GoTo go = goTo;
    return VStack({
        Text("Glarvex Tutorial", TextStyle::largeTitle),
        Button("Start", [go] { go(Page::welcome); }),
    });
}

} // namespace glarvex_tutorial
