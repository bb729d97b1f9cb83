# The road of one export (library pndw_road): the export selector, the frame
# rate table and the output path query. It drives the encoders and the output
# manager, so it links everything else of the plug-in.
add_library(pndw_road STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrameRatePair.cpp
)
target_include_directories(pndw_road PUBLIC ${CMAKE_CURRENT_LIST_DIR})
foreach(lib IN ITEMS pndw_packaging pndw_encoding pndw_frontend exporter_sdk)
  if(TARGET ${lib})
    target_link_libraries(pndw_road PUBLIC ${lib})
  endif()
endforeach()

# The module links every plug-in library whole; this one links some of them
# plainly as well. The override keeps each such link whole instead of clashing.
function(_pndw_road_link_whole)
  if(TARGET ScreenSaverMac)
    foreach(lib IN ITEMS pndw_packaging pndw_encoding)
      if(TARGET ${lib})
        set_property(TARGET ScreenSaverMac PROPERTY LINK_LIBRARY_OVERRIDE_${lib} WHOLE_ARCHIVE)
      endif()
    endforeach()
  endif()
endfunction()
cmake_language(DEFER CALL _pndw_road_link_whole)
