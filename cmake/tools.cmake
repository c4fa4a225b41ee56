# A tool that part of the build needs is missing: under CI that stops the configuration,
# since nothing may be skipped there; elsewhere that part is left out, with a warning that
# names the Debian package to install.
function(rectangle_tool_missing tool what)
  if(DEFINED ENV{CI})
    message(FATAL_ERROR "${tool} is needed for ${what} (scripts/ensure_tools.sh installs it)")
  else()
    message(WARNING "${tool} not found: ${what} are left out")
    rectangle_watch_for_tools()
  endif()
endfunction()

# Where a tool found missing would appear once installed (the folders of PATH, and the
# system's headers and locale sources) the tree depends on, as it does on its CMake files:
# Ninja configures it again after an install there, so the next build, make check's and make
# run's among them, finds what has arrived without being told to configure.
function(rectangle_watch_for_tools)
  string(REPLACE ":" ";" folders "$ENV{PATH}")
  list(APPEND folders /usr/include /usr/share/i18n/locales)
  foreach(folder IN LISTS folders)
    if(IS_ABSOLUTE "${folder}" AND IS_DIRECTORY "${folder}")
      set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${folder}")
    endif()
  endforeach()
endfunction()
