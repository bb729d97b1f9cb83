#pragma once
// The pages of the tutorial and the state that says which one is shown.
//
// Thread: the main thread only.

#include "swiftui/Combine.h"

#include <vector>

namespace glarvex_tutorial {

// One page of the tutorial. Only `macOS` carries a value: whether the Windows
// page follows it because the user asked for both screen savers.
class Page {
public:
    enum class Case {
        macOS,
        start,
        welcome,
        intelMac,
        appleSiliconMac,
        appleSiliconMac2,
        afterEffects1,
        afterEffects2,
        afterEffects3,
        premierePro,
        premierePro2,
        chooseOutputOS,
        windows,
        lastPage,
    };

    static Page macOS(bool both) { return Page(Case::macOS, both); }
    static const Page start, welcome, intelMac, appleSiliconMac, appleSiliconMac2, afterEffects1, afterEffects2,
        afterEffects3, premierePro, premierePro2, chooseOutputOS, windows, lastPage;

    Case kind() const { return case_; }
    // The payload of `macOS`; false for every other case.
    bool both() const { return both_; }

    // The same case and, for `macOS`, the same `both`.
    friend bool operator==(const Page& a, const Page& b) { return a.case_ == b.case_ && a.both_ == b.both_; }

private:
    constexpr explicit Page(Case c, bool both = false) : case_(c), both_(both) {}

    Case case_;
    bool both_;
};

// What the main view needs of a navigation state: the current page, a step
// forward and a step back, with the change announced to observers first.
class Stateable : public swiftui::ObservableObject {
public:
    virtual const Page& page() const = 0;
    virtual void setPage(const Page& page) = 0;
    virtual void goToLastPage() = 0;
};

// The current page and the pages visited before it, oldest first.
class PageState final : public Stateable {
public:
    PageState() = default;
    PageState(const PageState&) = delete;
    PageState& operator=(const PageState&) = delete;

    const Page& page() const override { return page_; }
    const std::vector<Page>& pageStack() const { return pageStack_; }

    // Remembers the current page and shows `page`; no test against the
    // current page and no limit on the history.
    void setPage(const Page& page) override;
    // Shows the most recent page of the history again and forgets it there;
    // with an empty history nothing changes and nothing is announced.
    void goToLastPage() override;

private:
    swiftui::Published<Page> page_{*this, Page::start};
    std::vector<Page> pageStack_;  // not published: changing it alone rebuilds nothing
};

} // namespace glarvex_tutorial
