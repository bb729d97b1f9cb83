/*
 * Windows export page: a looping video, then the steps in a leading-aligned block with Next Step
 * on its trailing edge.
 */
#include "Pages.h"

#include "Video.h"

namespace glarvex_tutorial {

using namespace swiftui;

// Every route into this page, whether Windows alone or after macOS(true), ends here, and Next Step
// leads only to the last page.
Element WindowsPage::body() const
{
    // Copied into the closure so the button holds its own action instead of reaching into this
    // view.
    const GoTo go = goTo;
    // Written out rather than built with StepLayout because the third step wraps at 512 points and
    // a nested stack of two lines closes the steps.
    return VStack({
        Make<Video>(VideoURL("OutputWindowsScreenSaver"), Size{480, 270}).padding(),
        VStack(HorizontalAlignment::trailing,
               {
                   VStack(HorizontalAlignment::leading,
                          {
                              Text("How to export a Windows Screen Saver", TextStyle::title).padding(),
                              Text("1. Click on the \"windows\" tab in export settings"),
                              Text("2. Under raw (.scr) output, click the \"Output windows (.scr) output\" saver checkbox"),
                              Text("3. This will output two files, your_screensaver_name_64_bit.scr, and "
                                   "your_screensaver_name_32_bit.scr. These are for 64 bit and 32 bit computers "
                                   "respectively. If you don't know which one to use, use the _32_bit.scr output.")
                                  .multilineTextAlignment(HorizontalAlignment::leading)
                                  .lineLimit(4)
                                  .frame(512, std::nullopt),
                              Text("4. After exporting, transfer your .scr to a windows PC."),
                              VStack({
                                  Text("On the PC, double click to preview the screen saver"),
                                  Text("Right click and select \"Install\" to install the screen saver"),
                              }),
                          }),
                   Button("Next Step", [go] { go(Page::lastPage); }),
               }),
    });
}

} // namespace glarvex_tutorial
