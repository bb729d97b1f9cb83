#pragma once

// The app's interface files, as the nib files an app carries: the main one
// makes the application delegate, a named one makes a window. Here they are
// code: each is registered under its name by a namespace-scope object in the
// app's own sources, before main runs.

#include <functional>
#include <memory>
#include <string>

namespace cocoa {

class ApplicationDelegate;
class Window;

class InterfaceFile {
public:
    using DelegateMaker = std::function<std::unique_ptr<ApplicationDelegate>()>;
    using WindowMaker = std::function<std::unique_ptr<Window>()>;

    // The main interface file.
    struct Main {
        explicit Main(DelegateMaker maker);
    };
    // An interface file holding one window.
    struct OfWindow {
        OfWindow(std::string name, WindowMaker maker);
    };

    // What the files make; nullptr when no such file is registered.
    static std::unique_ptr<ApplicationDelegate> LoadMain();
    static std::unique_ptr<Window> LoadWindow(const std::string& name);
};

} // namespace cocoa
