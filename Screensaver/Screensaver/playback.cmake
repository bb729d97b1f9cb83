# pndw_playback: the engine's playback (cycle and frame scheduling, VP8 video
# player, renderer on every display, Opus audio player, input controllers).
# Portable SDL2/libvpx/opusfile code: it builds natively for the unit tests
# and benchmarks, and in the Windows trees for the engine program.
add_library(pndw_playback STATIC
  ${CMAKE_CURRENT_LIST_DIR}/AudioDecoders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioPlayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioTimestampMaster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BlankVideoPlayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DisplayInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InputController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlaybackCycle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RunScreenSaver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ThreadControl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VideoPlayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VideoRenderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VPXDecoder.cpp
)
target_include_directories(pndw_playback PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(pndw_playback PUBLIC pndw_settings pndw_engine_core PkgConfig::SDL2 PkgConfig::VPX PkgConfig::OPUSFILE Threads::Threads)
