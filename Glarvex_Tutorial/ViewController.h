#pragma once
// The content of the main window: the tutorial's main view on systems that
// have the declarative UI framework (10.15 and later), and the bundled index
// page in a web view on older ones.

#include "Page.h"

#include "appkit/ViewController.h"
#include "swiftui/Host.h"
#include "webkit/WebView.h"

#include <memory>

namespace glarvex_tutorial {

// The one navigation state of the app, made on first use.
PageState& state();
const std::shared_ptr<PageState>& sharedState();
// The hosting controller of the main view; none until the main view is built.
// Holding it here is what keeps it alive.
extern std::unique_ptr<swiftui::HostingController> host;

class ViewController final : public appkit::ViewController {
public:
    ViewController();
    void viewDidLoad() override;

private:
    std::unique_ptr<webkit::WebView> webView;
};

} // namespace glarvex_tutorial
