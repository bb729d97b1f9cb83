# The screen saver engine. Its portable parts (library pndw_engine_core) build
# in every tree, so their tests run natively; the Windows program `engine`
# builds only in the Windows trees.
add_library(pndw_engine_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ScreenSaverMode.cpp
)
target_include_directories(pndw_engine_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(pndw_engine_core PUBLIC pndw_settings)
