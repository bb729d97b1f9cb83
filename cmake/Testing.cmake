enable_testing()
include(GoogleTest)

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
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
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
