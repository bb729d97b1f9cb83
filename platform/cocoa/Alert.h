#pragma once

// A modal alert, as NSAlert: a message text (headline), an informative text,
// an alert style and buttons added in order, each with a key equivalent.
// runModal answers 1000 for the first button, 1001 for the second, and so on.
//
// Key equivalents as AppKit gives them: the first button added answers Return
// ("\r"), a button titled "Cancel" answers Escape ("\033"); setKeyEquivalent
// replaces either. An alert without buttons shows one "OK" button.
//
// Shown through ui::RunDialog (a GTK window, scripted answers in tests, or
// standard error without a display). Run it on the main thread (see
// MainThread.h).

#include <deque>
#include <string>

namespace cocoa {

enum NSAlertStyle : long {
    NSAlertStyleWarning = 0,
    NSAlertStyleInformational = 1,
    NSAlertStyleCritical = 2,
};

enum : long {
    NSAlertFirstButtonReturn = 1000,
    NSAlertSecondButtonReturn = 1001,
    NSAlertThirdButtonReturn = 1002,
};

class AlertButton {
public:
    explicit AlertButton(std::string title) : title_(std::move(title)) {}
    const std::string& title() const { return title_; }
    const std::string& keyEquivalent() const { return keyEquivalent_; }
    void setKeyEquivalent(std::string key) { keyEquivalent_ = std::move(key); }

private:
    std::string title_;
    std::string keyEquivalent_;
};

class Alert {
public:
    void setMessageText(std::string text) { messageText_ = std::move(text); }
    const std::string& messageText() const { return messageText_; }
    void setInformativeText(std::string text) { informativeText_ = std::move(text); }
    const std::string& informativeText() const { return informativeText_; }
    void setAlertStyle(NSAlertStyle style) { style_ = style; }
    NSAlertStyle alertStyle() const { return style_; }

    // The button stays valid as long as the alert (later additions do not
    // move it), so its key equivalent can be set after adding more.
    AlertButton& addButtonWithTitle(std::string title);
    const std::deque<AlertButton>& buttons() const { return buttons_; }

    // Shows the alert modally and answers NSAlertFirstButtonReturn + the index
    // of the chosen button.
    long runModal();

private:
    std::string messageText_;
    std::string informativeText_;
    NSAlertStyle style_ = NSAlertStyleWarning;
    std::deque<AlertButton> buttons_;
};

} // namespace cocoa
