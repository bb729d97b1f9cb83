# Bundle resources of ScreenSaverMac: everything the output manager looks up in
# ScreenSaverMac.bundle/Contents/Resources, under the resource name and
# extension it asks for:
#   Hatchway.app                               the installer app (Hatchway/)
#   Driftreel.saver                            placeholder bundle folder
#   ScreenSaverInstaller.txt                   required, never read: the
#                                              English template installer
#   engine64.txt engine32.txt                  the engine of the x86_64 and the
#                                              i686 Windows tree, for the installers
#   engine64SCR.txt engine32SCR.txt            engine builds for the raw .scr
#   sdl64.txt sdl32.txt                        SDL2.dll of the x86_64 and the
#                                              i686 Windows tree
#   <language id>.txt (37 of them)             template installer databases
# Building ScreenSaverMac puts them in place (target glarvex_bundle_resources).

set(GLARVEX_RESOURCE_SOURCES ${CMAKE_SOURCE_DIR}/templates/resources CACHE INTERNAL "")
set(GLARVEX_LANGUAGE_IDS
    ar_SA bg_BG ca_ES hr_HR cs_CZ da_DK nl_NL en_US et_EE fi_FI fr_FR de_DE
    el_GR he_IL hu_HU it_IT ja_JP ko_KR lv_LV lt_LT nb_NO pl_PL pt_BR pt_PT
    ro_RO ru_RU sr_Latn_CS zh_CN sk_SK sl_SI es_ES sv_SE th_TH zh_HK zh_TW
    tr_TR uk_UA
    CACHE INTERNAL "Installer language ids, in language-table order")

# Placeholders of the raw .scr engine builds (which read their media from
# their own file and are not made here): one small program per flavour, so
# the two resources differ from one another as the real builds would.
foreach(flavour IN ITEMS 64SCR 32SCR)
  add_executable(engine_placeholder${flavour} ${GLARVEX_RESOURCE_SOURCES}/engine_placeholder.cpp)
  target_compile_definitions(engine_placeholder${flavour} PRIVATE ENGINE_FLAVOUR="${flavour}")
  set_target_properties(engine_placeholder${flavour} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/engine_placeholders)
endforeach()

# SDL2.dll of each Windows tree (cmake/WindowsBuilds.cmake). A tree that
# builds no Windows programs and names no other tree's has none to bundle.
if(NOT GLARVEX_WIN64_DIR OR NOT GLARVEX_WIN32_DIR)
  message(FATAL_ERROR "The bundle needs the Windows trees: configure with GLARVEX_WINDOWS=ON, "
                      "or name another tree's with GLARVEX_WIN64_DIR and GLARVEX_WIN32_DIR")
endif()
set(GLARVEX_RESOURCE_STAMPS ${CMAKE_CURRENT_BINARY_DIR} CACHE INTERNAL "")

# The template databases and the real engine come from other folders that are
# configured after this one; decide once the whole tree is known (the call runs
# at the end of the top-level directory, so it reads only cached variables).
function(glarvex_define_bundle_resources)
  set(res ${GLARVEX_BUNDLE_DIR}/Contents/Resources)
  set(outputs)

  # One copy per resource, so a changed input re-copies only its own file.
  # source: a file or a generator expression; deps: files and targets.
  function(_copy_resource source name)
    add_custom_command(
      OUTPUT ${res}/${name}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${res}
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${res}/${name}
      DEPENDS ${ARGN}
      VERBATIM)
  endfunction()

  # Engine builds for the raw .scr files: placeholders.
  _copy_resource($<TARGET_FILE:engine_placeholder64SCR> engine64SCR.txt engine_placeholder64SCR)
  _copy_resource($<TARGET_FILE:engine_placeholder32SCR> engine32SCR.txt engine_placeholder32SCR)
  # SDL2 and the engine builds for the installers are files of each Windows
  # tree's build: copied again whenever that build changed them.
  foreach(arch IN ITEMS 64 32)
    set(dll ${GLARVEX_WIN${arch}_DIR}/SDL2.dll)
    set(engine ${GLARVEX_WIN${arch}_DIR}/Screensaver/Screensaver/engine.exe)
    if(TARGET win${arch})
      _copy_resource(${dll} sdl${arch}.txt ${dll} win${arch})
      _copy_resource(${engine} engine${arch}.txt ${engine} win${arch})
    else()
      _copy_resource(${dll} sdl${arch}.txt ${dll})
      _copy_resource(${engine} engine${arch}.txt ${engine})
    endif()
  endforeach()
  list(APPEND outputs ${res}/engine64.txt ${res}/engine32.txt ${res}/engine64SCR.txt
                      ${res}/engine32SCR.txt ${res}/sdl64.txt ${res}/sdl32.txt)

  # Template installer databases, built in templates/ under their language id.
  set(template_target "")
  foreach(t IN ITEMS msi_templates templates glarvex_templates template_msis)
    if(TARGET ${t} AND NOT template_target)
      set(template_target ${t})
    endif()
  endforeach()
  if(template_target)
    set(template_dir ${CMAKE_BINARY_DIR}/templates)
    foreach(id IN LISTS GLARVEX_LANGUAGE_IDS)
      _copy_resource(${template_dir}/${id}.msi ${id}.txt ${template_dir}/${id}.msi)
      list(APPEND outputs ${res}/${id}.txt)
    endforeach()
    _copy_resource(${template_dir}/en_US.msi ScreenSaverInstaller.txt ${template_dir}/en_US.msi)
    list(APPEND outputs ${res}/ScreenSaverInstaller.txt)
  else()
    message(STATUS "Bundle resources: no template installer target yet; templates left out")
  endif()

  # Bundles, copied whole: the installer app as built in Hatchway/, and the
  # placeholder saver bundle (a folder with a small file inside).
  function(_copy_bundle bundle source)
    set(stamp ${GLARVEX_RESOURCE_STAMPS}/${bundle}.stamp)
    add_custom_command(
      OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${res}/${bundle}
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${source} ${res}/${bundle}
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${ARGN}
      VERBATIM)
  endfunction()
  _copy_bundle(Hatchway.app ${GLARVEX_HATCHWAY_APP}
    Hatchway $<TARGET_FILE:Hatchway> ${GLARVEX_HATCHWAY_APP}/Contents/Info.plist)
  _copy_bundle(Driftreel.saver ${GLARVEX_RESOURCE_SOURCES}/Driftreel.saver
    ${GLARVEX_RESOURCE_SOURCES}/Driftreel.saver/Contents/Info.plist)
  list(APPEND outputs ${GLARVEX_RESOURCE_STAMPS}/Hatchway.app.stamp ${GLARVEX_RESOURCE_STAMPS}/Driftreel.saver.stamp)

  add_custom_target(glarvex_bundle_resources DEPENDS ${outputs})
  if(template_target)
    add_dependencies(glarvex_bundle_resources ${template_target})
  endif()
  if(TARGET ScreenSaverMac)
    add_dependencies(ScreenSaverMac glarvex_bundle_resources)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL glarvex_define_bundle_resources)
