/*
 * Builds the shared instruction layout from plain strings and the Next Step action.
 */
#include "Pages.h"

#include "Video.h"

namespace glarvex_tutorial {

using namespace swiftui;

Element StepLayout(const std::string& video, Size size, const std::string& title, const std::vector<std::string>& lines,
                   const std::string& note, std::function<void()> next)
{
    // The title comes first and is padded; each numbered line follows unpadded.
    std::vector<Element> block{Text(title, TextStyle::title).padding()};
    for (const std::string& line : lines)
        block.push_back(Text(line));
    // An empty note adds nothing, so pages without one pass an empty string; a note wraps at 512
    // points and is cut at four lines.
    if (!note.empty())
        block.push_back(Text(note).multilineTextAlignment(HorizontalAlignment::leading).lineLimit(4).frame(512, std::nullopt));
    return VStack({
        Make<Video>(VideoURL(video), size).padding(),
        VStack(HorizontalAlignment::trailing,
               {
                   VStack(HorizontalAlignment::leading, std::move(block)),
                   Button("Next Step", std::move(next)),
               }),
    });
}

} // namespace glarvex_tutorial
