# The road of one export (library pndw_road): the export selector, the frame
# rate table and the output path query. It drives the encoders and the output
# manager, so it links everything else of the plug-in.
add_library(pndw_road STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrameRatePair.cpp
)
target_include_directories(pndw_road PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(pndw_road PUBLIC pndw_packaging pndw_encoding pndw_frontend exporter_sdk)


# The plug-in module stays in memory once loaded. It brings in GObject-based
# libraries (libmsi, the GTK stand-in) whose types GObject registers for the
# life of the process, names pointing into those libraries; unloading the
# module would unmap them and the next load of the plug-in in the same host
# would crash when the types are registered again. Hosts that unload and
# reload plug-ins (the stand-in editor does, once per session) need this.
target_link_options(pndw_road INTERFACE "$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,MODULE_LIBRARY>:LINKER:-z,nodelete>")
