/*
 * macOS export page: the video, the steps, and one extra line when the Windows steps follow.
 */
#include "Pages.h"

#include "Video.h"

namespace glarvex_tutorial {

using namespace swiftui;

Element macOSPage::body() const
{
    const GoTo go = goTo;
    // Copied so the Next Step closure holds the flag by value instead of reading this view's field
    // later.
    const bool toWindows = both;
    return VStack({
        Make<Video>(VideoURL("OutputMacOSScreenSaver"), Size{480, 270}).padding(),
        VStack(HorizontalAlignment::trailing,
               {
                   VStack(HorizontalAlignment::leading,
                          {
                              Text("How to export a macOS Screen Saver", TextStyle::title).padding(),
                              If(both,
                                 [] {
                                     // Shown only for macOS(true); in that case Next Step goes to
                                     // the Windows page instead of the last page, so the two cases
                                     // differ in text and route alike.
                                     return Text("We'll cover how to export a macOS Screen Saver first, then move on to "
                                                 "the windows screen saver.")
                                         .padding();
                                 }),
                              Text("1. Click on the \"macOS\" tab in export settings"),
                              Text("2. Under basic installer settings, check the the macOS Screen saver checkbox"),
                          }),
                   Button("Next Step", [go, toWindows] { go(toWindows ? Page::windows : Page::lastPage); }),
               }),
    });
}

} // namespace glarvex_tutorial
