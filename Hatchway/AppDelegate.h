#pragma once

// The installer app: shows the drag window; the first file dragged onto it
// runs the install (ask for whom, copy the saver data folder into that
// domain's Applications folder, hand the saver bundle to the system, show how
// to go on), and every way out of it, including closing the window, ends the
// application. Main thread only; every alert is modal.

#include "DragWindow.h"

#include "cocoa/Application.h"
#include "cocoa/Error.h"
#include "cocoa/FileManager.h"
#include "cocoa/URL.h"
#include "cocoa/Window.h"

#include <memory>
#include <string>
#include <utility>

class AppDelegate : public cocoa::ApplicationDelegate {
public:
    // The main interface file's outlet; the app never reads it.
    cocoa::Window* window = nullptr;

    void applicationDidFinishLaunching(const cocoa::Notification& notification) override;

    // The install flow for one dragged item.
    void install(const cocoa::URL& url);

    // Copies `sourceurl` to `dest`, asking whether to replace what is there.
    // Answers true when the copy failed or was stopped (the error has been
    // shown), false when it succeeded.
    bool TryCopyingFile(cocoa::FileManager& manager, bool everyone, const cocoa::URL& sourceurl,
                        const cocoa::URL& dest);
    // "Replace" was chosen: puts a copy of `sourceurl` in the place of what
    // is at `dest`, which comes back unchanged when that fails. Answers as
    // TryCopyingFile.
    bool ReplaceWithCopy(cocoa::FileManager& manager, bool everyone, const cocoa::URL& sourceurl,
                         const cocoa::URL& dest);
    // The earlier item could not be set aside or removed.
    void ShowReplaceFailed(bool everyone, const cocoa::Error& error);

    // A modal alert whose informative text is `message` (UTF-8).
    void displayErrorMessage(const std::string& message);

    // The drag window is closing: the application ends.
    void windowClosed(const cocoa::Notification& notification);

    void applicationWillTerminate(const cocoa::Notification& notification) override;
};

// Asks for whom to install: (cancel, allUsers).
std::pair<bool, bool> QueryHowToInstall();

// Brings the app to the front and tells the user how to finish.
void ShowHelpingAfterInstalling();

// The drag window made at start-up, kept for the life of the application.
extern std::unique_ptr<DragWindow> theLoveWindow;
