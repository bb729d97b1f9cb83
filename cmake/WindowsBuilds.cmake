# The Windows programs are built by two cross-compiled trees inside the native
# one, from the same source root: <build>/win64 (x86_64) and <build>/win32
# (i686). Their targets are `win64` and `win32`; native targets that need a
# Windows binary depend on them. The libraries they link come from
# scripts/windeps.sh's cache (see cmake/MingwToolchain.cmake).
#
# In a Windows tree this file puts SDL2.dll at the top of the tree, so the
# programs of the tree run beside it.

if(WIN32)
  pkg_get_variable(_sdl2_prefix sdl2 prefix)
  set(GLARVEX_SDL2_DLL ${_sdl2_prefix}/bin/SDL2.dll CACHE INTERNAL "SDL2.dll of this architecture")
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/SDL2.dll
    COMMAND ${CMAKE_COMMAND} -E copy ${GLARVEX_SDL2_DLL} ${CMAKE_BINARY_DIR}/SDL2.dll
    DEPENDS ${GLARVEX_SDL2_DLL}
    VERBATIM)
  add_custom_target(sdl2_dll ALL DEPENDS ${CMAKE_BINARY_DIR}/SDL2.dll)
  return()
endif()

option(GLARVEX_WINDOWS "Build the Windows programs in two cross-compiled trees" ON)
# A tree that leaves them out (the sanitizer tree) may still use another
# tree's Windows builds by naming their folders.
set(GLARVEX_WIN64_DIR "" CACHE PATH "Binary folder of the x86_64 Windows tree")
set(GLARVEX_WIN32_DIR "" CACHE PATH "Binary folder of the i686 Windows tree")
if(NOT GLARVEX_WINDOWS)
  return()
endif()
set(GLARVEX_WIN64_DIR ${CMAKE_BINARY_DIR}/win64 CACHE PATH "Binary folder of the x86_64 Windows tree" FORCE)
set(GLARVEX_WIN32_DIR ${CMAKE_BINARY_DIR}/win32 CACHE PATH "Binary folder of the i686 Windows tree" FORCE)

# The libraries are built once per machine into the cache; a later configure
# finds them complete and only reads their prefixes.
set(_windeps ${CMAKE_SOURCE_DIR}/scripts/windeps.sh)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_windeps})
execute_process(COMMAND ${_windeps} RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "scripts/windeps.sh could not build the Windows libraries")
endif()

# The Windows programs are what the installers ship: built optimised, without
# debug information, whatever the native tree's build type.
include(ExternalProject)
foreach(_tree IN ITEMS win64 win32)
  if(_tree STREQUAL "win64")
    set(_arch x86_64)
  else()
    set(_arch i686)
  endif()
  execute_process(COMMAND ${_windeps} --prefixes ${_arch}
    OUTPUT_VARIABLE _prefixes OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  # A library removed from the cache (or left half-built) makes the next
  # build configure again, which builds it again.
  foreach(_prefix IN LISTS _prefixes)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_prefix}/.complete)
  endforeach()
  string(REPLACE ";" "|" _prefixes "${_prefixes}")
  ExternalProject_Add(${_tree}
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/${_tree}
    PREFIX ${CMAKE_BINARY_DIR}/${_tree}-ep
    LIST_SEPARATOR |
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/toolchain-mingw-${_arch}.cmake
      -DCMAKE_BUILD_TYPE=Release
      -DGLARVEX_WINDEPS_PREFIXES=${_prefixes}
      -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}
      -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD OFF
    BUILD_BYPRODUCTS ${CMAKE_BINARY_DIR}/${_tree}/SDL2.dll
                     ${CMAKE_BINARY_DIR}/${_tree}/Screensaver/Screensaver/engine.exe)
endforeach()
