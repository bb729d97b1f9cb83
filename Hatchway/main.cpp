/*
 * Hands control to the application frame and returns its result as the exit status.
 */
#include "cocoa/Application.h"

int main(int argc, char** argv)
{
    return cocoa::ApplicationMain(argc, argv);
}
