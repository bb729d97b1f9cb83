# pndw_settings: the screen saver's settings record and the element writer,
# shared by the plug-in (settings file, raw .scr footer) and the engine.
add_library(pndw_settings STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EBML.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Settings.cpp
)
target_include_directories(pndw_settings PUBLIC ${CMAKE_CURRENT_LIST_DIR})
