/*
 * Fills the view controller's root view: on systems of at least 10.15 with the declarative main
 * view over the shared page state, otherwise with a web view showing the bundled index.html, read
 * as text. Either view is pinned to the root's edges. The page state is created once and shared by
 * the main view and state().
 */
#include "ViewController.h"

#include "MainView.h"
#include "NSViewController+add.h"

#include "appkit/Application.h"
#include "cocoa/Bundle.h"

#include <glib.h>

#include <fstream>
#include <iterator>

namespace glarvex_tutorial {
namespace {

// The text of a file whose encoding is told by its byte order mark, else
// UTF-8 when it is valid UTF-8, else Latin-1; as UTF-8.
std::string ReadText(const std::string& path)
{
    // Read as raw bytes so the checks below see the file unchanged; a missing file yields no
    // bytes, which pass as valid UTF-8 and come back empty.
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // rfind from position 0 can only match at the start, so this is a prefix test.
    const auto starts = [&](const char* mark) { return bytes.rfind(mark, 0) == 0; };
    const char* from = nullptr;
    // A UTF-8 mark is dropped and the rest is returned without validation.
    if (starts("\xEF\xBB\xBF"))
        return bytes.substr(3);
    if (starts("\xFF\xFE"))
        from = "UTF-16LE";
    else if (starts("\xFE\xFF"))
        from = "UTF-16BE";
    else if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr))
        return bytes;
    else
        from = "ISO-8859-1";
    // The two-byte UTF-16 marks are skipped before conversion; Latin-1 input has no mark, so
    // nothing is skipped.
    const std::size_t skip = starts("\xFF\xFE") || starts("\xFE\xFF") ? 2 : 0;
    gsize written = 0;
    // g_convert returns null when the bytes do not convert, for example UTF-16 with an odd byte
    // count; the text is then empty.
    gchar* converted = g_convert(bytes.data() + skip, static_cast<gssize>(bytes.size() - skip), "UTF-8", from, nullptr,
                                 &written, nullptr);
    if (!converted)
        return {};
    // Built from written, the converted length, then the buffer from g_convert is released with
    // g_free.
    std::string text(converted, written);
    g_free(converted);
    return text;
}

} // namespace

// Holds the hosting controller for the life of the process, so the view added to the root stays
// backed.
std::unique_ptr<swiftui::HostingController> host;

const std::shared_ptr<PageState>& sharedState()
{
    // Created on the first call; MainView and state() share this one object.
    static const std::shared_ptr<PageState> instance = std::make_shared<PageState>();
    return instance;
}

PageState& state() { return *sharedState(); }

ViewController::ViewController() : webView(nullptr) {}

void ViewController::viewDidLoad()
{
    appkit::ViewController::viewDidLoad();
    // Only this check chooses between the declarative view and the web view.
    if (appkit::ProcessInfo::isOperatingSystemAtLeastVersion({10, 15, 0})) {
        host = std::make_unique<swiftui::HostingController>(swiftui::Make<MainView<PageState>>(sharedState()));
        add(*this, host->view());
        return;
    }
    webView = std::make_unique<webkit::WebView>();
    const cocoa::Bundle bundle = cocoa::Bundle::mainBundle();
    const cocoa::URL url = bundle.URLForResource("index", "html");
    // Without the page there is nothing to show but the empty web view.
    const std::string html = url ? ReadText(url.path()) : std::string();
    const cocoa::URL resources = bundle.resourceURL();
    // The resource folder is the base URL, so relative references in the page resolve to bundled
    // files; with no resource folder there is no base.
    webView->loadHTMLString(html, resources ? std::optional<std::string>(resources.absoluteString()) : std::nullopt);
    add(*this, webView->widget());
}

} // namespace glarvex_tutorial
