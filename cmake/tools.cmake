# A tool that part of the build needs is missing: under CI that stops the configuration,
# since nothing may be skipped there; elsewhere that part is left out, with a warning that
# names the Debian package to install.
function(rectangle_tool_missing tool what)
  if(DEFINED ENV{CI})
    message(FATAL_ERROR "${tool} is needed for ${what} (scripts/ensure_tools.sh installs it)")
  else()
    message(WARNING "${tool} not found: ${what} are left out")
  endif()
endfunction()
