/*
 * Closing page: a title, three wrapped paragraphs and a sign-off in one stack aligned on the
 * leading edge; it takes no navigation action, so only Go back leaves it.
 */
#include "Pages.h"

namespace glarvex_tutorial {

using namespace swiftui;

namespace {

// Spliced into the paragraphs below, each preceded by a single space.
constexpr const char* kSupportTicketAddress = "https://www.pondwick.com/glarvex/support";
constexpr const char* kContactAddress = "glarvex@pondwick.com";
constexpr const char* kAuthorName = "Morgan Hale";

// Wraps text at a fixed 512-point width, leading-aligned, and cuts it at four lines; the unset
// height lets the frame take the text's own height.
Element LongText(const std::string& text)
{
    return Text(text).multilineTextAlignment(HorizontalAlignment::leading).lineLimit(4).frame(512, std::nullopt).padding();
}

} // namespace

Element LastPage::body() const
{
    // The outer leading alignment makes the short sign-off lines start at the same edge as the
    // paragraphs instead of being centred under them.
    return VStack(HorizontalAlignment::leading,
                  {
                      Text("All done!", TextStyle::title).padding(),
                      LongText(std::string("If you have any more questions, make sure to check out the User's guide for "
                                           "more info. Or if you have any unanswered questions, comments, complaints, "
                                           "feature requests, or anything: open up a ticket at") +
                               " " + kSupportTicketAddress + "."),
                      LongText(std::string("You can also contact me at my email") + " " + kContactAddress +
                               ", we our proud of our high level of support at Pondwick, so please don't hesitate to "
                               "ask about anything."),
                      LongText("And last, but not least, thank you very much for purchasing Glarvex. We look forward to "
                               "providing all of your professional Screen Saver needs!"),
                      Text("Cheers,"),
                      Text(kAuthorName),
                      Text("Pondwick"),
                  });
}

} // namespace glarvex_tutorial
