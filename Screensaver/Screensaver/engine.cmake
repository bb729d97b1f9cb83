# The screen saver engine. Its portable parts (library pndw_engine_core) build
# in every tree, so their tests run natively; the Windows program `engine`
# builds only in the Windows trees.
add_library(pndw_engine_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ScreenSaverMode.cpp
)
target_include_directories(pndw_engine_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(pndw_engine_core PUBLIC pndw_settings)

# The Windows program: entry, registry paths, configuration dialog and preview
# host window, with its dialog resource and manifest. It ships alone beside
# SDL2.dll, so the MinGW runtime is linked in (the toolchain links statically).
if(WIN32)
  set(_win ${CMAKE_CURRENT_LIST_DIR}/win)
  add_executable(engine WIN32
    ${_win}/WinMain.cpp
    ${_win}/ConfigDialog.cpp
    ${_win}/PreviewHostWindow.cpp
    ${_win}/PreviewPictureWindow.cpp
    ${_win}/RegistryPaths.cpp
    ${_win}/ScreenSaverName.cpp
    ${_win}/WideText.cpp
    ${_win}/engine.rc
  )
  target_compile_definitions(engine PRIVATE UNICODE _UNICODE)
  target_include_directories(engine PRIVATE ${_win})
  target_link_libraries(engine PRIVATE pndw_engine_core pndw_playback shell32 user32 advapi32)
  set_source_files_properties(${_win}/engine.rc PROPERTIES
    OBJECT_DEPENDS "${_win}/engine.manifest;${_win}/resource.h")
endif()
