#pragma once

#include "appkit/Application.h"

namespace glarvex_tutorial {

// The app needs nothing at launch or at the end; it keeps no data.
class AppDelegate final : public appkit::ApplicationDelegate {
public:
    void applicationDidFinishLaunching() override {}
    void applicationWillTerminate() override {}
    bool applicationSupportsSecureRestorableState() override { return true; }
};

} // namespace glarvex_tutorial
