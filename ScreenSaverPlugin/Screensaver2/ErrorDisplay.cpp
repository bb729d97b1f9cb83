/*
 * Shows a failed export's error from the export thread. The alert is built here and run modally on
 * the main thread through MainThreadModal, which blocks the caller until the user answers. Any
 * answer but Ok opens the support page. MainThreadModal hands the alert out under a lock and
 * stores the response, which is read after the main-thread call returns.
 */
#include "ErrorDisplay.h"

#include "MainThreadModal.h"
#include "cocoa/MainThread.h"
#include "cocoa/Workspace.h"

#include <string>

namespace pndw {

MainThreadModal::MainThreadModal(std::shared_ptr<cocoa::Alert> alert) : alert_(std::move(alert)) {}

std::shared_ptr<cocoa::Alert> MainThreadModal::alert() const
{
    // The lock guards reads of alert_ from either thread.
    std::lock_guard lock(alertMutex_);
    return alert_;
}

void MainThreadModal::runAlertOnMainThread()
{
    // The closure runs on the main thread and stores the answer; this thread waits until it has
    // run.
    cocoa::MainThread::PerformAndWait([this] { response_.store(alert()->runModal()); });
}

// The alert offers "Support" (Escape), which opens the support page without
// waiting for the browser.
void ErrorDisplay::DisplayError(const char* message, const ExportParamHandler& params)
{
    // A null message becomes empty; the parameter dump follows the message with no separator.
    const std::string text =
        std::string("Press the support button to go to support page\n") + (message ? message : "") +
        params.GetErrorDump();

    auto alert = std::make_shared<cocoa::Alert>();
    alert->setInformativeText(text);
    alert->addButtonWithTitle("Ok").setKeyEquivalent("\r");
    alert->addButtonWithTitle("Support").setKeyEquivalent("\033");

    MainThreadModal modal(alert);
    modal.runAlertOnMainThread();
    // Any response other than Ok, including Support, opens the support page.
    if (modal.response() != cocoa::NSAlertFirstButtonReturn)
        cocoa::Workspace::OpenURL(kSupportPageURL);
}

} // namespace pndw
