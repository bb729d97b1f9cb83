/*
 * Builds the question of which host program is used, with two coloured letter tiles as the
 * answers; each tile and its label form one tap target that starts its own instruction path.
 */
#include "Pages.h"

namespace glarvex_tutorial {

using namespace swiftui;

namespace {

// Bold italic 90-point letters centred in a 150-point square, over the given background, with a
// 5-point border.
Element Tile(const char* letters, Color letterColor, Color background, Color border)
{
    return ZStack({Text(letters, Font::system(90, true, true), letterColor)})
        .frame(150, 150)
        .background(background)
        .border(border, 5);
}

} // namespace

Element AEView::body() const
{
    return Tile("Ae", Color::rgb255(198, 149, 255), Color::rgb255(37, 0, 45), Color::rgb255(198, 150, 255));
}

Element PrView::body() const
{
    return Tile("Pr", Color::rgb255(219, 95, 255), Color::rgb255(48, 33, 64), Color::rgb255(219, 95, 255));
}

// Returns loose elements rather than a stack, so IntelPage and Silicon2Page can append them to
// their own lists.
std::vector<Element> ProgramQuestion::content() const
{
    const GoTo go = goTo;
    return {
        Text("Are you using After Effects or Premiere Pro?", TextStyle::title).padding(),
        Text("Please choose one"),
        HStack({
            VStack({Make<AEView>(), Text("After Effects")}).onTapGesture([go] { go(Page::afterEffects1); }),
            Text("or"),
            VStack({Make<PrView>(), Text("Premiere Pro")}).onTapGesture([go] { go(Page::premierePro); }),
        }),
    };
}

} // namespace glarvex_tutorial
