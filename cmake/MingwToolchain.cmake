# Shared part of the two MinGW-w64 toolchain files (posix thread model
# compilers). The caller sets GLARVEX_MINGW_ARCH (x86_64 or i686).
#
# The cross-built libraries come from scripts/windeps.sh's cache: pkg-config
# and find_* look only there and in the compiler's own sysroot. The prefixes are
# given as GLARVEX_WINDEPS_PREFIXES (the Windows builds of the native tree pass
# them) or asked from scripts/windeps.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${GLARVEX_MINGW_ARCH})
set(_host ${GLARVEX_MINGW_ARCH}-w64-mingw32)

set(CMAKE_C_COMPILER ${_host}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_host}-g++-posix)
set(CMAKE_RC_COMPILER ${_host}-windres)

if(NOT GLARVEX_WINDEPS_PREFIXES)
  if(DEFINED ENV{GLARVEX_WINDEPS_PREFIXES_${GLARVEX_MINGW_ARCH}})
    set(GLARVEX_WINDEPS_PREFIXES "$ENV{GLARVEX_WINDEPS_PREFIXES_${GLARVEX_MINGW_ARCH}}")
  else()
    execute_process(
      COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/windeps.sh --prefixes ${GLARVEX_MINGW_ARCH}
      OUTPUT_VARIABLE GLARVEX_WINDEPS_PREFIXES
      OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE _windeps_result)
    if(NOT _windeps_result EQUAL 0)
      message(FATAL_ERROR "The Windows libraries for ${GLARVEX_MINGW_ARCH} are not built; run scripts/windeps.sh")
    endif()
  endif()
endif()
# try_compile projects read this file again: keep the answer for them.
set(ENV{GLARVEX_WINDEPS_PREFIXES_${GLARVEX_MINGW_ARCH}} "${GLARVEX_WINDEPS_PREFIXES}")

set(CMAKE_FIND_ROOT_PATH /usr/${_host} ${GLARVEX_WINDEPS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_PREFIX_PATH ${GLARVEX_WINDEPS_PREFIXES})

# pkg-config: only the cross-built libraries, with what static linking needs.
set(_pc_dirs)
foreach(_p IN LISTS GLARVEX_WINDEPS_PREFIXES)
  list(APPEND _pc_dirs ${_p}/lib/pkgconfig)
endforeach()
string(REPLACE ";" ":" _pc_dirs "${_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${_pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
set(PKG_CONFIG_ARGN --static)

# No MinGW runtime DLL beside the programs: libgcc, libstdc++ and winpthread
# go into each program and DLL (-static affects only the library search; the
# cross-built SDL2 is linked through its import library by full path).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
# Shipped builds carry no symbols (the static C++ runtime's would double the size).
foreach(_kind IN ITEMS EXE SHARED MODULE)
  set(CMAKE_${_kind}_LINKER_FLAGS_RELEASE_INIT "-s")
  set(CMAKE_${_kind}_LINKER_FLAGS_MINSIZEREL_INIT "-s")
endforeach()
