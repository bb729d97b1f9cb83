# pndw_msi: the installer database wrapper (MSIDatabase, MSIView, MSIRecord,
# DatabaseHandle, ProcessLastError). MSIDatabase.cpp holds the edits both
# builds share; the library's own primitives come from libmsi/ here (macOS
# build) and from windows/ over msi.dll (the Windows build adds them itself).
add_library(pndw_msi STATIC
  ${CMAKE_CURRENT_LIST_DIR}/MSIDatabase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Sha256.cpp
)
target_include_directories(pndw_msi PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(pndw_msi PUBLIC pndw_cab)
