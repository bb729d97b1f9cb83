# pndw_packaging: what turns the encoded media into installers and packages,
# as both builds share it. One source per line; add new sources to the list
# below. Each build adds its own output manager and template copy: the macOS
# build in this folder's CMakeLists.txt, the Windows build in windows/.
add_library(pndw_packaging STATIC
  ${CMAKE_CURRENT_LIST_DIR}/MSIGUIDS.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MSIManipulator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RawScr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OutputName.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OutputHoldName.cpp
)
target_include_directories(pndw_packaging PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(pndw_packaging PUBLIC
  pndw_settings
  pndw_cab
  pndw_msi
)
# The output manager reads the parameter snapshot, the language table and the
# host string conversions of the front end.
target_link_libraries(pndw_packaging PUBLIC pndw_frontend)

