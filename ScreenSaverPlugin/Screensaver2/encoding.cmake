# Media encoding: VP8 video into an IVF file and Opus audio into an Ogg file,
# both fed by the host's render loops.
add_library(pndw_encoding STATIC
  ${CMAKE_CURRENT_LIST_DIR}/VpxVideoWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VPXEncoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StreamInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OpusEncoderMan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OggWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OggOpusEncoder.cpp)
target_include_directories(pndw_encoding PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(pndw_encoding PUBLIC PkgConfig::VPX PkgConfig::OPUS PkgConfig::OGG)
target_link_libraries(pndw_encoding PUBLIC exporter_sdk pndw_frontend pndw_settings)
