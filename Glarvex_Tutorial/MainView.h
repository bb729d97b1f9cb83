#pragma once
// The root view of the tutorial: the page of the current state, centred in
// the window and slid in and out sideways with a spring, and "Go back" in the
// top-leading corner on every page but the first.

#include "Page.h"
#include "Pages/Pages.h"

#include "swiftui/View.h"

#include <memory>

namespace glarvex_tutorial {

template <typename S>
class MainView final : public swiftui::View {
public:
    explicit MainView(std::shared_ptr<S> state, bool moveRight = true) : state(std::move(state)), moveRight(moveRight) {}

    std::shared_ptr<S> state;
    // Whether the last change was a step forward; kept across rebuilds.
    swiftui::State<bool> moveRight;

    // The navigation action every page view is given.
    GoTo goTo() const
    {
        return [state = state, moveRight = moveRight](const Page& page) {
            state->setPage(page);
            moveRight.set(true);
        };
    }

    // Forward: in from the trailing edge, out over the leading one; back: the
    // other way round.
    swiftui::Transition move() const { return Move(moveRight.get()); }

    swiftui::Element body() const override
    {
        using namespace swiftui;
        return GeometryReader([state = state, moveRight = moveRight, goTo = goTo()](Size size) {
            const Page page = state->page();
            const auto goBack = [state, moveRight] {
                state->goToLastPage();
                moveRight.set(false);
            };
            return ZStack({
                       If(!(page == Page::start),
                          [&] {
                              return HStack({
                                  VStack({
                                      Button("Go back", goBack).padding(),
                                      Spacer(),
                                  }),
                                  Spacer(),
                              });
                          }),
                       Group({PageView(page, goTo).transition(Move(moveRight.get()))})
                           .frame(size)
                           .animation(Animation::spring(0.55, 0.825, 0), page),
                   })
                .frame(size)
                .animation(Animation::spring(0.55, 0.825, 0), page);
        });
    }

    std::vector<swiftui::StateSlot*> stateSlots() override { return {&moveRight}; }
    std::vector<swiftui::ObservableObject*> observedObjects() const override { return {state.get()}; }

private:
    static swiftui::Transition Move(bool right)
    {
        using swiftui::Edge;
        return right ? swiftui::Transition::asymmetric(Edge::trailing, Edge::leading)
                     : swiftui::Transition::asymmetric(Edge::leading, Edge::trailing);
    }

    // Each case is a view of its own type, so a change of case replaces it.
    static swiftui::Element PageView(const Page& page, const GoTo& goTo)
    {
        using swiftui::Make;
        switch (page.kind()) {
        case Page::Case::start: return Make<StartPage>(goTo);
        case Page::Case::welcome: return Make<WelcomePage>(goTo);
        case Page::Case::intelMac: return Make<IntelPage>(goTo);
        case Page::Case::appleSiliconMac: return Make<SiliconPage>(goTo);
        case Page::Case::appleSiliconMac2: return Make<Silicon2Page>(goTo);
        case Page::Case::afterEffects1: return Make<AfterEffectsPage>(goTo);
        case Page::Case::afterEffects2: return Make<AfterEffects2Page>(goTo);
        case Page::Case::afterEffects3: return Make<AfterEffects3Page>(goTo);
        case Page::Case::premierePro: return Make<PremierPage>(goTo);
        case Page::Case::premierePro2: return Make<Premier2Page>(goTo);
        case Page::Case::chooseOutputOS: return Make<ChooseOSPage>(goTo);
        case Page::Case::macOS: return Make<macOSPage>(goTo, page.both());
        case Page::Case::windows: return Make<WindowsPage>(goTo);
        case Page::Case::lastPage: return Make<LastPage>();
        }
        return swiftui::EmptyView();
    }
};

} // namespace glarvex_tutorial
