# The Windows program's resources: a version resource, the application manifest and the
# icon, compiled by the mingw windres. The resource script and the manifest are templates
# that configure_file fills from project(), LICENSE and the publisher's name; the icon is
# drawn by src/windows/draw_icon.py into the build tree. The Linux programs carry none
# of it.
set(RECTANGLE_PUBLISHER "Rectangle developers")  # the version's CompanyName, the MSI's Manufacturer
if(NOT WIN32)
  return()
endif()
enable_language(RC)
find_program(PYTHON3 python3)
if(NOT PYTHON3)
  message(FATAL_ERROR "python3 draws the Windows program's icon (Debian: python3)")
endif()

set(resources ${CMAKE_BINARY_DIR}/resources)
set(RECTANGLE_ICON ${resources}/rectangle.ico)
add_custom_command(OUTPUT ${RECTANGLE_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${resources}
  COMMAND ${PYTHON3} ${PROJECT_SOURCE_DIR}/src/windows/draw_icon.py ${RECTANGLE_ICON}
  DEPENDS ${PROJECT_SOURCE_DIR}/src/windows/draw_icon.py
  VERBATIM)
add_custom_target(rectangle_icon DEPENDS ${RECTANGLE_ICON})

file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE windows_copyright REGEX "^Copyright " LIMIT_COUNT 1)
set(manifest_file ${resources}/rectangle.manifest)
configure_file(${PROJECT_SOURCE_DIR}/src/windows/rectangle.manifest.in ${manifest_file}
  @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/src/windows/rectangle.rc.in ${resources}/rectangle.rc
  @ONLY)
# windres hands its input's name to a shell of its own, quoted in a way that a folder's
# apostrophe breaks: it is run in the resources' folder on names without one, and what it
# makes is linked in as an object.
set(compiled_resources ${resources}/rectangle.res)
add_custom_command(OUTPUT ${compiled_resources}
  COMMAND ${CMAKE_RC_COMPILER} -O coff rectangle.rc rectangle.res
  DEPENDS ${resources}/rectangle.rc ${RECTANGLE_ICON} ${manifest_file}
  WORKING_DIRECTORY ${resources}
  VERBATIM)
target_sources(rectangle PRIVATE ${compiled_resources})
set_source_files_properties(${compiled_resources} PROPERTIES EXTERNAL_OBJECT ON GENERATED ON)
add_dependencies(rectangle rectangle_icon)
