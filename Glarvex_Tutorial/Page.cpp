/*
 * Defines one shared constant per page case that carries no value, and the history stack that
 * moves between pages.
 */
#include "Page.h"

namespace glarvex_tutorial {

const Page Page::start(Case::start);
const Page Page::welcome(Case::welcome);
const Page Page::intelMac(Case::intelMac);
const Page Page::appleSiliconMac(Case::appleSiliconMac);
const Page Page::appleSiliconMac2(Case::appleSiliconMac2);
const Page Page::afterEffects1(Case::afterEffects1);
const Page Page::afterEffects2(Case::afterEffects2);
const Page Page::afterEffects3(Case::afterEffects3);
const Page Page::premierePro(Case::premierePro);
const Page Page::premierePro2(Case::premierePro2);
const Page Page::chooseOutputOS(Case::chooseOutputOS);
const Page Page::windows(Case::windows);
const Page Page::lastPage(Case::lastPage);

// The old page is pushed before the new one is published, so a later goToLastPage returns to it;
// setting the same page twice pushes it twice.
void PageState::setPage(const Page& page)
{
    pageStack_.push_back(page_);
    page_ = page;
}

void PageState::goToLastPage()
{
    // An empty history leaves the shown page in place and publishes nothing.
    if (pageStack_.empty())
        return;
    // Copied before pop_back, since back() refers into the vector that the pop shrinks.
    const Page last = pageStack_.back();
    pageStack_.pop_back();
    page_ = last;
}

} // namespace glarvex_tutorial
