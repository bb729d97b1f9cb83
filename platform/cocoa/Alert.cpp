/*
 * Turns an alert into a ui::DialogRequest, with its texts, style and buttons, and maps the chosen
 * button's index back to an NSAlert return value.
 */
#include "cocoa/Alert.h"

#include "ui/Dialog.h"

namespace cocoa {

AlertButton& Alert::addButtonWithTitle(std::string title)
{
    AlertButton& button = buttons_.emplace_back(std::move(title));
    // Only the very first button gets Return, so a "Cancel" button added first keeps Return, not
    // Escape.
    if (buttons_.size() == 1)
        button.setKeyEquivalent(ui::kKeyReturn);
    else if (button.title() == "Cancel")
        button.setKeyEquivalent(ui::kKeyEscape);
    return button;
}

long Alert::runModal()
{
    ui::DialogRequest request;
    request.message = messageText_;
    request.informative = informativeText_;
    switch (style_) {
    case NSAlertStyleCritical: request.style = ui::DialogStyle::Critical; break;
    case NSAlertStyleInformational: request.style = ui::DialogStyle::Informational; break;
    case NSAlertStyleWarning: request.style = ui::DialogStyle::Warning; break;
    }
    if (buttons_.empty())
        request.buttons.push_back({"OK", ui::kKeyReturn});
    for (const AlertButton& button : buttons_)
        request.buttons.push_back({button.title(), button.keyEquivalent()});
    // RunDialog answers a zero-based index, so choosing the third button gives 2 and the call
    // answers 1002. With no buttons, the added "OK" answers 1000.
    return NSAlertFirstButtonReturn + ui::RunDialog(request);
}

} // namespace cocoa
