/*
 * Runs the installer. At launch it shows the drag window and wires it so that closing the window
 * or dragging a file onto it ends the app, the drag first running install. install asks for whom
 * to install, finds the resource folder beside the dragged item, and copies that folder's first
 * subfolder that is not a saver bundle into the chosen domain's Applications folder. If the copy
 * succeeds it opens the saver bundle with the system and shows how to finish. TryCopyingFile and
 * ReplaceWithCopy answer true when the copy failed or was stopped (already reported) and false
 * when it succeeded.
 */
#include "AppDelegate.h"

#include "DragNSWindow.h"
#include "ErrorMessage.h"

#include "cocoa/Alert.h"
#include "cocoa/Error.h"
#include "cocoa/Notification.h"
#include "cocoa/Task.h"

#include <cstdio>
#include <optional>
#include <vector>

using namespace cocoa;

std::unique_ptr<DragWindow> theLoveWindow;

namespace {

// Prefix of the resource-folder messages; its trailing newline puts any appended error detail on
// its own line.
const char kResourceFilesMissing[] = "Couldn't find the resource files adjacent to the installer\n";

} // namespace

void AppDelegate::applicationDidFinishLaunching(const Notification&)
{
    std::printf("printf does do something\n");
    // Held in the global so the controller outlives this method; the window is shown before its
    // concrete type is checked.
    theLoveWindow = std::make_unique<DragWindow>();
    theLoveWindow->showWindow(this);
    auto* dragWindow = dynamic_cast<DragNSWindow*>(theLoveWindow->window());
    // A window that is not a DragNSWindow gets no title, close observer or drag handler, so
    // closing it does not end the app.
    if (!dragWindow)
        return;
    dragWindow->makeKeyAndOrderFront(this);
    dragWindow->setTitle("Hatchway");
    // Scoped to this window as the notification object, so only its closing reaches windowClosed.
    NotificationCenter::defaultCenter().addObserver(
        this, [this](const Notification& notification) { windowClosed(notification); },
        NSWindowWillCloseNotification, dragWindow);
    // The window is hidden so only the alerts remain; however install ends (done, cancelled or
    // failed), the app terminates afterwards. The raw window pointer stays valid because
    // theLoveWindow keeps the controller alive.
    dragWindow->setFileDragged([this, dragWindow](const URL& url) {
        dragWindow->setIsVisible(false);
        install(url);
        Application::sharedApplication().terminate(this);
    });
    // Only drags carrying file names reach the window's drag methods.
    dragWindow->registerForDraggedTypes({NSFilenamesPboardType});
}

std::pair<bool, bool> QueryHowToInstall()
{
    Alert alert;
    alert.addButtonWithTitle("all users").setKeyEquivalent("r");
    alert.addButtonWithTitle("this user only").setKeyEquivalent("\r");
    alert.addButtonWithTitle("Cancel");
    alert.setInformativeText("How would you like to install?\n 1. Install for this user only.\n 2. Install for all "
                             "users of this computer (administrators only)\n\n If you don't know, select \"this user "
                             "only\"");
    // Buttons map to responses in the order added: first "all users" gives {false, true}, third
    // "Cancel" gives {true, false}, and the second or any other response installs for this user
    // only.
    const long response = alert.runModal();
    if (response == NSAlertThirdButtonReturn)
        return {true, false};
    if (response == NSAlertFirstButtonReturn)
        return {false, true};
    return {false, false};
}

