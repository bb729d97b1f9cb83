#include "appkit/Window.h"

#include "appkit/ViewController.h"

namespace appkit {

WindowController::WindowController(const WindowDescription& d, std::unique_ptr<ViewController> content)
    : content_(std::move(content))
{
    window_.set_title(d.title);
    window_.set_default_size(d.width, d.height);
    window_.set_size_request(d.minimumWidth, d.minimumHeight);
    window_.signal_close_request().connect(
        [this] {
            if (delegate_)
                delegate_->windowWillClose();
            // Closed by hiding: the window object itself lives as long as its
            // controller, which may still be asked about it.
            window_.set_visible(false);
            return true;
        },
        false);
}

WindowController::~WindowController()
{
    window_.unset_child();
}

void WindowController::showWindow()
{
    window_.set_child(content_->view());
    window_.present();
}

} // namespace appkit
