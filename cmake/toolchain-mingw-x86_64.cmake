# Windows x64 programs with the MinGW-w64 cross compilers.
set(GLARVEX_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
