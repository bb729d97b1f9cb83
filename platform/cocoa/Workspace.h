#pragma once

// Handing things to the system, as NSWorkspace and the "/usr/bin/open" tool
// do: open a web address in the user's browser.
//
// "/usr/bin/open" does not exist here as the macOS tool (on Debian that path
// is another program), so it is mapped to xdg-open, which picks the user's
// browser (the BROWSER variable first when no desktop is running).

#include <string>
#include <vector>

namespace cocoa {

class Workspace {
public:
    Workspace() = delete;

    // The macOS tool that the product starts to open documents and addresses.
    static constexpr const char* kOpenToolPath = "/usr/bin/open";

    // Starts the open tool with these arguments and returns without waiting
    // for it (the process is not left behind as a zombie). The tool gets the
    // standard streams and no other open descriptor. Answers false when the
    // tool could not be started.
    //
    // With no display and no dialog script (ui::Unattended) nobody is there
    // to see what it would open, and whatever asked for it was answered by
    // nobody: nothing is started (a browser would outlive the program and
    // write to its terminal later); standard error says so and the answer
    // is false.
    static bool LaunchOpenTool(const std::vector<std::string>& arguments);

    // The open tool with one address.
    static bool OpenURL(const std::string& url) { return LaunchOpenTool({url}); }

    // The program that stands in for kOpenToolPath: xdg-open from PATH, or ""
    // when it is not installed.
    static std::string OpenToolProgram();
};

} // namespace cocoa
