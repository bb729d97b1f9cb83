# pndw_msi: the installer database wrapper over libmsi (MSIDatabase, MSIView,
# MSIRecord, DatabaseHandle, ProcessLastError).
add_library(pndw_msi STATIC
  ${CMAKE_CURRENT_LIST_DIR}/MSIDatabase.cpp
)
target_include_directories(pndw_msi PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(pndw_msi PUBLIC pndw_cab PkgConfig::LIBMSI PkgConfig::GLIB)
