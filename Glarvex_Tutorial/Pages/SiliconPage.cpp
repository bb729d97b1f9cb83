/*
 * Instruction page for the appleSiliconMac case: a bundled picture, a headline, three steps, and
 * Next Step on to appleSiliconMac2.
 */
#include "Pages.h"

#include "cocoa/Bundle.h"

namespace glarvex_tutorial {

using namespace swiftui;

Element SiliconPage::body() const
{
    const GoTo go = goTo;
    // Looked up in the main bundle on every rebuild of the body.
    const std::string image = cocoa::Bundle::mainBundle().pathForResource("ChooseIntel", "png");
    return VStack({
        Image(image, true).frameMax(516, 328),
        VStack(HorizontalAlignment::trailing,
               {
                   VStack(HorizontalAlignment::leading,
                          {
                              Text("On Apple Silicon, when you launch, After Effects, Premiere Pro, or Media Encoder, "
                                   "follow these steps:",
                                   TextStyle::headline)
                                  .multilineTextAlignment(HorizontalAlignment::leading)
                                  .lineLimit(4)
                                  .frame(512, std::nullopt),
                              Text("1. Open creative cloud"),
                              Text("2. Next to the program you want to open, click the \"more actions\" button (Looks "
                                   "like this: ...)"),
                              Text("3. Click on Open (Intel)"),
                          }),
                   Button("Next Step", [go] { go(Page::appleSiliconMac2); }),
               }),
    });
}

} // namespace glarvex_tutorial
