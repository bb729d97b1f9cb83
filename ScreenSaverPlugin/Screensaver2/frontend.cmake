# pndw_frontend: the host entry, the selector handlers, the settings panel,
# the parameter snapshot, the language table and the error alert.
add_library(pndw_frontend STATIC
  ${CMAKE_CURRENT_LIST_DIR}/SDK_Exporter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HostStrings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Startup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BeginInstance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EndInstance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InstanceSuites.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GenerateDefaultParams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PostProcessParams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PanelTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ValidateParamChanged.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GetParamSummary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ParamButton.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileOpenDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QueryOutputSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileExtension.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioChannels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExportParamHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LanguageIDs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ErrorDisplay.cpp)
# Export.cpp (selector 9) moves to the export road's fragment; whichever
# fragment lists it builds it, so it is never linked twice.
set(_road_fragment ${CMAKE_CURRENT_LIST_DIR}/road.cmake)
set(_road_lists_export FALSE)
if(EXISTS ${_road_fragment})
  file(READ ${_road_fragment} _road_text)
  string(FIND "${_road_text}" "Export.cpp" _found)
  if(NOT _found EQUAL -1)
    set(_road_lists_export TRUE)
  endif()
endif()
if(NOT _road_lists_export)
  target_sources(pndw_frontend PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Export.cpp)
endif()
target_include_directories(pndw_frontend PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(pndw_frontend PUBLIC exporter_sdk cocoa_standin ui_standin)
# Only xSDKExport (marked in its declaration) leaves the module.
set_target_properties(pndw_frontend PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# The module links this library whole (it carries the exported entry). Other
# plug-in libraries link it too; the override keeps that one link whole
# instead of clashing with a plain one.
function(_pndw_frontend_link_whole)
  if(TARGET ScreenSaverMac)
    set_property(TARGET ScreenSaverMac PROPERTY LINK_LIBRARY_OVERRIDE_pndw_frontend WHOLE_ARCHIVE)
  endif()
endfunction()
cmake_language(DEFER CALL _pndw_frontend_link_whole)
