// What the command line needs of the platform besides the loader: whether the
// progress bar draws on a terminal, and Ctrl-C. posix/ and windows/ hold one
// implementation each; CMake picks one.
#pragma once

#include <string>

namespace exporthost {

// The command line itself (main.cpp), given UTF-8 arguments. The platform's
// program entry calls it.
int RunCommandLine(int argc, char** argv);

// The output path as the editor's save dialog hands it to a plug-in: absolute,
// a relative one taken from the current folder, without "." or ".."
// components. Throws std::invalid_argument when the path names no file (it
// ends in a separator, ".", or "..").
std::string AbsoluteOutputPath(const std::string& path);

// True when standard error is an interactive terminal (the bar is redrawn in
// place there).
bool StandardErrorIsTerminal();

// While it lives, the first Ctrl-C calls onInterrupt (which may only set a
// flag: it runs in a signal handler or on the console's own thread) and a
// second one ends the program the system's way.
class InterruptHandler {
public:
    explicit InterruptHandler(void (*onInterrupt)());
    ~InterruptHandler();
    InterruptHandler(const InterruptHandler&) = delete;
    InterruptHandler& operator=(const InterruptHandler&) = delete;
};

}  // namespace exporthost
