# pndw_cab: the one-file uncompressed cabinet writer and the random-digit
# source of the GUID maker. No third-party library.
add_library(pndw_cab STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Cabinet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RandomNumberStreamer.cpp
)
target_include_directories(pndw_cab PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# Paths are opened through their UTF-8 form (Utf8Path.h, shared with the engine).
target_link_libraries(pndw_cab PUBLIC pndw_settings)
