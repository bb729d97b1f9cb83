# What the plug-in's own installer puts in place for the Windows build, laid
# out by the native build (target windows_templates) in
# <build>/ScreenSaverTemplates:
#   ScreenSaverInstaller                  the English template installer; the
#                                         registry value templateInstallerPath
#                                         names this file, its folder is the
#                                         templates folder
#   engine64 engine32 sdl64 sdl32         what every installer carries
#   engine64SCR engine32SCR               the fronts of the raw .scr files
#   <language id>/ScreenSaverInstaller    the 37 template installers
#   macOSTemplate.zip                     Hatchway.app and
#                                         .secretData/Driftreel.saver at its
#                                         root (MacOSTemplatePath)
# The files are the macOS build's bundle resources, so both builds package
# the same engines, libraries and templates. windows/install-templates.sh puts
# the folder and the registry values into a Wine prefix.

set(GLARVEX_WINDOWS_TEMPLATES ${CMAKE_BINARY_DIR}/ScreenSaverTemplates CACHE INTERNAL
    "Templates folder of the Windows build of the plug-in")

function(glarvex_define_windows_templates)
  set(res ${GLARVEX_BUNDLE_DIR}/Contents/Resources)
  set(out ${GLARVEX_WINDOWS_TEMPLATES})
  set(outputs)
  function(_template source name)
    add_custom_command(
      OUTPUT ${out}/${name}
      COMMAND ${CMAKE_COMMAND} -E copy ${res}/${source} ${out}/${name}
      DEPENDS ${res}/${source} glarvex_bundle_resources
      VERBATIM)
  endfunction()
  foreach(name IN ITEMS engine64 engine32 sdl64 sdl32 engine64SCR engine32SCR ScreenSaverInstaller)
    _template(${name}.txt ${name})
    list(APPEND outputs ${out}/${name})
  endforeach()
  foreach(id IN LISTS GLARVEX_LANGUAGE_IDS)
    _template(${id}.txt ${id}/ScreenSaverInstaller)
    list(APPEND outputs ${out}/${id}/ScreenSaverInstaller)
  endforeach()

  # The zip holds the package's fixed part at its root, symbolic links kept
  # as links; the exported saver data folder is added to a copy of it.
  set(stage ${CMAKE_BINARY_DIR}/windows/macOSTemplate)
  add_custom_command(
    OUTPUT ${out}/macOSTemplate.zip
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${out}/macOSTemplate.zip
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/.secretData ${out}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${res}/Hatchway.app ${stage}/Hatchway.app
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${res}/Driftreel.saver ${stage}/.secretData/Driftreel.saver
    COMMAND ${CMAKE_COMMAND} -E chdir ${stage} zip -q -r -y -X ${out}/macOSTemplate.zip Hatchway.app .secretData
    DEPENDS ${GLARVEX_RESOURCE_STAMPS}/Hatchway.app.stamp ${GLARVEX_RESOURCE_STAMPS}/Driftreel.saver.stamp
            glarvex_bundle_resources
    VERBATIM)
  list(APPEND outputs ${out}/macOSTemplate.zip)

  add_custom_target(windows_templates ALL DEPENDS ${outputs})
endfunction()
# The bundle's resources are defined once the whole tree is known; so is this.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL glarvex_define_windows_templates)
