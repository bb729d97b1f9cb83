/*
 * Follow-up to the steps of the appleSiliconMac page: two lines, then the program question spliced
 * into this same stack.
 */
#include "Pages.h"

namespace glarvex_tutorial {

using namespace swiftui;

Element Silicon2Page::body() const
{
    std::vector<Element> items{
        Text("And that's the only difference on Apple Silicon."),
        Text("Onto our next question:"),
    };
    for (Element& part : ProgramQuestion{goTo}.content())
        items.push_back(std::move(part));
    return VStack(std::move(items));
}

} // namespace glarvex_tutorial
