/*
 * Asks which screen savers to export and routes there: macOS(false) ends after the macOS page,
 * macOS(true) shows it and then the Windows page, and Windows alone goes straight to its page.
 */
#include "Pages.h"

namespace glarvex_tutorial {

using namespace swiftui;

Element ChooseOSPage::body() const
{
    const GoTo go = goTo;
    return VStack({
        Text("One last question..", TextStyle::largeTitle).padding(),
        Text("Do you want to export a macOS Screen Saver, a Windows Screen Saver, or both?", TextStyle::title).padding(),
        Text("Please choose one:"),
        HStack({
            Button("macOS", [go] { go(Page::macOS(false)); }),
            Text("or"),
            Button("Windows", [go] { go(Page::windows); }),
            Text("or"),
            Button("Both", [go] { go(Page::macOS(true)); }),
        }),
    });
}

} // namespace glarvex_tutorial
