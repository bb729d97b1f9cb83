// Stand-in for the screen saver engine builds that the plug-in ships in its
// bundle. The installers and the raw .scr files only carry these bytes; until
// the real engine is built here, this small program takes its place so that
// every output has a real executable at the engine's position.
//
// ENGINE_FLAVOUR names the build it stands for ("64", "32", "64SCR", "32SCR"),
// so the four resources differ as the real builds do.
#include <cstdio>

#ifndef ENGINE_FLAVOUR
#define ENGINE_FLAVOUR "64"
#endif

int main() {
    std::puts("Glarvex screen saver engine placeholder (" ENGINE_FLAVOUR ")");
    return 0;
}
