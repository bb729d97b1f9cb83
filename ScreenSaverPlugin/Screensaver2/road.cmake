# The road of one export (library pndw_road): the steps of an export, the
# frame rate table and the output path query. It drives the encoders and the
# output manager, so it links everything else of the plug-in. Each build adds
# its own export selector (how failures are shown) and output manager.
add_library(pndw_road STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrameRatePair.cpp
)
target_include_directories(pndw_road PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(pndw_road PUBLIC pndw_packaging pndw_encoding pndw_frontend exporter_sdk)

