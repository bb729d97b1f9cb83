# pndw_frontend: the host entry, the selector handlers, the settings panel,
# the parameter snapshot and the language table, as both builds share them.
# Each build adds its own platform layer to the library (its error display,
# file dialog and build settings: BuildSettings.h, ErrorDisplay.h,
# FileOpenDialog.h): the macOS build in this folder's CMakeLists.txt, the
# Windows build in windows/.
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
  ${CMAKE_CURRENT_LIST_DIR}/QueryOutputSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileExtension.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioChannels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExportParamHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LanguageIDs.cpp)
target_include_directories(pndw_frontend PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(pndw_frontend PUBLIC exporter_sdk)
# Only xSDKExport (marked in its declaration) leaves the module.
set_target_properties(pndw_frontend PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

