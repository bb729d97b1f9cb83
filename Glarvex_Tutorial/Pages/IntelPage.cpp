/*
 * Two lines of its own, then the program question's elements spliced into this same stack rather
 * than nested in a stack of their own.
 */
#include "Pages.h"

namespace glarvex_tutorial {

using namespace swiftui;

Element IntelPage::body() const
{
    std::vector<Element> items{
        Text("Great!"),
        Text("There are no special instructions for Intel macs, so we can move right along to our next question:")
            .padding(),
    };
    for (Element& part : ProgramQuestion{goTo}.content())
        items.push_back(std::move(part));
    return VStack(std::move(items));
}

} // namespace glarvex_tutorial
