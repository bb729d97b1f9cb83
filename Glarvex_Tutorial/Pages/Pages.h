#pragma once
// The page views of the tutorial, one source file each. Every page but the
// last is given the navigation action `goTo` and moves on only by calling it.

#include "Page.h"

#include "swiftui/View.h"

#include <functional>
#include <string>
#include <vector>

namespace glarvex_tutorial {

using GoTo = std::function<void(const Page&)>;

// The question which host program the user exports from. It has no container
// of its own: `content` goes straight into the stack of the page that asks it.
struct ProgramQuestion {
    GoTo goTo;
    std::vector<swiftui::Element> content() const;
};

// The "Ae" and "Pr" tiles.
struct AEView final : swiftui::View {
    swiftui::Element body() const override;
};
struct PrView final : swiftui::View {
    swiftui::Element body() const override;
};

#define GLARVEX_PAGE(Name)                                                                                             \
    struct Name final : swiftui::View {                                                                                \
        explicit Name(GoTo goTo) : goTo(std::move(goTo)) {}                                                            \
        GoTo goTo;                                                                                                     \
        swiftui::Element body() const override;                                                                        \
    }

GLARVEX_PAGE(StartPage);
GLARVEX_PAGE(WelcomePage);
GLARVEX_PAGE(IntelPage);
GLARVEX_PAGE(SiliconPage);
GLARVEX_PAGE(Silicon2Page);
GLARVEX_PAGE(AfterEffectsPage);
GLARVEX_PAGE(AfterEffects2Page);
GLARVEX_PAGE(AfterEffects3Page);
GLARVEX_PAGE(PremierPage);
GLARVEX_PAGE(Premier2Page);
GLARVEX_PAGE(ChooseOSPage);
GLARVEX_PAGE(WindowsPage);

#undef GLARVEX_PAGE

struct macOSPage final : swiftui::View {
    macOSPage(GoTo goTo, bool both) : goTo(std::move(goTo)), both(both) {}
    GoTo goTo;
    bool both;  // the Windows page follows
    swiftui::Element body() const override;
};

// The end of every path: no navigation action; "Go back" leaves it.
struct LastPage final : swiftui::View {
    swiftui::Element body() const override;
};

// The layout the instruction pages share: the video, then the title, the
// numbered lines and an optional note aligned on their leading edges, with
// "Next Step" flush with the trailing edge of that block.
swiftui::Element StepLayout(const std::string& video, swiftui::Size size, const std::string& title,
                            const std::vector<std::string>& lines, const std::string& note, std::function<void()> next);

} // namespace glarvex_tutorial
