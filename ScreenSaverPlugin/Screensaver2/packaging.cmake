# pndw_packaging: what turns the encoded media into installers and packages.
# One source per line; add new sources to the list below.
add_library(pndw_packaging STATIC
  ${CMAKE_CURRENT_LIST_DIR}/MSIGUIDS.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MacErrorMessage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MSIManipulator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RawScr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OutputManager.cpp
)
target_include_directories(pndw_packaging PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(pndw_packaging PUBLIC
  pndw_settings
  pndw_cab
  pndw_msi
  cocoa_standin
)
# The output manager reads the parameter snapshot, the language table and the
# host string conversions of the front end.
if(TARGET pndw_frontend)
  target_link_libraries(pndw_packaging PUBLIC pndw_frontend)
endif()

# ScreenSaverMac links each plug-in library whole, while the libraries that
# use one another (the export road uses all of them) link plainly; CMake
# refuses one library with two link features unless the consumer says which
# one wins. The module is defined after the fragments, hence the deferred call.
function(_pndw_link_parts_whole)
  if(TARGET ScreenSaverMac)
    foreach(part IN ITEMS pndw_road pndw_packaging pndw_encoding pndw_frontend)
      if(TARGET ${part})
        set_property(TARGET ScreenSaverMac PROPERTY LINK_LIBRARY_OVERRIDE_${part} WHOLE_ARCHIVE)
      endif()
    endforeach()
  endif()
endfunction()
cmake_language(DEFER CALL _pndw_link_parts_whole)