void AppDelegate::install(const URL& url)
{
    const auto [cancel, allUsers] = QueryHowToInstall();
    if (cancel)
        return;

    FileManager& manager = FileManager::defaultManager();
    // The resources sit in a hidden folder beside the dragged item: dragging
    // /Volumes/X/Hatchway.app looks in /Volumes/X/.secretData.
    const URL resources = url.URLByDeletingLastPathComponent().URLByAppendingPathComponent(".secretData");
    std::optional<Error> error;
    const std::optional<std::vector<URL>> listing =
        manager.contentsOfDirectoryAtURL(resources, {NSURLIsDirectoryKey}, 0, &error);
    // A listing that fails (missing or unreadable folder) appends the error detail; an empty
    // folder gets the bare message.
    if (!listing) {
        displayErrorMessage(kResourceFilesMissing + ErrorMessage::MakeMessage(*error));
        return;
    }
    if (listing->empty()) {
        displayErrorMessage(kResourceFilesMissing);
        return;
    }

    URL saverData;
    // A .saver bundle is itself a directory, so the extension test keeps it from being taken as
    // the data folder. Entries whose directory flag cannot be read are skipped, and the first
    // match in listing order wins.
    for (const URL& entry : *listing) {
        bool isDirectory = false;
        if (entry.getResourceValue(&isDirectory, NSURLIsDirectoryKey, nullptr) && isDirectory &&
            entry.pathExtension() != "saver") {
            saverData = entry;
            break;
        }
    }
    if (!saverData) {
        displayErrorMessage("Couldn't find the audio and video files\n");
        return;
    }

    const std::vector<URL> applicationFolders =
        manager.URLsForDirectory(NSApplicationDirectory, allUsers ? NSLocalDomainMask : NSUserDomainMask);
    if (applicationFolders.empty()) {
        displayErrorMessage("Couldn't find /Applications directory");
        return;
    }
    const URL& applications = applicationFolders.front();
    error.reset();
    // A folder that already exists counts as success; intermediate folders are created as needed.
    if (!manager.createDirectoryAtURL(applications, true, &error) && error->code() != NSFileWriteFileExistsError) {
        displayErrorMessage("Couldn't create Applications directory\n" + ErrorMessage::MakeMessage(*error));
        return;
    }

    // The copy keeps the data folder's own name inside the chosen Applications folder.
    const URL destination = applications.URLByAppendingPathComponent(saverData.lastPathComponent());
    // The failure or stop has already been shown, so the install ends without opening the saver.
    if (TryCopyingFile(manager, allUsers, saverData, destination))
        return;

    URL saverBundle;
    for (const URL& entry : *listing) {
        // The saver bundle is looked up by exact name in the same listing.
        if (entry.lastPathComponent() == "Driftreel.saver") {
            saverBundle = entry;
            break;
        }
    }
    if (!saverBundle) {
        displayErrorMessage("Couldn't find Driftreel.saver in the installer resources/n");
        return;
    }

    // The system asks the user how to install the screen saver itself.
    const auto open = Task::launchedTaskWithLaunchPath("/usr/bin/open", {saverBundle.path()});
    // open returns once it has handed the bundle to the system, so the help alert follows without
    // waiting for the user's choice there.
    open->waitUntilExit();

    ShowHelpingAfterInstalling();
}

bool AppDelegate::TryCopyingFile(FileManager& manager, bool everyone, const URL& sourceurl, const URL& dest)
{
    std::optional<Error> error;
    if (manager.copyItemAtURL(sourceurl, dest, &error))
        return false;

    // Any failure other than an existing item at the destination falls through to the checks below
    // after the cleanup.
    if (error->code() != NSFileWriteFileExistsError) {
        // The copy only starts where nothing is, so what it left behind is
        // its own half-done work: a later attempt must not find it there
        // and ask whether to replace it.
        manager.removeItemAtURL(dest, nullptr);
    }

    // Permission denied when installing for all users gets the administrator hint.
    if (error->code() == NSFileWriteNoPermissionError && everyone) {
        displayErrorMessage("Couldn't copy the audio and video files to /Applications\nThis could be because you "
                            "tried to install for all users, but you are not an administrator.\n Try installing for "
                            "this user only or logging in with an administrator account." +
                            ErrorMessage::MakeMessage(*error));
        return true;
    }

    if (error->code() == NSFileWriteFileExistsError) {
        const std::string name = dest.lastPathComponent();
        Alert alert;
        alert.setAlertStyle(NSAlertStyleCritical);
        alert.setInformativeText(std::string("Can't copy from: \n") + sourceurl.fileSystemRepresentation() + "\n" +
                                 "\n to: " + dest.fileSystemRepresentation() + "\n" + "\n because " + name +
                                 " already exists.\n" + "Would you like to replace " + name +
                                 " or stop the installation?");
        alert.addButtonWithTitle("Replace").setKeyEquivalent("\r");
        alert.addButtonWithTitle("Stop").setKeyEquivalent("\033");
        // "Stop" (Escape) or any response other than "Replace" ends the install with no further
        // message.
        if (alert.runModal() != NSAlertFirstButtonReturn)
            return true;
        return ReplaceWithCopy(manager, everyone, sourceurl, dest);
    }

    // Every other copy error ends the install with its detail.
    displayErrorMessage("Couldn't copy the audio and video files to Applications\n" +
                        ErrorMessage::MakeMessage(*error));
    return true;
}

