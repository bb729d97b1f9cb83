/*
 * Keeps one application-delegate maker and a name-to-window-maker map, each a function-local
 * static, so registration objects in other source files find them constructed whatever the static
 * initialisation order; the Load functions then call whichever maker was registered.
 */
#include "cocoa/InterfaceFile.h"

#include "cocoa/Application.h"
#include "cocoa/Window.h"

#include <map>

namespace cocoa {
namespace {

// Filled during static initialisation, read from main on: no lock needed.
InterfaceFile::DelegateMaker& MainMaker()
{
    static InterfaceFile::DelegateMaker maker;
    return maker;
}

std::map<std::string, InterfaceFile::WindowMaker>& WindowMakers()
{
    static std::map<std::string, InterfaceFile::WindowMaker> makers;
    return makers;
}

} // namespace

InterfaceFile::Main::Main(DelegateMaker maker)
{
    MainMaker() = std::move(maker);
}

InterfaceFile::OfWindow::OfWindow(std::string name, WindowMaker maker)
{
    // A second registration under the same name replaces the first maker.
    WindowMakers()[std::move(name)] = std::move(maker);
}

std::unique_ptr<ApplicationDelegate> InterfaceFile::LoadMain()
{
    // An empty maker, when no Main object was registered, answers nullptr instead of calling an
    // empty std::function.
    return MainMaker() ? MainMaker()() : nullptr;
}

std::unique_ptr<Window> InterfaceFile::LoadWindow(const std::string& name)
{
    const auto found = WindowMakers().find(name);
    return found == WindowMakers().end() ? nullptr : found->second();
}

} // namespace cocoa
