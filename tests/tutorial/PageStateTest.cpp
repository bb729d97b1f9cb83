// The navigation state over sequences of steps: where it ends, what its
// history holds, and that every assignment of the page is announced before
// the new page is stored (also when the page does not change).

#include "Page.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace glarvex_tutorial {
// Failure messages name the case instead of printing bytes.
void PrintTo(const Page& page, std::ostream* out)
{
    *out << "Page#" << static_cast<int>(page.kind()) << (page.both() ? "(both)" : "");
}
} // namespace glarvex_tutorial

using glarvex_tutorial::Page;
using glarvex_tutorial::PageState;

namespace {

// A step forward to a page, or a step back.
struct Step {
    // When true the step calls goToLastPage and its page is never read; when false the page goes
    // to setPage.
    bool back;
    Page page;
};
Step To(const Page& page) { return {false, page}; }
// Page::start fills the page only because Step needs one; a back step ignores it.
const Step Back{true, Page::start};

// endStack is the expected history, oldest entry first, and announcements counts the
// objectWillChange calls the steps should cause.
struct Case {
    const char* name;
    std::vector<Step> steps;
    Page endPage;
    std::vector<Page> endStack;
    int announcements;
};

// Records each announcement with the page the state held while announcing.
struct Observer {
    // The sink captures this, so an Observer must stay where it was made. The callback reads
    // state.page() while announcing, which records the page held before the change. state is
    // declared before subscription, so it is bound before the sink can call back.
    explicit Observer(PageState& state)
        : state(state), subscription(state.objectWillChange.sink([this] { seen.push_back(this->state.page()); }))
    {
    }
    PageState& state;
    std::vector<Page> seen;
    swiftui::AnyCancellable subscription;
};

const std::vector<Case>& Cases()
{
    // Built once on first call and shared by every later call.
    static const std::vector<Case> cases = {
        {"fresh", {}, Page::start, {}, 0},
        {"back on an empty history", {Back}, Page::start, {}, 0},
        {"back twice on an empty history", {Back, Back}, Page::start, {}, 0},
        {"one step forward", {To(Page::welcome)}, Page::welcome, {Page::start}, 1},
        {"two forward, two back", {To(Page::welcome), To(Page::intelMac), Back, Back}, Page::start, {}, 4},
        {"back past the start", {To(Page::welcome), Back, Back}, Page::start, {}, 2},
        {"the same page again", {To(Page::welcome), To(Page::welcome)}, Page::welcome, {Page::start, Page::welcome}, 2},
        {"the same page again, then back", {To(Page::welcome), To(Page::welcome), Back}, Page::welcome, {Page::start}, 3},
        {"both, windows, last, three back",
         {To(Page::chooseOutputOS), To(Page::macOS(true)), To(Page::windows), To(Page::lastPage), Back, Back},
         Page::macOS(true),
         {Page::start, Page::chooseOutputOS},
         6},
        {"both, windows, last, three back, to the question",
         {To(Page::chooseOutputOS), To(Page::macOS(true)), To(Page::windows), To(Page::lastPage), Back, Back, Back},
         Page::chooseOutputOS,
         {Page::start},
         7},
        {"macOS only keeps its payload", {To(Page::macOS(false)), To(Page::lastPage), Back}, Page::macOS(false), {Page::start}, 3},
        {"the Apple Silicon branch",
         {To(Page::welcome), To(Page::appleSiliconMac), To(Page::appleSiliconMac2), To(Page::premierePro),
          To(Page::premierePro2), Back},
         Page::premierePro,
         {Page::start, Page::welcome, Page::appleSiliconMac, Page::appleSiliconMac2},
         6},
    };
    return cases;
}

} // namespace

TEST(PageStateTest, StartsOnTheTitlePageWithNoHistory)
{
    PageState state;
    EXPECT_EQ(state.page(), Page::start);
    EXPECT_TRUE(state.pageStack().empty());
}

TEST(PageStateTest, SequencesEndWhereTheyShould)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        PageState state;
        Observer observer(state);
        std::vector<Page> expectedSeen;  // the page held at each announcement
        for (const Step& step : c.steps) {
            // Every setPage announces, even to the page already shown, but a back step on an empty
            // history does nothing. Example: "back on an empty history" expects 0 announcements,
            // while "the same page again" expects 2.
            const bool announces = !step.back || !state.pageStack().empty();
            if (announces)
                expectedSeen.push_back(state.page());
            // In "the same page again, then back", two setPage(welcome) calls push start and then
            // welcome. The back step pops welcome and lands on welcome, leaving {start} after 3
            // announcements.
            step.back ? state.goToLastPage() : state.setPage(step.page);
        }
        EXPECT_EQ(state.page(), c.endPage);
        EXPECT_EQ(state.pageStack(), c.endStack);
        EXPECT_EQ(static_cast<int>(observer.seen.size()), c.announcements);
        // Checks both the count and the page that was held at each announcement, so an
        // announcement made after the store would fail here.
        EXPECT_EQ(observer.seen, expectedSeen);
    }
}

// The announcement comes before the store: an observer reads the old page.
TEST(PageStateTest, AnnouncesBeforeTheNewPageIsStored)
{
    PageState state;
    Observer observer(state);
    state.setPage(Page::welcome);
    state.setPage(Page::intelMac);
    state.goToLastPage();
    // goToLastPage still announces while intelMac is held, which is why intelMac is the last page
    // seen.
    EXPECT_EQ(observer.seen, (std::vector<Page>{Page::start, Page::welcome, Page::intelMac}));
}

TEST(PageStateTest, PageEquality)
{
    struct Row {
        Page a, b;
        bool equal;
    };
    const Row rows[] = {
        {Page::macOS(true), Page::macOS(true), true},   {Page::macOS(false), Page::macOS(false), true},
        {Page::macOS(true), Page::macOS(false), false}, {Page::windows, Page::windows, true},
        {Page::windows, Page::lastPage, false},         {Page::macOS(false), Page::start, false},
        {Page::afterEffects1, Page::premierePro, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.a == r.b, r.equal);
        // Both orders are checked, so a lopsided operator== shows up.
        EXPECT_EQ(r.b == r.a, r.equal);
    }
}

TEST(PageStateTest, TheHistoryHasNoUpperBound)
{
    PageState state;
    // Even i sets windows and odd i sets welcome. Each call pushes the previous page, giving
    // exactly 1000 entries.
    for (int i = 0; i < 1000; ++i)
        state.setPage(i % 2 ? Page::welcome : Page::windows);
    EXPECT_EQ(state.pageStack().size(), 1000u);
    // 1000 back steps unwind to the title page with nothing left over.
    for (int i = 0; i < 1000; ++i)
        state.goToLastPage();
    EXPECT_EQ(state.page(), Page::start);
    EXPECT_TRUE(state.pageStack().empty());
}

// An observer that cancels itself while being told is told once and no more.
TEST(PageStateTest, ASubscriptionEndsWithItsCancellable)
{
    PageState state;
    int calls = 0;
    swiftui::AnyCancellable subscription;
    // The callback cancels its own subscription during the first setPage. The second setPage then
    // reaches no subscriber, so calls stays at 1.
    subscription = state.objectWillChange.sink([&] {
        ++calls;
        subscription.cancel();
    });
    state.setPage(Page::welcome);
    state.setPage(Page::intelMac);
    EXPECT_EQ(calls, 1);
}