bool AppDelegate::ReplaceWithCopy(FileManager& manager, bool everyone, const URL& sourceurl, const URL& dest)
{
    // The earlier copy is set aside under a hidden name beside it rather
    // than removed, and only removed once the new copy is complete: a copy
    // that fails half-way must not cost the user the install they had.
    const URL folder = dest.URLByDeletingLastPathComponent();
    // For a destination named Media the set-aside names tried are ".Media.replaced", then
    // ".Media.replaced-1", and so on up to "-99".
    std::string base = "." + dest.lastPathComponent() + ".replaced";
    URL aside;
    std::optional<Error> error;
    for (int attempt = 0;; ++attempt) {
        const std::string suffix = attempt == 0 ? std::string() : "-" + std::to_string(attempt);
        aside = folder.URLByAppendingPathComponent(base + suffix);
        error.reset();
        if (manager.moveItemAtURL(dest, aside, &error))
            break;
        if (error->code() == NSFileWriteInvalidFileNameError && base != ".replaced") {
            // A name near the longest allowed has no room for the suffix.
            base = ".replaced";
            // Set to -1 so the loop's increment restarts at 0 with no suffix; comparing against
            // ".replaced" allows this fallback only once.
            attempt = -1;
            continue;
        }
        // Another item of that name is not ours to touch: take the next name.
        if (error->code() != NSFileWriteFileExistsError || attempt == 99) {
            // Reached on any other move error, or after 100 names are all taken.
            ShowReplaceFailed(everyone, *error);
            return true;
        }
    }

    // The destination is now free. If the copy fails (already reported), the earlier item is moved
    // back into its place.
    if (TryCopyingFile(manager, everyone, sourceurl, dest)) {
        manager.moveItemAtURL(aside, dest, nullptr);
        return true;
    }

    error.reset();
    // Only a complete removal of the set-aside item counts as success.
    if (manager.removeItemAtURL(aside, &error))
        return false;
    // The earlier copy could not be removed entirely: as when it cannot be
    // removed at all, the install stops and what is left of it goes back in
    // its place.
    manager.removeItemAtURL(dest, nullptr);
    manager.moveItemAtURL(aside, dest, nullptr);
    ShowReplaceFailed(everyone, *error);
    return true;
}

void AppDelegate::ShowReplaceFailed(bool everyone, const Error& error)
{
    // Same administrator hint as a failed copy, for permission denied when installing for all
    // users.
    if (error.code() == NSFileWriteNoPermissionError && everyone) {
        displayErrorMessage("Couldn't replace file\nThis could be because you tried to install for all users, "
                            "but you are not an administrator.\n Try installing for this user only logging in "
                            "with an administrator account." +
                            ErrorMessage::MakeMessage(error));
    } else {
        displayErrorMessage("Couldn't replace file\n" + ErrorMessage::MakeMessage(error));
    }
}

void ShowHelpingAfterInstalling()
{
    // Brings the installer in front of other apps, such as the preferences window opened for the
    // saver, so the alert is seen.
    RunningApplication::currentApplication().activateWithOptions(NSApplicationActivateIgnoringOtherApps);
    Alert alert;
    alert.setInformativeText(
        "You should see the \"System Preferences\" window asking you how you want to install.\nFollow the "
        "directions, then scroll up or down until you find \"Driftreel\".\nClick on \"Driftreel\" and you are "
        "done!\nIf you have more than one Driftreel installed, click on the \"Screen Saver Options...\" button to "
        "choose which one will play.");
    alert.runModal();
}

// Blocks until dismissed; the alert has only the informative text and its default button.
void AppDelegate::displayErrorMessage(const std::string& message)
{
    Alert alert;
    alert.setInformativeText(message);
    alert.runModal();
}

void AppDelegate::windowClosed(const Notification&)
{
    // Closing the drag window ends the application, so it never lingers without a window.
    Application::sharedApplication().terminate(this);
}

void AppDelegate::applicationWillTerminate(const Notification&)
{
}
