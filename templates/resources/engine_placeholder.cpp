// Stand-in for the engine builds of the raw .scr files (engines that read
// their media from their own file), which are not made here. The raw .scr
// files only carry these bytes, so every one has a real executable at the
// engine's position.
//
// ENGINE_FLAVOUR names the build it stands for ("64SCR", "32SCR"), so the two
// resources differ as the real builds would.
#include <cstdio>

#ifndef ENGINE_FLAVOUR
#define ENGINE_FLAVOUR "64SCR"
#endif

int main() {
    std::puts("Glarvex screen saver engine placeholder (" ENGINE_FLAVOUR ")");
    return 0;
}
