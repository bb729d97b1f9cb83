# Windows x86 programs with the MinGW-w64 cross compilers.
set(GLARVEX_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
