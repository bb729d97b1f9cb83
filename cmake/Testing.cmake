enable_testing()
include(GoogleTest)

# The main of every GoogleTest program (tests/support/TestMain.cpp): a suite
# whose set-up fails is reported failed, never skipped.
# (The Windows trees have no GoogleTest.)
if(TARGET GTest::gtest)
  add_library(glarvex_test_main STATIC ${CMAKE_SOURCE_DIR}/tests/support/TestMain.cpp)
  target_link_libraries(glarvex_test_main PUBLIC GTest::gtest)
endif()

# The reader of GTK's widget tree that GUI tests preload into a program they
# start (tests/support/ShownWidgets.h): what its windows show, word for word,
# with the program itself the shipped build.
if(TARGET GTest::gtest AND TARGET PkgConfig::GTKMM)
  add_library(shown_widgets_preload SHARED
    ${CMAKE_SOURCE_DIR}/tests/support/ShownWidgetsPreload.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/ShownWidgets.cpp)
  target_link_libraries(shown_widgets_preload PRIVATE PkgConfig::GTKMM)
endif()

# glarvex_add_test(<name> LABEL unit|integration|gui SOURCES ... LIBS ...)
# One GoogleTest executable, its cases registered with CTest under one label.
# Integration and gui tests get a longer timeout; gui tests run under xvfb-run
# through scripts/test.sh (the label lets it pick them out).
function(glarvex_add_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    if(T_LABEL STREQUAL "unit")
      set(T_TIMEOUT 120)
    else()
      set(T_TIMEOUT 600)
    endif()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock glarvex_test_main)
  # The sanitizer tree builds only what its unit run needs (`unit_tests`).
  if(T_LABEL STREQUAL "unit")
    set_property(GLOBAL APPEND PROPERTY GLARVEX_UNIT_TEST_TARGETS ${name})
  endif()
  target_compile_definitions(${name} PRIVATE
    GLARVEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    GLARVEX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # Case names stay as the tests name them: parameter values printed as raw
  # bytes would put memory addresses into the names.
  gtest_discover_tests(${name}
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
endfunction()

# Windows programs under Wine. Every `wine` test shares one prefix per test
# run, <build>/wine/prefix: the fixture `wine_prefix` (tests/wine) makes it
# afresh, keeps its wineserver up for the run and stops every Wine process of
# the prefix at the end, whatever the tests did. A test that needs a Windows
# nobody else touches names another prefix fixture (PREFIX), whose prefix is
# <build>/wine/<fixture>.
set(GLARVEX_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine/prefix)

# The prefix folder of a prefix fixture.
function(glarvex_wine_prefix_dir fixture out)
  if(fixture STREQUAL "wine_prefix")
    set(${out} ${GLARVEX_WINE_PREFIX} PARENT_SCOPE)
  else()
    set(${out} ${CMAKE_BINARY_DIR}/wine/${fixture} PARENT_SCOPE)
  endif()
endfunction()

# Wine's environment for a prefix: no Mono or Gecko install prompts on the
# first start, no menu entries written into the user's home, arguments and
# file names passed as UTF-8, no sound hardware needed by SDL (a test that
# listens to the sound sets SDL_AUDIODRIVER=disk itself).
function(glarvex_wine_environment fixture out)
  glarvex_wine_prefix_dir(${fixture} dir)
  set(${out}
    "WINEPREFIX=${dir}"
    "WINEDEBUG=-all"
    "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe="
    "LC_ALL=C.UTF-8"
    "SDL_AUDIODRIVER=dummy"
    PARENT_SCOPE)
endfunction()
glarvex_wine_environment(wine_prefix GLARVEX_WINE_ENVIRONMENT)

# glarvex_add_wine_prefix(<fixture>): the setup and cleanup tests of a prefix
# fixture (tests/wine/wineprefix.sh).
function(glarvex_add_wine_prefix fixture)
  glarvex_wine_prefix_dir(${fixture} dir)
  add_test(NAME ${fixture}_setup COMMAND ${CMAKE_SOURCE_DIR}/tests/wine/wineprefix.sh setup ${dir})
  add_test(NAME ${fixture}_cleanup COMMAND ${CMAKE_SOURCE_DIR}/tests/wine/wineprefix.sh cleanup ${dir})
  set_tests_properties(${fixture}_setup PROPERTIES
    LABELS wine FIXTURES_SETUP ${fixture} TIMEOUT 300 RESOURCE_LOCK ${fixture})
  set_tests_properties(${fixture}_cleanup PROPERTIES
    LABELS wine FIXTURES_CLEANUP ${fixture} TIMEOUT 120 RESOURCE_LOCK ${fixture})
endfunction()

# glarvex_add_wine_test(<gtest target> [SOURCES ... LIBS ...] [FIXTURES ...]
#                       [RESOURCE_LOCK ...] [PREFIX <fixture>] [TIMEOUT seconds])
# Registers a GoogleTest program's cases as `wine` tests that need the prefix
# (wine_prefix unless PREFIX names another) and the further FIXTURES named,
# with Wine's environment. With SOURCES the program is made here, linked with
# the harness (tests/wine/WineHarness.h). Tests that run msiexec take
# RESOURCE_LOCK msiexec: Windows Installer runs one installation at a time.
function(glarvex_add_wine_test name)
  cmake_parse_arguments(T "" "TIMEOUT;PREFIX" "SOURCES;LIBS;FIXTURES;RESOURCE_LOCK" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 900)
  endif()
  if(NOT T_PREFIX)
    set(T_PREFIX wine_prefix)
  endif()
  if(T_SOURCES)
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE wine_harness ${T_LIBS} GTest::gtest GTest::gmock glarvex_test_main)
    target_compile_definitions(${name} PRIVATE
      GLARVEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      GLARVEX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  endif()
  gtest_discover_tests(${name}
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS wine TIMEOUT ${T_TIMEOUT})
  # Properties whose values are lists do not pass through the discovery
  # intact: a file CTest reads after the discovered tests sets them on each.
  set(fixtures ${T_PREFIX} ${T_FIXTURES})
  glarvex_wine_environment(${T_PREFIX} environment)
  set(properties_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_wine_properties.cmake)
  set(lines "if(DEFINED ${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES\n")
  string(APPEND lines "    FIXTURES_REQUIRED \"${fixtures}\"\n")
  string(APPEND lines "    ENVIRONMENT \"${environment}\"")
  if(T_RESOURCE_LOCK)
    string(APPEND lines "\n    RESOURCE_LOCK \"${T_RESOURCE_LOCK}\"")
  endif()
  string(APPEND lines ")\nendif()\n")
  file(WRITE ${properties_file} "${lines}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties_file})
endfunction()
