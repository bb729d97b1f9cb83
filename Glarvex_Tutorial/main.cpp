// Program entry: hands over to the application frame, which builds the main
// interface, and ends the process with what it returns.

#include "MainInterface.h"

#include "appkit/Application.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    std::exit(appkit::ApplicationMain(argc, argv, glarvex_tutorial::MainInterface()));
}
