# Every third-party library comes from a Debian package through pkg-config;
# scripts/setup.sh installs them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# A Windows tree links the cross-built libraries of scripts/windeps.sh
# (statically, except SDL2; the toolchain file points pkg-config at them).
if(WIN32)
  # A "-lname" resolves to the static library where there is one (winpthread,
  # zlib), to the import library otherwise (SDL2, Windows' own DLLs).
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a .dll.a)
  pkg_check_modules(VPX      REQUIRED IMPORTED_TARGET vpx)
  pkg_check_modules(OPUS     REQUIRED IMPORTED_TARGET opus)
  pkg_check_modules(OGG      REQUIRED IMPORTED_TARGET ogg)
  pkg_check_modules(OPUSFILE REQUIRED IMPORTED_TARGET opusfile)
  pkg_check_modules(SDL2     REQUIRED IMPORTED_TARGET sdl2)
  pkg_check_modules(LIBZIP   REQUIRED IMPORTED_TARGET libzip)
  pkg_check_modules(ZLIB     REQUIRED IMPORTED_TARGET zlib)
  return()
endif()

pkg_check_modules(VPX      REQUIRED IMPORTED_TARGET vpx)
pkg_check_modules(OPUS     REQUIRED IMPORTED_TARGET opus)
pkg_check_modules(OGG      REQUIRED IMPORTED_TARGET ogg)
pkg_check_modules(OPUSFILE REQUIRED IMPORTED_TARGET opusfile)
pkg_check_modules(SDL2     REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(LIBMSI   REQUIRED IMPORTED_TARGET libmsi-1.0)
pkg_check_modules(GLIB     REQUIRED IMPORTED_TARGET glib-2.0 gobject-2.0 gio-2.0)
pkg_check_modules(LIBZIP   REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(GTKMM    REQUIRED IMPORTED_TARGET gtkmm-4.0)

find_package(GTest REQUIRED)
find_package(benchmark QUIET)
